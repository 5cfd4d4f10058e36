"""Reports through _dorv: views, text and JSON forms, reprs, and the exception of each
kind of validation error."""

import os
import sys

import pytest

import _dorv
from dorv._enums import FailureCategory, ValidationProfile
from report_checks import RULE_TOTALS, check_report, quoted

pdf_builder = pytest.importorskip("pdf_builder")
from pdf_builder import PdfBuilder, Stream, String, xmp_packet  # noqa: E402

CODES = list(RULE_TOTALS)


def make_pdf(xmp=xmp_packet(pdfa=(1, "B")), info=None, pages=1, version="1.4"):
    builder = PdfBuilder(version=version)
    for number in range(pages):
        builder.add_page(content=b"0 0 m %d 10 l S" % number)
    builder.add_catalog(xmp=xmp)
    if info is not None:
        builder.set_info(info)
    return builder.build()


@pytest.fixture(scope="module")
def pdf():
    return make_pdf()


@pytest.fixture
def pdf_path(pdf, tmp_path):
    path = tmp_path / "document.pdf"
    path.write_bytes(pdf)
    return path


def test_report_of_bytes(pdf):
    report = _dorv.validate_pdf_bytes(pdf)
    check_report(report, "1b", source=None)
    assert report.profile == ValidationProfile.PDF_A_1B
    assert report.to_json().startswith('{"profile":"1b","compliant":')
    assert str(report).startswith("PDF/A validation\nProfile: PDF/A-1b\nResult: ")
    assert repr(report) != str(report)
    document = report.document
    assert (document.version, document.encrypted, document.page_count) == ("1.4", False, 1)
    assert document.object_count >= 4


def test_report_of_a_path(pdf_path):
    for path in [pdf_path, str(pdf_path)]:
        report = _dorv.validate_pdf(path)
        check_report(report, "1b", source=str(pdf_path))
        assert report.to_json().startswith('{"file":' + quoted(str(pdf_path)) + ',"profile":"1b"')


def test_relative_path_is_kept_as_given(pdf_path, monkeypatch):
    monkeypatch.chdir(pdf_path.parent)
    report = _dorv.validate_pdf("./" + pdf_path.name)
    assert report.source == "./" + pdf_path.name


def test_source_of_a_file_name_that_is_not_utf8(pdf, tmp_path):
    path = tmp_path / os.fsdecode(b"doc\xff.pdf")
    path.write_bytes(pdf)
    report = _dorv.validate_pdf(path)
    check_report(report, "1b", source=str(tmp_path / "doc\ufffd.pdf"))
    assert report.to_json().startswith('{"file":' + quoted(str(tmp_path / "doc\ufffd.pdf")))


@pytest.mark.parametrize("code", CODES)
def test_every_profile(pdf, code):
    member = ValidationProfile(code)
    for profile in [code, member, f" PDF/{'UA-1' if code == 'ua1' else 'A-' + code.upper()} "]:
        report = _dorv.validate_pdf_bytes(pdf, profile=profile)
        check_report(report, code)
        assert report.profile is member
        first_line = "PDF/UA validation" if code == "ua1" else "PDF/A validation"
        assert str(report).splitlines()[0] == first_line
        assert _dorv.is_pdf_compliant_bytes(pdf, profile=profile) is report.is_compliant


def test_compliance_answers_match_full_reports(pdf_path):
    for code in CODES:
        report = _dorv.validate_pdf(pdf_path, profile=code)
        assert _dorv.is_pdf_compliant(pdf_path, profile=code) is report.is_compliant


def test_getters_build_new_objects(pdf):
    report = _dorv.validate_pdf_bytes(pdf, profile="ua1")
    assert report.failures, "a bare page breaks PDF/UA-1 rules"
    first, second = report.rules, report.rules
    assert first is not second and first != second
    assert report.failures is not report.failures
    assert report.document is not report.document
    assert repr(report).endswith(f"failures={len(report.failures)})")
    failure = report.failures[0]
    assert failure.object_id is None or failure.object_id is not failure.object_id
    for attribute in ["rules", "failures", "source", "is_compliant"]:
        with pytest.raises(AttributeError):
            setattr(report, attribute, None)
    with pytest.raises(AttributeError):
        failure.message = "x"


def test_report_survives_the_input(pdf):
    data = bytes(pdf)
    report = _dorv.validate_pdf_bytes(data, profile="2b")
    failures = report.failures
    del data
    assert [f.rule_id for f in report.failures] == [f.rule_id for f in failures]


def test_messages_with_quotes_backslashes_and_line_feeds():
    title = 'say "hi" \\ back\nslash é\t'
    report = _dorv.validate_pdf_bytes(make_pdf(info={"Title": String(title)}), profile="1b")
    check_report(report, "1b")
    messages = [f.message for f in report.failures if f.category == FailureCategory.METADATA]
    assert any(quoted(title) in message for message in messages), messages


def test_views_without_the_enumeration_module(pdf, monkeypatch):
    report = _dorv.validate_pdf_bytes(pdf, profile="ua1")
    failure = report.failures[0]
    monkeypatch.setitem(sys.modules, "dorv._enums", None)
    with pytest.raises(ImportError):
        report.profile
    with pytest.raises(ImportError):
        failure.category
    assert repr(report) and str(report) and report.to_json()
    assert repr(failure) and failure.rule_id and report.rules.total == 104
    assert _dorv.validate_pdf_bytes(pdf).is_compliant in (True, False)


# -- errors by cause -----------------------------------------------------------------


def test_missing_profile_declaration(pdf_path):
    data = make_pdf(xmp=None)
    message = (
        "document does not declare a PDF/A or PDF/UA validation profile; "
        "an explicit profile is required"
    )
    for call in [
        lambda: _dorv.validate_pdf_bytes(data),
        lambda: _dorv.is_pdf_compliant_bytes(data),
    ]:
        with pytest.raises(_dorv.ProfileError) as info:
            call()
        assert info.value.args == (message,)
        assert isinstance(info.value, _dorv.ValidationError)
    check_report(_dorv.validate_pdf_bytes(data, profile="2u"), "2u")


def test_invalid_profile_declaration():
    data = make_pdf(xmp=xmp_packet(pdfa=(2, "b")))
    with pytest.raises(_dorv.ProfileError) as info:
        _dorv.validate_pdf_bytes(data)
    assert str(info.value) == (
        "document has an invalid validation profile declaration: pdfaid:part 2 and "
        'pdfaid:conformance Some("b") do not identify a supported PDF/A profile'
    )
    check_report(_dorv.validate_pdf_bytes(data, profile="2b"), "2b")


def test_declared_profiles_are_read():
    for part, level, code in [(1, "A", "1a"), (2, "U", "2u"), (3, "B", "3b")]:
        report = _dorv.validate_pdf_bytes(make_pdf(xmp=xmp_packet(pdfa=(part, level))))
        check_report(report, code)
    check_report(_dorv.validate_pdf_bytes(make_pdf(xmp=xmp_packet(pdfua=1))), "ua1")


@pytest.mark.parametrize(
    "limits, prefix",
    [
        ({"max_object_count": 1}, "PDF contains "),
        ({"max_input_size": 100}, "input is "),
    ],
    ids=lambda v: str(v),
)
def test_safety_limit_errors(pdf, pdf_path, limits, prefix):
    for call in [
        lambda: _dorv.validate_pdf_bytes(pdf, limits=_dorv.SafetyLimits(**limits)),
        lambda: _dorv.validate_pdf(pdf_path, limits=_dorv.SafetyLimits(**limits)),
        lambda: _dorv.is_pdf_compliant(pdf_path, limits=_dorv.SafetyLimits(**limits)),
    ]:
        with pytest.raises(_dorv.SafetyLimitError) as info:
            call()
        assert info.value.args[0].startswith(prefix)


def test_decoded_stream_limit():
    builder = PdfBuilder(version="1.4")
    builder.add_page(content=Stream({}, b"0 0 m 10 10 l S\n" * 500, flate=True))
    builder.add_catalog(xmp=xmp_packet(pdfa=(1, "B")))
    data = builder.build()
    with pytest.raises(_dorv.SafetyLimitError):
        _dorv.validate_pdf_bytes(data, limits=_dorv.SafetyLimits(max_decoded_stream_size=100))
    check_report(_dorv.validate_pdf_bytes(data, limits=_dorv.SafetyLimits.unlimited()), "1b")


def test_unlimited_limits_validate_like_the_defaults(pdf):
    default = _dorv.validate_pdf_bytes(pdf, profile="3a")
    unlimited = _dorv.validate_pdf_bytes(pdf, profile="3a", limits=_dorv.SafetyLimits.unlimited())
    assert default.to_json() == unlimited.to_json()


def test_cross_reference_stream_document():
    builder = PdfBuilder(version="1.7")
    builder.add_page()
    builder.add_catalog(xmp=xmp_packet(pdfa=(2, "B")), Lang=String("en"))
    report = _dorv.validate_pdf_bytes(builder.build(xref="stream", object_streams=True))
    check_report(report, "2b")
