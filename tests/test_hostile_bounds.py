"""Hostile inputs whose checks a bound used to end silently: every one of them gives the
failing rule or a limit error under the profiles whose rules cover it, never a compliant
report, under the default limits and under unlimited()."""

from __future__ import annotations

import pytest

import _dorv
from pdf_builder import Raw
from pdfa_fixtures import pdfa_builder

LIMITS = {"default": None, "unlimited": _dorv.SafetyLimits.unlimited()}


def page_with(code, **entries) -> bytes:
    builder = pdfa_builder(code)
    builder.add_page(**entries)
    return builder.build()


def outcome(data: bytes, code: str, limits) -> str | set[str]:
    try:
        kwargs = {"profile": code}
        if limits is not None:
            kwargs["limits"] = limits
        report = _dorv.validate_pdf_bytes(data, **kwargs)
    except (_dorv.SafetyLimitError, _dorv.ParseError):
        return "error"
    return {failure.rule_id for failure in report.failures}


CASES = [
    # (name, document for a profile code, codes, the rule that must fail, or None when
    # only a limit or parse error is right)
    ("array of 10^6 integers",
     lambda code: page_with(code, X=Raw(b"[" + b"0 " * 10**6 + b"]")),
     ["1b"], "PDFA1B-ARRAY-LENGTH-001"),
    ("page nested 10^5 dictionaries deep",
     lambda code: page_with(code, X=Raw(b"<</A " * 10**5 + b"1" + b">>" * 10**5)),
     ["1b", "2b", "3u"], None),
    ("page nested 10^5 arrays deep",
     lambda code: page_with(code, X=Raw(b"[" * 10**5 + b"]" * 10**5)),
     ["1b", "2b", "3u"], None),
    ("dictionary key of 200 bytes",
     lambda code: page_with(code, X=Raw(b"<< /" + b"k" * 200 + b" 1 >>")),
     ["1b", "2b", "3b"], "PDFA1B-NAME-LENGTH-001"),
]


@pytest.mark.parametrize("limits", LIMITS, ids=list(LIMITS))
@pytest.mark.parametrize("name, make, codes, rule", CASES, ids=[c[0] for c in CASES])
def test_bound_never_turns_into_a_pass(name, make, codes, rule, limits):
    for code in codes:
        result = outcome(make(code), code, LIMITS[limits])
        if rule is None:
            assert result == "error", f"{code}: {result}"
        else:
            assert result == "error" or any(r.endswith(rule.split("-", 1)[1]) for r in result), (
                f"{code}: {result}")
