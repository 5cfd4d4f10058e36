import os
import pathlib
import sys

import pytest

ROOT = pathlib.Path(__file__).resolve().parent.parent
SAMPLES = ROOT.parent / "shared" / "samples"

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))


def samples_dir():
    """The shared samples folder: beside the repository, or beside the folder of
    worktrees that holds it. Without one the calling test is skipped, or fails under
    CI=true, where the sample sweeps must run."""
    for root in [SAMPLES, ROOT.parent.parent / "shared" / "samples"]:
        if root.is_dir():
            return root
    if os.environ.get("CI") == "true":
        pytest.fail("no sample files beside the repository, and CI=true requires them")
    pytest.skip("no sample files beside the repository")
