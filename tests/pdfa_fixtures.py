"""PDF/A fixtures for the end-to-end tests: a document that every rule the built
inspections can decide accepts, and the knobs that break one rule at a time."""

from __future__ import annotations

from pdf_builder import Name, PdfBuilder, Stream, String, xmp_packet

# Profile code -> (pdfaid:part, pdfaid:conformance).
DECLARATIONS = {
    "1b": (1, "B"), "1a": (1, "A"),
    "2b": (2, "B"), "2a": (2, "A"), "2u": (2, "U"),
    "3b": (3, "B"), "3a": (3, "A"), "3u": (3, "U"),
}

XMP_NAMESPACES = {
    "dc": "http://purl.org/dc/elements/1.1/",
    "xmp": "http://ns.adobe.com/xap/1.0/",
    "pdf": "http://ns.adobe.com/pdf/1.3/",
}

TITLE = "Quarterly report"
AUTHOR = "Ada Lovelace"
TOOL = "dorv fixture builder"
PRODUCER = "dorv tests"
XMP_DATE = "2024-03-05T10:20:30Z"
PDF_DATE = "D:20240305102030Z"


def icc_profile(device_class=b"mntr", color_space=b"RGB ", version=(2, 0x10)) -> bytes:
    """The 128-byte header of an ICC profile (only the fields a validator reads are set)."""
    header = bytearray(128)
    header[0:4] = (128).to_bytes(4, "big")
    header[8], header[9] = version
    header[12:16] = device_class
    header[16:20] = color_space
    header[36:40] = b"acsp"
    return bytes(header)


def descriptive_xmp(title=TITLE, creators=(AUTHOR,), tool=TOOL, producer=PRODUCER,
                    create_date=XMP_DATE, extra="") -> str:
    """dc:title, dc:creator, xmp:CreatorTool, pdf:Producer and xmp:CreateDate as XML."""
    parts = []
    if title is not None:
        parts.append(
            '<dc:title><rdf:Alt><rdf:li xml:lang="x-default">%s</rdf:li></rdf:Alt></dc:title>\n'
            % title
        )
    if creators is not None:
        items = "".join("<rdf:li>%s</rdf:li>" % c for c in creators)
        parts.append("<dc:creator><rdf:Seq>%s</rdf:Seq></dc:creator>\n" % items)
    if tool is not None:
        parts.append("<xmp:CreatorTool>%s</xmp:CreatorTool>\n" % tool)
    if create_date is not None:
        parts.append("<xmp:CreateDate>%s</xmp:CreateDate>\n" % create_date)
    if producer is not None:
        parts.append("<pdf:Producer>%s</pdf:Producer>\n" % producer)
    return "".join(parts) + extra


def matching_info() -> dict:
    """An Info dictionary that agrees with descriptive_xmp()."""
    return {
        "Title": String(TITLE),
        "Author": String(AUTHOR),
        "Creator": String(TOOL),
        "Producer": String(PRODUCER),
        "CreationDate": String(PDF_DATE),
    }


def pdfa_builder(code, *, xmp=None, declaration=None, info=True, output_intent=True,
                 version=None, **catalog) -> PdfBuilder:
    """A PDF/A document for the profile `code` with one page, descriptive XMP that the
    Info dictionary matches, and an sRGB-like output intent. `xmp` replaces the whole
    packet (b"" leaves /Metadata out); `declaration` the (part, conformance) pair."""
    builder = PdfBuilder(version=version or ("1.4" if code.startswith("1") else "1.7"))
    # A path that is built and not painted: the page selects no colour space, so the
    # document needs no particular output colour space.
    builder.add_page(content=Stream({}, b"0 0 m 100 100 l n\n", flate=True))
    if xmp is None:
        xmp = xmp_packet(
            pdfa=declaration or DECLARATIONS[code],
            extra=descriptive_xmp(),
            namespaces=XMP_NAMESPACES,
        )
    if output_intent:
        icc = builder.add(Stream({"N": 3}, icc_profile(), flate=True))
        catalog.setdefault(
            "OutputIntents",
            [{
                "Type": Name("OutputIntent"),
                "S": Name("GTS_PDFA1"),
                "OutputConditionIdentifier": String("sRGB"),
                "DestOutputProfile": icc,
            }],
        )
    builder.add_catalog(xmp=xmp or None, **catalog)
    if info:
        builder.set_info(matching_info() if info is True else info)
    return builder


def pdfa_document(code, **knobs) -> bytes:
    return pdfa_builder(code, **knobs).build()
