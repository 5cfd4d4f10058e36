"""Content execution end to end: content streams of generated PDF/A fixtures and the
failures and limit errors they lead to."""

from __future__ import annotations

import pytest

import _dorv
from pdf_builder import Name, Stream
from pdfa_fixtures import pdfa_builder


def document(code, content, *, resources=None, output_intent=True, parent_resources=None,
             extra_pages=(), xmp=None, **page_entries):
    """The PDF/A fixture of `code` whose first page shows `content` (bytes or a list of
    streams' bytes); `parent_resources` go on the page-tree node, and the page then has
    no /Resources of its own."""
    builder = pdfa_builder(code, output_intent=output_intent, xmp=xmp)
    page = builder.get(builder._pages["Kids"][0])
    if isinstance(content, (list, tuple)):
        page["Contents"] = [builder.add(Stream({}, data)) for data in content]
    else:
        page["Contents"] = builder.add(Stream({}, content))
    if resources is not None:
        page["Resources"] = resources
    if parent_resources is not None:
        del page["Resources"]
        builder._pages["Resources"] = parent_resources
    page.update(page_entries)
    for data in extra_pages:
        builder.add_page(content=data)
    return builder.build()


def failures(data, profile, limits=None):
    report = _dorv.validate_pdf_bytes(data, profile=profile, limits=limits)
    return {(f.rule_id, f.message) for f in report.failures}


def rule_ids(data, profile):
    return {rule for rule, _ in failures(data, profile)}


FONT = {"Type": Name("Font"), "Subtype": Name("Type1"), "BaseFont": Name("Helvetica")}


@pytest.mark.parametrize(
    "code, content, rule, message",
    [
        ("1b", b"(" + b"a" * 70000 + b") Tj", "PDFA1B-STRING-LENGTH-001",
         "page 1 contains a literal string longer than 65535 bytes"),
        ("2b", b"(" + b"a" * 40000 + b") Tj", "PDFA2B-STRING-LENGTH-001",
         "page 1 contains a literal string longer than 32767 bytes"),
        ("1b", b"2147483648 w", "PDFA1B-INTEGER-RANGE-001",
         "page 1/w contains integer value 2147483648 outside the PDF/A range"),
        ("1b", b"foo", "PDFA1B-CONTENT-OPERATOR-001",
         "content uses operators not defined by PDF 1.4: foo: page 1"),
    ],
)
def test_content_findings(code, content, rule, message):
    assert (rule, message) in failures(document(code, content), code)


def test_clean_content_passes():
    data = document("1b", b"q 0 0 1 rg 0 0 9 9 re f Q BT /F1 12 Tf (x) Tj ET",
                    resources={"Font": {"F1": FONT}})
    assert not {r for r in rule_ids(data, "1b") if "CONTENT" in r or "STRING" in r}


def test_inline_image_with_lzw():
    data = document("1b", b"q BI /W 1 /H 1 /BPC 8 /CS /G /F /LZW ID \x80\x00 EI Q")
    assert "PDFA1B-INLINE-IMAGE-LZW-001" in rule_ids(data, "1b")


def test_unbalanced_stream_is_still_checked():
    # A trailing "(" or "]" no longer hides what the stream does.
    for tail in (b" (", b" ]", b" ["):
        assert "PDFA1B-CONTENT-OPERATOR-001" in rule_ids(document("1b", b"foo" + tail), "1b")


def test_page_inheriting_resources():
    data = document("2b", b"BT /F1 12 Tf (x) Tj ET", parent_resources={"Font": {"F1": FONT}})
    assert ("PDFA2B-CONTENT-RESOURCES-001",
            "page 1 refers to resources inherited from its page: /F1") in failures(data, "2b")


def test_default_rgb_naming_its_own_family_gives_a_report():
    data = document("1b", b"0 0 1 rg 0 0 9 9 re f",
                    resources={"ColorSpace": {"DefaultRGB": Name("DeviceRGB")}})
    report = _dorv.validate_pdf_bytes(data, profile="1b")
    assert report.failures is not None


@pytest.mark.parametrize(
    "content, rule",
    [
        (b"0 0 9 9 re f", "PDFUA1-CONTENT-TAGGING-001"),
        (b"/P <</MCID 0>> BDC /Artifact BMC EMC EMC", "PDFUA1-ARTIFACT-NESTED-001"),
    ],
)
def test_tagging(content, rule):
    assert rule in rule_ids(document("1b", content), "ua1")


def test_tagged_and_artifact_content_passes_tagging():
    data = document("1b", b"/P <</MCID 0>> BDC 0 0 9 9 re f EMC /Artifact BMC 0 0 1 1 re f EMC")
    assert not {r for r in rule_ids(data, "ua1") if r in (
        "PDFUA1-CONTENT-TAGGING-001", "PDFUA1-ARTIFACT-NESTED-001")}


def test_decoded_stream_size_limit():
    content = b"0 0 m 9 9 l S" + b" " * (1001 - 13)
    limits = _dorv.SafetyLimits(max_decoded_stream_size=1000)
    with pytest.raises(_dorv.SafetyLimitError,
                       match="a content stream exceeds the decoded-size limit of 1000 bytes"):
        # Without XMP, so that no other stream reaches the limit first.
        _dorv.validate_pdf_bytes(document("1b", content, xmp=b""), profile="1b",
                                 limits=limits)


def test_total_decoded_content_limit():
    content = b"0 0 m 9 9 l S" + b" " * (600 - 13)
    limits = _dorv.SafetyLimits(max_total_decoded_content_size=1000)
    # Two pages sharing one stream count it once.
    builder = pdfa_builder("1b")
    page = builder.get(builder._pages["Kids"][0])
    shared = builder.add(Stream({}, content))
    page["Contents"] = shared
    builder.add_page(content=shared)
    _dorv.validate_pdf_bytes(builder.build(), profile="1b", limits=limits)
    # Two distinct streams do not fit.
    with pytest.raises(_dorv.SafetyLimitError,
                       match="content streams exceed the total decoded-size limit of 1000"):
        _dorv.validate_pdf_bytes(document("1b", content, extra_pages=[content]), profile="1b",
                                 limits=limits)
