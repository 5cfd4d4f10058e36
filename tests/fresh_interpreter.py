"""Running code in a fresh interpreter, for what only a new process shows: module
creation, imports, interpreter exit."""

import pathlib
import subprocess
import sys


def run_python(code):
    """Runs code in a fresh interpreter with the test directory on the path."""
    return subprocess.run(
        [sys.executable, "-c", code],
        cwd=pathlib.Path(__file__).parent,
        capture_output=True,
        text=True,
        timeout=120,
    )
