"""End to end through _dorv: how one call ends before any rule is judged. The declared
profile and its errors, the input-size limit, unreadable files, undecryptable documents
and the errors of loading and of the content-limit walk."""

import shutil
import subprocess
import zlib

import pytest

import _dorv
from pdf_builder import PDFAID_NS, PDFUAID_NS, Name, PdfBuilder, Stream, xmp_packet
from pdfa_fixtures import DECLARATIONS, pdfa_builder, pdfa_document
from report_checks import RULE_TOTALS, check_report

CODES = list(RULE_TOTALS)
PDFA_CODES = [code for code in CODES if code != "ua1"]
QPDF = shutil.which("qpdf")

MISSING = (
    "document does not declare a PDF/A or PDF/UA validation profile; "
    "an explicit profile is required"
)
INVALID = "document has an invalid validation profile declaration: "


def both_answers(data, **options):
    """The full report and the yes/no answer for the bytes, or the exception of each."""
    outcomes = []
    for call in (_dorv.validate_pdf_bytes, _dorv.is_pdf_compliant_bytes):
        try:
            outcomes.append(call(data, **options))
        except Exception as error:  # noqa: BLE001 - the test compares what was raised
            outcomes.append(error)
    return outcomes


# -- the declared profile ------------------------------------------------------------


@pytest.mark.parametrize("code", CODES)
def test_declared_profile_is_used(code):
    xmp = xmp_packet(pdfua=1) if code == "ua1" else xmp_packet(pdfa=DECLARATIONS[code])
    report, answer = both_answers(pdfa_document(code, xmp=xmp))
    check_report(report, code)
    assert answer is report.is_compliant


def packet(*elements, pdfa=None, pdfua=None):
    """An XMP packet with extra identification elements (both prefixes declared)."""
    return xmp_packet(
        pdfa=pdfa,
        pdfua=pdfua,
        extra="".join(e + "\n" for e in elements),
        namespaces={"pdfaid": PDFAID_NS, "pdfuaid": PDFUAID_NS},
    )


DECLARATION_ERRORS = [
    # (case, packet or None for no /Metadata, exception text)
    ("no metadata", None, MISSING),
    ("only an amendment", packet("<pdfaid:amd>2005</pdfaid:amd>"),
     INVALID + "expected exactly one pdfaid:part value, found []"),
    ("both schemas", packet(pdfa=(1, "B"), pdfua=1),
     INVALID + "both PDF/A and PDF/UA identification schemas are present"),
    # The RDF grammar refuses a property declared twice before any value is read, so a
    # repeated pdfaid:part ends as an unreadable packet.
    ("part given twice", packet("<pdfaid:part>2</pdfaid:part>", pdfa=(1, "B")),
     INVALID + "XMP metadata could not be parsed: XMP property "
     "{http://www.aiim.org/pdfa/ns/id/}part is declared more than once"),
    ("no part", packet("<pdfaid:conformance>B</pdfaid:conformance>"),
     INVALID + "expected exactly one pdfaid:part value, found []"),
    ("part not an integer", packet(pdfa=("1.0", "B")),
     INVALID + 'pdfaid:part value "1.0" is not an integer'),
    ("part 4", packet(pdfa=(4, "B")),
     INVALID + 'pdfaid:part 4 and pdfaid:conformance Some("B") do not identify a supported '
     "PDF/A profile"),
    ("part 1 level U", packet(pdfa=(1, "U")),
     INVALID + 'pdfaid:part 1 and pdfaid:conformance Some("U") do not identify a supported '
     "PDF/A profile"),
    ("lower-case level", packet(pdfa=(2, "b")),
     INVALID + 'pdfaid:part 2 and pdfaid:conformance Some("b") do not identify a supported '
     "PDF/A profile"),
    ("two-letter level", packet(pdfa=(3, "BB")),
     INVALID + 'pdfaid:part 3 and pdfaid:conformance Some("BB") do not identify a supported '
     "PDF/A profile"),
    ("no level", packet(pdfa=(2, None)),
     INVALID + "pdfaid:part 2 and pdfaid:conformance None do not identify a supported "
     "PDF/A profile"),
    ("no PDF/UA part", packet("<pdfuaid:amd>2014</pdfuaid:amd>"),
     INVALID + "expected exactly one pdfuaid:part value, found []"),
    ("PDF/UA part not an integer", packet(pdfua="one"),
     INVALID + 'pdfuaid:part value "one" is not an integer'),
    ("PDF/UA part 2", packet(pdfua=2),
     INVALID + "pdfuaid:part 2 does not identify a supported PDF/UA profile"),
    ("unreadable packet", b"<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF",
     INVALID + "XMP metadata could not be parsed: "),
]


@pytest.mark.parametrize(
    "xmp, message",
    [case[1:] for case in DECLARATION_ERRORS],
    ids=[case[0] for case in DECLARATION_ERRORS],
)
def test_declaration_errors(xmp, message):
    data = pdfa_document("2b", xmp=xmp if xmp is not None else b"")
    for outcome in both_answers(data):
        assert type(outcome) is _dorv.ProfileError
        if message.endswith(": "):  # the XML parser's own wording follows
            assert str(outcome).startswith(message) and len(str(outcome)) > len(message)
        else:
            assert outcome.args == (message,)
    # A given profile is used without looking at the declaration.
    for code in ["1b", "ua1"]:
        report, answer = both_answers(data, profile=code)
        check_report(report, code)
        assert answer is report.is_compliant


# -- input ----------------------------------------------------------------------------


def test_input_size_limit_at_its_value_and_one_over(tmp_path):
    data = pdfa_document("1b")
    path = tmp_path / "document.pdf"
    path.write_bytes(data)
    exact = _dorv.SafetyLimits(max_input_size=len(data))
    check_report(_dorv.validate_pdf_bytes(data, limits=exact), "1b")
    check_report(_dorv.validate_pdf(path, limits=exact), "1b", source=str(path))
    assert _dorv.is_pdf_compliant_bytes(data, limits=exact) is True
    assert _dorv.is_pdf_compliant(path, limits=exact) is True

    under = _dorv.SafetyLimits(max_input_size=len(data) - 1)
    message = f"input is {len(data)} bytes, exceeding the {len(data) - 1}-byte limit"
    for call, source in [
        (_dorv.validate_pdf_bytes, data),
        (_dorv.is_pdf_compliant_bytes, data),
        (_dorv.validate_pdf, path),
        (_dorv.is_pdf_compliant, path),
    ]:
        with pytest.raises(_dorv.SafetyLimitError) as info:
            call(source, limits=under)
        assert info.value.args == (message,)


def test_unreadable_files(tmp_path):
    missing = tmp_path / "missing.pdf"
    for call in (_dorv.validate_pdf, _dorv.is_pdf_compliant):
        with pytest.raises(FileNotFoundError) as info:
            call(missing, profile="1b")
        assert info.value.args == ("No such file or directory (os error 2)",)
        assert not isinstance(info.value, _dorv.ValidationError)
        # A directory opens but cannot be read.
        with pytest.raises(OSError) as info:
            call(tmp_path, profile="1b")
        assert type(info.value) is OSError
        assert info.value.args == ("Is a directory (os error 21)",)


# -- encryption -----------------------------------------------------------------------


def encrypted(directory, user_password):
    """A PDF/A-1b document encrypted by qpdf (AES-256) with the given user password."""
    if QPDF is None:
        pytest.skip("qpdf is not installed")
    plain, output = directory / "plain.pdf", directory / "encrypted.pdf"
    plain.write_bytes(pdfa_document("1b"))
    subprocess.run(
        [QPDF, "--encrypt", user_password, "owner-secret", "256", "--", str(plain), str(output)],
        check=True,
        capture_output=True,
        timeout=60,
    )
    return output.read_bytes()


@pytest.fixture(scope="module")
def undecryptable(tmp_path_factory):
    return encrypted(tmp_path_factory.mktemp("encrypted"), "user-secret")


@pytest.mark.parametrize("code", PDFA_CODES)
def test_undecryptable_document_gives_the_encryption_result(undecryptable, code):
    report, answer = both_answers(undecryptable, profile=code)
    check_report(report, code)
    assert answer is False
    # No stage runs and the evaluation stops after the encryption rule; the message
    # names PDF/A-1b under every part, only the identifier takes the part's prefix.
    prefix = "PDFA1B" if code in ("1b", "1a") else "PDFA" + code.upper()
    assert [(f.rule_id, f.message, f.object_id) for f in report.failures] == [
        (prefix + "-ENCRYPTION-001", "PDF/A-1b does not permit encryption", None)
    ]
    assert (report.checks.failed, report.rules.failed) == (1, 1)
    document = report.document
    assert (document.encrypted, document.page_count) == (True, 0)


def test_undecryptable_document_under_pdf_ua_and_without_profile(undecryptable):
    report, answer = both_answers(undecryptable, profile="ua1")
    check_report(report, "ua1")
    assert answer is False and not report.is_compliant
    assert report.document.encrypted is True
    # Nothing of the catalog was read, so nothing is declared.
    for outcome in both_answers(undecryptable):
        assert type(outcome) is _dorv.ProfileError and outcome.args == (MISSING,)


def test_decryptable_document_is_judged_after_decryption(tmp_path):
    data = encrypted(tmp_path, "")
    # The declaration comes from the decrypted metadata stream.
    report = _dorv.validate_pdf_bytes(data)
    check_report(report, "1b")
    assert _dorv.is_pdf_compliant_bytes(data) is False
    assert (report.document.encrypted, report.document.page_count) == (True, 1)
    rules = {f.rule_id for f in report.failures}
    assert "PDFA1B-ENCRYPTION-001" in rules
    # The packet was read, so its identification and the Info texts were judged.
    assert not rules & {"PDFA1B-ID-SCHEMA-001", "PDFA1B-XMP-001", "PDFA1B-INFO-TITLE-001"}


# -- errors of loading and of the content walk ---------------------------------------


def page_tree_document(kid):
    builder = PdfBuilder(version="1.4")
    pages = builder.pages_ref()
    builder.get(pages)["Kids"].append(kid(builder, pages))
    builder.add_catalog()
    return builder.build()


@pytest.mark.parametrize(
    "kid, error, message",
    [
        (
            lambda b, pages: b.add({"Type": Name("Leaf"), "Parent": pages}),
            _dorv.ParseError,
            "required object has an unexpected type: page tree node has a missing or "
            "unrecognized /Type",
        ),
        (
            lambda b, pages: pages,
            _dorv.SafetyLimitError,
            "reference chain exceeds the configured depth of 256",
        ),
    ],
    ids=["unknown node type", "node lists itself"],
)
def test_page_tree_errors(kid, error, message):
    for code in ["1b", "2b", "ua1"]:
        for outcome in both_answers(page_tree_document(kid), profile=code):
            assert type(outcome) is error and outcome.args == (message,)


def test_content_stream_over_the_decode_limit_raises_in_both_modes():
    builder = PdfBuilder(version="1.4")
    builder.add_page(content=Stream({}, b"0 0 m 10 10 l S\n" * 100, flate=True))
    builder.add_catalog()
    data = builder.build()
    limits = _dorv.SafetyLimits(max_decoded_stream_size=100)
    # The document cannot comply (no metadata), yet the early exit still walks its
    # content streams under the limits instead of answering False.
    for code in CODES:
        for outcome in both_answers(data, profile=code, limits=limits):
            assert type(outcome) is _dorv.SafetyLimitError
            assert outcome.args == ("a content stream exceeds the decoded-size limit of 100 bytes",)
        report, answer = both_answers(data, profile=code)
        check_report(report, code)
        assert answer is False


def test_total_content_limit_counts_each_stream_once():
    builder = pdfa_builder("1b")
    first = builder.get(builder.get(builder.pages_ref())["Kids"][0])["Contents"]
    shared = builder.add(Stream({}, b"0 0 m 10 10 l S\n" * 4, flate=True))
    builder.add_page(content=shared)
    builder.add_page(content=shared)
    data = builder.build()
    # Two distinct content streams; the shared one counts once however many pages use it.
    total = len(zlib.decompress(builder.get(first).encoded())) + 64
    for profile in ["1b", "2b"]:  # passes the preflight under 1b, fails it under 2b
        for limit in [total, total * 2]:
            report, answer = both_answers(
                data, profile=profile,
                limits=_dorv.SafetyLimits(max_total_decoded_content_size=limit))
            check_report(report, profile)
            assert answer is report.is_compliant is (profile == "1b")
        for outcome in both_answers(
            data, profile=profile,
            limits=_dorv.SafetyLimits(max_total_decoded_content_size=total - 1),
        ):
            assert type(outcome) is _dorv.SafetyLimitError
            assert outcome.args == (
                f"content streams exceed the total decoded-size limit of {total - 1} bytes",
            )
