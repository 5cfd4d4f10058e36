"""Python-side helpers of the _dorv PDF/A and PDF/UA validator."""
