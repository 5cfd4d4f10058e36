"""The command-line validator's arguments: usage on request, refusal of extra ones."""

import pathlib
import subprocess

import pytest

SCRIPT = pathlib.Path(__file__).resolve().parent.parent / "scripts" / "validate"


@pytest.mark.parametrize(
    "args, status, stream",
    [
        (["--help"], 0, "stdout"),
        (["-h"], 0, "stdout"),
        (["--bogus"], 2, "stderr"),
        (["a.pdf", "1b", "extra"], 2, "stderr"),
    ],
)
def test_usage(args, status, stream):
    done = subprocess.run([str(SCRIPT), *args], capture_output=True, text=True, timeout=60)
    assert done.returncode == status
    text = getattr(done, stream)
    assert "usage: ./scripts/validate [FILE [PROFILE]]" in text
    assert "ua1" in text and "Exit status" in text
    if status == 0:
        assert "file not found" not in done.stdout + done.stderr
