"""Enumerations that the _dorv extension module builds and accepts."""

from enum import Enum


class ValidationProfile(Enum):
    """A conformance profile, identified by its short code."""

    PDF_A_1B = "1b"
    PDF_A_1A = "1a"
    PDF_A_2B = "2b"
    PDF_A_2A = "2a"
    PDF_A_2U = "2u"
    PDF_A_3B = "3b"
    PDF_A_3A = "3a"
    PDF_A_3U = "3u"
    PDF_UA_1 = "ua1"


class FailureCategory(Enum):
    """Whether a failed rule concerns metadata or general conformance."""

    METADATA = "metadata"
    CONFORMANCE = "conformance"
