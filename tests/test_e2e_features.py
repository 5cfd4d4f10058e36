"""End to end through _dorv: the document-level features (embedded files, page boxes,
optional content) fail their rules with the exact identifier, message and object, and
embedded PDF files are themselves validated."""

from __future__ import annotations

import pytest

import _dorv
from pdf_builder import Name, Stream, String, xmp_packet
from pdfa_fixtures import XMP_NAMESPACES, descriptive_xmp, pdfa_builder, pdfa_document


def failures(data, code, **options):
    report = _dorv.validate_pdf_bytes(data, profile=code, **options)
    return [
        (f.rule_id, f.message, None if f.object_id is None else f.object_id.object_number)
        for f in report.failures
    ]


def embedded_file(builder, data, subtype="application/pdf", relationship=True):
    """A file specification (and its embedded-file stream) for `data`."""
    stream = builder.add(Stream({"Type": Name("EmbeddedFile"), "Subtype": Name(subtype)}, data,
                                flate=True))
    spec = {
        "Type": Name("Filespec"),
        "F": String("attachment"),
        "UF": String("attachment"),
        "EF": {"F": stream},
    }
    if relationship:
        spec["AFRelationship"] = Name("Data")
    return builder.add(spec)


def with_attachment(code, data, associated=True, **spec_options):
    """A clean PDF/A document of the profile that embeds `data` through its EmbeddedFiles
    name tree; under part 3 the catalog's /AF names the specification when `associated`."""
    builder = pdfa_builder(code)
    spec = embedded_file(builder, data, **spec_options)
    catalog = builder.get(builder.root)
    catalog["Names"] = {"EmbeddedFiles": {"Names": [String("attachment"), spec]}}
    if associated and code.startswith("3"):
        catalog["AF"] = [spec]
    return builder.build(), spec.num, builder.root.num


def test_embedded_files_name_tree_under_pdfa1():
    data, spec, catalog = with_attachment("1b", b"plain text", relationship=False)
    assert failures(data, "1b") == [
        ("PDFA1B-FILE-SPEC-EMBEDDED-FILE-001",
         "file specification in the EmbeddedFiles name tree contains an EF entry", spec),
        ("PDFA1B-NAMES-EMBEDDED-FILES-001",
         "the catalog Names dictionary contains an EmbeddedFiles entry", catalog),
    ]


def test_page_box_size_under_pdfa2():
    builder = pdfa_builder("2b")
    page = builder.get(builder.pages_ref())["Kids"][0]
    builder.get(page)["MediaBox"] = [0, 0, 2, 800]
    assert failures(builder.build(), "2b") == [
        ("PDFA2B-PAGE-BOUNDARY-001", "page 1 has an invalid /MediaBox size", page.num),
    ]


def test_optional_content_as_entry():
    data = pdfa_builder("2b", OCProperties={"OCGs": [], "D": {"Name": String("A"), "AS": []}}).build()
    assert failures(data, "2b") == [
        ("PDFA2B-OPTIONAL-CONTENT-AS-001", "optional-content configuration 0 contains /AS", None),
    ]


def test_embedded_files_must_be_pdfa_under_pdfa2():
    text, spec, _ = with_attachment("2b", b"plain text, not a PDF", subtype="text/plain")
    assert failures(text, "2b") == [
        ("PDFA2B-EMBEDDED-FILE-PDFA-001",
         "embedded-file stream /F is not a valid PDF/A-1 or PDF/A-2 document", spec),
    ]
    assert _dorv.is_pdf_compliant_bytes(text, profile="2b") is False

    compliant = pdfa_document("1b")
    assert _dorv.is_pdf_compliant_bytes(compliant, profile="1b") is True
    nested, _, _ = with_attachment("2b", compliant)
    assert failures(nested, "2b") == []
    assert _dorv.is_pdf_compliant_bytes(nested, profile="2b") is True


def test_associated_files_under_pdfa3():
    wrong_type, spec, _ = with_attachment("3b", b"plain text", subtype="pdf")
    assert failures(wrong_type, "3b") == [
        ("PDFA3B-EMBEDDED-FILE-MIME-001", "embedded-file stream /F has no valid MIME /Subtype",
         spec),
    ]
    loose, spec, _ = with_attachment("3b", b"plain text", subtype="text/plain", associated=False)
    assert failures(loose, "3b") == [
        ("PDFA3B-FILE-SPEC-ASSOCIATION-001",
         "embedded-file specification is not referenced by an /AF association", spec),
    ]


def test_embedded_file_over_the_decode_limit():
    data, _, _ = with_attachment("2b", b"%PDF-1.4\n" + b"x" * 5000)
    limits = _dorv.SafetyLimits(max_decoded_stream_size=4096)
    for call in (_dorv.validate_pdf_bytes, _dorv.is_pdf_compliant_bytes):
        with pytest.raises(_dorv.SafetyLimitError) as info:
            call(data, profile="2b", limits=limits)
        assert info.value.args == ("a content stream exceeds the decoded-size limit of 4096 bytes",)


# -- clean tagged documents -------------------------------------------------------------


def tagged_document(code, drop=None, contents=None):
    """A tagged document for a level-A or the PDF/UA-1 profile: MarkInfo /Marked true, a
    structure tree root whose one paragraph holds the page's marked content, /Lang, and
    for PDF/UA-1 its identification and ViewerPreferences /DisplayDocTitle true.
    `contents`, a list of streams' bytes, replaces the page's content (its marked
    content 0 stays the paragraph's)."""
    ua = code == "ua1"
    xmp = None
    if ua:
        xmp = xmp_packet(pdfua=1, extra=descriptive_xmp(), namespaces=XMP_NAMESPACES)
    builder = pdfa_builder("2b" if ua else code, xmp=xmp)
    page = builder.get(builder.pages_ref())["Kids"][0]
    if contents is None:
        content = Stream({}, b"/P <</MCID 0>> BDC 0 0 m 100 100 l S EMC\n", flate=True)
        builder.get(page)["Contents"] = builder.add(content)
    else:
        builder.get(page)["Contents"] = [builder.add(Stream({}, data)) for data in contents]
    builder.get(page)["StructParents"] = 0
    root = builder.reserve()
    document = builder.reserve()
    paragraph = builder.add({"Type": Name("StructElem"), "S": Name("P"), "P": document,
                             "Pg": page, "K": 0})
    builder.set(document, {"Type": Name("StructElem"), "S": Name("Document"), "P": root,
                           "K": [paragraph]})
    builder.set(root, {"Type": Name("StructTreeRoot"), "K": document,
                       "ParentTree": {"Nums": [0, [paragraph]]}})
    catalog = builder.get(builder.root)
    catalog.update({"MarkInfo": {"Marked": True}, "StructTreeRoot": root,
                    "Lang": String("en-US")})
    if ua:
        catalog["ViewerPreferences"] = {"DisplayDocTitle": True}
    catalog.pop(drop, None)
    return builder.build()


@pytest.mark.parametrize("code", ["1a", "2a", "3a", "ua1"])
def test_clean_tagged_documents_pass(code):
    data = tagged_document(code)
    assert failures(data, code) == []
    assert _dorv.is_pdf_compliant_bytes(data, profile=code) is True
    # Without the declared profile, the document's own declaration applies.
    assert _dorv.validate_pdf_bytes(data).is_compliant is True


@pytest.mark.parametrize("code, entry, rule", [
    ("1a", "MarkInfo", "PDFA1A-TAGGED-DOCUMENT-001"),
    ("3a", "MarkInfo", "PDFA3A-TAGGED-DOCUMENT-001"),
    ("ua1", "MarkInfo", "PDFUA1-TAGGED-DOCUMENT-001"),
    ("ua1", "ViewerPreferences", "PDFUA1-VIEWER-PREFERENCES-001"),
])
def test_tagged_document_without_a_catalog_entry(code, entry, rule):
    data = tagged_document(code, drop=entry)
    assert [row[0] for row in failures(data, code)] == [rule]


def test_nested_embedded_files_are_checked_to_the_same_depth_in_both_modes():
    """Seven levels of embedded PDF/A-2b files are validated; an eighth counts as not
    PDF/A, so its parents fail as well. The early-exit answer agrees with the report."""
    for levels, compliant in [(7, True), (8, False)]:
        data = pdfa_document("2b")
        for _ in range(levels):
            data, _, _ = with_attachment("2b", data)
        report = _dorv.validate_pdf_bytes(data, profile="2b")
        assert report.is_compliant is compliant, levels
        assert _dorv.is_pdf_compliant_bytes(data, profile="2b") is compliant, levels
