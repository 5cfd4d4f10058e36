"""Validates one PDF file and prints its report: ./scripts/validate's work once it has
checked the arguments (FILE [PROFILE]) and installed the package.

Exit status: 0 compliant, 1 not compliant, 2 the file cannot be validated or the
report cannot be written."""

import os
import sys

import _dorv


def main(path, profile=None):
    try:
        report = _dorv.validate_pdf(path, profile=profile)
    except (_dorv.ValidationError, OSError, ValueError) as error:
        print(f"{path}: {type(error).__name__}: {error}", file=sys.stderr)
        return 2
    try:
        sys.stdout.write(str(report))
        sys.stdout.flush()
    except OSError as error:
        # What is left in the buffer goes nowhere, so that the interpreter's own flush
        # at exit does not fail again. A reader that has gone (`| head -1`) has
        # what it wanted: nothing to say about it.
        os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
        if not isinstance(error, BrokenPipeError):
            print(f"validate: cannot write the report: {error.strerror}", file=sys.stderr)
        return 2
    return 0 if report.is_compliant else 1


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
