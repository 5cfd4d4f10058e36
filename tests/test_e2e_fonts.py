"""End to end through _dorv: the rendered-glyph, width, CharSet, CIDSet and Unicode
rules of the font checks on documents with embedded TrueType, Type 1 and CFF programs,
made at test time from Debian fonts (fonts-urw-base35, fonts-dejavu-core) and with
fontTools."""

from __future__ import annotations

import functools
import io
import os
import re

import pytest

import _dorv
from pdf_builder import Name, Stream, String
from pdfa_fixtures import pdfa_builder

fontTools = pytest.importorskip("fontTools")
from fontTools.fontBuilder import FontBuilder  # noqa: E402
from fontTools.pens.ttGlyphPen import TTGlyphPen  # noqa: E402
from fontTools.subset import Options, Subsetter  # noqa: E402
from fontTools.ttLib import TTFont  # noqa: E402
from fontTools.ttLib.tables._c_m_a_p import CmapSubtable  # noqa: E402

URW_T1 = "/usr/share/fonts/type1/urw-base35"
URW_OTF = "/usr/share/fonts/opentype/urw-base35"
DEJAVU = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
FONT_RULES = re.compile(
    r"FONT|GLYPH|CHARSET|CIDSET|UNICODE|NOTDEF|TRUETYPE|TYPE1|TYPE3|CMAP|CIDFONT|CID-"
)


def truetype_program(advances: dict[str, int], cmap: dict[int, str]) -> bytes:
    """A TrueType font of empty glyphs with 1000 units per em."""
    order = [".notdef"] + [name for name in advances if name != ".notdef"]
    builder = FontBuilder(1000, isTTF=True)
    builder.setupGlyphOrder(order)
    builder.setupCharacterMap(cmap)
    pen = TTGlyphPen(None)
    empty = pen.glyph()
    builder.setupGlyf({name: empty for name in order})
    builder.setupHorizontalMetrics({name: (advances.get(name, 0), 0) for name in order})
    builder.setupHorizontalHeader(ascent=800, descent=-200)
    builder.setupNameTable({"familyName": "Test", "styleName": "Regular"})
    builder.setupOS2()
    builder.setupPost()
    out = io.BytesIO()
    builder.save(out)
    return out.getvalue()


def subset(path: str, text: str) -> TTFont:
    options = Options()
    options.notdef_outline = True
    options.name_IDs = ["*"]
    font = TTFont(path)
    subsetter = Subsetter(options)
    subsetter.populate(text=text)
    subsetter.subset(font)
    return font


def font_bytes(font: TTFont) -> bytes:
    out = io.BytesIO()
    font.save(out)
    return out.getvalue()


def afm_widths(name: str) -> dict[int, float]:
    widths = {}
    with open(os.path.join(URW_T1, name + ".afm")) as afm:
        for line in afm:
            m = re.match(r"C (\d+) ; WX (\S+) ;", line)
            if m:
                widths[int(m.group(1))] = float(m.group(2))
    return widths


def afm_names(name: str) -> list[str]:
    with open(os.path.join(URW_T1, name + ".afm")) as afm:
        return re.findall(r"; N (\S+) ;", afm.read())


def document(code, font_dict_for, content: bytes, extra_objects=None, **catalog) -> tuple[bytes, int]:
    """A PDF/A document whose one page shows `content` with the font /F1 that
    `font_dict_for(builder)` adds; returns the bytes and the font's object number."""
    builder = pdfa_builder(code, **catalog)
    font = font_dict_for(builder)
    page_ref = builder._pages["Kids"][0]
    page = dict(builder.get(page_ref))
    page["Contents"] = builder.add(Stream({}, content))
    page["Resources"] = {"Font": {"F1": font}}
    if extra_objects:
        extra_objects(builder, page_ref, page)
    builder.set(page_ref, page)
    return builder.build(), font.num


def failures(data: bytes, profile: str):
    report = _dorv.validate_pdf_bytes(data, profile=profile)
    return [(f.rule_id, f.message) for f in report.failures]


def font_failures(data: bytes, profile: str):
    return [(r, m) for r, m in failures(data, profile) if FONT_RULES.search(r)]


def truetype_font(builder, program: bytes, widths, encoding="WinAnsiEncoding", first=65,
                  to_unicode: bytes | None = None, name="TestSans", flags=32):
    descriptor = builder.add({
        "Type": Name("FontDescriptor"), "FontName": Name(name), "Flags": flags,
        "FontBBox": [0, -200, 1000, 800], "ItalicAngle": 0, "Ascent": 800, "Descent": -200,
        "CapHeight": 700, "StemV": 80,
        "FontFile2": builder.add(Stream({}, program, flate=True)),
    })
    font = {
        "Type": Name("Font"), "Subtype": Name("TrueType"), "BaseFont": Name(name),
        "FirstChar": first, "LastChar": first + len(widths) - 1, "Widths": list(widths),
        "FontDescriptor": descriptor,
    }
    if encoding:
        font["Encoding"] = Name(encoding)
    if to_unicode is not None:
        font["ToUnicode"] = builder.add(Stream({}, to_unicode))
    return builder.add(font)


def to_unicode_map(pairs: dict[int, str]) -> bytes:
    lines = "".join("<%02X> <%s>\n" % (code, value) for code, value in pairs.items())
    return (
        "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
        "/CMapName /Test def 1 begincodespacerange <00> <FF> endcodespacerange\n"
        "%d beginbfchar\n%sendbfchar endcmap CMapName currentdict /CMap defineresource pop "
        "end end\n" % (len(pairs), lines)
    ).encode()


def _content_records_fonts() -> bool:
    """Content execution records the fonts that text uses (a non-embedded font fails)."""
    def helvetica(builder):
        return builder.add({"Type": Name("Font"), "Subtype": Name("Type1"),
                            "BaseFont": Name("Helvetica")})
    data, _ = document("1b", helvetica, b"BT /F1 12 Tf 10 10 Td (A) Tj ET\n")
    return bool(font_failures(data, "1b"))


pytestmark = [
    pytest.mark.skipif(not os.path.isdir(URW_T1), reason="fonts-urw-base35 is not installed"),
]


@pytest.fixture(scope="module", autouse=True)
def needs_content_stage():
    if not _content_records_fonts():
        pytest.skip("content execution does not record font uses yet")


A_PROGRAM = truetype_program({"A": 500}, {0x41: "A"})


@pytest.mark.parametrize("width, expected", [(502, True), (501, False)])
def test_truetype_width(width, expected):
    data, num = document("1b", lambda b: truetype_font(b, A_PROGRAM, [width]),
                         b"BT /F1 12 Tf 10 10 Td (AA) Tj ET\n")
    found = font_failures(data, "1b")
    message = ("font object %d 0 has rendered byte 65 width 500.000 in its embedded TrueType "
               "program but %d.000 in /Widths" % (num, width))
    assert (("PDFA1B-TRUETYPE-GLYPH-WIDTH-001", message) in found) == expected
    assert found == ([("PDFA1B-TRUETYPE-GLYPH-WIDTH-001", message)] if expected else [])


def test_unmapped_truetype_byte_under_2b():
    data, num = document("2b", lambda b: truetype_font(b, A_PROGRAM, [500, 500]),
                         b"BT /F1 12 Tf 10 10 Td (AB) Tj ET\n")
    found = font_failures(data, "2b")
    assert ("PDFA2B-NOTDEF-GLYPH-001",
            "font object %d 0 references the .notdef glyph for a rendered byte" % num) in found
    assert ("PDFA2B-TRUETYPE-GLYPH-PRESENCE-001",
            "font object %d 0 has no embedded TrueType glyph for rendered byte 66" % num) in found


# The glyphs of "Größe" with advances that all differ, so that a width read from
# another glyph than the one shown does not match.
GROESSE = {"G": ("G", 720), "r": ("r", 330), "ö": ("odieresis", 560), "ß": ("germandbls", 610),
           "e": ("e", 550)}


def mac_roman_program(characters: str) -> bytes:
    """The glyphs of GROESSE behind a cmap of one Macintosh Roman (1,0) subtable that maps
    the Mac OS Roman code of each of `characters` to its glyph."""
    font = TTFont(io.BytesIO(truetype_program(dict(GROESSE.values()), {})))
    subtable = CmapSubtable.newSubtable(6)
    subtable.platformID, subtable.platEncID, subtable.language = 1, 0, 0
    subtable.cmap = {c.encode("mac_roman")[0]: GROESSE[c][0] for c in characters}
    font["cmap"].tables = [subtable]
    return font_bytes(font)


@pytest.mark.parametrize("encoding, python_codec", [("WinAnsiEncoding", "cp1252"),
                                                    ("MacRomanEncoding", "mac_roman")])
@pytest.mark.parametrize("case", ["every glyph", "no sharp s", "sharp s width differs"])
def test_truetype_program_with_only_a_mac_roman_cmap(encoding, python_codec, case):
    shown = "Größe".encode(python_codec)
    sharp_s = "ß".encode(python_codec)[0]
    program = mac_roman_program("Größe".replace("ß", "") if case == "no sharp s" else "Größe")
    advances = {byte: GROESSE[c][1] for c, byte in zip("Größe", shown)}
    if case == "sharp s width differs":
        advances[sharp_s] = 600
    first = min(shown)
    widths = [advances.get(byte, 0) for byte in range(first, max(shown) + 1)]
    data, num = document("2b", lambda b: truetype_font(b, program, widths, encoding, first),
                         b"BT /F1 12 Tf 10 10 Td (" + shown + b") Tj ET\n")
    font = "font object %d 0 " % num
    expected = {
        "every glyph": [],
        "no sharp s": [
            ("PDFA2B-NOTDEF-GLYPH-001", font + "references the .notdef glyph for a rendered byte"),
            ("PDFA2B-TRUETYPE-GLYPH-PRESENCE-001",
             font + "has no embedded TrueType glyph for rendered byte %d" % sharp_s),
        ],
        "sharp s width differs": [
            ("PDFA2B-TRUETYPE-GLYPH-WIDTH-001",
             font + "has rendered byte %d width 610.000 in its embedded TrueType program but "
             "600.000 in /Widths" % sharp_s),
        ],
    }[case]
    assert sorted(font_failures(data, "2b")) == expected


def test_cid_subset_cidset_misses_a_rendered_cid():
    program = truetype_program({"g%d" % i: 500 for i in range(1, 10)}, {})

    def type0(builder):
        descriptor = builder.add({
            "Type": Name("FontDescriptor"), "FontName": Name("ABCDEF+Test"), "Flags": 4,
            "FontBBox": [0, -200, 1000, 800], "ItalicAngle": 0, "Ascent": 800,
            "Descent": -200, "CapHeight": 700, "StemV": 80,
            "FontFile2": builder.add(Stream({}, program, flate=True)),
            "CIDSet": builder.add(Stream({}, b"\xC0\x00")),
        })
        descendant = builder.add({
            "Type": Name("Font"), "Subtype": Name("CIDFontType2"),
            "BaseFont": Name("ABCDEF+Test"), "CIDToGIDMap": Name("Identity"), "DW": 500,
            "CIDSystemInfo": {"Registry": String("Adobe"), "Ordering": String("Identity"),
                              "Supplement": 0},
            "FontDescriptor": descriptor,
        })
        return builder.add({"Type": Name("Font"), "Subtype": Name("Type0"),
                            "BaseFont": Name("ABCDEF+Test"), "Encoding": Name("Identity-H"),
                            "DescendantFonts": [descendant]})

    data, num = document("1b", type0, b"BT /F1 12 Tf 10 10 Td <0001 0009> Tj ET\n")
    assert ("PDFA1B-CID-SUBSET-CIDSET-001",
            "font object %d 0 has a rendered CID absent from its descriptor /CIDSet" % num) in \
        font_failures(data, "1b")


def type1_font(builder, name="NimbusSans-Regular", subset_tag="", charset=True, text="AB",
               encoding=Name("WinAnsiEncoding"), widths=None):
    """charset: True for every glyph of the AFM, False for none, or the /CharSet text;
    encoding: the /Encoding value, None to leave it out; widths: overrides by code."""
    widths = {**afm_widths(name), **(widths or {})}
    codes = sorted(set(text.encode()))
    descriptor = {
        "Type": Name("FontDescriptor"), "FontName": Name(subset_tag + name), "Flags": 32,
        "FontBBox": [-200, -300, 1200, 1000], "ItalicAngle": 0, "Ascent": 800,
        "Descent": -200, "CapHeight": 700, "StemV": 80,
        "FontFile": builder.add(Stream({}, open(os.path.join(URW_T1, name + ".t1"), "rb").read(),
                                       flate=True)),
    }
    if charset is True:
        descriptor["CharSet"] = String("".join("/" + n for n in afm_names(name)))
    elif charset:
        descriptor["CharSet"] = String(charset)
    font = {
        "Type": Name("Font"), "Subtype": Name("Type1"), "BaseFont": Name(subset_tag + name),
        "Encoding": encoding, "FirstChar": codes[0], "LastChar": codes[-1],
        "Widths": [widths.get(c, 0) for c in range(codes[0], codes[-1] + 1)],
        "FontDescriptor": builder.add(descriptor),
    }
    if encoding is None:
        del font["Encoding"]
    return builder.add(font)


def test_type1_subset_without_charset():
    data, num = document("1b", lambda b: type1_font(b, subset_tag="ABCDEF+", charset=False),
                         b"BT /F1 12 Tf 10 10 Td (AB) Tj ET\n")
    found = font_failures(data, "1b")
    assert ("PDFA1B-TYPE1-SUBSET-CHARSET-001",
            "font object %d 0 is a Type1 subset without a descriptor /CharSet string" % num) in \
        found


# Type 1 subsets without /CharSet, as LibreOffice writes them: only PDF/A-1 requires the
# /CharSet, and such a font whose rendered glyph names are all Standard names needs no
# ToUnicode map either. A /CharSet that is present is still judged, and rendered names
# that identify nothing still need a map.
NO_CHARSET = "is a Type1 subset without a descriptor /CharSet string"
NOT_IN_CHARSET = "has a rendered Type1 glyph absent from its descriptor /CharSet"
NO_TO_UNICODE = "does not define a ToUnicode CMap for rendered text"
EURO_AT_66 = {"Differences": [65, Name("A"), Name("Euro")]}
WIN_ANSI = Name("WinAnsiEncoding")


@pytest.mark.parametrize("code, charset, encoding, expected", [
    ("2u", False, None, []),
    ("3u", False, None, []),
    ("2a", False, None, []),
    ("2b", False, WIN_ANSI, []),
    ("3b", False, None, []),
    ("1b", False, None, [("PDFA1B-TYPE1-SUBSET-CHARSET-001", NO_CHARSET)]),
    ("1a", False, None, [("PDFA1B-TYPE1-SUBSET-CHARSET-001", NO_CHARSET)]),
    ("2u", "/A", WIN_ANSI, [("PDFA1B-TYPE1-SUBSET-CHARSET-001", NOT_IN_CHARSET)]),
    ("2b", "/A", WIN_ANSI, [("PDFA1B-TYPE1-SUBSET-CHARSET-001", NOT_IN_CHARSET)]),
    ("2u", "/A/B", WIN_ANSI, []),
    ("2u", False, EURO_AT_66, [("PDFA1A-UNICODE-MAPPING-001", NO_TO_UNICODE)]),
    ("3a", False, EURO_AT_66, [("PDFA1A-UNICODE-MAPPING-001", NO_TO_UNICODE)]),
    ("2b", False, EURO_AT_66, []),
])
def test_type1_subset_charset_by_part(code, charset, encoding, expected):
    widths = {66: afm_glyph_width("NimbusSans-Regular", "Euro")} if encoding == EURO_AT_66 \
        else None

    def font(builder):
        return type1_font(builder, subset_tag="ABCDEF+", charset=charset, encoding=encoding,
                          widths=widths)

    data, num = document(code, font, b"BT /F1 12 Tf 10 10 Td (AB) Tj ET\n")
    assert font_failures(data, code) == [
        (rule if code[0] == "1" else "PDFA" + code.upper() + rule[6:],
         "font object %d 0 %s" % (num, message)) for rule, message in expected]


def afm_glyph_width(name: str, glyph: str) -> float:
    with open(os.path.join(URW_T1, name + ".afm")) as afm:
        return float(re.search(r"WX (\S+) ; N %s ;" % re.escape(glyph), afm.read()).group(1))


def type3_font(builder, names):
    """A Type 3 font drawing empty glyphs of width 500 for codes 65, 66, ... named `names`,
    with /Differences and no /ToUnicode."""
    procedures = {name: builder.add(Stream({}, b"500 0 d0")) for name in names}
    return builder.add({
        "Type": Name("Font"), "Subtype": Name("Type3"), "FontBBox": [0, 0, 500, 500],
        "FontMatrix": [0.001, 0, 0, 0.001, 0, 0], "CharProcs": procedures,
        "Encoding": {"Type": Name("Encoding"),
                     "Differences": [65] + [Name(name) for name in names]},
        "FirstChar": 65, "LastChar": 64 + len(names), "Widths": [500] * len(names),
        "Resources": {},
    })


# Type 3 fonts with /Differences need no ToUnicode map under PDF/A-2 and -3 only when
# their rendered glyph names identify the characters (all Standard or all Symbol names).
@pytest.mark.parametrize("names, excused", [
    (["A", "B"], True),
    (["alpha", "beta"], True),
    (["square", "triangle"], False),
    (["A", "alpha"], False),
])
@pytest.mark.parametrize("code", ["2u", "2a", "3u", "3a", "1a", "ua1"])
def test_type3_unicode_exemption_by_glyph_names(names, excused, code):
    data, num = document("2u" if code == "ua1" else code, lambda b: type3_font(b, names),
                         b"BT /F1 12 Tf 10 10 Td (AB) Tj ET\n")
    rule = "PDFUA1-FONT-UNICODE-MAPPING-001" if code == "ua1" else \
        "PDFA" + code.upper() + "-UNICODE-MAPPING-001"
    found = [r for r, m in font_failures(data, code)
             if m == "font object %d 0 %s" % (num, NO_TO_UNICODE)]
    # Part 1 and PDF/UA-1 never excuse Type 3 fonts.
    assert found == ([] if excused and code[0] in "23" else [rule])


@pytest.mark.parametrize("encoding, expected", [("StandardEncoding", True),
                                                ("WinAnsiEncoding", False)])
def test_unicode_mapping_under_2u(encoding, expected):
    data, num = document("2u", lambda b: truetype_font(b, A_PROGRAM, [500], encoding=encoding),
                         b"BT /F1 12 Tf 10 10 Td (A) Tj ET\n")
    found = font_failures(data, "2u")
    assert (("PDFA2U-UNICODE-MAPPING-001",
             "font object %d 0 does not define a ToUnicode CMap for rendered text" % num)
            in found) == expected


def test_unicode_value_zero_under_2u():
    data, num = document(
        "2u", lambda b: truetype_font(b, A_PROGRAM, [500], encoding="StandardEncoding",
                                      to_unicode=to_unicode_map({0x41: "0000"})),
        b"BT /F1 12 Tf 10 10 Td (A) Tj ET\n")
    assert ("PDFA2U-UNICODE-VALUE-001",
            "font object %d 0 has a ToUnicode CMap value of U+0000, U+FEFF, or U+FFFE" % num) \
        in font_failures(data, "2u")


@pytest.mark.parametrize("content, expected", [
    (b"BT /F1 12 Tf 10 10 Td (A) Tj ET\n", True),
    (b"/Span << /ActualText (A) >> BDC BT /F1 12 Tf 10 10 Td (A) Tj ET EMC\n", False),
])
def test_private_use_text_needs_actual_text_under_2a(content, expected):
    data, num = document(
        "2a", lambda b: truetype_font(b, A_PROGRAM, [500],
                                      to_unicode=to_unicode_map({0x41: "E000"})),
        content)
    ids = [rule for rule, _ in failures(data, "2a")]
    assert ("PDFA2A-UNICODE-PUA-ACTUALTEXT-001" in ids) == expected


def cff_type1c_font(builder, name="NimbusSans-Regular", text="Hello"):
    font = subset(os.path.join(URW_OTF, name + ".otf"), text)
    cff = font.getTableData("CFF ")
    widths = afm_widths(name)
    codes = sorted(set(text.encode()))
    glyph_names = font.getGlyphOrder()
    descriptor = builder.add({
        "Type": Name("FontDescriptor"), "FontName": Name("ABCDEF+" + name), "Flags": 32,
        "FontBBox": [-200, -300, 1200, 1000], "ItalicAngle": 0, "Ascent": 800,
        "Descent": -200, "CapHeight": 700, "StemV": 80,
        "CharSet": String("".join("/" + n for n in glyph_names if n != ".notdef")),
        "FontFile3": builder.add(Stream({"Subtype": Name("Type1C")}, cff, flate=True)),
    })
    return builder.add({
        "Type": Name("Font"), "Subtype": Name("Type1"), "BaseFont": Name("ABCDEF+" + name),
        "Encoding": Name("WinAnsiEncoding"), "FirstChar": codes[0], "LastChar": codes[-1],
        "Widths": [widths.get(c, 0) for c in range(codes[0], codes[-1] + 1)],
        "FontDescriptor": descriptor,
    })


def dejavu_truetype_font(builder, text="Hello"):
    font = subset(DEJAVU, text)
    scale = 1000 / font["head"].unitsPerEm
    cmap = font.getBestCmap()
    codes = sorted(set(text.encode()))
    widths = [round(font["hmtx"][cmap[c]][0] * scale) if c in cmap else 0
              for c in range(codes[0], codes[-1] + 1)]
    return truetype_font(builder, font_bytes(font), widths, first=codes[0],
                         name="ABCDEF+DejaVuSans",
                         to_unicode=to_unicode_map({c: "%04X" % c for c in codes}))


CLEAN_FONTS = {
    "truetype": dejavu_truetype_font,
    "type1": lambda b: type1_font(b, text="Hello"),
    "type1-subset": lambda b: type1_font(b, subset_tag="ABCDEF+", text="Hello"),
    "cff": cff_type1c_font,
}


@pytest.mark.parametrize("kind", sorted(CLEAN_FONTS))
@pytest.mark.parametrize("profile", ["1b", "2b", "2u", "ua1"])
def test_clean_embedded_fonts_pass_every_font_rule(kind, profile):
    if kind == "truetype" and not os.path.exists(DEJAVU):
        pytest.skip("fonts-dejavu-core is not installed")
    code = "2u" if profile == "ua1" else profile
    data, _ = document(code, CLEAN_FONTS[kind], b"BT /F1 12 Tf 10 10 Td (Hello) Tj ET\n")
    assert font_failures(data, profile) == []


NOTO = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"
CJK_TEXT = "漢字"


@functools.lru_cache(maxsize=None)
def noto_subset():
    """The CFF table, cmap and glyph order of a CID-keyed subset of Noto Sans CJK."""
    options = Options()
    options.notdef_outline = True
    options.name_IDs = ["*"]
    font = TTFont(NOTO, fontNumber=0)
    subsetter = Subsetter(options)
    subsetter.populate(text=CJK_TEXT)
    subsetter.subset(font)
    return font.getTableData("CFF "), font.getBestCmap(), tuple(font.getGlyphOrder())


def cid_cff_font(builder, widths=None):
    """A Type 0 font over a CID-keyed CFF subset of Noto Sans CJK showing CJK_TEXT."""
    cff, cmap, order = noto_subset()
    cids = sorted(int(name[3:]) for name in order if name.startswith("cid"))
    cid_set = bytearray((max(cids) // 8) + 1)
    for cid in [0] + cids:
        cid_set[cid // 8] |= 0x80 >> (cid % 8)
    shown = [int(cmap[ord(ch)][3:]) for ch in CJK_TEXT]
    to_unicode = (
        "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
        "/CMapName /Test def 1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
        "%d beginbfchar\n%sendbfchar endcmap CMapName currentdict /CMap defineresource pop "
        "end end\n" % (len(shown), "".join("<%04X> <%04X>\n" % (cid, ord(ch))
                                            for cid, ch in zip(shown, CJK_TEXT)))
    ).encode()
    w = []
    for cid in shown:
        w += [cid, [widths.get(cid, 1000) if widths else 1000]]
    descriptor = builder.add({
        "Type": Name("FontDescriptor"), "FontName": Name("ABCDEF+NotoSansCJK"), "Flags": 4,
        "FontBBox": [-1000, -1000, 2000, 2000], "ItalicAngle": 0, "Ascent": 880,
        "Descent": -120, "CapHeight": 700, "StemV": 80,
        "FontFile3": builder.add(Stream({"Subtype": Name("CIDFontType0C")},
                                        cff, flate=True)),
        "CIDSet": builder.add(Stream({}, bytes(cid_set), flate=True)),
    })
    descendant = builder.add({
        "Type": Name("Font"), "Subtype": Name("CIDFontType0"),
        "BaseFont": Name("ABCDEF+NotoSansCJK"), "DW": 1000, "W": w,
        "CIDSystemInfo": {"Registry": String("Adobe"), "Ordering": String("Identity"),
                          "Supplement": 0},
        "FontDescriptor": descriptor,
    })
    return builder.add({"Type": Name("Font"), "Subtype": Name("Type0"),
                        "BaseFont": Name("ABCDEF+NotoSansCJK"), "Encoding": Name("Identity-H"),
                        "DescendantFonts": [descendant],
                        "ToUnicode": builder.add(Stream({}, to_unicode))}), shown


def cjk_content(shown):
    return b"BT /F1 12 Tf 10 10 Td <" + "".join("%04X" % c for c in shown).encode() + b"> Tj ET\n"


@pytest.mark.skipif(not os.path.exists(NOTO), reason="fonts-noto-cjk is not installed")
@pytest.mark.parametrize("profile", ["1b", "2b", "2u", "ua1"])
def test_clean_cid_keyed_cff_font_passes_every_font_rule(profile):
    shown = []

    def font(builder):
        ref, cids = cid_cff_font(builder)
        shown.extend(cids)
        return ref

    code = "2u" if profile == "ua1" else profile
    # The content needs the CIDs, known once the font is made: build twice.
    document(code, font, b"")
    data, _ = document(code, font, cjk_content(shown[:len(CJK_TEXT)]))
    assert font_failures(data, profile) == []


@pytest.mark.skipif(not os.path.exists(NOTO), reason="fonts-noto-cjk is not installed")
def test_cid_keyed_cff_width_differs_from_w():
    holder = {}

    def font(builder):
        ref, cids = cid_cff_font(builder, widths=holder.get("widths"))
        holder["cids"] = cids
        return ref

    document("1b", font, b"")
    first = holder["cids"][0]
    holder["widths"] = {first: 900}
    data, num = document("1b", font, cjk_content(holder["cids"]))
    assert font_failures(data, "1b") == [(
        "PDFA1B-TRUETYPE-GLYPH-WIDTH-001",
        "font object %d 0 has rendered CID %d width 1000.000 in its embedded CIDFontType0C "
        "program but 900.000 in /W or /DW" % (num, first))]
