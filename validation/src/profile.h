// The nine validation profiles: their codes, names and the parsing of a user's
// profile argument.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/expected.h"

namespace dorv {

// The nine profiles; the enumerator order is their ordinal.
enum class ValidationProfile : uint8_t {
    PdfA1b,
    PdfA1a,
    PdfA2b,
    PdfA2a,
    PdfA2u,
    PdfA3b,
    PdfA3a,
    PdfA3u,
    PdfUa1,
};

inline constexpr ValidationProfile kAllValidationProfiles[] = {
    ValidationProfile::PdfA1b, ValidationProfile::PdfA1a, ValidationProfile::PdfA2b,
    ValidationProfile::PdfA2a, ValidationProfile::PdfA2u, ValidationProfile::PdfA3b,
    ValidationProfile::PdfA3a, ValidationProfile::PdfA3u, ValidationProfile::PdfUa1,
};

// Short code: "1b", "1a", ..., "ua1".
std::string_view as_str(ValidationProfile profile);
// 1, 2 or 3; absent for PDF/UA-1.
std::optional<uint8_t> pdfa_part(ValidationProfile profile);
// Upper-case conformance letter 'A', 'B' or 'U'; absent for PDF/UA-1.
std::optional<char> pdfa_conformance(ValidationProfile profile);
bool is_pdfa_2_or_3(ValidationProfile profile);
// Number of rules the profile implements (the report's total rule count).
uint64_t implemented_check_count(ValidationProfile profile);
// Text form: "PDF/A-1b" ... "PDF/A-3u", "PDF/UA-1".
std::string to_string(ValidationProfile profile);

struct ParseValidationProfileError {
    std::string input;  // the argument as passed, untrimmed
};

// "unknown validation profile: {input}"
std::string to_string(const ParseValidationProfileError& error);

// Reads a user's profile name: surrounding White_Space is ignored, "-", "/" and "_" are
// dropped, ASCII letters are case-folded and a leading "pdfa" (or "pdf" before "ua")
// is optional, so "PDF/A-1b", "pdfa_1B" and "1b" all name PDF/A-1b.
Expected<ValidationProfile, ParseValidationProfileError> validation_profile_from_str(
    std::string_view text);

}  // namespace dorv
