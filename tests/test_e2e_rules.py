"""End to end through _dorv: each PDF/A rule that the built inspections decide fails on
a fixture that breaks it alone, with its exact identifier, message, object and category,
under every profile of parts 1 to 3 at levels B and U; clean fixtures pass them all; and
the early-exit answer agrees with the full report on every fixture under all nine
profiles."""

from __future__ import annotations

import re
import shutil
import subprocess
import zlib
from dataclasses import dataclass, field
from typing import Callable

import pytest

import _dorv
from dorv._enums import FailureCategory
from pdf_builder import PDFAID_NS, Name, Raw, Real, Ref, Stream, String, xmp_packet
from pdfa_fixtures import (
    AUTHOR,
    DECLARATIONS,
    XMP_NAMESPACES,
    descriptive_xmp,
    icc_profile,
    matching_info,
    pdfa_builder,
)
from report_checks import RULE_TOTALS, check_report

ALL_CODES = list(RULE_TOTALS)
# The level-a and PDF/UA profiles also judge the structure tree, which these fixtures
# do not carry; levels B and U judge only what the fixtures vary.
CODES = ["1b", "2b", "2u", "3b", "3u"]
METADATA_FAMILIES = ("METADATA-", "XMP-", "ID-", "INFO-")
EXTENSION_NS = "http://www.aiim.org/pdfa/ns/extension/"


def report_id(code, rule_id):
    """The identifier as the report shows it under the profile (written independently
    of the library: parts 2 and 3 take their own prefix, part 1 keeps the identifier)."""
    if not code.startswith("1") and rule_id.startswith(("PDFA1B-", "PDFA1A-")):
        return "PDFA" + code.upper() + rule_id[6:]
    return rule_id


def category(rule_id):
    family = rule_id.split("-", 1)[1]
    if family.startswith(METADATA_FAMILIES):
        return FailureCategory.METADATA
    return FailureCategory.CONFORMANCE


def failures_of(report):
    return [
        (
            f.rule_id,
            f.message,
            None if f.object_id is None else f.object_id.object_number,
            f.category,
        )
        for f in report.failures
    ]


def expected_failures(code, expected):
    rows = [
        (report_id(code, rule), message, number, category(rule))
        for rule, message, number in expected
    ]
    return sorted(rows, key=lambda row: row[0].encode())  # stable, as the report sorts


def part1(code):
    return code.startswith("1")


# -- fixtures -------------------------------------------------------------------------


def packet(code, extra="", namespaces=None, declaration=None, **descriptive):
    """The fixture's XMP packet with `extra` XML and changed descriptive entries."""
    ns = dict(XMP_NAMESPACES)
    ns.update(namespaces or {})
    return xmp_packet(
        pdfa=declaration or DECLARATIONS[code],
        extra=descriptive_xmp(**descriptive) + extra,
        namespaces=ns,
    )


@dataclass
class Built:
    data: bytes
    # Object numbers the expectations name: catalog, xmp, info, plus the case's own.
    refs: dict = field(default_factory=dict)


def built(builder, **build_options):
    data = builder.build(**build_options)
    catalog = builder.get(builder.root)
    refs = {"catalog": builder.root.num}
    if "Metadata" in catalog:
        refs["xmp"] = catalog["Metadata"].num
    if builder.info is not None:
        refs["info"] = builder.info.num
    refs["xref_stream"] = max(builder.offsets)
    return Built(data, refs)


def with_objects(*objects, **knobs):
    """A fixture holding extra indirect objects; their numbers are refs "a", "b", ..."""

    def make(code):
        builder = pdfa_builder(code, **knobs)
        numbers = {}
        for name, obj in zip("abcdefgh", objects):
            numbers[name] = builder.add(obj(code) if callable(obj) else obj).num
        result = built(builder)
        result.refs.update(numbers)
        return result

    return make


def with_build(**build_options):
    return lambda code: built(pdfa_builder(code), **build_options)


def with_fixture(**knobs):
    """pdfa_builder knobs; callables receive the profile code."""

    def make(code):
        resolved = {k: v(code) if callable(v) else v for k, v in knobs.items()}
        return built(pdfa_builder(code, **resolved))

    return make


def with_xref_start(after_keyword):
    """The fixture with the bytes between the table's xref keyword and its first
    subsection header replaced; no offset changes, since the table comes last."""

    def make(code):
        result = built(pdfa_builder(code))
        assert result.data.count(b"\nxref\n") == 1
        result.data = result.data.replace(b"\nxref\n", b"\nxref" + after_keyword)
        return result

    return make


def with_output_intents(*intents):
    """Output intents given as (subtype, profile bytes or None, extra entries)."""

    def make(code):
        builder = pdfa_builder(code, output_intent=False)
        entries, numbers = [], {}
        for name, (subtype, profile, extra) in zip("abcdefgh", intents):
            entry = {"Type": Name("OutputIntent"), "S": Name(subtype)}
            if profile is not None:
                ref = builder.add(Stream({"N": 3}, profile))
                entry["DestOutputProfile"] = ref
                numbers[name] = ref.num
            entry.update(extra)
            entries.append(entry)
        builder.get(builder.root)["OutputIntents"] = entries
        result = built(builder)
        result.refs.update(numbers)
        return result

    return make


# -- the cases ------------------------------------------------------------------------

HEADER = "the file must start with a PDF header in the form %PDF-n.m"
BINARY = "the PDF header must be immediately followed by a comment with four bytes above 127"
POST_EOF = "data follows the last %%EOF marker"
TRAILER_ID = "the applicable document trailer does not contain an ID entry"
LENGTH = "a stream /Length does not match its raw content length"
STREAM_EOL = "a stream has invalid EOL markers around stream data"
LZW = "a parsed stream declares the forbidden LZWDecode filter"
FILTER2 = (
    "a parsed stream declares a filter that PDF/A-2 and PDF/A-3 do not permit, including "
    "LZWDecode"
)
XREF_STREAM = "the document contains an xref stream"
XREF_EOL = "the xref keyword is not followed by exactly one EOL marker"
INTEGER = "an integer is outside the inclusive PDF/A-1 range"
REAL = "a real number is outside the inclusive PDF/A range"
REAL_MINIMUM = "a real number is nonzero but closer to zero than the PDF/A-2/3 minimum"
STRING = "a string exceeds the PDF/A string-length limit"
NAME = "a name exceeds the 127-byte PDF/A-1 limit"
ARRAY = "an array exceeds the 8,191-entry PDF/A-1 limit"
DICTIONARY = "a dictionary exceeds the 4,095-entry PDF/A-1 limit"
STRUCTURE = "catalog Metadata must resolve to a stream with /Type /Metadata and /Subtype /XML"
ID_SCHEMA = "XMP does not contain the PDF/A Identification schema"
METADATA_FILTER = "the catalog metadata stream dictionary contains a Filter key"
PROPERTY_DEFINITION = (
    "XMP contains a property not defined by a predefined or declared extension schema"
)
# A lexically valid LZW stream ("-----A---B"), so only the filter's name is judged.
LZW_DATA = bytes.fromhex("800B6050220C0C8501")
STREAM_DATA = b"0 0 m 10 10 l S"


def zlib_data_ending_in_cr():
    """Compressed content whose last byte (of the Adler-32 checksum) is 0x0D."""
    for n in range(100000):
        data = zlib.compress(b"0 0 m 10 10 l S %d" % n)
        if data.endswith(b"\r"):
            return data
    raise AssertionError("no zlib stream ends in CR")


ZLIB_CR = zlib_data_ending_in_cr()


def lzw_filter(code, r):
    return [("PDFA1B-STREAM-LZW-001", LZW, r["a"])] if part1(code) else [
        ("PDFA1B-STREAM-FILTER-001", FILTER2, r["a"])
    ]


@dataclass
class Case:
    name: str
    make: Callable[[str], Built]
    # (code, refs) -> list of (rule id in PDF/A-1 form, message, object number or None)
    expect: Callable[[str, dict], list]
    checks: Callable[[str], int] | None = None


CASES = [
    # File header, binary comment and the end of the file.
    Case("header not a version", with_build(header=b"%PDF-1.a"),
         lambda c, r: [("PDFA1B-HEADER-001", HEADER, None)]),
    Case("header 2.0", with_build(header=b"%PDF-2.0"),
         lambda c, r: [] if part1(c) else [("PDFA1B-HEADER-001", HEADER, None)]),
    Case("header with a blank before its end of line", with_build(header=b"%PDF-1.4 "),
         lambda c, r: [("PDFA1B-HEADER-001", HEADER, None)]),
    Case("no binary comment", with_build(binary_comment=None),
         lambda c, r: [("PDFA1B-HEADER-BINARY-COMMENT-001", BINARY, None)]),
    Case("binary comment with a low byte", with_build(binary_comment=b"%\xe2\xe3\xcfA"),
         lambda c, r: [("PDFA1B-HEADER-BINARY-COMMENT-001", BINARY, None)]),
    Case("bytes after %%EOF", with_build(after_eof=b"trailing"),
         lambda c, r: [("PDFA1B-POST-EOF-DATA-001", POST_EOF, None)]),
    Case("two line feeds after %%EOF", with_build(eof_eol=b"\n\n"),
         lambda c, r: [("PDFA1B-POST-EOF-DATA-001", POST_EOF, None)]),
    # Without %%EOF the cross-reference sections are not read from the bytes, so parts 2
    # and 3 find no trailer identifier either (part 1 accepts the loaded trailer's).
    Case("no %%EOF", with_build(eof=False),
         lambda c, r: [("PDFA1B-POST-EOF-DATA-001", POST_EOF, None)]
         + ([] if part1(c) else [("PDFA1B-TRAILER-ID-001", TRAILER_ID, None)])),
    Case("no trailer identifier", with_build(id=None),
         lambda c, r: [("PDFA1B-TRAILER-ID-001", TRAILER_ID, None)]),
    # Part 1 only asks for an /ID entry; parts 2 and 3 want it non-empty.
    Case("empty trailer identifier", with_build(id=(b"", b"")),
         lambda c, r: [] if part1(c) else [("PDFA1B-TRAILER-ID-001", TRAILER_ID, None)]),
    # Streams.
    Case("stream length too short", with_objects(Stream({}, STREAM_DATA, length=3)),
         lambda c, r: [("PDFA1B-STREAM-LENGTH-001", LENGTH, r["a"])]),
    Case("two streams with wrong lengths",
         with_objects(Stream({}, STREAM_DATA, length=3), Stream({}, STREAM_DATA, length=40)),
         lambda c, r: [("PDFA1B-STREAM-LENGTH-001", LENGTH, None)],
         checks=lambda c: 2),
    # Data that ends in CR (here a zlib checksum byte), then the LF before endstream:
    # /Length counts the CR; two less is wrong.
    Case("compressed data ending in CR, length counting it",
         with_objects(Stream({"Filter": Name("FlateDecode")}, ZLIB_CR)),
         lambda c, r: []),
    Case("compressed data ending in CR, CR LF before endstream",
         with_objects(Stream({"Filter": Name("FlateDecode")}, ZLIB_CR, before_end=b"\r\n")),
         lambda c, r: []),
    Case("compressed data ending in CR, length without it",
         with_objects(Stream({"Filter": Name("FlateDecode")}, ZLIB_CR,
                             length=len(ZLIB_CR) - 1)),
         lambda c, r: []),
    Case("compressed data ending in CR, length two less",
         with_objects(Stream({"Filter": Name("FlateDecode")}, ZLIB_CR,
                             length=len(ZLIB_CR) - 2)),
         lambda c, r: [("PDFA1B-STREAM-LENGTH-001", LENGTH, r["a"])]),
    Case("compressed data ending in CR, length counting the LF too",
         with_objects(Stream({"Filter": Name("FlateDecode")}, ZLIB_CR,
                             length=len(ZLIB_CR) + 1)),
         lambda c, r: [("PDFA1B-STREAM-LENGTH-001", LENGTH, r["a"])]),
    Case("blank between stream keyword and end of line",
         with_objects(Stream({}, STREAM_DATA, after_keyword=b" \n")),
         lambda c, r: [("PDFA1B-STREAM-EOL-001", STREAM_EOL, r["a"])]),
    Case("lone CR after stream keyword",
         with_objects(Stream({}, STREAM_DATA, after_keyword=b"\r")),
         lambda c, r: [("PDFA1B-STREAM-EOL-001", STREAM_EOL, r["a"])]),
    Case("LZW filter", with_objects(Stream({"Filter": Name("LZWDecode")}, LZW_DATA)), lzw_filter),
    Case("LZW in a filter array",
         with_objects(Stream({"Filter": [Name("LZWDecode")]}, LZW_DATA)), lzw_filter),
    Case("external stream file", with_objects(Stream({"F": String("data.bin")}, b"")),
         lambda c, r: [("PDFA1B-STREAM-EXTERNAL-DATA-001",
                        f"stream object {r['a']} 0 contains F", r["a"])]),
    Case("two external streams",
         with_objects(
             Stream({"F": String("a.bin"), "FFilter": Name("FlateDecode")}, b""),
             Stream({"FDecodeParms": {"Predictor": 1}}, b""),
         ),
         lambda c, r: [("PDFA1B-STREAM-EXTERNAL-DATA-001",
                        f"stream object {r['a']} 0 contains F, FFilter; "
                        f"stream object {r['b']} 0 contains FDecodeParms", None)],
         checks=lambda c: 2),
    Case("cross-reference stream", with_build(xref="stream"),
         lambda c, r: [("PDFA1B-XREF-STREAM-001", XREF_STREAM, r["xref_stream"])]
         if part1(c) else []),
    Case("cross-reference and object streams", with_build(xref="stream", object_streams=True),
         lambda c, r: [("PDFA1B-XREF-STREAM-001", XREF_STREAM, r["xref_stream"])]
         if part1(c) else []),
    # Blanks around the end of line after the xref keyword break the EOL rule and
    # nothing else: the table is still read, with its trailer identifier.
    Case("blank between xref and its end of line", with_xref_start(b" \n"),
         lambda c, r: [("PDFA1B-XREF-EOL-001", XREF_EOL, None)]),
    Case("blank before the first subsection header", with_xref_start(b"\r\n "),
         lambda c, r: [("PDFA1B-XREF-EOL-001", XREF_EOL, None)]),
    Case("two line feeds after xref", with_xref_start(b"\n\n"),
         lambda c, r: [("PDFA1B-XREF-EOL-001", XREF_EOL, None)]),
    Case("odd hexadecimal string", with_objects({"S": Raw("<ABC>")}),
         lambda c, r: [("PDFA1B-HEX-STRING-LENGTH-001",
                        "a hexadecimal string contains an odd number of non-whitespace "
                        "characters", None)]),
    Case("non-hexadecimal character", with_objects({"S": Raw("<AG>")}),
         lambda c, r: [("PDFA1B-HEX-STRING-CHARACTERS-001",
                        "a hexadecimal string contains a non-hexadecimal character", None)]),
    # Implementation limits: the limit values pass, one beyond fails.
    Case("values at the limits",
         with_objects({"I": 2147483647, "J": -2147483648, "R": Real("32767.0"),
                       "N": Name("n" * 127), "S": b"s" * 32767, "A": [0] * 8191,
                       "D": {"K%d" % i: i for i in range(4095)}}),
         lambda c, r: []),
    Case("integer beyond 32 bits", with_objects({"I": 2147483648}),
         lambda c, r: [("PDFA1B-INTEGER-RANGE-001", INTEGER, r["a"])]),
    Case("two objects with integers beyond 32 bits",
         with_objects({"I": 2147483648}, [-2147483649]),
         lambda c, r: [("PDFA1B-INTEGER-RANGE-001", INTEGER, None)],
         checks=lambda c: 2),
    Case("real beyond 32767", with_objects({"R": Real("32767.5")}),
         lambda c, r: [("PDFA1B-REAL-RANGE-001", REAL, r["a"])] if part1(c) else []),
    Case("real beyond the 32-bit range", with_objects({"R": Real("4" + "0" * 38 + ".0")}),
         lambda c, r: [("PDFA1B-REAL-RANGE-001", REAL, r["a"])]),
    Case("real closer to zero than the minimum",
         with_objects({"R": Real("0." + "0" * 38 + "1")}),
         lambda c, r: [] if part1(c) else [("PDFA1B-REAL-MINIMUM-001", REAL_MINIMUM, r["a"])]),
    Case("string of 40000 bytes", with_objects({"S": b"s" * 40000}),
         lambda c, r: [] if part1(c) else [("PDFA1B-STRING-LENGTH-001", STRING, r["a"])]),
    Case("string of 70000 bytes", with_objects({"S": b"s" * 70000}),
         lambda c, r: [("PDFA1B-STRING-LENGTH-001", STRING, r["a"])]),
    Case("name of 128 bytes", with_objects({"N": Name("n" * 128)}),
         lambda c, r: [("PDFA1B-NAME-LENGTH-001", NAME, r["a"])]),
    Case("array of 8192 entries", with_objects([0] * 8192),
         lambda c, r: [("PDFA1B-ARRAY-LENGTH-001", ARRAY, r["a"])] if part1(c) else []),
    Case("dictionary of 4096 entries", with_objects({"K%d" % i: i for i in range(4096)}),
         lambda c, r: [("PDFA1B-DICTIONARY-LENGTH-001", DICTIONARY, r["a"])]
         if part1(c) else []),
    Case("trailer with an overlong name", with_build(trailer={"X": Name("n" * 200)}),
         lambda c, r: [("PDFA1B-NAME-LENGTH-001", NAME, 0)]),
    # Dictionary keys are names too, measured after their #-escapes.
    Case("dictionary key of 200 bytes", with_objects({"k" * 200: 1}),
         lambda c, r: [("PDFA1B-NAME-LENGTH-001", NAME, r["a"])]),
    Case("dictionary key of 128 bytes written with escapes",
         with_objects(Raw("<< /" + "#6B" * 128 + " 1 >>")),
         lambda c, r: [("PDFA1B-NAME-LENGTH-001", NAME, r["a"])]),
    Case("dictionary key of 127 bytes written with escapes",
         with_objects(Raw("<< /" + "#6B" * 127 + " 1 >>")),
         lambda c, r: []),
    Case("trailer with an overlong key", with_build(trailer={"k" * 200: 1}),
         lambda c, r: [("PDFA1B-NAME-LENGTH-001", NAME, 0)]),
    # The metadata stream and its packet.
    Case("no metadata", with_fixture(xmp=b"", info=False),
         lambda c, r: [("PDFA1B-METADATA-STRUCTURE-001", STRUCTURE, None),
                       ("PDFA1B-ID-SCHEMA-001", ID_SCHEMA, None)]),
    Case("metadata of subtype Text", lambda code: metadata_stream(code, Subtype=Name("Text")),
         lambda c, r: [("PDFA1B-METADATA-STRUCTURE-001", STRUCTURE, r["xmp"])]),
    Case("metadata that is a dictionary",
         lambda code: metadata_entry(code, lambda b: b.add({"Type": Name("Metadata")})),
         lambda c, r: [("PDFA1B-METADATA-STRUCTURE-001", STRUCTURE, r["xmp"]),
                       ("PDFA1B-XMP-001", "XMP metadata cannot be parsed: required object has "
                        "an unexpected type: Metadata is not a stream", r["xmp"]),
                       ("PDFA1B-ID-SCHEMA-001", ID_SCHEMA, r["xmp"])]),
    Case("metadata reference to a missing object",
         lambda code: metadata_entry(code, lambda b: Ref(999)),
         lambda c, r: [("PDFA1B-METADATA-STRUCTURE-001", STRUCTURE, 999),
                       ("PDFA1B-XMP-001", "XMP metadata cannot be parsed: required object has "
                        "an unexpected type: Metadata reference does not resolve to an object",
                        999),
                       ("PDFA1B-ID-SCHEMA-001", ID_SCHEMA, 999)]),
    # Only PDF/A-1 forbids a filter on the metadata stream; the packet is read decoded.
    Case("compressed metadata", lambda code: metadata_stream(code, flate=True),
         lambda c, r: [("PDFA1B-METADATA-FILTER-001", METADATA_FILTER, r["xmp"])]
         if part1(c) else []),
    Case("compressed metadata with an undefined property",
         lambda code: metadata_stream(code, flate=True,
                                      xmp=packet(code, "<dc:colour>blue</dc:colour>\n")),
         lambda c, r: [
             ("PDFA1B-XMP-PREDEFINED-PROPERTY-001",
              "XMP uses undefined predefined-schema properties: "
              "{http://purl.org/dc/elements/1.1/}colour", r["xmp"]),
             ("PDFA1B-XMP-PREDEFINED-VALUE-TYPE-001",
              "XMP predefined-schema properties use incompatible value shapes: "
              "{http://purl.org/dc/elements/1.1/}colour (undefined)", r["xmp"]),
         ] + ([("PDFA1B-METADATA-FILTER-001", METADATA_FILTER, r["xmp"])] if part1(c) else [
             ("PDFA1B-XMP-PROPERTY-DEFINITION-001", PROPERTY_DEFINITION, r["xmp"])])),
    Case("unreadable packet",
         with_fixture(xmp=b"<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF", info=False),
         lambda c, r: [("PDFA1B-XMP-001", "XMP metadata cannot be parsed: unterminated XML tag",
                        r["xmp"]),
                       ("PDFA1B-ID-SCHEMA-001", ID_SCHEMA, r["xmp"])]),
    Case("packet header with bytes and encoding",
         with_fixture(xmp=lambda code: packet(code).replace(
             b'id="W5M0MpCehiHzreSzNTczkc9d"',
             b'id="W5M0MpCehiHzreSzNTczkc9d" bytes="2048" encoding="UTF-8"')),
         lambda c, r: [("PDFA1B-XMP-PACKET-BYTES-001",
                        "the XMP packet header contains the forbidden bytes attribute", r["xmp"]),
                       ("PDFA1B-XMP-PACKET-ENCODING-001",
                        "the XMP packet header contains the forbidden encoding attribute",
                        r["xmp"])]),
    Case("packet in UTF-16",
         with_fixture(xmp=lambda code: packet(code).decode("utf-8").encode("utf-16")),
         lambda c, r: [] if part1(c) else [
             ("PDFA1B-XMP-ENCODING-001", "the XMP package must be encoded as UTF-8", r["xmp"])]),
    Case("undefined Dublin Core property",
         with_fixture(xmp=lambda code: packet(code, "<dc:colour>blue</dc:colour>\n")),
         lambda c, r: [
             ("PDFA1B-XMP-PREDEFINED-PROPERTY-001",
              "XMP uses undefined predefined-schema properties: "
              "{http://purl.org/dc/elements/1.1/}colour", r["xmp"]),
             ("PDFA1B-XMP-PREDEFINED-VALUE-TYPE-001",
              "XMP predefined-schema properties use incompatible value shapes: "
              "{http://purl.org/dc/elements/1.1/}colour (undefined)", r["xmp"]),
         ] + ([] if part1(c) else [
             ("PDFA1B-XMP-PROPERTY-DEFINITION-001", PROPERTY_DEFINITION, r["xmp"])])),
    Case("date property that is not a date",
         with_fixture(xmp=lambda code: packet(
             code, "<xmp:ModifyDate>yesterday</xmp:ModifyDate>\n")),
         lambda c, r: [("PDFA1B-XMP-PREDEFINED-VALUE-TYPE-001",
                        "XMP predefined-schema properties use incompatible value shapes: "
                        "{http://ns.adobe.com/xap/1.0/}ModifyDate (date)", r["xmp"])]),
    Case("property of an undeclared schema",
         with_fixture(xmp=lambda code: packet(
             code, "<ex:shade>blue</ex:shade>\n", {"ex": "http://example.com/ns/"})),
         lambda c, r: [
             ("PDFA1B-XMP-EXTENSION-PROPERTY-DEFINITION-001",
              "XMP extension properties are absent from the current extension schemas: "
              "{http://example.com/ns/}shade", r["xmp"]),
             ("PDFA1B-XMP-EXTENSION-PROPERTY-VALUE-SHAPE-001",
              "XMP extension properties use incompatible declared value shapes: "
              "{http://example.com/ns/}shade (undefined)", r["xmp"]),
         ] + ([] if part1(c) else [
             ("PDFA1B-XMP-PROPERTY-DEFINITION-001", PROPERTY_DEFINITION, r["xmp"])])),
    Case("extension schemas in a sequence",
         with_fixture(xmp=lambda code: packet(
             code, "<pdfaExtension:schemas><rdf:Seq/></pdfaExtension:schemas>\n",
             {"pdfaExtension": EXTENSION_NS})),
         lambda c, r: [("PDFA1B-XMP-EXTENSION-CONTAINER-001",
                        "pdfaExtension:schemas must use the pdfaExtension prefix and an rdf:Bag",
                        r["xmp"])]),
    # Identification.
    Case("no identification",
         with_fixture(xmp=lambda code: xmp_packet(extra=descriptive_xmp(),
                                                  namespaces=XMP_NAMESPACES)),
         lambda c, r: [("PDFA1B-ID-SCHEMA-001", ID_SCHEMA, r["xmp"])]),
    Case("other part declared",
         with_fixture(xmp=lambda code: packet(
             code, declaration=(3 if part1(code) else 1, DECLARATIONS[code][1]))),
         lambda c, r: [("PDFA1B-ID-PART-001",
                        'XMP declares PDF/A part values ["%d"], expected exactly one value %s'
                        % (3 if part1(c) else 1, c[0]), r["xmp"])]),
    Case("level A declared",
         with_fixture(xmp=lambda code: packet(code, declaration=(int(code[0]), "A"))),
         lambda c, r: [] if c == "1b" else [
             ("PDFA1B-ID-CONFORMANCE-001",
              'XMP declares PDF/A conformance values ["A"], expected exactly one %s'
              % c[1].upper(), r["xmp"])]),
    Case("lower-case level declared",
         with_fixture(xmp=lambda code: packet(code, declaration=(int(code[0]), code[1]))),
         lambda c, r: [("PDFA1B-ID-CONFORMANCE-001",
                        'XMP declares PDF/A conformance values ["%s"], expected exactly one %s'
                        % (c[1], c[1].upper()), r["xmp"])]),
    Case("identification with other prefixes",
         with_fixture(xmp=lambda code: xmp_packet(
             extra=descriptive_xmp()
             + "<pdfa:part>%s</pdfa:part>\n<pdfaid:conformance>%s</pdfaid:conformance>\n"
             "<pdfa:amd>2005</pdfa:amd>\n" % (code[0], code[1].upper()),
             namespaces={**XMP_NAMESPACES, "pdfa": PDFAID_NS, "pdfaid": PDFAID_NS})),
         lambda c, r: [
             ("PDFA1B-ID-PART-PREFIX-001",
              "the PDF/A identification part property uses a lexical prefix other than pdfaid",
              r["xmp"]),
             ("PDFA1B-ID-AMD-PREFIX-001",
              "the PDF/A identification amd property uses a lexical prefix other than pdfaid",
              r["xmp"]),
         ]),
    # Info and XMP (judged under part 1 only).
    Case("Info title differs", with_fixture(info={**matching_info(), "Title": String("Draft")}),
         lambda c, r: [("PDFA1B-INFO-TITLE-001",
                        "Info Title \"Draft\" is not equivalent to dc:title['x-default'] "
                        '["Quarterly report"]', r["info"])] if part1(c) else []),
    Case("two creators",
         with_fixture(xmp=lambda code: packet(code, creators=(AUTHOR, "Bob"))),
         lambda c, r: [("PDFA1B-INFO-AUTHOR-001",
                        'Info Author "Ada Lovelace" does not equal the sole dc:creator entry '
                        'Some(["Ada Lovelace", "Bob"])', r["info"])] if part1(c) else []),
    Case("Info keywords without XMP keywords",
         with_fixture(info={**matching_info(), "Keywords": String("a, b")}),
         lambda c, r: [("PDFA1B-INFO-KEYWORDS-001",
                        'Info Keywords "a, b" is not equivalent to pdf:Keywords []', r["info"])]
         if part1(c) else []),
    Case("Info producer and creator differ",
         with_fixture(info={**matching_info(), "Producer": String("x"), "Creator": String("y")}),
         lambda c, r: [
             ("PDFA1B-INFO-CREATOR-001",
              'Info Creator "y" is not equivalent to xmp:CreatorTool ["dorv fixture builder"]',
              r["info"]),
             ("PDFA1B-INFO-PRODUCER-001",
              'Info Producer "x" is not equivalent to pdf:Producer ["dorv tests"]', r["info"]),
         ] if part1(c) else []),
    Case("creation dates a second apart",
         with_fixture(info={**matching_info(), "CreationDate": String("D:20240305102031Z")}),
         lambda c, r: [("PDFA1B-INFO-CREATIONDATE-001",
                        'Info CreationDate "D:20240305102031Z" is not equivalent to '
                        'xmp:CreateDate ["2024-03-05T10:20:30Z"]', r["info"])]
         if part1(c) else []),
    Case("creation date with two apostrophes",
         with_fixture(info={**matching_info(), "CreationDate": String("D:20240305102030Z''")}),
         lambda c, r: [("PDFA1B-INFO-CREATIONDATE-001",
                        "Info CreationDate \"D:20240305102030Z''\" is not equivalent to "
                        'xmp:CreateDate ["2024-03-05T10:20:30Z"]', r["info"])]
         if part1(c) else []),
    Case("same instant in another zone",
         with_fixture(info={**matching_info(),
                            "CreationDate": String("D:20240305112030+01'00'")}),
         lambda c, r: []),
    # Info texts are compared after decoding: UTF-16 and PDFDocEncoding strings match
    # the XMP text they spell (0x80 is the bullet).
    Case("Info title in UTF-16 and PDFDocEncoding",
         with_fixture(
             xmp=lambda code: packet(code, title="Caf\u00e9 \u2022", creators=("Caf\u00e9",)),
             info={**matching_info(),
                   "Title": String(b"Caf\xe9 \x80"),
                   "Author": String(b"\xfe\xff" + "Caf\u00e9".encode("utf-16-be"))}),
         lambda c, r: []),
    Case("Info title of another kind",
         with_fixture(info={**matching_info(), "Title": Name("Quarterly")}),
         lambda c, r: [("PDFA1B-INFO-TITLE-001",
                        "Info Title \"/Quarterly\" is not equivalent to dc:title['x-default'] "
                        '["Quarterly report"]', r["info"])] if part1(c) else []),
    Case("Info without metadata", with_fixture(xmp=b""),
         lambda c, r: [("PDFA1B-METADATA-STRUCTURE-001", STRUCTURE, None),
                       ("PDFA1B-ID-SCHEMA-001", ID_SCHEMA, None)] + ([
             ("PDFA1B-INFO-TITLE-001",
              "Info Title \"Quarterly report\" is not equivalent to dc:title['x-default'] []",
              r["info"]),
             ("PDFA1B-INFO-AUTHOR-001",
              'Info Author "Ada Lovelace" does not equal the sole dc:creator entry None',
              r["info"]),
             ("PDFA1B-INFO-CREATOR-001",
              'Info Creator "dorv fixture builder" is not equivalent to xmp:CreatorTool []',
              r["info"]),
             ("PDFA1B-INFO-PRODUCER-001",
              'Info Producer "dorv tests" is not equivalent to pdf:Producer []', r["info"]),
         ] if part1(c) else [])),
    # Output intents.
    Case("ICC version 4 output profile",
         with_output_intents(("GTS_PDFA1", icc_profile(version=(4, 0x20)), {})),
         lambda c, r: [("PDFA1B-OUTPUTINTENT-001",
                        f'{r["a"]} 0: ICC output profile has class "mntr", colour space "RGB ", '
                        "and version 4.2", r["a"])] if part1(c) else []),
    Case("ICC version 5 output profile",
         with_output_intents(("GTS_PDFA1", icc_profile(version=(5, 0)), {})),
         lambda c, r: [("PDFA1B-OUTPUTINTENT-001",
                        f'{r["a"]} 0: ICC output profile has class "mntr", colour space "RGB ", '
                        "and version 5.0", r["a"])]),
    Case("input-class and truncated output profiles",
         with_output_intents(("GTS_PDFA1", icc_profile(device_class=b"scnr"), {}),
                             ("GTS_PDFA1", b"too short", {})),
         lambda c, r: [
             ("PDFA1B-OUTPUTINTENT-001",
              f'{r["a"]} 0: ICC output profile has class "scnr", colour space "RGB ", and '
              f"version 2.1; {r['b']} 0: ICC output profile is shorter than the 20-byte header "
              "prefix required by this check", None),
             ("PDFA1B-OUTPUTINTENT-IDENTITY-001",
              f"output intents reference different indirect destination profiles: "
              f"{r['a']} 0 and {r['b']} 0", r["catalog"]),
         ],
         checks=lambda c: 2),
    Case("PDF/X intent with a profile reference",
         with_output_intents(("GTS_PDFA1", icc_profile(), {}),
                             ("GTS_PDFX", None, {"DestOutputProfileRef": {"URL": String("x")}})),
         lambda c, r: [] if part1(c) else [
             ("PDFA1B-OUTPUTINTENT-PROFILE-REF-001",
              "a PDF/X OutputIntent contains the forbidden /DestOutputProfileRef entry",
              r["catalog"])]),
]


def metadata_entry(code, value):
    builder = pdfa_builder(code, xmp=b"", info=False)
    builder.get(builder.root)["Metadata"] = value(builder)
    return built(builder)


def metadata_stream(code, flate=False, xmp=None, **entries):
    builder = pdfa_builder(code, xmp=b"", info=False)
    catalog = builder.get(builder.root)
    catalog["Metadata"] = builder.add_metadata(xmp or packet(code), flate=flate, **entries)
    return built(builder)


@pytest.fixture(scope="module")
def fixtures():
    """Every case's fixture for every profile, built once."""
    return {(case.name, code): case.make(code) for case in CASES for code in CODES}


@pytest.mark.parametrize("code", CODES)
@pytest.mark.parametrize("case", CASES, ids=[case.name for case in CASES])
def test_rule(fixtures, case, code):
    fixture = fixtures[(case.name, code)]
    report = _dorv.validate_pdf_bytes(fixture.data, profile=code)
    check_report(report, code)
    expected = expected_failures(code, case.expect(code, fixture.refs))
    assert failures_of(report) == expected
    if case.checks is not None and expected:
        assert report.checks.failed == case.checks(code)
    elif expected:
        assert report.checks.failed == len(expected)
    assert _dorv.is_pdf_compliant_bytes(fixture.data, profile=code) is (not expected)


# -- level A -------------------------------------------------------------------------


@pytest.mark.parametrize("code", ["1a", "2a", "3a"])
def test_level_a_conformance_rule(code):
    """Level A has its own conformance rule; its identifier takes the part's prefix too.
    Only the metadata failures are compared: level A also judges the structure tree."""
    for declared, expected in [("A", []), ("B", ["B"]), ("U", ["U"])]:
        data = pdfa_builder(code, declaration=(int(code[0]), declared)).build()
        report = _dorv.validate_pdf_bytes(data, profile=code)
        check_report(report, code)
        metadata = [row for row in failures_of(report) if row[3] == FailureCategory.METADATA]
        assert metadata == expected_failures(code, [
            ("PDFA1A-ID-CONFORMANCE-001",
             f'XMP declares PDF/A conformance values ["{value}"], expected exactly one A',
             metadata_object(data))
            for value in expected
        ])


def metadata_object(data):
    """The object number of the catalog's metadata stream in a built fixture."""
    match = re.search(rb"/Metadata (\d+) 0 R", data)
    return int(match.group(1))


# -- clean documents ------------------------------------------------------------------

CLEAN = [
    ("1b", {}),
    ("1b", {"eof_eol": b"\r\n", "eol": b"\r\n"}),
    ("2b", {}),
    ("2b", {"xref": "stream", "object_streams": True}),
    ("2u", {"xref": "stream"}),
    ("3b", {}),
    ("3b", {"xref": "stream", "object_streams": True}),
    ("3u", {}),
]


@pytest.mark.parametrize("code, options", CLEAN, ids=[f"{c}-{o}" for c, o in CLEAN])
def test_clean_documents_pass(code, options, tmp_path):
    data = pdfa_builder(code).build(**options)
    path = tmp_path / "clean.pdf"
    path.write_bytes(data)
    for report in [_dorv.validate_pdf_bytes(data), _dorv.validate_pdf(path, profile=code)]:
        assert failures_of(report) == []
        assert report.is_compliant is True
        assert (report.rules.failed, report.checks.failed) == (0, 0)
    check_report(_dorv.validate_pdf(path), code, source=str(path))
    assert _dorv.is_pdf_compliant_bytes(data) is True
    assert _dorv.is_pdf_compliant(path, profile=code) is True


# -- linearized files -----------------------------------------------------------------


def linearized(code, tmp_path):
    if shutil.which("qpdf") is None:
        pytest.skip("qpdf is not installed")
    plain, output = tmp_path / "plain.pdf", tmp_path / "linearized.pdf"
    plain.write_bytes(pdfa_builder(code).build())
    subprocess.run(["qpdf", "--linearize", str(plain), str(output)], check=True, timeout=60)
    return output.read_bytes()


def trailer_failures(data, code):
    report = _dorv.validate_pdf_bytes(data, profile=code)
    check_report(report, code)
    return [(f.rule_id, f.message) for f in report.failures if "TRAILER-ID" in f.rule_id]


@pytest.mark.parametrize("code", ["1b", "2b", "3u"])
def test_linearized_trailer_identifiers(code, tmp_path):
    data = linearized(code, tmp_path)
    # qpdf writes the first-page trailer's /ID at the start; blank it or change one digit
    # in place, so every offset stays true.
    first = re.search(rb"/ID \[<([0-9a-f]+)><[0-9a-f]+>\]", data)
    assert first.start() < 1024
    digit = first.start(1)
    changed = data[:digit] + (b"1" if data[digit:digit + 1] == b"0" else b"0") + data[digit + 1:]
    blanked = data[: first.start()] + b" " * (first.end() - first.start()) + data[first.end():]

    assert trailer_failures(data, code) == []
    assert trailer_failures(changed, code) == (
        [("PDFA1B-LINEARIZED-TRAILER-ID-001",
          "the first-page and last trailer ID values differ in a linearized PDF")]
        if part1(code) else []
    )
    assert trailer_failures(blanked, code) == [
        (report_id(code, "PDFA1B-TRAILER-ID-001"), TRAILER_ID)
    ]


# -- early exit against the full report -----------------------------------------------


def test_early_exit_answers_the_full_reports_verdict(fixtures):
    disagreements = []
    for (name, _), fixture in fixtures.items():
        for code in ALL_CODES:
            try:
                verdict = _dorv.validate_pdf_bytes(fixture.data, profile=code).is_compliant
            except _dorv.ValidationError as error:
                verdict = type(error)
            try:
                answer = _dorv.is_pdf_compliant_bytes(fixture.data, profile=code)
            except _dorv.ValidationError as error:
                answer = type(error)
            if answer is not verdict:
                disagreements.append((name, code, verdict, answer))
    assert disagreements == []
