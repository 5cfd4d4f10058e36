"""The labelled real sample files: each, validated under the profile it was written for,
gets the verdict its label gives (pass or fail), except the known differences below,
which are listed with the rule and the reason; a new disagreement fails the test, and so
does a known difference that no longer differs."""

import csv

import _dorv

from conftest import samples_dir
from report_checks import RULE_TOTALS

# File -> (rule, one-line reason): labelled files whose verdict differs from their label
# because this validator decides that rule otherwise on purpose. Empty: every labelled
# file gets its label's verdict.
KNOWN_DIFFERENCES: dict[str, tuple[str, str]] = {}


def labels(root):
    with open(root / "real" / "LABELS.tsv", newline="") as file:
        return list(csv.DictReader(file, delimiter="\t"))


def verdict(path, profile):
    """"pass" or "fail" with the failed rules, or "error" with the exception."""
    try:
        report = _dorv.validate_pdf(path, profile=profile)
    except _dorv.ValidationError as error:
        return "error", [f"{type(error).__name__}: {error}"]
    rules = sorted({failure.rule_id for failure in report.failures})
    return ("pass" if report.is_compliant else "fail"), rules


def test_labelled_samples_get_their_labels_verdict():
    root = samples_dir()
    rows = labels(root)
    assert rows, "LABELS.tsv lists no files"
    for row in rows:
        assert row["profile"] in RULE_TOTALS and row["expected"] in ("pass", "fail"), row
        assert (root / "real" / row["file"]).is_file(), row["file"]

    disagreements = {}
    for row in rows:
        got, rules = verdict(str(root / "real" / row["file"]), row["profile"])
        if got != row["expected"]:
            disagreements[row["file"]] = (
                f"{row['file']} ({row['profile']}, clause {row['clause']}): labelled "
                f"{row['expected']}, got {got} {rules[:6]}"
            )

    new = [text for file, text in sorted(disagreements.items()) if file not in KNOWN_DIFFERENCES]
    labelled = {row["file"] for row in rows}
    stale = [
        f"{file}: listed as a known difference ({rule}) but "
        + ("agrees with its label now" if file in labelled else "is not labelled")
        for file, (rule, _) in sorted(KNOWN_DIFFERENCES.items())
        if file not in disagreements
    ]
    assert not new and not stale, "\n".join(
        ["new disagreements with the labels:"] * bool(new) + new
        + ["stale known differences:"] * bool(stale) + stale
    )
