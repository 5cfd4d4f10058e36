"""Parts of a document reached by many paths outside content: an EmbeddedFiles name tree
whose nodes list one kid twice, 2^40 paths deep. Under unlimited() the walk ends at once:
with the report of a single path (counted once per path) when the shared part has no
findings, and with the bound on repeated findings when it has."""

from __future__ import annotations

import pytest

import _dorv
from pdf_builder import Name, PdfBuilder, String

LEVELS = 40


def name_tree_document(levels: int, *, findings: bool) -> bytes:
    builder = PdfBuilder(version="1.7")
    builder.add_page(content=b"0 0 m 100 100 l n")
    spec = {"Type": Name("Filespec"), "F": String("a.txt"), "UF": String("a.txt")}
    if findings:
        spec["EF"] = {"F": builder.add({"Type": Name("EmbeddedFile")})}
        spec["UF"] = String("")
    node = builder.add({"Names": [String("a"), spec]})
    for _ in range(levels):
        node = builder.add({"Kids": [node, node]})
    builder.add_catalog(Names={"EmbeddedFiles": node})
    return builder.build()


def failures(report):
    """The failed checks and each failure's rule and message (object numbers differ)."""
    return report.checks.failed, [(f.rule_id, f.message) for f in report.failures]


def report(data: bytes, code: str):
    return _dorv.validate_pdf_bytes(data, profile=code, limits=_dorv.SafetyLimits.unlimited())


@pytest.mark.parametrize("code", ["1b", "ua1"])
def test_shared_name_tree_without_findings_reports_as_one_path(code):
    shared = report(name_tree_document(LEVELS, findings=False), code)
    single = report(name_tree_document(0, findings=False), code)
    assert failures(shared) == failures(single)


@pytest.mark.parametrize("code", ["1b", "ua1"])
def test_shared_name_tree_with_findings(code):
    # Ten levels: every path's finding, as the walk of each path gives it.
    few = report(name_tree_document(10, findings=True), code)
    single = report(name_tree_document(0, findings=True), code)
    assert {f.rule_id for f in few.failures} == {f.rule_id for f in single.failures}
    clean = report(name_tree_document(0, findings=False), code)
    assert few.checks.failed == single.checks.failed + 1023 * (
        single.checks.failed - clean.checks.failed
    )
    assert single.checks.failed > clean.checks.failed
    # Forty levels would be 2^40 copies: the repeated findings are bounded.
    with pytest.raises(_dorv.SafetyLimitError, match="exceeding the 1048576-object limit"):
        report(name_tree_document(LEVELS, findings=True), code)


def javascript_tree_document(levels: int) -> bytes:
    builder = PdfBuilder(version="1.7")
    builder.add_page(content=b"0 0 m 100 100 l n")
    action = builder.add({"S": Name("JavaScript"), "JS": String("app.alert(1)")})
    node = builder.add({"Names": [String("a"), action]})
    for _ in range(levels):
        node = builder.add({"Kids": [node, node]})
    builder.add_catalog(Names={"JavaScript": node})
    return builder.build()


@pytest.mark.parametrize("code", ["1b", "2b"])
def test_shared_javascript_name_tree(code):
    # A few levels: the action is found on every path; forty levels end at the bound on
    # nodes walked again instead of visiting 2^40 values.
    few = report(javascript_tree_document(3), code)
    assert any("/Names /JavaScript" in f.message for f in few.failures)
    with pytest.raises(_dorv.SafetyLimitError, match="exceeding the 1048576-object limit"):
        report(javascript_tree_document(LEVELS), code)
