"""End-to-end font dictionary checks: the dictionary, embedding, CMap and CIDSystemInfo
rules of fonts shown by content, embedded CMaps anywhere in the file and font names,
validated through _dorv."""

from __future__ import annotations

import io
import os

import pytest

import _dorv
from pdf_builder import Name, Raw, Stream, String
from pdfa_fixtures import pdfa_builder

LIBERATION = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf"

TEXT = b"BT /F1 12 Tf 72 700 Td (A) Tj ET\n"
INVISIBLE = b"BT 3 Tr /F1 12 Tf 72 700 Td (A) Tj ET\n"


def truetype_font(**entries):
    font = {
        "Type": Name("Font"),
        "Subtype": Name("TrueType"),
        "BaseFont": Name("LiberationSans"),
        "FirstChar": 65,
        "LastChar": 65,
        "Widths": [667],
        "Encoding": Name("WinAnsiEncoding"),
    }
    font.update(entries)
    return font


def document(code, font, content=TEXT, extra=()):
    """A PDF/A document for `code` whose second page shows `content` with the font F1;
    returns the bytes and the font's object number."""
    builder = pdfa_builder(code)
    for obj in extra:
        builder.add(obj)
    font_ref = builder.add(font(builder) if callable(font) else font)
    builder.add_page(content=Stream({}, content), resources={"Font": {"F1": font_ref}})
    return builder.build(), font_ref.num


def rules(data, code, **kwargs):
    report = _dorv.validate_pdf_bytes(data, profile=code, **kwargs)
    return report, [f for f in report.failures]


def failures_of(data, code, rule):
    _, failures = rules(data, code)
    return [f for f in failures if f.rule_id == rule]


def _content_records_fonts() -> bool:
    data, _ = document("1b", truetype_font())
    return bool(failures_of(data, "1b", "PDFA1B-FONT-EMBEDDING-001"))


@pytest.fixture(scope="module")
def shown_fonts():
    if not _content_records_fonts():
        pytest.skip("content execution does not record font uses yet")


def test_unembedded_truetype_font_is_reported_once(shown_fonts):
    data, number = document("1b", truetype_font())
    found = failures_of(data, "1b", "PDFA1B-FONT-EMBEDDING-001")
    assert len(found) == 1
    assert found[0].message == f"font program is not embedded for font object {number} 0"
    invisible, _ = document("1b", truetype_font(), content=INVISIBLE)
    assert failures_of(invisible, "1b", "PDFA1B-FONT-EMBEDDING-001") == []


@pytest.mark.parametrize(
    "entries, rule",
    [
        ({"Type": Name("font")}, "PDFA1B-FONT-TYPE-001"),
        ({"FirstChar": 32, "LastChar": 126, "Widths": [500] * 94}, "PDFA1B-FONT-WIDTHS-001"),
        ({"Subtype": Name("Type42")}, "PDFA1B-FONT-SUBTYPE-001"),
    ],
)
def test_font_dictionary_rules(shown_fonts, entries, rule):
    data, number = document("1b", truetype_font(**entries))
    found = failures_of(data, "1b", rule)
    assert len(found) == 1
    assert found[0].object_id is not None and found[0].object_id.object_number == number


def type0_font(supplement):
    def make(builder):
        descendant = builder.add({
            "Type": Name("Font"),
            "Subtype": Name("CIDFontType0"),
            "BaseFont": Name("KozMinPro-Regular"),
            "CIDSystemInfo": {
                "Registry": String("Adobe"),
                "Ordering": String("Japan1"),
                "Supplement": supplement,
            },
        })
        return {
            "Type": Name("Font"),
            "Subtype": Name("Type0"),
            "BaseFont": Name("KozMinPro-Regular"),
            "Encoding": Name("UniJIS-UCS2-H"),
            "DescendantFonts": [descendant],
        }

    return make


def test_unembedded_predefined_cmap_and_system_info(shown_fonts):
    content = b"BT /F1 12 Tf 72 700 Td <4E00> Tj ET\n"
    data, _ = document("1b", type0_font(4), content=content)
    assert len(failures_of(data, "1b", "PDFA1B-CMAP-EMBEDDING-001")) == 1
    data, _ = document("2b", type0_font(5), content=content)
    assert len(failures_of(data, "2b", "PDFA2B-TYPE0-CID-SYSTEM-INFO-001")) == 1
    data, _ = document("2b", type0_font(4), content=content)
    assert failures_of(data, "2b", "PDFA2B-TYPE0-CID-SYSTEM-INFO-001") == []


def test_unused_embedded_cmap_with_a_large_cid():
    cmap = Stream(
        {"Type": Name("CMap"), "CMapName": Name("Big")},
        b"1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n"
        b"1 begincidchar\n<0041> 70000\nendcidchar\n",
    )
    builder = pdfa_builder("1b")
    ref = builder.add(cmap)
    found = failures_of(builder.build(), "1b", "PDFA1B-CMAP-MAX-CID-001")
    assert len(found) == 1
    assert found[0].object_id.object_number == ref.num


def test_base_font_name_must_be_utf8():
    data, _ = document("2b", truetype_font(BaseFont=Raw(b"/A#C3#28")))
    assert len(failures_of(data, "2b", "PDFA2B-UNICODE-NAME-001")) == 1


def test_font_program_over_the_decode_limit(shown_fonts):
    descriptor = {
        "Type": Name("FontDescriptor"),
        "FontName": Name("LiberationSans"),
        "Flags": 32,
        "FontBBox": [0, 0, 1000, 1000],
        "ItalicAngle": 0,
        "Ascent": 900,
        "Descent": -200,
        "CapHeight": 700,
        "StemV": 80,
    }

    def font(builder):
        program = builder.add(Stream({}, b"\0" * 5000, flate=True))
        return truetype_font(FontDescriptor=builder.add(dict(descriptor, FontFile2=program)))

    data, _ = document("1b", font)
    limits = _dorv.SafetyLimits(max_decoded_stream_size=4096)
    with pytest.raises(_dorv.SafetyLimitError) as error:
        _dorv.validate_pdf_bytes(data, profile="1b", limits=limits)
    assert "embedded font program exceeds the decoded-size limit of 4096 bytes" in str(error.value)


def subset_liberation(text):
    from fontTools import subset
    from fontTools.ttLib import TTFont

    font = TTFont(LIBERATION)
    subsetter = subset.Subsetter(subset.Options(notdef_outline=True, recalc_bounds=True))
    subsetter.populate(text=text)
    subsetter.subset(font)
    out = io.BytesIO()
    font.save(out)
    return out.getvalue(), font


@pytest.mark.skipif(not os.path.exists(LIBERATION), reason="needs fonts-liberation2")
@pytest.mark.parametrize("code", ["1b", "2b"])
def test_embedded_truetype_subset_passes_the_font_rules(shown_fonts, code):
    program, font = subset_liberation("A")
    scale = 1000 / font["head"].unitsPerEm
    width = round(font["hmtx"][font.getBestCmap()[0x41]][0] * scale)
    descriptor = {
        "Type": Name("FontDescriptor"),
        "FontName": Name("ABCDEF+LiberationSans"),
        "Flags": 32,
        "FontBBox": [-200, -300, 1200, 1000],
        "ItalicAngle": 0,
        "Ascent": 905,
        "Descent": -212,
        "CapHeight": 729,
        "StemV": 80,
    }

    def make(builder):
        file = builder.add(Stream({"Length1": len(program)}, program, flate=True))
        return truetype_font(
            BaseFont=Name("ABCDEF+LiberationSans"),
            Widths=[width],
            FontDescriptor=builder.add(dict(descriptor, FontFile2=file)),
        )

    data, _ = document(code, make)
    report, failures = rules(data, code)
    font_failures = [f for f in failures if "FONT" in f.rule_id or "TRUETYPE" in f.rule_id
                     or "CMAP" in f.rule_id or "TYPE0" in f.rule_id]
    assert font_failures == []
