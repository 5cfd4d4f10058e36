"""Defects the inspections once overlooked, end to end: each table pairs the files that
break a rule with a conforming control that still passes."""

from __future__ import annotations

import zlib

import pytest

import _dorv
from pdf_builder import Name, Raw, Stream, String
from pdfa_fixtures import icc_profile, pdfa_builder


def prefixed(rule, code):
    return rule.replace("PDFA1B", "PDFA" + code.upper(), 1)


def with_page(code, content, resources=None, **catalog):
    """A PDF/A fixture for `code` whose only page runs `content` with `resources`."""
    builder = pdfa_builder(code, **catalog)
    page = builder.get(builder.get(builder.pages_ref())["Kids"][0])
    page["Resources"] = (resources(builder) if callable(resources) else resources) or {}
    page["Contents"] = builder.add(Stream({}, content))
    return builder


def failures(builder, code):
    """The report's failures by rule; the early-exit answer must agree with it."""
    data = builder.build()
    report = _dorv.validate_pdf_bytes(data, profile=code)
    assert _dorv.is_pdf_compliant_bytes(data, profile=code) is report.is_compliant
    return {f.rule_id: f for f in report.failures}


# -- Form of a soft mask applied by gs ---------------------------------------------------

def soft_mask_page(code, group_content, font=None):
    def resources(b):
        form_resources = {"Font": {"F1": font(b)}} if font else {}
        group = b.add(Stream({"Type": Name("XObject"), "Subtype": Name("Form"),
                              "BBox": [0, 0, 10, 10], "Resources": form_resources,
                              "Group": {"S": Name("Transparency"), "CS": Name("DeviceRGB")}},
                             group_content))
        return {"ExtGState": {"GS0": b.add({"Type": Name("ExtGState"),
                                            "SMask": {"S": Name("Luminosity"), "G": group}})}}
    return with_page(code, b"/GS0 gs 0 0 m 10 10 l n\n", resources)


def helvetica(builder):
    return builder.add({"Type": Name("Font"), "Subtype": Name("Type1"),
                        "BaseFont": Name("Helvetica")})


@pytest.mark.parametrize("group_content, font, rule, detail", [
    (b"BT /F1 12 Tf (A) Tj ET\n", helvetica, "PDFA1B-FONT-EMBEDDING-001",
     "font program is not embedded for font object"),
    (b"0 0 0 1 k 0 0 10 10 re f\n", None, "PDFA1B-DEVICE-CMYK-001", "/ExtGState /GS0/SMask /G"),
    (b"1 1 1 rg 0 0 10 10 re f\n", None, None, None),
], ids=["font-not-embedded", "device-cmyk", "conforming-group"])
def test_soft_mask_group_content_is_checked(group_content, font, rule, detail):
    found = failures(soft_mask_page("2b", group_content, font), "2b")
    if rule is None:
        assert found == {}
    else:
        assert detail in found[prefixed(rule, "2b")].message


def test_soft_mask_group_applying_its_own_mask_runs_once():
    builder = with_page("2b", b"/GS0 gs 0 0 m 10 10 l n\n")
    page = builder.get(builder.get(builder.pages_ref())["Kids"][0])
    group, extgstate = builder.reserve(), builder.reserve()
    builder.set(group, Stream({"Type": Name("XObject"), "Subtype": Name("Form"),
                               "BBox": [0, 0, 10, 10],
                               "Resources": {"ExtGState": {"GS0": extgstate}},
                               "Group": {"S": Name("Transparency"), "CS": Name("DeviceRGB")}},
                              b"/GS0 gs 0 0 0 1 k 0 0 10 10 re f\n"))
    builder.set(extgstate, {"SMask": {"S": Name("Luminosity"), "G": group}})
    page["Resources"] = {"ExtGState": {"GS0": extgstate}}
    limits = _dorv.SafetyLimits(max_form_invocations=1)
    report = _dorv.validate_pdf_bytes(builder.build(), profile="2b", limits=limits)
    assert [f.rule_id for f in report.failures] == ["PDFA2B-DEVICE-CMYK-001"]


def test_soft_mask_group_counts_as_a_form_invocation():
    builder = soft_mask_page("2b", b"1 1 1 rg 0 0 10 10 re f\n")
    limits = _dorv.SafetyLimits(max_form_invocations=0)
    with pytest.raises(_dorv.SafetyLimitError):
        _dorv.validate_pdf_bytes(builder.build(), profile="2b", limits=limits)


# -- Document-level JavaScript ----------------------------------------------------------

def javascript_tree(b, action):
    """/Names /JavaScript: a root with one kid holding `action` under the name (init)."""
    kid = b.add({"Names": [String("init"), action(b) if callable(action) else action]})
    return {"JavaScript": {"Kids": [kid]}}


@pytest.mark.parametrize("action, message, indirect", [
    ({"S": Name("JavaScript"), "JS": String("app.alert(1)")},
     "catalog /Names /JavaScript[0] has a missing or forbidden /S", False),
    (lambda b: b.add({"S": Name("JavaScript"), "JS": String("app.alert(1)")}),
     "catalog /Names /JavaScript[0] has a missing or forbidden /S", True),
    ({"S": Name("URI"), "URI": String("https://example.org/")}, None, False),
], ids=["direct", "indirect", "allowed-type"])
@pytest.mark.parametrize("code", ["1b", "2b"])
def test_document_javascript_is_an_action(code, action, message, indirect):
    builder = pdfa_builder(code)
    builder.get(builder.root)["Names"] = javascript_tree(builder, action)
    found = failures(builder, code)
    if message is None:
        assert found == {}
    else:
        failure = found[prefixed("PDFA1B-ACTION-TYPE-001", code)]
        assert failure.message == message
        assert (failure.object_id is not None) is indirect


def test_document_javascript_tree_walk_is_bounded():
    builder = pdfa_builder("2b")
    node = builder.reserve()
    builder.set(node, {"Kids": [node]})
    builder.get(builder.root)["Names"] = {"JavaScript": node}
    with pytest.raises(_dorv.SafetyLimitError):
        _dorv.validate_pdf_bytes(builder.build(), profile="2b")


# -- Type 0 fonts without a usable descendant -------------------------------------------

def cid_truetype(builder):
    """A CIDFontType2 with an embedded program of nine glyphs."""
    fonts = pytest.importorskip("test_e2e_fonts")
    program = fonts.truetype_program({"g%d" % i: 500 for i in range(1, 10)}, {})
    descriptor = builder.add({
        "Type": Name("FontDescriptor"), "FontName": Name("Test"), "Flags": 4,
        "FontBBox": [0, -200, 1000, 800], "ItalicAngle": 0, "Ascent": 800,
        "Descent": -200, "CapHeight": 700, "StemV": 80,
        "FontFile2": builder.add(Stream({}, program, flate=True)),
    })
    return builder.add({
        "Type": Name("Font"), "Subtype": Name("CIDFontType2"), "BaseFont": Name("Test"),
        "CIDToGIDMap": Name("Identity"), "DW": 500, "FontDescriptor": descriptor,
        "CIDSystemInfo": {"Registry": String("Adobe"), "Ordering": String("Identity"),
                          "Supplement": 0},
    })


def type0(builder, descendants):
    font = builder.reserve()
    entries = {"Type": Name("Font"), "Subtype": Name("Type0"), "BaseFont": Name("Test"),
               "Encoding": Name("Identity-H")}
    if descendants is not None:
        entries["DescendantFonts"] = descendants(builder, font)
    builder.set(font, entries)
    return font


def leads_back(builder, font):
    other = builder.add({"Type": Name("Font"), "Subtype": Name("Type0"),
                         "BaseFont": Name("Test"), "Encoding": Name("Identity-H"),
                         "DescendantFonts": [font]})
    return [other]


@pytest.mark.parametrize("descendants, mode, fails", [
    (None, 0, True),
    (lambda b, font: [], 0, True),
    (lambda b, font: [font], 0, True),
    (leads_back, 0, True),
    (None, 3, False),
    (lambda b, font: [cid_truetype(b)], 0, False),
], ids=["absent", "empty", "itself", "leads-back", "absent-invisible", "embedded-cidfont"])
@pytest.mark.parametrize("code", ["1b", "2b"])
def test_type0_font_without_usable_descendant(code, descendants, mode, fails):
    fonts = {}
    builder = with_page(code, b"BT /F1 12 Tf %d Tr 10 10 Td <0001> Tj ET\n" % mode,
                        lambda b: {"Font": {"F1": fonts.setdefault("F1", type0(b, descendants))}})
    found = failures(builder, code)
    rule = prefixed("PDFA1B-FONT-EMBEDDING-001", code)
    assert (rule in found) is fails
    if fails:
        assert "font object %d 0" % fonts["F1"].num in found[rule].message


# -- Content reals under PDF/A-2 and PDF/A-3 -------------------------------------------------

@pytest.mark.parametrize("operand, shown", [
    (b"340390000000000000000000000000000000000.0", "3.4039e+38"),
    (b"-340390000000000000000000000000000000000.5", "-3.4039e+38"),
    (b"9" * 400 + b".0", "inf"),
    (b"340300000000000000000000000000000000000.0", None),
    (b"-340300000000000000000000000000000000000.0", None),
    (b"100000000000000000000000000000000000000.0", None),
], ids=["above", "below", "infinite", "maximum", "minimum", "inside"])
@pytest.mark.parametrize("code", ["2b", "3u"])
def test_content_real_range_under_pdfa_2_and_3(code, operand, shown):
    builder = with_page(code, b"%s 0 m 10 10 l n\n" % operand)
    found = failures(builder, code)
    rule = prefixed("PDFA1B-REAL-RANGE-001", code)
    if shown is None:
        assert found == {}
    else:
        assert found[rule].message == (
            "page 1 contains real value %s outside the PDF/A-2/3 range" % shown)


# -- Annotation flags -------------------------------------------------------------------

@pytest.mark.parametrize("flags, failing_parts", [
    (4, ""),
    (4 | 256, "23"),      # ToggleNoView
    (4 | 32, "123"),      # NoView
], ids=["print", "print-toggle-no-view", "print-no-view"])
@pytest.mark.parametrize("code", ["1b", "2b", "3b"])
def test_annotation_flags(code, flags, failing_parts):
    builder = pdfa_builder(code)
    page = builder.get(builder.get(builder.pages_ref())["Kids"][0])
    page["Annots"] = [builder.add({"Type": Name("Annot"), "Subtype": Name("Link"),
                                   "Rect": [10, 10, 20, 20], "F": flags, "Border": [0, 0, 0]})]
    found = failures(builder, code)
    assert (prefixed("PDFA1B-ANNOTATION-FLAGS-001", code) in found) is (code[0] in failing_parts)
    if not failing_parts:
        assert found == {}


# -- Undecodable JPEG 2000 filter chains and Separation tint transforms ------------------

def jp2(channels):
    def box(kind, body):
        return (8 + len(body)).to_bytes(4, "big") + kind + body
    ihdr = box(b"ihdr", (1).to_bytes(4, "big") * 2 + channels.to_bytes(2, "big") + b"\x07\x07\0\0")
    colr = box(b"colr", b"\x01\0\0" + (16).to_bytes(4, "big"))
    return (box(b"jP  ", b"\r\n\x87\n") + box(b"ftyp", b"jp2 \0\0\0\0jp2 ")
            + box(b"jp2h", ihdr + colr) + box(b"jp2c", b"\xff\x4f\xff\xd9"))


@pytest.mark.parametrize("data, raises", [
    (b"not deflate data", True),
    (zlib.compress(jp2(3)), False),
], ids=["broken-chain", "decodable-chain"])
def test_jpeg2000_filter_chain_that_cannot_be_decoded(data, raises):
    def resources(b):
        return {"XObject": {"Im0": b.add(Stream({"Type": Name("XObject"),
                                                  "Subtype": Name("Image"), "Width": 1,
                                                  "Height": 1,
                                                  "Filter": [Name("FlateDecode"),
                                                             Name("JPXDecode")]}, data))}}
    builder = with_page("2b", b"q 10 0 0 10 0 0 cm /Im0 Do Q\n", resources)
    if raises:
        with pytest.raises(_dorv.ParseError, match="couldn't decompress stream"):
            failures(builder, "2b")
    else:
        assert failures(builder, "2b") == {}


def tint_transform(b, data):
    return b.add(Stream({"FunctionType": 4, "Domain": [0, 1], "Range": [0, 1, 0, 1, 0, 1],
                         "Filter": Name("FlateDecode")}, data))


@pytest.mark.parametrize("data, selections, raises", [
    (b"not deflate data", 2, True),
    (zlib.compress(b"{dup dup}"), 2, False),
    (b"not deflate data", 1, False),  # a single Separation is never compared
], ids=["broken-compared", "decodable-compared", "broken-alone"])
def test_separation_tint_transform_that_cannot_be_decoded(data, selections, raises):
    def resources(b):
        return {"ColorSpace": {
            "CS%d" % i: [Name("Separation"), Name("Spot"), Name("DeviceRGB"),
                         tint_transform(b, data)] for i in range(selections)}}
    content = b"".join(b"/CS%d cs 1 scn 0 0 10 10 re f\n" % i for i in range(selections))
    builder = with_page("2b", content, resources)
    if raises:
        with pytest.raises(_dorv.ParseError, match="could not decode Separation stream"):
            failures(builder, "2b")
    else:
        assert failures(builder, "2b") == {}


# -- Integers of any length outside the 32-bit range ------------------------------------

@pytest.mark.parametrize("digits, fails", [
    (b"2147483647", False),
    (b"-2147483648", False),
    (b"2147483648", True),
    (b"9" * 38, True),
    (b"9" * 39, True),
    (b"1" + b"0" * 39, True),
    (b"-" + b"9" * 39, True),
    (b"9" * 200, True),
], ids=["max", "min", "max+1", "38-digits", "39-digits", "40-digits", "negative-39-digits",
        "200-digits"])
@pytest.mark.parametrize("place", ["catalog", "content"])
@pytest.mark.parametrize("code", ["1b", "2b"])
def test_integer_range_at_any_length(code, place, digits, fails):
    if place == "catalog":
        builder = pdfa_builder(code, Big=Raw(digits))
    else:
        builder = with_page(code, b"%s 0 m 10 10 l n\n" % digits)
    found = failures(builder, code)
    assert (prefixed("PDFA1B-INTEGER-RANGE-001", code) in found) is fails
    if not fails:
        assert found == {}


# -- The underlying colour space of an uncoloured tiling pattern ---------------------------

def uncoloured_pattern(b):
    return b.add(Stream({"Type": Name("Pattern"), "PatternType": 1, "PaintType": 2,
                         "TilingType": 1, "BBox": [0, 0, 10, 10], "XStep": 10, "YStep": 10,
                         "Resources": {}}, b"0 0 10 10 re f\n"))


def cmyk_profile(b):
    return b.add(Stream({"N": 4}, icc_profile(b"prtr", b"CMYK")))


FILL = b"/CS0 cs 0 0 0 1 /P0 scn 0 0 10 10 re f\n"
STROKE = b"/CS0 CS 0 0 0 1 /P0 SCN 0 0 m 10 10 l S\n"


@pytest.mark.parametrize("code, content, space, spaces, rule, detail", [
    ("1b", FILL, Name("DeviceCMYK"), {}, "PDFA1B-DEVICE-CMYK-001",
     "DeviceCMYK is selected in page 1/cs/alternate or base"),
    ("2b", STROKE, Name("DeviceCMYK"), {}, "PDFA1B-DEVICE-CMYK-001",
     "DeviceCMYK is selected in page 1/CS/alternate or base"),
    ("1b", FILL, Name("CMYK0"), {"CMYK0": Name("DeviceCMYK")}, "PDFA1B-DEVICE-CMYK-001",
     "DeviceCMYK is selected in page 1/cs/alternate or base"),
    ("1b", STROKE, lambda b: [Name("ICCBased"), b.add(Stream({"N": 3}, icc_profile(
        b"mntr", b"RGB ", (4, 0x20))))], {}, "PDFA1B-ICCBASED-001", 'class "mntr"'),
    ("1b", FILL, Name("DeviceRGB"), {}, None, None),
    ("2b", STROKE, Name("DeviceCMYK"),
     lambda b: {"DefaultCMYK": [Name("ICCBased"), cmyk_profile(b)]}, None, None),
], ids=["device-cmyk-fill", "device-cmyk-stroke", "named-device-cmyk", "icc-profile",
        "device-rgb", "default-cmyk"])
def test_pattern_underlying_colour_space_is_checked(code, content, space, spaces, rule, detail):
    def resources(b):
        base = space(b) if callable(space) else space
        named = spaces(b) if callable(spaces) else spaces
        return {"ColorSpace": {**named, "CS0": [Name("Pattern"), base]},
                "Pattern": {"P0": uncoloured_pattern(b)}}
    found = failures(with_page(code, content, resources), code)
    if rule is None:
        assert found == {}
    else:
        assert detail in found[prefixed(rule, code)].message


# -- The ExtGState of a shading pattern ---------------------------------------------------

def shading_pattern_page(code, extgstate):
    """A page filling with a shading pattern whose /ExtGState is `extgstate`."""
    def resources(b):
        shading = {"ShadingType": 2, "ColorSpace": Name("DeviceRGB"), "Coords": [0, 0, 10, 0],
                   "Function": {"FunctionType": 2, "Domain": [0, 1], "C0": [0, 0, 0],
                                "C1": [1, 1, 1], "N": 1}}
        pattern = b.add({"Type": Name("Pattern"), "PatternType": 2, "Shading": shading,
                         "ExtGState": extgstate(b)})
        return {"Pattern": {"P0": pattern}}
    return with_page(code, b"/Pattern cs /P0 scn 0 0 10 10 re f\n", resources)


def soft_mask(group_content, font=None):
    def extgstate(b):
        form_resources = {"Font": {"F1": font(b)}} if font else {}
        group = b.add(Stream({"Type": Name("XObject"), "Subtype": Name("Form"),
                              "BBox": [0, 0, 10, 10], "Resources": form_resources,
                              "Group": {"S": Name("Transparency"), "CS": Name("DeviceRGB")}},
                             group_content))
        return {"Type": Name("ExtGState"), "SMask": {"S": Name("Luminosity"), "G": group}}
    return extgstate


@pytest.mark.parametrize("code, extgstate, rule, detail", [
    ("1b", lambda b: {"CA": 0.5}, "PDFA1B-EXTGSTATE-STROKE-ALPHA-001", "stroke alpha 0.5"),
    ("1b", lambda b: b.add({"BM": Name("Multiply")}), "PDFA1B-EXTGSTATE-BLEND-MODE-001",
     "/BM /Multiply"),
    ("1b", soft_mask(b"1 1 1 rg 0 0 10 10 re f\n"), "PDFA1B-EXTGSTATE-SMASK-001",
     "/SMask other than /None"),
    ("2b", soft_mask(b"BT /F1 12 Tf (A) Tj ET\n", helvetica), "PDFA1B-FONT-EMBEDDING-001",
     "font program is not embedded for font object"),
    ("2b", lambda b: b.add(soft_mask(b"0 0 0 1 k 0 0 10 10 re f\n")(b)),
     "PDFA1B-DEVICE-CMYK-001", "page 1/Pattern /P0/ExtGState/SMask /G"),
    ("1b", lambda b: {"CA": 1, "ca": 1, "BM": Name("Normal"), "SMask": Name("None")}, None, None),
    ("2b", soft_mask(b"1 1 1 rg 0 0 10 10 re f\n"), None, None),
], ids=["stroke-alpha", "blend-mode", "soft-mask", "font-not-embedded", "device-cmyk",
        "opaque-1b", "conforming-group"])
def test_shading_pattern_extgstate_is_checked(code, extgstate, rule, detail):
    found = failures(shading_pattern_page(code, extgstate), code)
    if rule is None:
        assert found == {}
    else:
        assert detail in found[prefixed(rule, code)].message
