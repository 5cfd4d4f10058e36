"""Byte-level PDF fixture builder for the tests (standard library only).

Objects are plain Python values:

    None -> null          True/False -> true/false     int -> integer
    float -> real         str -> literal text string   bytes -> literal string
    list/tuple -> array   dict -> dictionary (keys are names; order is kept)

plus the wrappers below: ``Name``, ``String`` (literal or hex), ``Real`` (exact
text), ``Ref``, ``Stream`` and ``Raw`` (bytes written verbatim, for syntax that
must be malformed on purpose).

Typical use::

    b = PdfBuilder(version="1.7")
    b.add_page(content=b"0 0 m 10 10 l S")
    b.add_catalog(xmp=xmp_packet(pdfa=(2, "B")))
    data = b.build()                         # classic cross-reference table
    data = b.build(xref="stream", object_streams=True)

or, object by object::

    b = PdfBuilder()
    pages = b.reserve()
    page = b.add({"Type": Name("Page"), "Parent": pages, "MediaBox": [0, 0, 612, 792]})
    b.set(pages, {"Type": Name("Pages"), "Kids": [page], "Count": 1})
    b.set_root(b.add({"Type": Name("Catalog"), "Pages": pages}))

``build`` takes the knobs for deliberate damage (junk before the header, bytes
after %%EOF, wrong cross-reference offsets, a wrong startxref); a wrong /Length
is a ``Stream`` argument. After ``build`` the builder's ``offsets`` (object
number -> position of the object in the output) and ``xref_offsets`` (position
of each revision's cross-reference section) describe the last output; they are
true positions, whatever damage the written offsets carry.
"""

from __future__ import annotations

import hashlib
import zlib
from itertools import accumulate
from dataclasses import dataclass, field
from typing import Any

__all__ = [
    "Name",
    "String",
    "HexString",
    "Real",
    "Ref",
    "Stream",
    "Raw",
    "RawObject",
    "PdfBuilder",
    "serialize",
    "xmp_packet",
    "PDFAID_NS",
    "PDFUAID_NS",
]

PDFAID_NS = "http://www.aiim.org/pdfa/ns/id/"
PDFUAID_NS = "http://www.aiim.org/pdfua/ns/id/"

_DELIMITERS = b"()<>[]{}/%"
_AUTO = object()


class Name:
    """A PDF name; bytes outside ! to ~, delimiters and # are written as #xx."""

    __slots__ = ("value",)

    def __init__(self, value: str | bytes):
        self.value = value.encode("utf-8") if isinstance(value, str) else bytes(value)

    def __eq__(self, other):
        return isinstance(other, Name) and other.value == self.value

    def __hash__(self):
        return hash(self.value)

    def __repr__(self):
        return f"Name({self.value!r})"

    def to_pdf(self) -> bytes:
        out = bytearray(b"/")
        for byte in self.value:
            if byte < 0x21 or byte > 0x7E or byte in _DELIMITERS or byte == 0x23:
                out += b"#%02X" % byte
            else:
                out.append(byte)
        return bytes(out)


class String:
    """A PDF string from bytes (or text: Latin-1 when it fits, else UTF-16BE with BOM)."""

    __slots__ = ("value", "hex")

    def __init__(self, value: str | bytes, hex: bool = False):
        self.value = _text_bytes(value) if isinstance(value, str) else bytes(value)
        self.hex = hex

    def to_pdf(self) -> bytes:
        if self.hex:
            return b"<" + self.value.hex().upper().encode("ascii") + b">"
        out = bytearray(b"(")
        for byte in self.value:
            if byte in b"()\\":
                out += b"\\" + bytes([byte])
            elif byte == 0x0D:
                out += b"\\r"  # a bare CR inside a literal string would read as LF
            else:
                out.append(byte)
        return bytes(out + b")")


def HexString(value: str | bytes) -> String:  # noqa: N802 - reads like a type
    return String(value, hex=True)


class Real:
    """A real number written exactly as given (e.g. Real("0.5"), Real("-.25"))."""

    __slots__ = ("text",)

    def __init__(self, text: str | float):
        self.text = text if isinstance(text, str) else _format_real(text)

    def to_pdf(self) -> bytes:
        return self.text.encode("ascii")


@dataclass(frozen=True)
class Ref:
    """An indirect reference."""

    num: int
    gen: int = 0

    def to_pdf(self) -> bytes:
        return b"%d %d R" % (self.num, self.gen)


class Raw:
    """Bytes written verbatim in place of an object."""

    __slots__ = ("data",)

    def __init__(self, data: bytes | str):
        self.data = data.encode("latin-1") if isinstance(data, str) else bytes(data)

    def to_pdf(self) -> bytes:
        return self.data


class _Bulk:
    """Consecutive indirect objects given as their serialized bodies (see add_bulk)."""

    __slots__ = ("bodies",)

    def __init__(self, bodies: list[bytes]):
        self.bodies = bodies


class RawObject:
    """A whole indirect object written verbatim (header to endobj, or anything else).

    The cross-reference entry points at its first byte.
    """

    __slots__ = ("data",)

    def __init__(self, data: bytes | str):
        self.data = data.encode("latin-1") if isinstance(data, str) else bytes(data)


@dataclass
class Stream:
    """A stream object: its dictionary and its data.

    flate:          compress ``data`` with zlib and add /Filter /FlateDecode
                    (``data`` is the decoded content).
    length:         the /Length value to write instead of the true one (an int,
                    a Ref, or anything else); the true data length is always used
                    for the bytes written.
    after_keyword:  the end of line after the ``stream`` keyword.
    before_end:     the bytes between the data and ``endstream``.
    """

    dictionary: dict = field(default_factory=dict)
    data: bytes = b""
    flate: bool = False
    length: Any = _AUTO
    after_keyword: bytes = b"\n"
    before_end: bytes = b"\n"

    def encoded(self) -> bytes:
        return zlib.compress(self.data) if self.flate else self.data

    def to_pdf(self) -> bytes:
        data = self.encoded()
        entries = dict(self.dictionary)
        if self.flate and "Filter" not in entries:
            entries["Filter"] = Name("FlateDecode")
        entries["Length"] = len(data) if self.length is _AUTO else self.length
        return (
            serialize(entries)
            + b"\nstream"
            + self.after_keyword
            + data
            + self.before_end
            + b"endstream"
        )


def _text_bytes(text: str) -> bytes:
    try:
        return text.encode("latin-1")
    except UnicodeEncodeError:
        return b"\xfe\xff" + text.encode("utf-16-be")


def _format_real(value: float) -> str:
    text = f"{value:.10f}".rstrip("0")
    if text.endswith("."):
        text += "0"
    return "0.0" if text in ("-0.0", "-0") else text


def serialize(obj: Any) -> bytes:
    """The PDF syntax of one object (a Stream only as the body of an indirect object)."""
    if obj is None:
        return b"null"
    if obj is True:
        return b"true"
    if obj is False:
        return b"false"
    if isinstance(obj, int):
        return str(obj).encode("ascii")
    if isinstance(obj, float):
        return _format_real(obj).encode("ascii")
    if isinstance(obj, (str, bytes, bytearray)):
        return String(obj if isinstance(obj, str) else bytes(obj)).to_pdf()
    if isinstance(obj, (list, tuple)):
        return b"[" + b" ".join(serialize(item) for item in obj) + b"]"
    if isinstance(obj, dict):
        parts = []
        for key, value in obj.items():
            name = key if isinstance(key, Name) else Name(key)
            parts.append(name.to_pdf() + b" " + serialize(value))
        return b"<< " + b" ".join(parts) + b" >>" if parts else b"<<>>"
    if hasattr(obj, "to_pdf"):
        return obj.to_pdf()
    raise TypeError(f"cannot write {type(obj).__name__} as a PDF object")


def xmp_packet(
    pdfa: tuple[int, str] | None = None,
    pdfua: int | None = None,
    extra: str = "",
    namespaces: dict[str, str] | None = None,
    header: bool = True,
) -> bytes:
    """An XMP packet with PDF/A (part, conformance) and/or PDF/UA (part) identification.

    ``extra`` is inserted as XML inside the rdf:Description (declare its prefixes
    in ``namespaces``); ``header`` controls the xpacket processing instructions.
    """
    ns = {}
    props = []
    if pdfa is not None:
        ns["pdfaid"] = PDFAID_NS
        part, conformance = pdfa
        props.append(f"<pdfaid:part>{part}</pdfaid:part>")
        if conformance is not None:
            props.append(f"<pdfaid:conformance>{conformance}</pdfaid:conformance>")
    if pdfua is not None:
        ns["pdfuaid"] = PDFUAID_NS
        props.append(f"<pdfuaid:part>{pdfua}</pdfuaid:part>")
    ns.update(namespaces or {})
    decls = "".join(f' xmlns:{prefix}="{uri}"' for prefix, uri in ns.items())
    body = (
        '<x:xmpmeta xmlns:x="adobe:ns:meta/">\n'
        '<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">\n'
        f'<rdf:Description rdf:about=""{decls}>\n'
        + "".join(p + "\n" for p in props)
        + extra
        + "</rdf:Description>\n</rdf:RDF>\n</x:xmpmeta>\n"
    )
    if header:
        body = (
            '<?xpacket begin="\ufeff" id="W5M0MpCehiHzreSzNTczkc9d"?>\n'
            + body
            + '<?xpacket end="w"?>'
        )
    return body.encode("utf-8")


class PdfBuilder:
    """Collects indirect objects and writes a complete file with exact offsets."""

    def __init__(self, version: str = "1.7"):
        self.version = version
        self._revisions: list[dict[int, tuple[int, Any]]] = [{}]
        self._next_num = 1
        self.root: Ref | None = None
        self.info: Ref | None = None
        self.trailer: dict = {}
        self._pages_ref: Ref | None = None
        self._pages: dict | None = None
        self.offsets: dict[int, int] = {}
        self.xref_offsets: list[int] = []

    # -- objects ---------------------------------------------------------------

    def reserve(self) -> Ref:
        """A new object number whose object is given later with ``set``."""
        ref = Ref(self._next_num)
        self._next_num += 1
        return ref

    def add(self, obj: Any, num: int | None = None, gen: int = 0) -> Ref:
        """Adds an indirect object (to the current revision) and returns its reference."""
        if num is None:
            ref = self.reserve()
            ref = Ref(ref.num, gen)
        else:
            ref = Ref(num, gen)
            self._next_num = max(self._next_num, num + 1)
        self.set(ref, obj)
        return ref

    def add_bulk(self, bodies: list[bytes]) -> int:
        """Adds len(bodies) consecutive generation-0 objects, each given as its serialized
        body (the bytes between "N 0 obj" and "endobj"), and returns the first number.

        Written in one piece, so that documents of a million objects build in about a
        second; with ``build(xref="stream", object_streams=True)`` they go into object
        streams of their own.
        """
        first = self._next_num
        self._next_num += len(bodies)
        self._revisions[-1][first] = (0, _Bulk(bodies))
        return first

    def set(self, ref: Ref, obj: Any) -> Ref:
        """Gives (or replaces, in the current revision) the object behind ``ref``."""
        self._revisions[-1][ref.num] = (ref.gen, obj)
        self._next_num = max(self._next_num, ref.num + 1)
        return ref

    def get(self, ref: Ref) -> Any:
        for revision in reversed(self._revisions):
            if ref.num in revision:
                return revision[ref.num][1]
        raise KeyError(ref)

    def new_revision(self) -> None:
        """Starts an incremental update: later objects get their own xref section."""
        self._revisions.append({})

    def set_root(self, ref: Ref) -> Ref:
        self.root = ref
        return ref

    def set_info(self, info: dict | Ref) -> Ref:
        self.info = info if isinstance(info, Ref) else self.add(info)
        return self.info

    # -- document helpers --------------------------------------------------------

    def pages_ref(self) -> Ref:
        """The page tree root, created on first use."""
        if self._pages_ref is None:
            self._pages = {"Type": Name("Pages"), "Kids": [], "Count": 0}
            self._pages_ref = self.add(self._pages)
        return self._pages_ref

    def add_page(
        self,
        content: bytes | Stream | Ref | None = None,
        resources: dict | Ref | None = None,
        media_box=(0, 0, 612, 792),
        **entries,
    ) -> Ref:
        """Appends a page to the page tree (its /Count is updated at build time)."""
        parent = self.pages_ref()
        page = {"Type": Name("Page"), "Parent": parent, "MediaBox": list(media_box)}
        page["Resources"] = {} if resources is None else resources
        if isinstance(content, (bytes, bytearray)):
            page["Contents"] = self.add(Stream({}, bytes(content)))
        elif isinstance(content, Stream):
            page["Contents"] = self.add(content)
        elif content is not None:
            page["Contents"] = content
        page.update(entries)
        ref = self.add(page)
        self._pages["Kids"].append(ref)
        return ref

    def add_metadata(self, xmp: bytes, flate: bool = False, **entries) -> Ref:
        """A /Metadata stream (/Type /Metadata /Subtype /XML) holding ``xmp``."""
        d = {"Type": Name("Metadata"), "Subtype": Name("XML")}
        d.update(entries)
        return self.add(Stream(d, xmp, flate=flate))

    def add_catalog(self, xmp: bytes | None = None, **entries) -> Ref:
        """Adds the catalog with /Pages (and /Metadata from ``xmp``) and makes it the root."""
        catalog = {"Type": Name("Catalog"), "Pages": self.pages_ref()}
        if xmp is not None:
            catalog["Metadata"] = self.add_metadata(xmp)
        catalog.update(entries)
        return self.set_root(self.add(catalog))

    # -- output ------------------------------------------------------------------

    def build(
        self,
        xref: str = "table",
        object_streams: bool = False,
        compress: bool = True,
        id: Any = _AUTO,
        header: bytes | None = None,
        binary_comment: bytes | None = b"%\xe2\xe3\xcf\xd3",
        eol: bytes = b"\n",
        junk_before_header: bytes = b"",
        offsets_from_header: bool = False,
        after_eof: bytes = b"",
        eof_eol: bytes = b"\n",
        eof: bool = True,
        startxref_delta: int = 0,
        offset_deltas: dict[int, int] | None = None,
        xref_eol: bytes = b"\r\n",
        trailer: dict | None = None,
    ) -> bytes:
        """Writes the file.

        xref:               "table" (classic table) or "stream" (cross-reference stream).
        object_streams:     with xref="stream", every generation-0 non-stream object
                            goes into one object stream per revision.
        compress:           Flate-compress object and cross-reference streams.
        id:                 the /ID strings (a pair, or one used twice); the default
                            derives them from the content; None leaves /ID out.
        header:             the first line without its end of line (default "%PDF-<version>").
        binary_comment:     the comment line after the header; None leaves it out.
        junk_before_header: bytes written before the header; offsets still count from
                            the first byte of the file unless ``offsets_from_header``.
        after_eof:          bytes written after "%%EOF" and ``eof_eol``.
        eof:                False leaves out the "%%EOF" line.
        startxref_delta:    added to the offset written after startxref.
        offset_deltas:      object number -> amount added to its xref offset.
        xref_eol:           the two bytes ending each 20-byte table entry.
        trailer:            extra trailer entries (they override the builder's).
        """
        if object_streams and xref != "stream":
            raise ValueError("object streams need a cross-reference stream")
        if len(xref_eol) != 2:
            raise ValueError("table entries end with exactly two bytes")
        deltas = offset_deltas or {}
        if self._pages is not None:
            self._pages["Count"] = len(self._pages["Kids"])

        out = bytearray(junk_before_header)
        base = len(junk_before_header) if offsets_from_header else 0
        out += (header if header is not None else b"%PDF-" + self.version.encode("ascii")) + eol
        if binary_comment is not None:
            out += binary_comment + eol

        next_num = self._next_num
        prev_xref: int | None = None
        file_id = None
        self.offsets = {}
        self.xref_offsets = []
        # Entries of every revision so far: num -> (type, field2, field3).
        for rev_index, revision in enumerate(self._revisions):
            entries: dict[int, tuple[int, int, int]] = {}
            packed: list[tuple[int, Any]] = []
            for num in sorted(revision):
                gen, obj = revision[num]
                if isinstance(obj, _Bulk):
                    if object_streams:
                        next_num = self._pack_bulk(num, obj.bodies, next_num, out, base,
                                                   deltas, entries, compress, eol)
                    else:
                        self._write_bulk(num, obj.bodies, out, base, deltas, entries, eol)
                    continue
                if object_streams and gen == 0 and not isinstance(obj, (Stream, RawObject)):
                    packed.append((num, obj))
                    continue
                entries[num] = (1, len(out) - base + deltas.get(num, 0), gen)
                self.offsets[num] = len(out)
                out += self._indirect(num, gen, obj, eol)
            if packed:
                stm_num = next_num
                next_num += 1
                for index, (num, _) in enumerate(packed):
                    entries[num] = (2, stm_num, index)
                entries[stm_num] = (1, len(out) - base + deltas.get(stm_num, 0), 0)
                self.offsets[stm_num] = len(out)
                out += self._indirect(stm_num, 0, self._object_stream(packed, compress), eol)

            if file_id is None:
                body = bytes(out[len(junk_before_header) :])
                file_id = hashlib.md5(body).digest() if id is _AUTO else id
            trailer_dict: dict = {"Size": next_num}
            if self.root is not None:
                trailer_dict["Root"] = self.root
            if self.info is not None:
                trailer_dict["Info"] = self.info
            if file_id is not None:
                pair = file_id if isinstance(file_id, (list, tuple)) else (file_id, file_id)
                trailer_dict["ID"] = [HexString(pair[0]), HexString(pair[1])]
            if prev_xref is not None:
                trailer_dict["Prev"] = prev_xref
            trailer_dict.update(self.trailer)
            trailer_dict.update(trailer or {})

            first = rev_index == 0
            if xref == "table":
                xref_offset = len(out) - base
                out += self._xref_table(entries, next_num, first, xref_eol, eol)
                out += b"trailer" + eol + serialize(trailer_dict) + eol
            else:
                xref_num = next_num
                next_num += 1
                trailer_dict["Size"] = next_num
                xref_offset = len(out) - base
                entries[xref_num] = (1, xref_offset + deltas.get(xref_num, 0), 0)
                self.offsets[xref_num] = xref_offset + base
                stream = self._xref_stream(entries, next_num, first, trailer_dict, compress)
                out += self._indirect(xref_num, 0, stream, eol)
            self.xref_offsets.append(xref_offset + base)
            out += b"startxref" + eol + str(xref_offset + startxref_delta).encode() + eol
            if eof or rev_index + 1 < len(self._revisions):
                out += b"%%EOF" + eof_eol
            prev_xref = xref_offset
        out += after_eof
        return bytes(out)

    def _pack_bulk(self, first, bodies, next_num, out, base, deltas, entries, compress,
                   eol) -> int:
        """Writes bulk objects into object streams of up to 10,000 objects each; returns
        the next free object number."""
        for start in range(0, len(bodies), 10_000):
            part = bodies[start : start + 10_000]
            numbers = range(first + start, first + start + len(part))
            positions = accumulate((len(body) + 1 for body in part), initial=0)
            head = b" ".join(b"%d %d" % pair for pair in zip(numbers, positions)) + b"\n"
            stream = Stream({"Type": Name("ObjStm"), "N": len(part), "First": len(head)},
                            head + b"\n".join(part) + b"\n", flate=compress)
            stm_num = next_num
            next_num += 1
            entries.update((num, (2, stm_num, index)) for index, num in enumerate(numbers))
            entries[stm_num] = (1, len(out) - base + deltas.get(stm_num, 0), 0)
            self.offsets[stm_num] = len(out)
            out += self._indirect(stm_num, 0, stream, eol)
        return next_num

    def _write_bulk(self, first, bodies, out, base, deltas, entries, eol) -> None:
        chunks = [
            b"%d 0 obj%s%s%sendobj%s" % (first + i, eol, body, eol, eol)
            for i, body in enumerate(bodies)
        ]
        positions = list(accumulate((len(c) for c in chunks), initial=len(out)))[:-1]
        self.offsets.update(zip(range(first, first + len(chunks)), positions))
        entries.update(
            (first + i, (1, position - base + deltas.get(first + i, 0), 0))
            for i, position in enumerate(positions)
        )
        out += b"".join(chunks)

    @staticmethod
    def _indirect(num: int, gen: int, obj: Any, eol: bytes) -> bytes:
        if isinstance(obj, RawObject):
            return obj.data
        return b"%d %d obj" % (num, gen) + eol + serialize(obj) + eol + b"endobj" + eol

    @staticmethod
    def _object_stream(packed: list[tuple[int, Any]], compress: bool) -> Stream:
        offsets = []
        body = bytearray()
        for num, obj in packed:
            offsets.append(b"%d %d" % (num, len(body)))
            body += serialize(obj) + b"\n"
        head = b" ".join(offsets) + b"\n"
        d = {"Type": Name("ObjStm"), "N": len(packed), "First": len(head)}
        return Stream(d, head + bytes(body), flate=compress)

    @staticmethod
    def _sections(entries: dict, size: int, first: bool) -> list[tuple[int, list]]:
        """Contiguous subsections; the first revision covers 0..size-1 with free gaps."""
        if first:
            free = [n for n in range(1, size) if n not in entries]
            chain = [0] + free
            rows = {}
            for i, n in enumerate(chain):
                nxt = chain[i + 1] if i + 1 < len(chain) else 0
                rows[n] = (0, nxt, 65535 if n == 0 else 1)
            rows.update(entries)
            return [(0, [rows[n] for n in range(size)])]
        sections: list[tuple[int, list]] = []
        for n in sorted(entries):
            if sections and sections[-1][0] + len(sections[-1][1]) == n:
                sections[-1][1].append(entries[n])
            else:
                sections.append((n, [entries[n]]))
        return sections

    def _xref_table(self, entries, size, first, xref_eol, eol) -> bytes:
        out = bytearray(b"xref" + eol)
        for start, rows in self._sections(entries, size, first):
            out += b"%d %d" % (start, len(rows)) + eol
            for kind, f2, f3 in rows:
                if kind == 2:
                    raise ValueError("compressed objects need a cross-reference stream")
                out += b"%010d %05d %s" % (f2, f3, b"n" if kind == 1 else b"f") + xref_eol
        return bytes(out)

    def _xref_stream(self, entries, size, first, trailer_dict, compress) -> Stream:
        sections = self._sections(entries, size, first)
        widest = max((f2 for _, rows in sections for _, f2, _ in rows), default=0)
        w2 = max(4, (widest.bit_length() + 7) // 8)
        data = bytearray()
        index = []
        for start, rows in sections:
            index += [start, len(rows)]
            for kind, f2, f3 in rows:
                data += kind.to_bytes(1, "big") + f2.to_bytes(w2, "big") + f3.to_bytes(2, "big")
        d = {"Type": Name("XRef"), "W": [1, w2, 2], "Index": index}
        d.update(trailer_dict)
        return Stream(d, bytes(data), flate=compress)
