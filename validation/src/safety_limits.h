// The vocabulary of one validation call: the profiles, the per-call options and the
// configurable safety limits.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/expected.h"

namespace dorv {

// Twelve configurable bounds on the work one validation may do. Every field accepts
// any value, 0 included; the unlimited set has every field at 2^64 - 1.
struct SafetyLimits {
    static constexpr uint64_t DEFAULT_MAX_INPUT_SIZE = 268435456;
    static constexpr uint64_t DEFAULT_MAX_DECODED_STREAM_SIZE = 33554432;
    static constexpr uint64_t DEFAULT_MAX_TOTAL_DECODED_CONTENT_SIZE = 268435456;
    static constexpr uint64_t DEFAULT_MAX_FORM_INVOCATIONS = 10000;
    static constexpr uint64_t DEFAULT_MAX_OBJECT_COUNT = 1000000;
    static constexpr uint64_t DEFAULT_MAX_REFERENCE_DEPTH = 256;
    static constexpr uint64_t DEFAULT_MAX_XREF_REVISIONS = 1024;
    static constexpr uint64_t DEFAULT_MAX_TABLE_SPAN = 1024;
    static constexpr uint64_t DEFAULT_MAX_TABLE_GRID_ROWS = 1024;
    static constexpr uint64_t DEFAULT_MAX_TABLE_GRID_COLUMNS = 1024;
    static constexpr uint64_t DEFAULT_MAX_TABLE_GRID_CELLS = 1000000;
    static constexpr uint64_t DEFAULT_MAX_UNICODE_CMAP_MAPPINGS = 1000000;

    uint64_t max_input_size = DEFAULT_MAX_INPUT_SIZE;
    uint64_t max_decoded_stream_size = DEFAULT_MAX_DECODED_STREAM_SIZE;
    uint64_t max_total_decoded_content_size = DEFAULT_MAX_TOTAL_DECODED_CONTENT_SIZE;
    uint64_t max_form_invocations = DEFAULT_MAX_FORM_INVOCATIONS;
    uint64_t max_object_count = DEFAULT_MAX_OBJECT_COUNT;
    uint64_t max_reference_depth = DEFAULT_MAX_REFERENCE_DEPTH;
    uint64_t max_xref_revisions = DEFAULT_MAX_XREF_REVISIONS;
    uint64_t max_table_span = DEFAULT_MAX_TABLE_SPAN;
    uint64_t max_table_grid_rows = DEFAULT_MAX_TABLE_GRID_ROWS;
    uint64_t max_table_grid_columns = DEFAULT_MAX_TABLE_GRID_COLUMNS;
    uint64_t max_table_grid_cells = DEFAULT_MAX_TABLE_GRID_CELLS;
    uint64_t max_unicode_cmap_mappings = DEFAULT_MAX_UNICODE_CMAP_MAPPINGS;

    static constexpr SafetyLimits unlimited() {
        constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
        return SafetyLimits{kMax, kMax, kMax, kMax, kMax, kMax,
                            kMax, kMax, kMax, kMax, kMax, kMax};
    }

    friend bool operator==(const SafetyLimits&, const SafetyLimits&) = default;
};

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

enum class ValidationMode : uint8_t {
    Exhaustive,  // evaluate every rule, full report
    Lazy,        // stop at the first failing check point
};

struct ValidationOptions {
    SafetyLimits limits;
    // Absent: use the profile that the document declares.
    std::optional<ValidationProfile> profile;
};

// The answer of the early-exit check, with the profile that was applied.
struct ComplianceResult {
    bool is_compliant = false;
    ValidationProfile profile = ValidationProfile::PdfA1b;
};

}  // namespace dorv
