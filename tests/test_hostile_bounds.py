"""Hostile inputs whose checks a bound used to end silently: every one of them gives the
failing rule or a limit error under the profiles whose rules cover it, never a compliant
report, under the default limits and under unlimited(). PDF/UA-1 has none of these rules:
there the same input gives the same error, or exactly the failures of a harmless twin."""

from __future__ import annotations

from dataclasses import dataclass

import pytest

import _dorv
from pdf_builder import Raw, RawObject
from pdfa_fixtures import pdfa_builder

LIMITS = {"default": None, "unlimited": _dorv.SafetyLimits.unlimited()}
PDFA = ["1b", "1a", "2b", "2a", "2u", "3b", "3a", "3u"]
# The documents of a million values: a few profiles, each reading them anew.
PDFA_FEW = ["1b", "2b", "3u"]

LONG_NAME = b"/" + b"n" * 200


@dataclass(frozen=True)
class Fails:
    """The rules (without their profile prefix) that must fail, and some that must not."""

    rules: tuple[str, ...]
    not_rules: tuple[str, ...] = ()


@dataclass(frozen=True)
class Error:
    """A parse or limit error whose message holds this text (the bound it names)."""

    text: str


DEPTH_256 = Error("exceeds the configured depth of 256")  # max_reference_depth
DEPTH_500 = Error("exceeds the configured depth of 500")  # the object reader's nesting
# An object the raw scan does not index (its header shares a line with its value, or it
# sits in an object stream): the object reader refuses it, naming its bound.
READER_500 = Error("nested more than 500 levels deep")


def on_page(value):
    """Adds a page holding `value` under /X."""

    def alter(builder):
        builder.add_page(X=Raw(value))

    return alter


def last_object(body: bytes):
    """Adds an object written verbatim after every other object (after every stream)."""

    def alter(builder):
        ref = builder.reserve()
        builder.set(ref, RawObject(b"%d 0 obj\n%s\nendobj\n" % (ref.num, body)))

    return alter


def referenced_object(value: bytes):
    """Adds a page naming an object whose header shares the line of its `value`."""

    def alter(builder):
        ref = builder.reserve()
        builder.set(ref, RawObject(b"%d 0 obj %s endobj\n" % (ref.num, value)))
        builder.add_page(X=ref)

    return alter


def in_object_stream(alter):
    """The same fault, written with every plain object in an object stream."""

    def packed(builder):
        alter(builder)
        return {"xref": "stream", "object_streams": True}

    return packed


def dictionaries(levels: int, inner: bytes = b"1") -> bytes:
    return b"<</A " * levels + inner + b">>" * levels


def page_object_nested(levels: int, inner: bytes) -> bytes:
    """A /X value that makes the page object (one level itself) nest `levels` deep."""
    return dictionaries(levels - 1, inner)


# (name, the fault (it alters the builder and may return arguments for its build), a
# harmless twin of it (for the PDF/UA-1 comparison), the PDF/A profiles whose rules
# cover it, the outcome there: one for both limit sets, or a dict by limit set name)
CASES = [
    ("array of 10^6 integers",
     on_page(b"[" + b"0 " * 10**6 + b"]"), on_page(b"[0]"),
     ["1b", "1a"], Fails(("ARRAY-LENGTH-001",))),
    ("page object nested 10^5 dictionaries deep",
     on_page(dictionaries(10**5)), None,
     PDFA_FEW, {"default": DEPTH_256, "unlimited": DEPTH_500}),
    ("page object nested 10^5 arrays deep",
     on_page(b"[" * 10**5 + b"]" * 10**5), None,
     PDFA_FEW, {"default": DEPTH_256, "unlimited": DEPTH_500}),
    # Around the object reader's nesting bound: up to it the whole value is read (the
    # long name at its bottom fails its rule); beyond it, the error names the bound.
    *[(f"page object nested {levels} levels",
       on_page(page_object_nested(levels, LONG_NAME)),
       on_page(page_object_nested(levels, b"/n")),
       PDFA_FEW,
       {"default": DEPTH_256,
        "unlimited": Fails(("NAME-LENGTH-001",)) if levels <= 500 else DEPTH_500})
      for levels in (499, 500, 501, 512, 513)],
    ("object on its header's line nested 10^5 levels",
     referenced_object(dictionaries(10**5)), None, PDFA_FEW, READER_500),
    ("object on its header's line nested 501 levels",
     referenced_object(dictionaries(501)), None, PDFA_FEW, READER_500),
    # Below the reader's bound but beyond the raw depth of the default limits: the
    # reader's reading of the object keeps its findings.
    ("object on its header's line nested 300 levels",
     referenced_object(dictionaries(300, LONG_NAME)), referenced_object(dictionaries(300, b"/n")),
     PDFA_FEW, Fails(("NAME-LENGTH-001",))),
    ("page object in an object stream nested 10^5 levels",
     in_object_stream(on_page(dictionaries(10**5))), None, PDFA_FEW, READER_500),
    ("dictionary key of 200 bytes",
     on_page(b"<< " + LONG_NAME + b" 1 >>"), on_page(b"<< /k 1 >>"),
     PDFA, Fails(("NAME-LENGTH-001",))),
    ("stream without endstream, with /Length",
     last_object(b"<< /Length 5 >>\nstream\nhello"),
     last_object(b"<< /Length 5 >>\nstream\nhello\nendstream"),
     PDFA, Fails(("STREAM-EOL-001", "STREAM-LENGTH-001"))),
    ("stream without endstream, without /Length",
     last_object(b"<< >>\nstream\nhello"),
     last_object(b"<< /Length 5 >>\nstream\nhello\nendstream"),
     PDFA, Fails(("STREAM-EOL-001",), not_rules=("STREAM-LENGTH-001",))),
]


def document(code: str, alter) -> bytes:
    builder = pdfa_builder(code)
    return builder.build(**(alter(builder) or {}))


def outcome(data: bytes, code: str, limits) -> str | set[str]:
    """The failed rules of the report, or the error's message."""
    kwargs = {"profile": code}
    if limits is not None:
        kwargs["limits"] = limits
    try:
        report = _dorv.validate_pdf_bytes(data, **kwargs)
    except (_dorv.SafetyLimitError, _dorv.ParseError) as error:
        return str(error)
    return {failure.rule_id for failure in report.failures}


@pytest.mark.parametrize("limits", LIMITS, ids=list(LIMITS))
@pytest.mark.parametrize("name, alter, twin, codes, expected", CASES, ids=[c[0] for c in CASES])
def test_bound_never_turns_into_a_pass(name, alter, twin, codes, expected, limits):
    if isinstance(expected, dict):
        expected = expected[limits]
    for code in codes:
        result = outcome(document(code, alter), code, LIMITS[limits])
        if isinstance(expected, Error):
            assert isinstance(result, str) and expected.text in result, f"{code}: {result}"
        else:
            assert isinstance(result, set), f"{code}: {result}"
            # A level-A or level-U profile reports its level-B rules under their own prefix.
            failed = {rule.split("-", 1)[1] for rule in result}
            assert set(expected.rules) <= failed, f"{code}: {result}"
            assert not set(expected.not_rules) & failed, f"{code}: {result}"

    # PDF/UA-1 checks none of this: the same error, or the failures of the harmless twin.
    result = outcome(document("1b", alter), "ua1", LIMITS[limits])
    if isinstance(expected, Error):
        assert isinstance(result, str) and expected.text in result, f"ua1: {result}"
    else:
        assert result == outcome(document("1b", twin), "ua1", LIMITS[limits])
