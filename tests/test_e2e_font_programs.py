"""End to end through _dorv: fonts that conforming producers write and that the font
checks read as written: ToUnicode CMaps without blanks between their tokens (as
Ghostscript writes them) and with array destinations, Type 1 glyph names holding
"_" or "-", name-keyed CFF programs under a CIDFontType0, and CID-keyed CFF programs
whose FontMatrix is split between the Top DICT and the Font DICTs. Each case has a
control that must still fail. Fonts are made at test time from Debian font packages
(fonts-noto-cjk, fonts-urw-base35) with fontTools."""

from __future__ import annotations

import functools
import io
import os
import re
import types

import pytest

from pdf_builder import Name, Stream, String
from test_e2e_fonts import (
    CJK_TEXT, NOTO, URW_OTF, URW_T1, cjk_content, document, font_failures, noto_subset, subset,
)

fontTools = pytest.importorskip("fontTools")
from fontTools.cffLib import CFFFontSet  # noqa: E402
from fontTools.ttLib import TTFont  # noqa: E402

MALFORMED = "has a malformed ToUnicode CMap"
needs_noto = pytest.mark.skipif(not os.path.exists(NOTO), reason="fonts-noto-cjk is not installed")


def to_unicode(body: str) -> bytes:
    return (
        "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
        "/CIDSystemInfo<</Registry(Adobe)/Ordering(UCS)/Supplement 0>>def\n"
        "/CMapName/Adobe-Identity-UCS def/CMapType 2 def\n"
        "1 begincodespacerange\n<0000><FFFF>\nendcodespacerange\n"
        "%s\nendcmap CMapName currentdict /CMap defineresource pop end end\n" % body
    ).encode()


@functools.lru_cache(maxsize=None)
def noto_cff(top_matrix=None, fd_matrix=None) -> bytes:
    """The CID-keyed Noto CJK subset's CFF with the given FontMatrix written in the Top
    DICT and in every Font DICT (None: as the subset has it, without one)."""
    cff_data, _, _ = noto_subset()
    font_set = CFFFontSet()
    font_set.decompile(io.BytesIO(cff_data), None)
    top = font_set.topDictIndex[0]
    if top_matrix is not None:
        top.FontMatrix = list(top_matrix)
        # Written even when it equals the default, as Ghostscript writes it.
        top.defaults = {k: v for k, v in top.defaults.items() if k != "FontMatrix"}
    if fd_matrix is not None:
        for fd in top.FDArray:
            fd.FontMatrix = list(fd_matrix)
            fd.defaults = {k: v for k, v in fd.defaults.items() if k != "FontMatrix"}
    out = io.BytesIO()
    font_set.compile(out, types.SimpleNamespace(recalcBBoxes=False))
    return out.getvalue()


def shown_cids() -> list[int]:
    _, cmap, _ = noto_subset()
    return [int(cmap[ord(ch)][3:]) for ch in CJK_TEXT]


def cid_font(builder, cff: bytes, to_unicode_map: bytes | None, widths: dict[int, int],
             cid_set: bytes | None = None, name="ABCDEF+NotoSansCJK"):
    """A Type 0 font (Identity-H) over a CIDFontType0 whose /FontFile3 holds `cff`."""
    descriptor = {
        "Type": Name("FontDescriptor"), "FontName": Name(name), "Flags": 4,
        "FontBBox": [-1000, -1000, 2000, 2000], "ItalicAngle": 0, "Ascent": 880,
        "Descent": -120, "CapHeight": 700, "StemV": 80,
        "FontFile3": builder.add(Stream({"Subtype": Name("CIDFontType0C")}, cff, flate=True)),
    }
    if cid_set is not None:
        descriptor["CIDSet"] = builder.add(Stream({}, cid_set, flate=True))
    w = []
    for cid, width in sorted(widths.items()):
        w += [cid, [width]]
    descendant = builder.add({
        "Type": Name("Font"), "Subtype": Name("CIDFontType0"), "BaseFont": Name(name),
        "DW": 1000, "W": w,
        "CIDSystemInfo": {"Registry": String("Adobe"), "Ordering": String("Identity"),
                          "Supplement": 0},
        "FontDescriptor": builder.add(descriptor),
    })
    font = {"Type": Name("Font"), "Subtype": Name("Type0"), "BaseFont": Name(name),
            "Encoding": Name("Identity-H"), "DescendantFonts": [descendant]}
    if to_unicode_map is not None:
        font["ToUnicode"] = builder.add(Stream({}, to_unicode_map))
    return builder.add(font)


def cid_set_of(cids) -> bytes:
    bits = bytearray(max(cids) // 8 + 1)
    for cid in cids:
        bits[cid // 8] |= 0x80 >> (cid % 8)
    return bytes(bits)


def unicode_failures(data: bytes, profile: str):
    return [(r, m) for r, m in font_failures(data, profile) if "UNICODE" in r]


# ToUnicode maps of the two shown CIDs, as Ghostscript and others write them; the
# controls keep a broken section, which still makes the map malformed.
def _maps():
    a, b = shown_cids()
    ua, ub = (ord(ch) for ch in CJK_TEXT)
    return {
        "bfrange without blanks":
            ("2 beginbfrange\n<%04X><%04X><%04X>\n<%04X><%04X><%04X>\nendbfrange"
             % (a, a, ua, b, b, ub), True),
        "bfchar without blanks":
            ("2 beginbfchar\n<%04X><%04X>\n<%04X><%04X>\nendbfchar" % (a, ua, b, ub), True),
        "array destinations":
            ("2 beginbfrange\n<%04X> <%04X> [<%04X> <0041> <0042>]\n<%04X><%04X>[<%04X>]\n"
             "endbfrange" % (a, a + 2, ua, b, b, ub), True),
        "odd-length code":
            ("2 beginbfchar\n<%s><%04X>\n<%04X><%04X>\nendbfchar" % (("%04X" % a)[1:], ua, b, ub),
             False),
        "fewer entries than declared":
            ("3 beginbfchar\n<%04X><%04X>\n<%04X><%04X>\nendbfchar" % (a, ua, b, ub), False),
        "reversed range":
            ("2 beginbfrange\n<%04X><%04X><%04X>\n<%04X><%04X><%04X>\nendbfrange"
             % (a + 1, a, ua, b, b, ub), False),
        "lone surrogate":
            ("2 beginbfchar\n<%04X><D800>\n<%04X><%04X>\nendbfchar" % (a, b, ub), False),
        "array one string short":
            ("2 beginbfrange\n<%04X> <%04X> [<%04X> <0041>]\n<%04X><%04X>[<%04X>]\nendbfrange"
             % (a, a + 2, ua, b, b, ub), False),
        "array holding a name":
            ("2 beginbfrange\n<%04X> <%04X> [<%04X> /A <0042>]\n<%04X><%04X>[<%04X>]\nendbfrange"
             % (a, a + 2, ua, b, b, ub), False),
    }


MAP_CASES = ["bfrange without blanks", "bfchar without blanks", "array destinations",
             "odd-length code", "fewer entries than declared", "reversed range", "lone surrogate",
             "array one string short", "array holding a name"]


@needs_noto
@pytest.mark.parametrize("case", MAP_CASES)
@pytest.mark.parametrize("profile", ["2u", "ua1"])
def test_to_unicode_tokens_and_array_destinations(case, profile):
    body, usable = _maps()[case]
    cids = shown_cids()
    data, num = document("2u", lambda b: cid_font(b, noto_cff(), to_unicode(body),
                                                  {c: 1000 for c in cids}),
                         cjk_content(cids))
    found = unicode_failures(data, profile)
    if usable:
        assert found == []
    else:
        assert [m for _, m in found] == ["font object %d 0 %s" % (num, MALFORMED)]


# The FontMatrix of a CID-keyed CFF glyph is its Font DICT's concatenated with the Top
# DICT's; a matrix only one of them has stands alone.
MATRIX_CASES = {
    "as Noto ships it (no matrix)": (None, None, None),
    "Ghostscript: Top 0.001, Font DICTs identity": ((0.001, 0, 0, 0.001, 0, 0),
                                                    (1, 0, 0, 1, 0, 0), None),
    "Top identity, Font DICTs 0.001": ((1, 0, 0, 1, 0, 0), (0.001, 0, 0, 0.001, 0, 0), None),
    "Font DICTs only": (None, (0.001, 0, 0, 0.001, 0, 0), None),
    # Controls: the glyphs really are a thousand times smaller, or /W is wrong.
    "both 0.001": ((0.001, 0, 0, 0.001, 0, 0), (0.001, 0, 0, 0.001, 0, 0), "1.000"),
    "Ghostscript against a wrong /W": ((0.001, 0, 0, 0.001, 0, 0), (1, 0, 0, 1, 0, 0),
                                       "1000.000"),
}


@needs_noto
@pytest.mark.parametrize("case", sorted(MATRIX_CASES))
def test_cid_keyed_cff_widths_concatenate_the_font_matrices(case):
    top, fd, finding = MATRIX_CASES[case]
    cids = shown_cids()
    widths = {c: 1000 for c in cids}
    if case == "Ghostscript against a wrong /W":
        widths[cids[0]] = 900
    data, num = document("1b", lambda b: cid_font(b, noto_cff(top, fd), None, widths),
                         cjk_content(cids))
    messages = [m for r, m in font_failures(data, "1b") if r == "PDFA1B-TRUETYPE-GLYPH-WIDTH-001"]
    if finding is None:
        assert messages == []
    else:
        # A rule reports its first finding: the lowest CID that differs.
        first = cids[0] if case == "Ghostscript against a wrong /W" else min(cids)
        assert messages == [
            "font object %d 0 has rendered CID %d width %s in its embedded CIDFontType0C "
            "program but %d.000 in /W or /DW" % (num, first, finding, widths[first])]


# A name-keyed CFF (no CIDFont operators in its Top DICT) under a CIDFontType0 selects
# its glyphs by CID as glyph id.
@functools.lru_cache(maxsize=None)
def name_keyed_cff(text="Hello"):
    font = subset(os.path.join(URW_OTF, "NimbusSans-Regular.otf"), text)
    hmtx = font["hmtx"]
    order = font.getGlyphOrder()
    return font.getTableData("CFF "), tuple(hmtx[name][0] for name in order)


@pytest.mark.parametrize("case", ["glyphs by CID", "CID at the glyph count", "width differs",
                                  "CIDSet misses a glyph"])
def test_name_keyed_cff_under_a_cidfont(case):
    cff, advances = name_keyed_cff()
    count = len(advances)
    cids = list(range(1, count))
    widths = {g: advances[g] for g in cids}
    program_cids = [0] + cids
    if case == "CID at the glyph count":
        cids.append(count)
    if case == "width differs":
        widths[1] += 100
    cid_set = cid_set_of(program_cids[:-1] if case == "CIDSet misses a glyph" else program_cids)
    content = b"BT /F1 12 Tf 10 10 Td <" + b"".join(b"%04X" % c for c in cids) + b"> Tj ET\n"
    data, num = document("2u", lambda b: cid_font(b, cff, None, widths, cid_set,
                                                  name="ABCDEF+NimbusSans"), content)
    head = "font object %d 0 " % num
    expected = {
        "glyphs by CID": [],
        "CID at the glyph count": [
            ("PDFA2U-TRUETYPE-GLYPH-PRESENCE-001",
             head + "has no embedded CIDFontType0C glyph for rendered CID %d" % count)],
        "width differs": [
            ("PDFA2U-TRUETYPE-GLYPH-WIDTH-001",
             head + "has rendered CID 1 width %d.000 in its embedded CIDFontType0C program but "
             "%d.000 in /W or /DW" % (advances[1], advances[1] + 100))],
        "CIDSet misses a glyph": [],
    }[case]
    glyph_rules = re.compile(r"GLYPH")
    assert [f for f in font_failures(data, "2u") if glyph_rules.search(f[0])] == expected
    ua = [m for r, m in font_failures(data, "ua1") if "CIDSET" in r]
    assert ua == ([head + "does not identify every CID present in its embedded font program"]
                  if case == "CIDSet misses a glyph" else [])


# A Type 1 glyph name runs to white space or a delimiter: a glyph named with "_" or "-"
# keeps its width, and so do the glyphs after it in /CharStrings.
def _crypt(data: bytes, key: int, decrypt: bool) -> bytes:
    r = key
    out = bytearray()
    for byte in data:
        plain = byte ^ (r >> 8)
        cipher = byte if decrypt else plain
        r = ((cipher + r) * 52845 + 22719) & 0xFFFF
        out.append(plain)
    return bytes(out)


@functools.lru_cache(maxsize=None)
def renamed_type1(old: str, new: str) -> bytes:
    """NimbusSans with its glyph `old` renamed `new` in /CharStrings."""
    data = open(os.path.join(URW_T1, "NimbusSans-Regular.t1"), "rb").read()
    start = data.index(b"eexec") + 5
    while data[start] in b"\r\n":
        start += 1
    end = data.rindex(b"0" * 64)
    while data[end - 1] in b"\r\n0":
        end -= 1
    plain = _crypt(data[start:end], 55665, True)
    charstrings = plain.index(b"/CharStrings")
    at = plain.index(b"/%s " % old.encode(), charstrings)
    plain = plain[:at] + b"/" + new.encode() + plain[at + 1 + len(old):]
    return data[:start] + _crypt(plain, 55665, False) + data[end:]


def afm_width_by_name(name: str) -> dict[str, float]:
    with open(os.path.join(URW_T1, "NimbusSans-Regular.afm")) as afm:
        return {m.group(2): float(m.group(1))
                for m in re.finditer(r"WX (\S+) ; N (\S+) ;", afm.read())}


@pytest.mark.parametrize("new_name", ["f_i", "f-i"])
@pytest.mark.parametrize("widths_right", [True, False])
def test_type1_glyph_names_with_underscores_and_hyphens(new_name, widths_right):
    widths = afm_width_by_name("NimbusSans-Regular")
    text = b"\x01Hello world"
    codes = sorted(set(text))
    by_code = {c: widths["space" if c == ord(" ") else chr(c)] for c in codes if c != 1}
    by_code[1] = widths["fi"]
    if not widths_right:
        by_code[1] += 50

    def font(builder):
        return builder.add({
            "Type": Name("Font"), "Subtype": Name("Type1"), "BaseFont": Name("NimbusSans-Regular"),
            "Encoding": {"Type": Name("Encoding"), "BaseEncoding": Name("WinAnsiEncoding"),
                         "Differences": [1, Name(new_name)]},
            "FirstChar": codes[0], "LastChar": codes[-1],
            "Widths": [by_code.get(c, 0) for c in range(codes[0], codes[-1] + 1)],
            "FontDescriptor": builder.add({
                "Type": Name("FontDescriptor"), "FontName": Name("NimbusSans-Regular"),
                "Flags": 32, "FontBBox": [-200, -300, 1200, 1000], "ItalicAngle": 0,
                "Ascent": 800, "Descent": -200, "CapHeight": 700, "StemV": 80,
                "FontFile": builder.add(Stream({}, renamed_type1("fi", new_name), flate=True)),
            }),
        })

    data, num = document("1b", font, b"BT /F1 12 Tf 10 10 Td (" + text + b") Tj ET\n")
    found = font_failures(data, "1b")
    expected = [] if widths_right else [(
        "PDFA1B-TRUETYPE-GLYPH-WIDTH-001",
        "font object %d 0 has rendered byte 1 width %.3f in its embedded Type1 program but "
        "%.3f in /Widths" % (num, widths["fi"], widths["fi"] + 50))]
    assert found == expected
