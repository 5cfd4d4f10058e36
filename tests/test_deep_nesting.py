"""Input nested a million levels deep along every axis the inspection stages walk: each
document gives a report or a clear limit or parse error, under the default limits and
under SafetyLimits.unlimited(), and never exhausts the call stack. Structure trees whose
kids share subtrees finish quickly too."""

from __future__ import annotations

import pytest

import _dorv
from pdf_builder import Name, PdfBuilder, Raw, Ref, Stream, String

LEVELS = 10**6
# Nested streams (forms, patterns, glyph procedures, masks, ICC profiles, CMaps) are held
# to a fixed nesting far below this by the executor, and a million streams make a file of
# about 200 MB: their chains are a tenth as deep.
STREAM_LEVELS = 10**5
LIMITS = {"default": None, "unlimited": _dorv.SafetyLimits.unlimited()}


def chain(builder: PdfBuilder, body, count: int = LEVELS) -> Ref:
    """`count` consecutive objects; body(number, next number, is last) gives each one's
    bytes. Returns the first object."""
    first = builder._next_num
    last = first + count - 1
    builder.add_bulk([body(n, n + 1, n == last) for n in range(first, last + 1)])
    return Ref(first)


def stream_body(dictionary: bytes, data: bytes) -> bytes:
    return b"<<%s/Length %d>>stream\n%s\nendstream" % (dictionary, len(data), data)


def build(make) -> bytes:
    # Object streams: the object count is read from the cross-reference stream, and the
    # file is built and read faster than with a million table entries.
    builder = PdfBuilder(version="1.7")
    make(builder)
    return builder.build(xref="stream", object_streams=True, compress=False)


# -- documents, one per nesting axis ---------------------------------------------------

def outline_first(b):
    outlines = b.reserve()
    first = chain(b, lambda n, nxt, last: b"<</Title (t)/Parent %d 0 R%s>>" % (
        n - 1, b"" if last else b"/First %d 0 R/Last %d 0 R/Count 1" % (nxt, nxt)))
    b.set(outlines, {"Type": Name("Outlines"), "First": first, "Last": first, "Count": 1})
    b.add_page(content=b"0 0 m 1 1 l S")
    b.add_catalog(Outlines=outlines)


def outline_next(b):
    outlines = b.reserve()
    first = chain(b, lambda n, nxt, last: b"<</Title (t)/Parent %d 0 R%s>>" % (
        outlines.num, b"" if last else b"/Next %d 0 R" % nxt))
    b.set(outlines, {"Type": Name("Outlines"), "First": first, "Count": LEVELS})
    b.add_page(content=b"0 0 m 1 1 l S")
    b.add_catalog(Outlines=outlines)


def parent_tree_depth(b):
    # The structure parent tree (a number tree) as deep as the input makes it.
    first = chain(b, lambda n, nxt, last: (
        b"<</Nums[0 null]/Limits[0 0]>>" if last else b"<</Kids[%d 0 R]>>" % nxt))
    element = b.reserve()
    root = b.add({"Type": Name("StructTreeRoot"), "K": element, "ParentTree": first})
    page = b.add_page(content=b"0 0 m 1 1 l S", StructParents=0, Annots=[
        {"Type": Name("Annot"), "Subtype": Name("Link"), "Rect": [0, 0, 1, 1],
         "StructParent": 1, "Contents": String("x")}])
    b.set(element, {"Type": Name("StructElem"), "S": Name("Link"), "P": root, "Pg": page,
                    "K": 0})
    b.add_catalog(StructTreeRoot=root, MarkInfo={"Marked": True})


def form_xobjects(b):
    first = chain(b, count=STREAM_LEVELS, body=lambda n, nxt, last: stream_body(
        b"/Type/XObject/Subtype/Form/BBox[0 0 1 1]" +
        (b"" if last else b"/Resources<</XObject<</X %d 0 R>>>>" % nxt),
        b"0 0 m 1 1 l S" if last else b"/X Do"))
    b.add_page(content=b"/X Do", resources={"XObject": {"X": first}})
    b.add_catalog()


def type3_glyph_forms(b):
    form = chain(b, count=STREAM_LEVELS, body=lambda n, nxt, last: stream_body(
        b"/Type/XObject/Subtype/Form/BBox[0 0 1 1]" +
        (b"" if last else b"/Resources<</XObject<</X %d 0 R>>>>" % nxt),
        b"" if last else b"/X Do"))
    glyph = b.add(Stream({}, b"0 0 d0 /X Do"))
    font = b.add({"Type": Name("Font"), "Subtype": Name("Type3"), "FontBBox": [0, 0, 1, 1],
                  "FontMatrix": [0.001, 0, 0, 0.001, 0, 0], "CharProcs": {"g": glyph},
                  "Encoding": {"Type": Name("Encoding"), "Differences": [65, Name("g")]},
                  "FirstChar": 65, "LastChar": 65, "Widths": [1000],
                  "Resources": {"XObject": {"X": form}}})
    b.add_page(content=b"BT /F 12 Tf (A) Tj ET", resources={"Font": {"F": font}})
    b.add_catalog()


def patterns(b):
    first = chain(b, count=STREAM_LEVELS, body=lambda n, nxt, last: stream_body(
        b"/Type/Pattern/PatternType 1/PaintType 1/TilingType 1/BBox[0 0 1 1]/XStep 1"
        b"/YStep 1/Resources<<%s>>" % (b"" if last else b"/Pattern<</P %d 0 R>>" % nxt),
        b"0 0 1 1 re f" if last else b"/Pattern cs /P scn 0 0 1 1 re f"))
    b.add_page(content=b"/Pattern cs /P scn 0 0 1 1 re f", resources={"Pattern": {"P": first}})
    b.add_catalog()


def image_masks(b):
    first = chain(b, count=STREAM_LEVELS, body=lambda n, nxt, last: stream_body(
        b"/Type/XObject/Subtype/Image/Width 1/Height 1/BitsPerComponent 8"
        b"/ColorSpace/DeviceGray" + (b"" if last else b"/SMask %d 0 R/Mask %d 0 R" % (nxt, nxt)),
        b"\0"))
    b.add_page(content=b"/Im Do", resources={"XObject": {"Im": first}})
    b.add_catalog()


def indexed_bases(b):
    first = chain(b, lambda n, nxt, last: (
        b"/DeviceRGB" if last else b"[/Indexed %d 0 R 0 <000000>]" % nxt))
    b.add_page(content=b"/C cs 0 sc 0 0 1 1 re f", resources={"ColorSpace": {"C": first}})
    b.add_catalog()


def alternate_spaces(b):
    # ICCBased profiles whose /Alternate is the next one, through a DeviceN at the top.
    first = chain(b, count=STREAM_LEVELS, body=lambda n, nxt, last: (
        b"/DeviceRGB" if last else b"[/ICCBased %d 0 R]" % (n + STREAM_LEVELS)))
    b.add_bulk([stream_body(b"/N 3/Alternate %d 0 R" % (n + 1), b"")
                for n in range(first.num, first.num + STREAM_LEVELS)])
    devicen = b.add([Name("DeviceN"), [Name("a")], first, {"FunctionType": 2, "Domain": [0, 1],
                                                            "C0": [0], "C1": [1], "N": 1}])
    b.add_page(content=b"/C cs 0 sc 0 0 1 1 re f", resources={"ColorSpace": {"C": devicen}})
    b.add_catalog()


def action_next(b):
    first = chain(b, lambda n, nxt, last: b"<</S/URI/URI (a)%s>>" % (
        b"" if last else b"/Next %d 0 R" % nxt))
    b.add_page(content=b"0 0 m 1 1 l S", Annots=[
        {"Type": Name("Annot"), "Subtype": Name("Link"), "Rect": [0, 0, 1, 1], "A": first}])
    b.add_catalog(OpenAction=first)


def field_kids(b):
    top = b.reserve()
    page = b.reserve()
    first = chain(b, lambda n, nxt, last: (
        b"<</Type/Annot/Subtype/Widget/Parent %d 0 R/Rect[0 0 1 1]/P %d 0 R/F 4>>" % (
            n - 1, page.num) if last else
        b"<</T (f)/FT/Tx/Parent %d 0 R/Kids[%d 0 R]>>" % (n - 1, nxt)))
    b.set(top, {"T": String("top"), "Kids": [first]})
    widget = Ref(first.num + LEVELS - 1)
    b.set(page, {"Type": Name("Page"), "Parent": b.pages_ref(), "MediaBox": [0, 0, 9, 9],
                 "Annots": [widget]})
    b._pages["Kids"].append(page)
    b.add_catalog(AcroForm={"Fields": [top]})


def usecmap_chain(b):
    first = chain(b, count=STREAM_LEVELS, body=lambda n, nxt, last: stream_body(
        b"/Type/CMap/CMapName/C%d/CIDSystemInfo<</Registry(Adobe)/Ordering(Identity)"
        b"/Supplement 0>>" % n + (b"" if last else b"/UseCMap %d 0 R" % nxt),
        b"begincmap 1 begincodespacerange <00> <FF> endcodespacerange endcmap"))
    descendant = {"Type": Name("Font"), "Subtype": Name("CIDFontType2"),
                  "BaseFont": Name("X"), "CIDSystemInfo": {
                      "Registry": String("Adobe"), "Ordering": String("Identity"),
                      "Supplement": 0}}
    font = b.add({"Type": Name("Font"), "Subtype": Name("Type0"), "BaseFont": Name("X"),
                  "Encoding": first, "DescendantFonts": [descendant],
                  "ToUnicode": first})
    b.add_page(content=b"BT /F 12 Tf (A) Tj ET", resources={"Font": {"F": font}})
    b.add_catalog()


def descendant_fonts(b):
    first = chain(b, lambda n, nxt, last: (
        b"<</Type/Font/Subtype/CIDFontType2/BaseFont/X/CIDSystemInfo<</Registry(Adobe)"
        b"/Ordering(Identity)/Supplement 0>>>>" if last else
        b"<</Type/Font/Subtype/Type0/BaseFont/X/Encoding/Identity-H"
        b"/DescendantFonts[%d 0 R]>>" % nxt))
    b.add_page(content=b"BT /F 12 Tf <0041> Tj ET", resources={"Font": {"F": first}})
    b.add_catalog()


def optional_content_order(b):
    group = b.add({"Type": Name("OCG"), "Name": String("g")})
    first = chain(b, lambda n, nxt, last: b"[%d 0 R%s]" % (
        group.num, b"" if last else b" %d 0 R" % nxt))
    b.add_page(content=b"0 0 m 1 1 l S")
    b.add_catalog(OCProperties={"OCGs": [group], "D": {"Order": first, "Name": String("d")}})


def role_map_chain(b):
    role_map = Raw(b"<<%s/T%d/P>>" % (
        b"".join(b"/T%d/T%d" % (i, i + 1) for i in range(LEVELS - 1)), LEVELS - 1))
    root = b.reserve()
    element = b.add({"Type": Name("StructElem"), "S": Name("T0"), "P": root, "K": 0})
    b.set(root, {"Type": Name("StructTreeRoot"), "K": element, "RoleMap": role_map})
    b.add_page(content=b"0 0 m 1 1 l S")
    b.add_catalog(StructTreeRoot=root, MarkInfo={"Marked": True})


def content(data: bytes):
    def make(b):
        b.add_page(content=Stream({}, data, flate=True))
        b.add_catalog()
    return make


# A /K chain, page tree, name tree and reference chain of 10^5 to 10^6 levels are walked
# under unlimited limits by the C++ units of those walks.
AXES = [
    # (name, document, profile whose stages walk it)
    ("structure role-map chain", role_map_chain, "ua1"),
    ("outline /First chain", outline_first, "ua1"),
    ("outline /Next chain", outline_next, "1b"),
    ("structure parent tree depth", parent_tree_depth, "ua1"),
    ("nested form XObjects", form_xobjects, "ua1"),
    ("Type 3 glyph calling nested forms", type3_glyph_forms, "2b"),
    ("nested tiling patterns", patterns, "2b"),
    ("image /Mask and /SMask chain", image_masks, "2b"),
    ("/Indexed base chain", indexed_bases, "1b"),
    ("ICCBased /Alternate chain under DeviceN", alternate_spaces, "2b"),
    ("action /Next chain", action_next, "1b"),
    ("form field /Kids and /Parent depth", field_kids, "ua1"),
    ("CMap /UseCMap chain", usecmap_chain, "ua1"),
    ("Type 0 /DescendantFonts chain", descendant_fonts, "2b"),
    ("optional-content /Order nesting", optional_content_order, "2b"),
    ("nested q", content(b"q " * LEVELS + b"Q " * LEVELS), "1b"),
    ("nested BT", content(b"BT " * LEVELS + b"ET " * LEVELS), "2b"),
    ("nested marked content", content(b"/P <</MCID 0>> BDC " * LEVELS + b"EMC " * LEVELS),
     "ua1"),
    ("nested operand arrays", content(b"[" * LEVELS + b"]" * LEVELS + b" TJ"), "1b"),
    ("nested operand dictionaries",
     content(b"/P " + b"<</A " * LEVELS + b"1" + b">>" * LEVELS + b" BDC EMC"), "1b"),
]


def outcome(data: bytes, profile: str, limits) -> str:
    kwargs = {"profile": profile}
    if limits is not None:
        kwargs["limits"] = limits
    try:
        _dorv.validate_pdf_bytes(data, **kwargs)
    except _dorv.SafetyLimitError as error:
        return "limit: " + str(error)
    except _dorv.ParseError as error:
        return "parse: " + str(error)
    return "report"


@pytest.mark.parametrize("name, make, profile", AXES, ids=[axis[0] for axis in AXES])
def test_a_million_levels_finish(name, make, profile):
    data = build(make)
    for limits in LIMITS.values():
        outcome(data, profile, limits)


# -- kids that share subtrees ----------------------------------------------------------

def shared_structure(leaf_type: str, levels: int = 40):
    """Every level of the structure tree holds the level below twice: 2^40 paths."""
    def make(b):
        root = b.reserve()
        below = b.add({"Type": Name("StructElem"), "S": Name(leaf_type), "P": root, "K": 0})
        for _ in range(levels):
            below = b.add({"Type": Name("StructElem"), "S": Name("Div"), "P": root,
                           "K": [below, below]})
        b.set(root, {"Type": Name("StructTreeRoot"), "K": below})
        b.add_page(content=b"0 0 m 1 1 l S")
        b.add_catalog(StructTreeRoot=root, MarkInfo={"Marked": True}, Lang=String("en"))
    return make


def shared_masks(b):
    """Forty images, each naming the next as /Mask and /SMask, the last a form."""
    below = b.add(Stream({"Type": Name("XObject"), "Subtype": Name("Form"),
                          "BBox": [0, 0, 1, 1]}, b"0 0 m 1 1 l S"))
    for _ in range(40):
        below = b.add(Stream({"Type": Name("XObject"), "Subtype": Name("Image"), "Width": 1,
                              "Height": 1, "BitsPerComponent": 8,
                              "ColorSpace": Name("DeviceGray"), "Mask": below,
                              "SMask": below}, b"\0"))
    b.add_page(content=b"/Im Do", resources={"XObject": {"Im": below}})
    b.add_catalog()


SHARED = [
    # (name, document, profile, outcome under the default limits, under unlimited ones)
    ("structure without findings", shared_structure("Span"), "ua1",
     "PDF contains 1000001 objects", "report"),
    ("structure with a finding per path", shared_structure("Figure"), "ua1",
     "PDF contains 1000001 objects", "PDF contains 1048577 objects"),
    ("form under shared image masks", shared_masks, "2b",
     "exceed the configured limit of 10000", "report"),
]


@pytest.mark.parametrize("name, make, profile, default, unlimited", SHARED,
                         ids=[case[0] for case in SHARED])
def test_shared_subtrees_finish_quickly(name, make, profile, default, unlimited):
    data = build(make)
    # The plain walk would take 2^40 steps: finishing at all shows the memo or the bound.
    for limits, expected in zip(LIMITS.values(), (default, unlimited)):
        assert expected in outcome(data, profile, limits)
