"""Writes examples/pdfa-1b.pdf, the example PDF/A-1b document, with the project's PDF
builder: one page of grey vector graphics, XMP metadata that declares PDF/A-1b, and a
PDF/A output intent with a small monitor grey ICC profile. No fonts, so nothing needs
embedding. The output is the same on every run.

    .venv/bin/python examples/make_example.py
"""

import pathlib
import struct
import sys

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "tests"))

from pdf_builder import Name, PdfBuilder, Stream, String, xmp_packet  # noqa: E402


def s15fixed16(value):
    return struct.pack(">i", round(value * 65536))


def grey_icc_profile():
    """An ICC version 2.1 monitor profile for the grey colour space: D50 white point,
    identity tone curve, description and copyright."""
    description = b"dorv example grey"
    tags = [
        (b"desc", b"desc" + b"\0" * 4 + struct.pack(">I", len(description) + 1) + description
         + b"\0" + b"\0" * 8 + b"\0" * 3 + b"\0" * 67),
        (b"wtpt", b"XYZ " + b"\0" * 4 + s15fixed16(0.9642) + s15fixed16(1.0) + s15fixed16(0.8249)),
        (b"kTRC", b"curv" + b"\0" * 4 + struct.pack(">I", 0)),
        (b"cprt", b"text" + b"\0" * 4 + b"No copyright, use freely\0"),
    ]
    table_size = 4 + 12 * len(tags)
    offset = 128 + table_size
    table = struct.pack(">I", len(tags))
    body = b""
    for signature, data in tags:
        while (offset + len(body)) % 4:
            body += b"\0"
        table += signature + struct.pack(">II", offset + len(body), len(data))
        body += data
    size = 128 + len(table) + len(body)
    header = (
        struct.pack(">I", size)
        + b"\0\0\0\0"  # preferred CMM
        + bytes([2, 0x10, 0, 0])  # version 2.1
        + b"mntr"
        + b"GRAY"
        + b"XYZ "
        + struct.pack(">6H", 2024, 1, 1, 0, 0, 0)
        + b"acsp"
        + b"\0" * 4  # platform
        + b"\0" * 4  # flags
        + b"\0" * 8  # manufacturer, model
        + b"\0" * 8  # attributes
        + struct.pack(">I", 0)  # perceptual intent
        + s15fixed16(0.9642) + s15fixed16(1.0) + s15fixed16(0.8249)  # illuminant D50
        + b"\0" * 4  # creator
        + b"\0" * 44
    )
    assert len(header) == 128
    return header + table + body


def build():
    builder = PdfBuilder(version="1.4")
    content = b"\n".join(
        [
            b"0.9 g 36 36 540 720 re f",
            b"0 G 4 w 72 72 468 648 re S",
            b"0.4 g 150 400 m 306 650 l 462 400 l h f",
            b"0.2 G 2 w 120 300 m 492 300 l S",
            b"0.6 g 206 150 200 100 re f",
        ]
    )
    builder.add_page(content=Stream({}, content, flate=True))
    profile = builder.add(Stream({"N": 1}, grey_icc_profile(), flate=True))
    intent = {
        "Type": Name("OutputIntent"),
        "S": Name("GTS_PDFA1"),
        "OutputConditionIdentifier": String("Custom"),
        "Info": String("dorv example grey"),
        "DestOutputProfile": profile,
    }
    title = (
        "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">dorv example</rdf:li>"
        "</rdf:Alt></dc:title>\n"
    )
    xmp = xmp_packet(
        pdfa=(1, "B"), extra=title, namespaces={"dc": "http://purl.org/dc/elements/1.1/"}
    )
    builder.add_catalog(xmp=xmp, OutputIntents=[intent])
    return builder.build()


if __name__ == "__main__":
    target = HERE / "pdfa-1b.pdf"
    target.write_bytes(build())
    print(target)
