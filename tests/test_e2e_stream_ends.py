"""End to end through _dorv: where a stream's data ends. A stream ends at its /Length
when an `endstream` keyword stands there (behind at most one EOL), whatever byte ends
its data and whether /Length is direct or a reference; data that holds the bytes
`endstream` (an embedded PDF) is never read as file structure; and the data must be
followed by an EOL before `endstream`."""

from __future__ import annotations

import shutil
import subprocess

import pytest

import _dorv
from pdf_builder import Name, Ref, Stream, String, xmp_packet
from pdfa_fixtures import DECLARATIONS, XMP_NAMESPACES, descriptive_xmp, pdfa_builder

QPDF = shutil.which("qpdf")
needs_qpdf = pytest.mark.skipif(QPDF is None, reason="qpdf is not installed")


def failures(data, code):
    report = _dorv.validate_pdf_bytes(data, profile=code)
    return [
        (f.rule_id, f.message, None if f.object_id is None else f.object_id.object_number)
        for f in report.failures
    ]


def rules(data, code):
    return {rule for rule, _, _ in failures(data, code)}


EOL_FINDING = "a stream has invalid EOL markers around stream data"
BINARY = bytes(range(256)) + b"Ol"  # binary data that ends in a letter


def with_binary_stream(before_end: bytes, last: bool):
    """A clean PDF/A-2b document holding an unused binary stream whose data is followed
    by `before_end` and `endstream`; `last` puts it after every other object."""
    builder = pdfa_builder("2b")
    ref = builder.add(Stream({}, BINARY, before_end=before_end))
    if not last:
        builder.add(Stream({}, b"after"))
    return builder.build(), ref.num


def xmp_ending_without_eol(before_end: bytes):
    builder = pdfa_builder("2b")
    metadata = builder.get(builder.root)["Metadata"]
    builder.get(metadata).before_end = before_end
    return builder.build(), metadata.num


# The bytes between the data and `endstream`, and whether the EOL rule fails.
ENDS = [(b"", True), (b"\n", False), (b"\r\n", False)]


@pytest.mark.parametrize("before_end, breaks", ENDS)
@pytest.mark.parametrize("last", [False, True], ids=["not-last", "last"])
def test_binary_data_running_into_endstream_is_named_alone(before_end, breaks, last):
    data, number = with_binary_stream(before_end, last)
    expected = [("PDFA2B-STREAM-EOL-001", EOL_FINDING, number)] if breaks else []
    assert failures(data, "2b") == expected


@pytest.mark.parametrize("before_end, breaks", ENDS)
def test_metadata_ending_at_endstream_breaks_the_eol_rule(before_end, breaks):
    data, number = xmp_ending_without_eol(before_end)
    for code in ("1b", "2b", "3b"):
        rule = f"PDFA{code.upper()}-STREAM-EOL-001"
        found = [f for f in failures(data, code) if "STREAM" in f[0]]
        assert found == ([(rule, EOL_FINDING, number)] if breaks else []), code


def test_data_whose_own_eol_is_counted_keeps_the_length_finding():
    # The data's LF counted in /Length, `endstream` right after it: an EOL stands before
    # the keyword, so only the length is wrong.
    builder = pdfa_builder("2b")
    ref = builder.add(Stream({}, b"text\n", before_end=b""))
    assert failures(builder.build(), "2b") == [
        ("PDFA2B-STREAM-LENGTH-001", "a stream /Length does not match its raw content length", ref.num),
    ]


# --- data that holds `endstream` -------------------------------------------------------


def attach(builder, data, flate=False, length=None):
    """Embeds `data` as a text/plain file associated with the catalog (clean under part
    3); `length` writes /Length as a reference to an integer object after the stream."""
    stream = Stream({"Type": Name("EmbeddedFile"), "Subtype": Name("text/plain")}, data,
                    flate=flate)
    ref = builder.add(stream)
    if length is not None:
        stream.length = builder.add(len(stream.encoded()))
    spec = builder.add({
        "Type": Name("Filespec"),
        "F": String("attachment"),
        "UF": String("attachment"),
        "EF": {"F": ref},
        "AFRelationship": Name("Data"),
    })
    catalog = builder.get(builder.root)
    catalog["Names"] = {"EmbeddedFiles": {"Names": [String("attachment"), spec]}}
    catalog["AF"] = [spec]
    return ref


def document_with(attachment: bytes | None, flate=False, length=None, metadata_eol=b"\n",
                  unrelated_eol=b"\n"):
    """A PDF/A-3b document whose XMP (with a lone `)` in its description) comes after an
    optional attachment, and an unused stream ending in `unrelated_eol` between them."""
    xmp = xmp_packet(pdfa=DECLARATIONS["3b"], namespaces=XMP_NAMESPACES,
                     extra=descriptive_xmp(extra='<dc:description><rdf:Alt>'
                                                 '<rdf:li xml:lang="x-default">step 1) check'
                                                 '</rdf:li></rdf:Alt></dc:description>\n'))
    builder = pdfa_builder("3b", xmp=b"")
    if attachment is not None:
        attach(builder, attachment, flate=flate, length=length)
    builder.add(Stream({}, b"unrelated", before_end=unrelated_eol))
    metadata = builder.add_metadata(xmp)
    builder.get(metadata).before_end = metadata_eol
    builder.get(builder.root)["Metadata"] = metadata
    return builder.build()


# An unbalanced parenthesis after the bytes `endstream`: a walk that took that keyword
# for the end of the data would read a string running into the metadata.
TRAP = b"notes\n endstream \n(unbalanced and open\n"


@pytest.mark.parametrize("unrelated_eol", [b"\n", b"\r\n"])
@pytest.mark.parametrize("length", [None, "reference"])
def test_data_holding_endstream_is_not_file_structure(length, unrelated_eol):
    without = failures(document_with(None, unrelated_eol=unrelated_eol), "3b")
    assert without == []
    for flate in (False, True):
        data = document_with(TRAP, flate=flate, length=length, unrelated_eol=unrelated_eol)
        assert failures(data, "3b") == without, f"flate={flate}"


def embedded_pdf() -> bytes:
    """An uncompressed PDF of its own: headers `1 0 obj` to `N 0 obj`, streams, a table."""
    inner = pdfa_builder("1b", output_intent=False)
    inner.add(Stream({}, b"inner stream\n"))
    return inner.build(compress=False)


@pytest.mark.parametrize("length", [None, "reference"])
def test_an_embedded_pdf_keeps_its_objects_to_itself(length):
    """The outer file's output profile and other low-numbered objects come before the
    attachment, whose data holds headers of the same numbers and `endstream` keywords."""
    inner = embedded_pdf()
    assert b"\n1 0 obj" in inner and b"endstream" in inner and b"\nxref" in inner
    reports = []
    for flate in (False, True):
        builder = pdfa_builder("3b")
        stream = Stream({"Type": Name("EmbeddedFile"), "Subtype": Name("application/pdf")},
                        inner, flate=flate)
        ref = builder.add(stream)
        if length is not None:
            stream.length = builder.add(len(stream.encoded()))
        spec = builder.add({
            "Type": Name("Filespec"), "F": String("inner.pdf"), "UF": String("inner.pdf"),
            "EF": {"F": ref}, "AFRelationship": Name("Source"),
        })
        catalog = builder.get(builder.root)
        catalog["Names"] = {"EmbeddedFiles": {"Names": [String("inner.pdf"), spec]}}
        catalog["AF"] = [spec]
        reports.append(failures(builder.build(), "3b"))
    assert reports == [[], []]


# --- files re-saved by qpdf ------------------------------------------------------------


def qpdf(tmp_path, data, *args):
    source, target = tmp_path / "in.pdf", tmp_path / "out.pdf"
    source.write_bytes(data)
    subprocess.run([QPDF, *args, str(source), str(target)], check=True, timeout=60)
    return target.read_bytes()


def conforming_document():
    """A clean PDF/A-2b document with binary, text and metadata streams (the catalog
    refers to all, so that qpdf writes them)."""
    builder = pdfa_builder("2b")
    builder.get(builder.root)["Extra"] = [
        builder.add(Stream({}, BINARY)),
        builder.add(Stream({}, b"text that ends in its own line\n")),
    ]
    return builder.build()


@needs_qpdf
def test_qpdf_without_newline_before_endstream(tmp_path):
    original = conforming_document()
    assert failures(original, "2b") == []
    resaved = qpdf(tmp_path, original, "--object-streams=preserve")
    assert b"?>endstream" in resaved  # and the (recompressed) binary data runs into its keyword
    found = rules(resaved, "2b")
    # The streams so written break the EOL rule, or the length rule where the data's
    # own EOL is counted; every object header and `endobj` is right.
    assert "PDFA2B-STREAM-EOL-001" in found
    assert found <= {"PDFA2B-STREAM-EOL-001", "PDFA2B-STREAM-LENGTH-001"}


@needs_qpdf
@pytest.mark.parametrize("object_streams", ["preserve", "disable"])
def test_qpdf_with_newline_before_endstream_reads_as_the_original(tmp_path, object_streams):
    original = conforming_document()
    resaved = qpdf(tmp_path, original, "--newline-before-endstream",
                   f"--object-streams={object_streams}")
    assert failures(resaved, "2b") == failures(original, "2b") == []
