"""Every sample file under every profile (and under unlimited and under tight limits)
gives a report or one of the module's exceptions, never a crash, a hang or an
inconsistent report; the early exit agrees with the full report: the same verdict where
both answer, the same error class where one raises (under tight limits it may also stop
with False before the stage that breaches a limit)."""

import json
import os
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

from conftest import ROOT, samples_dir
from report_checks import RULE_TOTALS

BATCH = 20
WORKERS = max(1, min(4, os.cpu_count() or 1))
BATCH_TIMEOUT = 900

# Runs in a fresh interpreter per batch, so a crash names its batch and file.
WORKER = r"""
import json, sys
import _dorv
from report_checks import check_report

UNLIMITED = _dorv.SafetyLimits.unlimited()
# Low decode limits that many sample files breach somewhere, in some stage.
TIGHT = _dorv.SafetyLimits(max_decoded_stream_size=4096, max_total_decoded_content_size=8192,
                           max_form_invocations=2, max_unicode_cmap_mappings=50)
runs = ([(code, None, "") for code in sys.argv[1].split(",")]
        + [("2b", UNLIMITED, " unlimited"), ("ua1", UNLIMITED, " unlimited")]
        + [("1b", TIGHT, " tight"), ("2b", TIGHT, " tight"), ("ua1", TIGHT, " tight")])

for path in sys.argv[2:]:
    for code, limits, suffix in runs:
        label = code + suffix
        print(json.dumps({"start": path, "profile": label}), flush=True)
        verdict = None
        try:
            report = _dorv.validate_pdf(path, profile=code, limits=limits)
        except _dorv.ValidationError as error:
            outcome = type(error).__name__
        except Exception as error:
            outcome = "unexpected %s: %s" % (type(error).__name__, error)
        else:
            verdict = report.is_compliant
            try:
                check_report(report, code, source=path)
                outcome = "report"
            except AssertionError as error:
                outcome = "inconsistent report: %r" % (error,)
            if outcome == "report" and limits is None and code == "2b":
                # The path road is the bytes road plus the source.
                with open(path, "rb") as file:
                    data = file.read()
                of_bytes = json.loads(_dorv.validate_pdf_bytes(data, profile=code).to_json())
                of_path = json.loads(report.to_json())
                if of_path.pop("file") != path or of_path != of_bytes:
                    outcome = "report of the bytes differs from the report of the file"
        answer = None
        try:
            answer = _dorv.is_pdf_compliant(path, profile=code, limits=limits)
        except _dorv.ValidationError as error:
            answer_outcome = type(error).__name__
        except Exception as error:
            answer_outcome = "unexpected %s: %s" % (type(error).__name__, error)
        else:
            answer_outcome = "answer"
            # Where neither raises, the early exit must reach the full report's verdict.
            if type(answer) is not bool or (verdict is not None and answer is not verdict):
                answer_outcome = "answer %r against the report's %r" % (answer, verdict)
        # Both modes end alike: both answer, or both raise the same error class. Under
        # the tight limits the early exit may stop with False before the stage whose
        # limit the full report breaches; it never answers True there.
        full_kind = "report" if verdict is not None else outcome
        early_kind = "report" if answer_outcome.startswith("answer") else answer_outcome
        stopped_first = limits is TIGHT and full_kind != "report" and answer is False
        if full_kind != early_kind and not stopped_first:
            answer_outcome = "early exit gave %s where the full report gave %s" % (
                "an answer" if early_kind == "report" else early_kind,
                "a report" if full_kind == "report" else full_kind)
        print(json.dumps({"path": path, "profile": label, "outcome": outcome,
                          "answer": answer_outcome}), flush=True)
"""

ACCEPTED = {"report", "answer", "ParseError", "SafetyLimitError"}


def sample_files():
    root = samples_dir()
    return sorted(str(p) for p in root.rglob("*") if p.is_file() and p.suffix != ".md")


def run_batch(paths):
    process = subprocess.run(
        [sys.executable, "-c", WORKER, ",".join(RULE_TOTALS), *paths],
        cwd=ROOT / "tests",
        capture_output=True,
        text=True,
        timeout=BATCH_TIMEOUT,
    )
    lines = [json.loads(line) for line in process.stdout.splitlines() if line.startswith("{")]
    problems = [
        f"{line['path']} ({line['profile']}): {line[key]}"
        for line in lines
        for key in ("outcome", "answer")
        if key in line and line[key] not in ACCEPTED
    ]
    if process.returncode != 0:
        started = [line for line in lines if "start" in line]
        last = started[-1] if started else {"start": "?", "profile": "?"}
        problems.append(
            f"worker exited with {process.returncode} during {last['start']} "
            f"({last['profile']}): {process.stderr[-2000:]}"
        )
    return problems


def test_samples_under_every_profile():
    files = sample_files()
    assert files, "the samples folder holds no files"
    batches = [files[i : i + BATCH] for i in range(0, len(files), BATCH)]
    with ThreadPoolExecutor(WORKERS) as pool:
        problems = [p for batch in pool.map(run_batch, batches) for p in batch]
    assert not problems, "\n".join(problems[:50])
