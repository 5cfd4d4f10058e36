"""The command-line validator as a user meets it: its arguments, exit statuses, standard
input, and what happens when the report cannot be written.

The cases that validate run the script as the README gives it, with the package that
./scripts/test installs into .venv (the script's set-up and build steps then do nothing
and print nothing)."""

import os
import pathlib
import shutil
import subprocess

import pytest

ROOT = pathlib.Path(__file__).resolve().parent.parent
SCRIPT = ROOT / "scripts" / "validate"
EXAMPLE = ROOT / "examples" / "pdfa-1b.pdf"
USAGE = "usage: ./scripts/validate [--] [FILE [PROFILE]]"
REPORT_1B = "PDF/A validation\nProfile: PDF/A-1b\nResult: no failures in implemented checks\n"


def run(args, stdout=subprocess.PIPE, **kwargs):
    return subprocess.run([str(SCRIPT), *args], stdout=stdout, stderr=subprocess.PIPE,
                          timeout=60, **kwargs)


@pytest.fixture(scope="module")
def installed():
    """The package installed in .venv, as ./scripts/test leaves it; a source changed
    since is built here, once, rather than inside a timed case."""
    python = ROOT / ".venv" / "bin" / "python"
    if not python.exists() or subprocess.run([python, "-P", "-c", "import _dorv"]).returncode:
        if os.environ.get("CI") == "true":
            pytest.fail("the package is not installed in .venv, and CI=true requires it")
        pytest.skip("the package is not installed in .venv (./scripts/test installs it)")
    subprocess.run([str(SCRIPT), "--", str(EXAMPLE)], capture_output=True, timeout=1800)


# Refused (or answered) before anything is set up or built.
@pytest.mark.parametrize(
    "args, status, stream, message",
    [
        (["--help"], 0, "stdout", ""),
        (["-h"], 0, "stdout", ""),
        (["a.pdf", "--help"], 0, "stdout", ""),
        (["--bogus"], 2, "stderr", "validate: unknown option: --bogus"),
        (["a.pdf", "-x"], 2, "stderr", "validate: unknown option: -x"),
        (["a.pdf", "1b", "extra"], 2, "stderr", "validate: too many arguments"),
        (["--", "a.pdf", "1b", "-extra"], 2, "stderr", "validate: too many arguments"),
        ([""], 2, "stderr", "validate: empty argument"),
        (["--", ""], 2, "stderr", "validate: empty argument"),
        (["a.pdf", ""], 2, "stderr", "validate: empty argument"),
    ],
)
def test_usage(args, status, stream, message):
    done = run(args, text=True)
    assert done.returncode == status
    text = getattr(done, stream)
    assert text.startswith(message)
    assert USAGE in text
    assert "ua1" in text and "Exit status" in text
    assert getattr(done, "stderr" if stream == "stdout" else "stdout") == ""


# (arguments, standard input, status, report on stdout, line on stderr); a file named
# "-odd-name.pdf" (a copy of the example) is in the working folder.
@pytest.mark.parametrize(
    "args, stdin, status, report, error",
    [
        ([], None, 0, REPORT_1B, ""),
        (["--", "-odd-name.pdf"], None, 0, REPORT_1B, ""),
        (["/dev/stdin"], EXAMPLE.read_bytes(), 0, REPORT_1B, ""),
        (["--", "/dev/stdin", "1b"], EXAMPLE.read_bytes(), 0, REPORT_1B, ""),
        (["/dev/stdin"], b"%PDF-1.4\nnot a PDF", 2, "", "/dev/stdin: ParseError: "),
        (["/dev/stdin"], b"", 2, "", "/dev/stdin: ParseError: "),
        (["missing.pdf"], None, 2, "", "missing.pdf: FileNotFoundError: "),
        (["--", "--help"], None, 2, "", "--help: FileNotFoundError: "),
        (["-"], None, 2, "", "-: FileNotFoundError: "),
        ([str(EXAMPLE), "1b"], None, 0, REPORT_1B, ""),
        ([str(EXAMPLE), "PDF/A-2u"], None, 1, "PDF/A validation\nProfile: PDF/A-2u\n", ""),
        ([str(EXAMPLE), "ua1"], None, 1, "PDF/UA validation\nProfile: PDF/UA-1\n", ""),
        ([str(EXAMPLE), "PDF/UA-1"], None, 1, "PDF/UA validation\nProfile: PDF/UA-1\n", ""),
        ([str(EXAMPLE), "4b"], None, 2, "", f"{EXAMPLE}: ValueError: "),
    ],
)
def test_validates(installed, tmp_path, args, stdin, status, report, error):
    shutil.copy(EXAMPLE, tmp_path / "-odd-name.pdf")
    done = run(args, input=stdin, stdin=None if stdin is not None else subprocess.DEVNULL,
               cwd=tmp_path)
    out, err = done.stdout.decode(), done.stderr.decode()
    assert (done.returncode, out[: len(report)], err[: len(error)]) == (status, report, error)
    assert bool(out) == bool(report)
    # One line on stderr for a file that cannot be validated, nothing otherwise: the
    # set-up and build steps, when they run, say so on stderr only.
    assert err.count("\n") == (1 if error else 0)


def test_report_from_a_pipe_is_the_files_report(installed):
    from_file = run([str(EXAMPLE), "ua1"])
    from_pipe = run(["/dev/stdin", "ua1"], input=EXAMPLE.read_bytes())
    assert from_pipe.stdout == from_file.stdout and from_pipe.returncode == 1


def closed_pipe():
    read, write = os.pipe()
    os.close(read)
    return write


def full_device():
    return os.open("/dev/full", os.O_WRONLY)


# A report that cannot be written is a status 2, not the "not compliant" of 1 nor a
# traceback: one line for a full disk; a reader that has gone ends it quietly.
@pytest.mark.parametrize(
    "args, sink, error",
    [
        ([], full_device, "validate: cannot write the report: No space left on device\n"),
        ([str(EXAMPLE), "ua1"], full_device,
         "validate: cannot write the report: No space left on device\n"),
        ([], closed_pipe, ""),
        ([str(EXAMPLE), "ua1"], closed_pipe, ""),
    ],
)
def test_report_cannot_be_written(installed, args, sink, error):
    fd = sink()
    try:
        done = run(args, stdout=fd, text=True)
    finally:
        os.close(fd)
    assert (done.returncode, done.stderr) == (2, error)


@pytest.mark.parametrize("sink", [full_device, closed_pipe])
def test_usage_cannot_be_written(sink):
    fd = sink()
    try:
        done = run(["--help"], stdout=fd, text=True)
    finally:
        os.close(fd)
    assert done.returncode == 2 and "Traceback" not in done.stderr
