"""Validations on several Python threads at once."""

import os
import threading
import time

import pytest

import _dorv
from report_checks import check_report, needs_driver

pdf_builder = pytest.importorskip("pdf_builder")
from pdf_builder import PdfBuilder, Stream, xmp_packet  # noqa: E402

pytestmark = needs_driver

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


def validate_all(path):
    return [_dorv.validate_pdf(path).to_json() for _ in range(ROUNDS)]


def test_threads_give_the_same_reports_as_one_thread_and_run_in_parallel(documents):
    start = time.perf_counter()
    expected = [validate_all(path) for path in documents]
    sequential = time.perf_counter() - start
    for path in documents:
        check_report(_dorv.validate_pdf(path), source=str(path))

    results = [None] * THREADS
    barrier = threading.Barrier(THREADS + 1)

    def work(index):
        barrier.wait()
        results[index] = validate_all(documents[index])

    threads = [threading.Thread(target=work, args=(i,)) for i in range(THREADS)]
    for thread in threads:
        thread.start()
    barrier.wait()
    start = time.perf_counter()
    for thread in threads:
        thread.join()
    parallel = time.perf_counter() - start

    assert results == expected
    if (os.cpu_count() or 1) >= 4:
        # With the interpreter lock held, the threads would take as long as one
        # thread doing all the work.
        assert parallel < 0.75 * sequential, (parallel, sequential)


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
