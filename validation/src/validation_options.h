// The options of one validation call: mode, limits and profile, and the answer of
// the early-exit check.
#pragma once

#include <cstdint>
#include <optional>

#include "profile.h"
#include "safety_limits.h"

namespace dorv {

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

namespace dorv::validation {

// Embedded PDF files checked from inside a validation may themselves embed PDF files;
// beyond this many nested early-exit checks the innermost file is answered not compliant
// without being read, so that hostile nesting cannot exhaust the stack.
inline constexpr int kMaxNestedValidations = 8;

}  // namespace dorv::validation
