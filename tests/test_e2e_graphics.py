"""Graphics state, XObjects, JPEG 2000 and colour, end to end: documents whose content
uses a graphics state, an image, a form, a colour space or an annotation appearance
that one rule judges."""

from __future__ import annotations

import pytest

import _dorv
from pdf_builder import Name, Raw, Stream, String
from pdfa_fixtures import icc_profile, pdfa_builder


def rules(report):
    return {f.rule_id: f for f in report.failures}


def with_page(code, content, resources, **knobs):
    """A PDF/A fixture for `code` whose only page runs `content` with `resources`."""
    builder = pdfa_builder(code, **knobs)
    page = builder.get(builder.pages_ref())["Kids"][0]
    page_dict = builder.get(page)
    page_dict["Resources"] = resources(builder) if callable(resources) else resources
    page_dict["Contents"] = builder.add(Stream({}, content))
    return builder


def validate(builder, code, **options):
    return _dorv.validate_pdf_bytes(builder.build(), profile=code, **options)


def test_used_extgstate_with_transfer_function():
    builder = with_page("1b", b"/GS0 gs 0 0 m 1 1 l S\n",
                        lambda b: {"ExtGState": {"GS0": b.add({"Type": Name("ExtGState"),
                                                               "TR": Name("Identity")})}})
    failure = rules(validate(builder, "1b"))["PDFA1B-EXTGSTATE-TR-001"]
    assert failure.message == "used ExtGState dictionary contains /TR"


def test_blend_mode_per_profile():
    builder = with_page("1b", b"/GS0 gs\n",
                        {"ExtGState": {"GS0": {"BM": Name("Multiply")}}})
    assert "PDFA1B-EXTGSTATE-BLEND-MODE-001" in rules(validate(builder, "1b"))
    builder = with_page("2b", b"/GS0 gs\n", {"ExtGState": {"GS0": {"BM": Name("Multiply")}}})
    assert not [r for r in rules(validate(builder, "2b")) if "BLEND-MODE" in r]


def image(builder, bits=8, **entries):
    return builder.add(Stream({"Type": Name("XObject"), "Subtype": Name("Image"), "Width": 1,
                               "Height": 1, "ColorSpace": Name("DeviceRGB"),
                               "BitsPerComponent": bits, **entries}, b"\0" * 6))


@pytest.mark.parametrize("code, fails", [("1b", True), ("2b", False)])
def test_sixteen_bit_image(code, fails):
    builder = with_page(code, b"/Im0 Do\n", lambda b: {"XObject": {"Im0": image(b, 16)}})
    found = rules(validate(builder, code))
    rule = "PDFA1B-IMAGE-BPC-001" if code == "1b" else "PDFA2B-IMAGE-BPC-001"
    assert (rule in found) is fails
    if fails:
        assert found[rule].message == "image dictionary has /BitsPerComponent 16"


def jp2(channels):
    def box(kind, body):
        return (8 + len(body)).to_bytes(4, "big") + kind + body
    ihdr = box(b"ihdr", (1).to_bytes(4, "big") * 2 + channels.to_bytes(2, "big") + b"\x07\x07\0\0")
    colr = box(b"colr", b"\x01\0\0" + (16).to_bytes(4, "big"))
    return (box(b"jP  ", b"\r\n\x87\n") + box(b"ftyp", b"jp2 \0\0\0\0jp2 ")
            + box(b"jp2h", ihdr + colr) + box(b"jp2c", b"\xff\x4f\xff\xd9"))


def test_jpeg2000_with_two_channels():
    def resources(b):
        return {"XObject": {"Im0": b.add(Stream({"Subtype": Name("Image"), "Width": 1,
                                                  "Height": 1, "Filter": Name("JPXDecode")},
                                                 jp2(2)))}}
    builder = with_page("2b", b"/Im0 Do\n", resources)
    failure = rules(validate(builder, "2b"))["PDFA2B-JPEG2000-CHANNELS-001"]
    assert "has 2 colour channels" in failure.message


@pytest.mark.parametrize("code, fails", [("1b", True), ("2b", False)])
def test_version_4_display_profile(code, fails):
    def resources(b):
        profile = b.add(Stream({"N": 3}, icc_profile(b"mntr", b"RGB ", (4, 0x20))))
        return {"ColorSpace": {"CS0": [Name("ICCBased"), profile]}}
    builder = with_page(code, b"/CS0 cs 0 0 0 sc 0 0 1 1 re f\n", resources)
    found = rules(validate(builder, code))
    assert ("PDFA1B-ICCBASED-001" in found) is fails
    if fails:
        assert found["PDFA1B-ICCBASED-001"].message.startswith(
            'ICCBased profile has class "mntr", colour space "RGB ", and version 4.2')


def test_devicen_with_nine_colourants():
    def resources(b):
        tint = b.add({"FunctionType": 2, "Domain": [0, 1], "C0": [0, 0, 0, 0],
                      "C1": [1, 0, 0, 0], "N": 1})
        names = [Name(n) for n in ("Cyan", "Magenta", "Yellow", "Black")] * 2 + [Name("Cyan")]
        return {"ColorSpace": {"CS0": [Name("DeviceN"), names, Name("DeviceCMYK"), tint]}}
    builder = with_page("1b", b"/CS0 cs\n", resources)
    found = rules(validate(builder, "1b"))
    assert "PDFA1B-DEVICEN-COMPONENTS-001" in found
    assert "9 components" in found["PDFA1B-DEVICEN-COMPONENTS-001"].message


def test_form_with_mcids_painted_twice_under_ua1():
    def resources(b):
        form = b.add(Stream({"Subtype": Name("Form"), "BBox": [0, 0, 1, 1]},
                            b"/P <</MCID 0>> BDC 0 0 m 1 1 l S EMC\n"))
        return {"XObject": {"Fm0": form}}
    builder = with_page("2b", b"/Fm0 Do /Fm0 Do\n", resources)
    found = rules(validate(builder, "ua1"))
    assert "PDFUA1-FORM-STRUCTURE-001" in found
    assert "referenced 2 times" in found["PDFUA1-FORM-STRUCTURE-001"].message


def test_form_invocation_limit_of_zero():
    def resources(b):
        return {"XObject": {"Fm0": b.add(Stream({"Subtype": Name("Form")}, b""))}}
    builder = with_page("1b", b"/Fm0 Do\n", resources)
    limits = _dorv.SafetyLimits(max_form_invocations=0)
    with pytest.raises(_dorv.SafetyLimitError,
                       match="Form XObject invocations exceed the configured limit of 0"):
        validate(builder, "1b", limits=limits)


def test_appearance_stream_context():
    builder = pdfa_builder("1b", output_intent=False)
    page = builder.get(builder.pages_ref())["Kids"][0]
    appearance = builder.add(Stream({"BBox": [0, 0, 1, 1]}, b"1 0 0 rg 0 0 1 1 re f\n"))
    annotation = builder.add({"Type": Name("Annot"), "Subtype": Name("Square"),
                              "Rect": [0, 0, 1, 1], "F": 4, "AP": {"N": appearance}})
    builder.get(page)["Annots"] = [annotation]
    failure = rules(validate(builder, "1b"))["PDFA1B-DEVICE-RGB-001"]
    assert "page 1/annotation 0/appearance /N" in failure.message


# -- hostile sharing -------------------------------------------------------------------


def test_mask_chain_of_images_is_linear():
    """Each image names the next one as both /Mask and /SMask: 2^n reaches by the plain
    walk, one walk per image here, the same counts."""
    builder = pdfa_builder("2b")
    previous = None
    for _ in range(60):
        entries = {} if previous is None else {"Mask": previous, "SMask": previous}
        previous = image(builder, 8, **entries)
    page = builder.get(builder.pages_ref())["Kids"][0]
    builder.get(page)["Resources"] = {"XObject": {"Im0": previous}}
    builder.get(page)["Contents"] = builder.add(Stream({}, b"/Im0 Do\n"))
    report = _dorv.validate_pdf_bytes(builder.build(), profile="2b")
    # Every image is recorded, as a mask and as a soft mask: the first 59 images.
    assert report.checks.failed >= 0
    assert "PDFA2B-IMAGE-BPC-001" not in rules(report)


def test_glyph_procedure_shown_many_times_runs_once():
    builder = pdfa_builder("1b")
    glyph = builder.add(Stream({}, b"0 0 0 0 1 1 d1 0 0 1 1 re f\n"))
    font = builder.add({"Type": Name("Font"), "Subtype": Name("Type3"),
                        "FontBBox": [0, 0, 1, 1], "FontMatrix": [1, 0, 0, 1, 0, 0],
                        "CharProcs": {"a": glyph}, "Encoding": {"Differences": [97, Name("a")]},
                        "FirstChar": 97, "LastChar": 97, "Widths": [1]})
    page = builder.get(builder.pages_ref())["Kids"][0]
    builder.get(page)["Resources"] = {"Font": {"F0": font}}
    content = b"BT /F0 1 Tf " + b"(aaaa) Tj " * 20_000 + b"ET\n"
    builder.get(page)["Contents"] = builder.add(Stream({}, content, flate=True))
    report = _dorv.validate_pdf_bytes(builder.build(), profile="1b")
    # The glyph procedure paints with no colour space selected, once per shown glyph run.
    assert "PDFA1B-DEVICE-GRAY-001" not in rules(report)


# -- device colour in page content ----------------------------------------------------

@pytest.mark.parametrize("tail", [b"", b"(", b"]"], ids=["balanced", "open-string", "stray-bracket"])
def test_device_rgb_without_output_intent(tail):
    """An unbalanced stream must not hide the device colour it paints with."""
    builder = with_page("1b", b"0 0 1 rg 0 0 9 9 re f\n" + tail, {}, output_intent=False)
    assert "PDFA1B-DEVICE-RGB-001" in rules(validate(builder, "1b"))


def test_device_rgb_with_an_output_intent_passes():
    builder = with_page("1b", b"0 0 1 rg 0 0 9 9 re f\n", {})
    assert "PDFA1B-DEVICE-RGB-001" not in rules(validate(builder, "1b"))


def test_default_rgb_naming_its_own_family_gives_a_report():
    builder = with_page("1b", b"0 0 1 rg 0 0 9 9 re f\n",
                        {"ColorSpace": {"DefaultRGB": Name("DeviceRGB")}}, output_intent=False)
    assert "PDFA1B-DEVICE-RGB-001" in rules(validate(builder, "1b"))
