"""Writes the PDF fixtures of the Python tests into a seed corpus for the fuzz targets.

    python scripts/fuzz_seeds.py OUTPUT_DIR

Runs the behaviour tests of tests/ that build documents under pytest with this file as a plugin: every
document a test builds with PdfBuilder, and every input it hands to _dorv (bytes, or a
file it wrote), is written once to OUTPUT_DIR, named by its SHA-1. The tests that sweep
the shared sample files are left out (the samples are seeds of their own), and so are
the thread and script tests, and the stress tests whose inputs are slow by design (deep
nesting, hostile bounds: one of them alone outlasts a fuzz target's timeout under the
sanitizers). The test results do not matter here: without an importable
_dorv a stand-in module answers every call, so that the tests still build their
fixtures up to their first assertion.
"""

from __future__ import annotations

import hashlib
import os
import pathlib
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
TESTS = ROOT / "tests"
ENV = "DORV_FUZZ_SEED_DIR"
# The fuzz targets read inputs of at most this many bytes.
MAX_SEED = 1 << 20
SKIPPED_FILES = {
    "test_threads.py",
    "test_validate_script.py",
    "test_deep_nesting.py",
    "test_hostile_bounds.py",
}


def _store(data) -> None:
    if not isinstance(data, (bytes, bytearray)) or not data or len(data) > MAX_SEED:
        return
    out = pathlib.Path(os.environ[ENV])
    path = out / hashlib.sha1(data).hexdigest()
    if not path.exists():
        path.write_bytes(bytes(data))


def _store_file(path) -> None:
    try:
        p = pathlib.Path(os.fsdecode(path))
        if p.is_file() and p.stat().st_size <= MAX_SEED:
            _store(p.read_bytes())
    except (OSError, TypeError, ValueError):
        pass


def _makes_fixtures(test_file: pathlib.Path) -> bool:
    text = test_file.read_text(encoding="utf-8")
    return (
        test_file.name not in SKIPPED_FILES
        and "SAMPLES" not in text
        and ("pdf_builder" in text or "pdfa_fixtures" in text)
    )


def _recording(function, store):
    def wrapper(first, *args, **kwargs):
        store(first)
        return function(first, *args, **kwargs)

    return wrapper


def pytest_configure(config):  # noqa: ARG001 - pytest hook signature
    # The tests' own modules, the dorv package of the source tree, and a _dorv built
    # in place when none is installed.
    sys.path[:0] = [str(TESTS), str(ROOT)]
    sys.path.append(str(ROOT / "build" / "release" / "python"))
    try:
        import _dorv
    except ImportError:
        from unittest import mock

        _dorv = sys.modules["_dorv"] = mock.MagicMock(name="_dorv")
    for name in ("validate_pdf_bytes", "is_pdf_compliant_bytes"):
        setattr(_dorv, name, _recording(getattr(_dorv, name), _store))
    for name in ("validate_pdf", "is_pdf_compliant"):
        setattr(_dorv, name, _recording(getattr(_dorv, name), _store_file))

    import pdf_builder

    build = pdf_builder.PdfBuilder.build

    def recorded_build(self, *args, **kwargs):
        data = build(self, *args, **kwargs)
        _store(data)
        return data

    pdf_builder.PdfBuilder.build = recorded_build


def main() -> int:
    if len(sys.argv) != 2:
        print(__doc__.strip().splitlines()[2].strip(), file=sys.stderr)
        return 2
    out = pathlib.Path(sys.argv[1]).resolve()
    out.mkdir(parents=True, exist_ok=True)
    os.environ[ENV] = str(out)
    files = [str(p) for p in sorted(TESTS.glob("test_*.py")) if _makes_fixtures(p)]
    import pytest

    os.chdir(TESTS)
    with open(os.devnull, "w") as devnull:
        saved = os.dup(1), os.dup(2)
        os.dup2(devnull.fileno(), 1)
        os.dup2(devnull.fileno(), 2)
        try:
            pytest.main(["-q", "-p", "no:cacheprovider",
                         "--continue-on-collection-errors", "-p", "fuzz_seeds", *files])
        finally:
            os.dup2(saved[0], 1)
            os.dup2(saved[1], 2)
    print("fuzz seeds: %d fixtures in %s" % (sum(1 for _ in out.iterdir()), out))
    return 0


if __name__ == "__main__":
    sys.exit(main())
