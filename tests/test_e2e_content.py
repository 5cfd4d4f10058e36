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


# -- a /Contents array is one content stream ---------------------------------------------

BIG_INTEGER = b"1" * 39  # beyond every integer a reader keeps
BIG_REAL = b"4" + b"0" * 38 + b".0"  # 4e38, beyond the 32-bit reals


@pytest.mark.parametrize(
    "code, pieces, expected",
    [
        # Operands left at the end of one stream belong to the operator that starts the next.
        ("1b", [b"BT /FX 12", b"Tf (AB) Tj ET"],
         ("PDFA1B-FONT-EMBEDDING-001",
          "font program is not embedded for direct font /FX in page 1")),
        ("1b", [b"/DeviceCMYK", b"cs 0 0 0 1 sc 0 0 9 9 re f"],
         ("PDFA1B-DEVICE-CMYK-001",
          'DeviceCMYK is selected in page 1/cs, but the PDF/A-1 output colour space is '
          'Some("RGB ")')),
        ("1b", [BIG_INTEGER, b"0 Td"],
         ("PDFA1B-INTEGER-RANGE-001",
          "page 1/Td contains integer value 9223372036854775807 outside the PDF/A range")),
        # A string may continue into the next stream.
        ("1b", [b"BT /FX 12 Tf (A", b"B) Tj ET"],
         ("PDFA1B-FONT-EMBEDDING-001",
          "font program is not embedded for direct font /FX in page 1")),
        # Conforming controls: cut where nothing crosses, or at a token boundary.
        ("1b", [b"/DeviceRGB", b"cs 0 0 1 sc 0 0 9 9 re f"], None),
        ("1b", [b"0 0 1 rg", b"0 0 9 9 re f"], None),
    ],
)
def test_content_split_across_streams(code, pieces, expected):
    found = failures(document(code, pieces, resources={"Font": {"FX": FONT}}), code)
    if expected is None:
        assert found == set()
    else:
        assert expected in found


# One tagged page, its marked content cut into two streams at each token boundary: every
# cut reads as the whole stream does.
TAGGED = b"/P <</MCID 0>> BDC 0 0 m 100 100 l S EMC /Artifact BMC 0 0 1 1 re f EMC"


def token_boundaries(content):
    """The positions between two tokens of `content` (written with single spaces, and
    with "<<" and ">>" delimited on one side only)."""
    cuts = [at for at, byte in enumerate(content) if byte == ord(" ")]
    cuts += [at + 2 for at in range(len(content) - 1)
             if content[at:at + 2] == b"<<" and content[at + 2:at + 3] != b" "]
    cuts += [at for at in range(1, len(content) - 1)
             if content[at:at + 2] == b">>" and content[at - 1:at] != b" "]
    return sorted(set(cuts))


@pytest.mark.parametrize("cut", token_boundaries(TAGGED))
def test_tagged_content_cut_at_any_token_boundary(cut):
    from test_e2e_features import tagged_document

    data = tagged_document("ua1", contents=[TAGGED[:cut], TAGGED[cut:]])
    assert failures(data, "ua1") == set()


def test_whole_tagged_content_is_conforming():
    from test_e2e_features import tagged_document

    assert failures(tagged_document("ua1", contents=[TAGGED]), "ua1") == set()


# -- operands and inline-image dictionaries get the value checks -------------------------

@pytest.mark.parametrize(
    "code, content, expected",
    [
        # Operands at the very end, with no operator after them.
        ("2b", b"0 0 m " + BIG_INTEGER,
         ("PDFA2B-INTEGER-RANGE-001",
          "page 1 contains integer value 9223372036854775807 outside the PDF/A range")),
        ("1b", b"0 0 m " + BIG_REAL,
         ("PDFA1B-REAL-RANGE-001", "page 1 contains real value inf outside the PDF/A-1 range")),
        # The keys and values of an inline image's dictionary.
        ("1b", b"BI /W 1 /H 1 /BPC 8 /CS /G /D [0 " + BIG_REAL + b"] ID \x00 EI",
         ("PDFA1B-REAL-RANGE-001",
          "page 1/inline image contains real value inf outside the PDF/A-1 range")),
        ("1b", b"BI /W " + BIG_INTEGER + b" /H 1 /BPC 8 /CS /G ID \x00 EI",
         ("PDFA1B-INTEGER-RANGE-001", "page 1/inline image contains integer value "
          "9223372036854775807 outside the PDF/A range")),
        ("1b", b"BI /W 1 /H 1 /BPC 8 /CS /G /" + b"N" * 200 + b" 1 ID \x00 EI",
         ("PDFA1B-NAME-LENGTH-001",
          "page 1/inline image contains a name of 200 bytes, exceeding the 127-byte limit")),
        ("1b", b"BI /W 1 /H 1 /BPC 8 /CS /G /X (" + b"a" * 70000 + b") ID \x00 EI",
         ("PDFA1B-STRING-LENGTH-001",
          "page 1/inline image contains a literal string longer than 65535 bytes")),
        # Conforming controls.
        ("1b", b"0 0 m 1 1 l S 5", None),
        ("1b", b"BI /W 1 /H 1 /BPC 8 /CS /G /D [0 1] ID \x00 EI", None),
    ],
)
def test_values_outside_operations(code, content, expected):
    found = failures(document(code, content), code)
    if expected is None:
        assert found == set()
    else:
        assert expected in found


# -- a sub-stream without resources of its own -------------------------------------------

def form_without_resources(code, child_resources=None, page_font=False,
                           content=b"BT /FX 12 Tf (A) Tj ET"):
    """A page painting form /Fm0, whose resources map /FX to non-embedded Helvetica and
    /Fm1 to a form that runs `content` (by default text in /FX) with `child_resources`
    (none: no /Resources)."""
    builder = pdfa_builder(code)
    page = builder.get(builder._pages["Kids"][0])
    child_dictionary = {"Type": Name("XObject"), "Subtype": Name("Form"),
                        "BBox": [0, 0, 9, 9]}
    if child_resources is not None:
        child_dictionary["Resources"] = child_resources
    child = builder.add(Stream(child_dictionary, content))
    parent = builder.add(Stream(
        {"Type": Name("XObject"), "Subtype": Name("Form"), "BBox": [0, 0, 9, 9],
         "Resources": {"Font": {"FX": FONT}, "XObject": {"Fm1": child}}},
        b"/Fm1 Do"))
    page["Contents"] = builder.add(Stream({}, b"/Fm0 Do"))
    page["Resources"] = {"XObject": {"Fm0": parent}}
    if page_font:
        page["Resources"]["Font"] = {"FX": FONT}
    return builder.build()


@pytest.mark.parametrize(
    "code, knobs, expected",
    [
        # The name is nowhere: the child form still refers to a resource it does not have.
        ("2b", {}, ("PDFA2B-CONTENT-RESOURCES-001", "page 1/XObject /Fm0/XObject /Fm1 refers "
                    "to resources it does not define: /FX")),
        ("3b", {}, ("PDFA3B-CONTENT-RESOURCES-001", "page 1/XObject /Fm0/XObject /Fm1 refers "
                    "to resources it does not define: /FX")),
        # In the page's resources: inherited, as before.
        ("2b", {"page_font": True},
         ("PDFA2B-CONTENT-RESOURCES-001",
          "page 1/XObject /Fm0/XObject /Fm1 refers to resources inherited from its page: /FX")),
        # A named colour space is a resource too; /Pattern and the device spaces are not.
        ("2b", {"content": b"/CS0 cs 0 0 9 9 re f"},
         ("PDFA2B-CONTENT-RESOURCES-001", "page 1/XObject /Fm0/XObject /Fm1 refers "
          "to resources it does not define: /CS0")),
        ("2b", {"content": b"/Pattern cs /DeviceRGB CS 0 0 9 9 re S"}, None),
        # Controls: resources of its own, or a PDF/A-1 profile, which has no such rule.
        ("2b", {"child_resources": {"Font": {"FX": FONT}}}, None),
        ("1b", {}, None),
    ],
)
def test_substream_without_resources(code, knobs, expected):
    found = {pair for pair in failures(form_without_resources(code, **knobs), code)
             if "CONTENT-RESOURCES" in pair[0]}
    assert found == ({expected} if expected else set())


# -- content listed again ----------------------------------------------------------------

@pytest.mark.parametrize(
    "content, listings, failed",
    [
        # Every listing of a stream is content run again, and counts.
        (b"99999999999 w", 1000, 1000),
        # A stream that opens a string the next listing closes.
        (b"(a", 1000, 0),
    ],
)
def test_stream_listed_again_in_contents(content, listings, failed):
    builder = pdfa_builder("1b")
    page = builder.get(builder._pages["Kids"][0])
    stream = builder.add(Stream({}, content))
    page["Contents"] = [stream] * listings
    report = _dorv.validate_pdf_bytes(builder.build(), profile="1b")
    integer_failures = [f for f in report.failures if f.rule_id == "PDFA1B-INTEGER-RANGE-001"]
    assert len(integer_failures) == (1 if failed else 0)
    assert report.checks.failed >= failed
