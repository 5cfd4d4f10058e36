"""Validations on several Python threads at once."""

import sys
import threading
import time

import pytest

import _dorv
from fresh_interpreter import run_python
from report_checks import check_report

pdf_builder = pytest.importorskip("pdf_builder")
from pdf_builder import PdfBuilder, Stream, xmp_packet  # noqa: E402

THREADS = 8
ROUNDS = 3


def make_document(index):
    """A document of some weight, different for each index."""
    builder = PdfBuilder(version="1.4")
    for page in range(40 + 10 * index):
        content = b"".join(b"%d %d m %d %d l S\n" % (i, page, i + index, 2 * i) for i in range(200))
        builder.add_page(content=Stream({}, content, flate=True))
    builder.add_catalog(xmp=xmp_packet(pdfa=(1 + index % 3, "B")))
    return builder.build()


@pytest.fixture(scope="module")
def documents(tmp_path_factory):
    directory = tmp_path_factory.mktemp("threads")
    paths = []
    for index in range(THREADS):
        path = directory / f"document{index}.pdf"
        path.write_bytes(make_document(index))
        paths.append(path)
    return paths


def validate_all(path, windows=None):
    reports = []
    for _ in range(ROUNDS):
        start = time.perf_counter()
        report = _dorv.validate_pdf(path)
        reports.append((str(report), report.to_json()))
        if windows is not None:
            windows.append((start, time.perf_counter()))
    return reports


def test_threads_give_the_same_reports_as_one_thread_and_run_in_parallel(documents):
    expected = [validate_all(path) for path in documents]
    for path in documents:
        check_report(_dorv.validate_pdf(path), source=str(path))

    results = [None] * THREADS
    windows = [[] for _ in range(THREADS)]
    barrier = threading.Barrier(THREADS)

    def work(index):
        barrier.wait()
        results[index] = validate_all(documents[index], windows[index])

    threads = [threading.Thread(target=work, args=(i,)) for i in range(THREADS)]
    # With a switch interval longer than the test, a thread holding the interpreter lock
    # gives it up only when it blocks or a call releases it; so no thread switch can
    # fall between a window's clock reading and its call, and windows of different
    # threads overlap only if the calls ran without the lock, however loaded the
    # machine is.
    interval = sys.getswitchinterval()
    sys.setswitchinterval(60.0)
    try:
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
    finally:
        sys.setswitchinterval(interval)

    assert results == expected
    overlapping = any(
        a_start < b_end and b_start < a_end
        for i in range(THREADS)
        for j in range(i + 1, THREADS)
        for a_start, a_end in windows[i]
        for b_start, b_end in windows[j]
    )
    assert overlapping


def test_threads_share_one_limits_object(documents):
    limits = _dorv.SafetyLimits(max_input_size=10)
    errors = []

    def work(path):
        try:
            _dorv.is_pdf_compliant(path, limits=limits)
        except _dorv.SafetyLimitError as error:
            errors.append(str(error))

    threads = [threading.Thread(target=work, args=(path,)) for path in documents]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert len(errors) == THREADS
    limits.max_input_size = 11  # every borrow was released


def test_daemon_threads_still_validating_when_the_program_exits():
    # The interpreter ends such threads when they take its lock back; the program must
    # still exit normally, as with threads blocked in any other call.
    code = """
import threading
import _dorv
from test_threads import make_document

data = make_document(3)
limits = _dorv.SafetyLimits()
started = threading.Barrier(5)

def work(function, keywords):
    started.wait()
    while True:
        function(data, **keywords)

for function in (_dorv.validate_pdf_bytes, _dorv.is_pdf_compliant_bytes):
    for keywords in ({}, {"limits": limits}):
        threading.Thread(target=work, args=(function, keywords), daemon=True).start()
started.wait()
print("exiting")
"""
    for _ in range(3):
        done = run_python(code)
        assert (done.returncode, done.stdout, done.stderr) == (0, "exiting\n", "")
