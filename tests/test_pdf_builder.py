"""The fixture builder writes what it claims: valid files by default, exact damage on request."""

import re
import shutil
import subprocess
import zlib

import pytest

from pdf_builder import (
    HexString,
    Name,
    PdfBuilder,
    Raw,
    RawObject,
    Real,
    Ref,
    Stream,
    String,
    serialize,
    xmp_packet,
)

QPDF = shutil.which("qpdf")
needs_qpdf = pytest.mark.skipif(QPDF is None, reason="qpdf is not installed")


def qpdf(tmp_path, data, *args):
    path = tmp_path / "f.pdf"
    path.write_bytes(data)
    proc = subprocess.run([QPDF, *args, str(path)], capture_output=True, timeout=60)
    return proc.returncode, (proc.stdout + proc.stderr).decode("utf-8", "replace")


def qpdf_xref(tmp_path, data):
    """qpdf's reading of the cross-reference data: num -> ("n", offset) or ("c", stm, index)."""
    rc, out = qpdf(tmp_path, data, "--show-xref")
    assert rc == 0, out
    table = {}
    for line in out.splitlines():
        m = re.match(r"(\d+)/(\d+): uncompressed; offset = (\d+)", line)
        if m:
            table[int(m[1])] = ("n", int(m[3]))
            continue
        m = re.match(r"(\d+)/(\d+): compressed; stream = (\d+), index = (\d+)", line)
        if m:
            table[int(m[1])] = ("c", int(m[3]), int(m[4]))
    return table


def sample(version="1.7", flate=False):
    b = PdfBuilder(version=version)
    b.add_page(content=Stream({}, b"0 0 m 100 100 l S", flate=flate))
    b.add_page(content=b"BT ET", resources={"ProcSet": [Name("PDF")]})
    b.add_catalog(xmp=xmp_packet(pdfa=(2, "B")), Lang="en")
    b.set_info({"Title": "T\u00e9st", "Producer": "dorv tests", "Pi": 3.25})
    return b


def table_entries(data):
    """Parses the classic table of a single-revision file: num -> (offset, gen, kind)."""
    start = int(data[data.rindex(b"startxref") :].split()[1])
    assert data[start : start + 4] == b"xref"
    lines = data[start:].split(b"trailer")[0].splitlines()[1:]
    entries = {}
    num = None
    for line in lines:
        fields = line.split()
        if len(fields) == 2:
            num = int(fields[0])
        elif len(fields) == 3:
            entries[num] = (int(fields[0]), int(fields[1]), fields[2])
            num += 1
    return entries


# -- object syntax ---------------------------------------------------------------


@pytest.mark.parametrize(
    "obj, text",
    [
        (None, b"null"),
        (True, b"true"),
        (False, b"false"),
        (0, b"0"),
        (-17, b"-17"),
        (1.5, b"1.5"),
        (2.0, b"2.0"),
        (-0.25, b"-0.25"),
        (1e-12, b"0.0"),
        (Real("-.5"), b"-.5"),
        (Name("Type"), b"/Type"),
        (Name("A B#/(x)"), b"/A#20B#23#2F#28x#29"),
        (Name(b"\x00\xff"), b"/#00#FF"),
        (Name(""), b"/"),
        ("a(b)c\\", b"(a\\(b\\)c\\\\)"),
        (b"line\rbreak\n", b"(line\\rbreak\n)"),
        ("\u00e9", b"(\xe9)"),
        ("\u20ac", b"(\xfe\xff\x20\xac)"),
        (HexString(b"\x01\xab"), b"<01AB>"),
        (String(b"x", hex=True), b"<78>"),
        (Ref(12, 3), b"12 3 R"),
        ([], b"[]"),
        ([1, [Name("N"), None], {"K": Ref(4)}], b"[1 [/N null] << /K 4 0 R >>]"),
        ({}, b"<<>>"),
        ({"A": 1, Name("B c"): "v"}, b"<< /A 1 /B#20c (v) >>"),
        (Raw(b"<< /Broken"), b"<< /Broken"),
    ],
)
def test_serialize(obj, text):
    assert serialize(obj) == text


def test_stream_length_filter_and_end_of_lines():
    plain = Stream({"Type": Name("XObject")}, b"abc")
    assert plain.to_pdf() == b"<< /Type /XObject /Length 3 >>\nstream\nabc\nendstream"
    packed = Stream({}, b"hello " * 50, flate=True).to_pdf()
    body = packed.split(b"stream\n", 1)[1].rsplit(b"\nendstream", 1)[0]
    assert zlib.decompress(body) == b"hello " * 50
    assert b"/Filter /FlateDecode /Length %d" % len(body) in packed
    odd = Stream({}, b"abc", length=99, after_keyword=b"\r\n", before_end=b"").to_pdf()
    assert odd == b"<< /Length 99 >>\nstream\r\nabcendstream"
    assert b"/Length 7 0 R" in Stream({}, b"", length=Ref(7)).to_pdf()


def test_xmp_packet_identification():
    packet = xmp_packet(pdfa=(1, "B")).decode("utf-8")
    assert packet.startswith('<?xpacket begin="\ufeff"')
    assert packet.endswith('<?xpacket end="w"?>')
    assert 'xmlns:pdfaid="http://www.aiim.org/pdfa/ns/id/"' in packet
    assert "<pdfaid:part>1</pdfaid:part>" in packet
    assert "<pdfaid:conformance>B</pdfaid:conformance>" in packet
    ua = xmp_packet(pdfua=1, header=False).decode("utf-8")
    assert ua.startswith("<x:xmpmeta")
    assert '<pdfuaid:part>1</pdfuaid:part>' in ua and "pdfaid" not in ua
    both = xmp_packet(pdfa=(2, "A"), pdfua=1, extra="<dc:x>y</dc:x>\n",
                      namespaces={"dc": "http://purl.org/dc/elements/1.1/"}).decode()
    assert "<pdfaid:part>2</pdfaid:part>" in both and "<pdfuaid:part>1</pdfuaid:part>" in both
    assert 'xmlns:dc="http://purl.org/dc/elements/1.1/"' in both and "<dc:x>y</dc:x>" in both


# -- well-formed files -----------------------------------------------------------

VARIANTS = [
    dict(),
    dict(binary_comment=None),
    dict(xref="stream"),
    dict(xref="stream", compress=False),
    dict(xref="stream", object_streams=True),
    dict(xref="stream", object_streams=True, compress=False),
    dict(eol=b"\r\n", xref_eol=b" \n"),
]


@needs_qpdf
@pytest.mark.parametrize("flate", [False, True])
@pytest.mark.parametrize("options", VARIANTS, ids=lambda o: ",".join(f"{k}" for k in o) or "table")
def test_wellformed_variants_pass_qpdf(tmp_path, options, flate):
    b = sample(flate=flate)
    data = b.build(**options)
    rc, out = qpdf(tmp_path, data, "--check")
    assert rc == 0 and "WARNING" not in out, out
    assert "No syntax or stream encoding errors" in out

    # qpdf reads the same layout the builder reports.
    xref = qpdf_xref(tmp_path, data)
    for num, offset in b.offsets.items():
        if xref[num][0] == "n":
            assert xref[num] == ("n", offset)
    compressed = [num for num, entry in xref.items() if entry[0] == "c"]
    assert bool(compressed) == bool(options.get("object_streams"))
    assert data.startswith(b"%PDF-1.7" + options.get("eol", b"\n"))
    assert data.endswith(b"%%EOF\n")


@needs_qpdf
@pytest.mark.parametrize("xref", ["table", "stream"])
def test_incremental_revision(tmp_path, xref):
    b = sample()
    b.new_revision()
    b.set(b.info, {"Title": "Second"})
    b.add({"Extra": True})
    data = b.build(xref=xref)
    assert data.count(b"%%EOF") == 2 and len(b.xref_offsets) == 2
    assert b"/Prev %d" % b.xref_offsets[0] in data
    rc, out = qpdf(tmp_path, data, "--check")
    assert rc == 0 and "WARNING" not in out, out
    rc, out = qpdf(tmp_path, data, "--show-object=%d" % b.info.num)
    assert "(Second)" in out


def test_table_offsets_are_exact_and_free_list_is_linked():
    b = PdfBuilder("1.4")
    b.reserve()  # number 1 stays free
    b.add_catalog()
    b.add({"A": 1}, num=6)  # 4 and 5 stay free
    data = b.build()
    entries = table_entries(data)
    assert sorted(entries) == list(range(7))
    assert entries[0] == (1, 65535, b"f")
    assert entries[1] == (4, 1, b"f") and entries[4] == (5, 1, b"f") and entries[5] == (0, 1, b"f")
    for num, (offset, gen, kind) in entries.items():
        if kind == b"n":
            assert data[offset:].startswith(b"%d %d obj" % (num, gen))
            assert b.offsets[num] == offset
    assert b"/Size 7" in data
    # Every table entry is exactly 20 bytes.
    start = data.index(b"xref\n0 7\n") + len(b"xref\n0 7\n")
    assert data[start + 20 * 7 : start + 20 * 7 + 7] == b"trailer"


def test_trailer_id_and_overrides():
    b = sample()
    data = b.build(id=(b"\x01", b"\x02"), trailer={"Extra": Name("X")})
    assert b"/ID [<01> <02>]" in data and b"/Extra /X" in data
    assert b"/ID" not in sample().build(id=None)
    auto = sample().build()
    assert re.search(rb"/ID \[<([0-9A-F]{32})> <\1>\]", auto)
    assert sample().build() == auto  # deterministic


# -- damage knobs ------------------------------------------------------------------


@needs_qpdf
def test_wrong_length_is_written_and_noticed(tmp_path):
    b = PdfBuilder()
    b.add_page(content=Stream({}, b"0 0 m 1 1 l S", length=4))
    b.add_catalog()
    data = b.build()
    assert b"<< /Length 4 >>\nstream\n0 0 m 1 1 l S\nendstream" in data
    rc, out = qpdf(tmp_path, data, "--check")
    assert rc != 0 and "WARNING" in out


@needs_qpdf
@pytest.mark.parametrize("xref", ["table", "stream"])
def test_wrong_xref_offset_is_written_and_noticed(tmp_path, xref):
    b = sample()
    good = b.build(xref=xref)
    target = b.root.num
    bad = b.build(xref=xref, offset_deltas={target: 3})
    assert len(bad) == len(good)
    if xref == "table":
        assert table_entries(bad)[target][0] == b.offsets[target] + 3
    rc, out = qpdf(tmp_path, bad, "--check")
    assert rc != 0 and "WARNING" in out


@needs_qpdf
def test_wrong_startxref(tmp_path):
    b = sample()
    data = b.build(startxref_delta=-5)
    assert data.endswith(b"startxref\n%d\n%%%%EOF\n" % (b.xref_offsets[0] - 5))
    rc, out = qpdf(tmp_path, data, "--check")
    assert rc != 0 and "WARNING" in out


def test_junk_before_header_and_offsets():
    b = sample()
    clean = b.build()
    absolute = b.build(junk_before_header=b"JUNK" * 3)
    assert absolute.startswith(b"JUNKJUNKJUNK%PDF-1.7\n")
    entries = table_entries(absolute)
    for num, (offset, gen, kind) in entries.items():
        if kind == b"n":
            assert offset == table_entries(clean)[num][0] + 12
            assert absolute[offset:].startswith(b"%d %d obj" % (num, gen))
    relative = b.build(junk_before_header=b"JUNK" * 3, offsets_from_header=True)
    assert relative[12:] == clean  # offsets counted from the header: the rest is unchanged


def test_header_eof_and_trailing_bytes():
    b = sample()
    data = b.build(header=b"%PDF-1.4x", binary_comment=None, after_eof=b"\x00trailing",
                   eof_eol=b"\r\n")
    assert data.startswith(b"%PDF-1.4x\n1 0 obj")
    assert data.endswith(b"%%EOF\r\n\x00trailing")
    assert not b.build(eof=False).rstrip().endswith(b"%%EOF")


def test_raw_object_keeps_its_offset():
    b = PdfBuilder()
    b.add_catalog()
    bad = b.add(RawObject(b"9 0 obj\n<< /Odd (unterminated >>\nendobj\n"))
    data = b.build()
    assert table_entries(data)[bad.num][0] == b.offsets[bad.num]
    assert data[b.offsets[bad.num] :].startswith(b"9 0 obj\n<< /Odd")
