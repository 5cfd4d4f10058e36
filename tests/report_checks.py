"""Independent Python renderings of a _dorv report, built from its getters only.

`check_report` compares the module's repr, str and to_json() output of a report and
of every object its getters return with these renderings, so any report the tests
or the sample sweep produce is checked in full.
"""

import json
import re

import _dorv
from dorv._enums import FailureCategory, ValidationProfile


RULE_TOTALS = {
    "1b": 134, "1a": 140, "2b": 144, "2a": 154, "2u": 146,
    "3b": 146, "3a": 156, "3u": 148, "ua1": 104,
}

_SHORT_ESCAPES = {'"': '\\"', "\\": "\\\\", "\t": "\\t", "\r": "\\r", "\n": "\\n", "\0": "\\0"}


def quoted(text):
    """The repr form of a text: double quotes, backslash escapes, \\u{hex} for the
    characters Python itself would not print."""
    out = ['"']
    for ch in text:
        if ch in _SHORT_ESCAPES:
            out.append(_SHORT_ESCAPES[ch])
        elif ch.isprintable():
            out.append(ch)
        else:
            out.append("\\u{%x}" % ord(ch))
    out.append('"')
    return "".join(out)


def profile_text(code):
    return "PDF/UA-1" if code == "ua1" else "PDF/A-" + code


def failure_text(failure):
    category = "Metadata" if failure.category == FailureCategory.METADATA else "Conformance"
    text = f"[{failure.rule_id}] {category}: {failure.message}"
    if failure.object_id is not None:
        text += f" (object {failure.object_id.object_number} {failure.object_id.generation})"
    return text


def report_text(report):
    code = report.profile.value
    document = report.document
    lines = [
        ("PDF/UA" if code == "ua1" else "PDF/A") + " validation",
        "Profile: " + profile_text(code),
        "Result: " + ("no failures in implemented checks" if report.is_compliant else "failed"),
        f"Rules: {report.rules.passed} passed, {report.rules.failed} failed, "
        f"{report.rules.total} total",
        f"Checks: {report.checks.failed} failed",
        f"Document: PDF {document.version}, {document.page_count} page(s), "
        f"{document.object_count} object(s)",
    ]
    lines += [failure_text(f) for f in report.failures]
    return "".join(line + "\n" for line in lines)


def report_json(report):
    model = {}
    if report.source is not None:
        model["file"] = report.source
    model["profile"] = report.profile.value
    model["compliant"] = report.is_compliant
    model["rules"] = {
        "total": report.rules.total,
        "passed": report.rules.passed,
        "failed": report.rules.failed,
    }
    model["checks"] = {"failed": report.checks.failed}
    model["failures"] = [
        {
            "rule": f.rule_id,
            "message": f.message,
            "object_id": None
            if f.object_id is None
            else {"object_number": f.object_id.object_number, "generation": f.object_id.generation},
            "category": f.category.value,
        }
        for f in report.failures
    ]
    # Standard escapes, lower-case \u00xx for other controls, everything else as is.
    return json.dumps(model, ensure_ascii=False, separators=(",", ":"))


def check_report(report, profile_code=None, source=None):
    """Checks every view of the report against the renderings above."""
    assert type(report) is _dorv.ValidationReport
    code = report.profile.value
    assert isinstance(report.profile, ValidationProfile)
    if profile_code is not None:
        assert code == profile_code
    assert report.source == source
    failures = report.failures
    assert type(failures) is list
    assert report.is_compliant is (not failures)
    rules, checks, document = report.rules, report.checks, report.document
    assert rules.total == RULE_TOTALS[code]
    assert rules.failed == len({f.rule_id for f in failures})
    assert rules.passed == max(rules.total - rules.failed, 0)
    assert [f.rule_id for f in failures] == sorted(
        (f.rule_id for f in failures), key=lambda r: r.encode("utf-8")
    )
    assert repr(rules) == str(rules) == (
        f"ValidationCounts(total={rules.total}, passed={rules.passed}, failed={rules.failed})"
    )
    assert repr(checks) == str(checks) == f"ValidationCheckCounts(failed={checks.failed})"
    assert type(document.encrypted) is bool
    assert repr(document) == str(document) == (
        f"PdfDocument(version={quoted(document.version)}, "
        f"encrypted={'true' if document.encrypted else 'false'}, "
        f"page_count={document.page_count}, object_count={document.object_count})"
    )
    for failure in failures:
        assert isinstance(failure.category, FailureCategory)
        category = "Metadata" if failure.category == FailureCategory.METADATA else "Conformance"
        assert repr(failure) == str(failure) == (
            f"ValidationFailure(rule_id={quoted(failure.rule_id)}, category={category}, "
            f"message={quoted(failure.message)})"
        )
        assert re.fullmatch(r"PDF(A[123][ABU]|UA1)-[A-Za-z0-9-]+-\d{3}", failure.rule_id)
        if failure.object_id is not None:
            oid = failure.object_id
            assert repr(oid) == str(oid) == f"PdfObjectId({oid.object_number}, {oid.generation})"
    assert repr(report) == (
        f"ValidationReport(profile={quoted(code)}, "
        f"is_compliant={'true' if report.is_compliant else 'false'}, failures={len(failures)})"
    )
    assert str(report) == report_text(report)
    assert report.to_json() == report_json(report)
