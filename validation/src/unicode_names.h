// Font and colourant names that must decode as UTF-8 (PDF/A-2 and PDF/A-3).
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "error.h"
#include "finding.h"
#include "inspection_plan.h"
#include "page_tree.h"
#include "platform/base/expected.h"
#include "platform/pdf/document.h"
#include "safety_limits.h"

namespace dorv {

struct UnicodeNameSummary {
    std::vector<RuleFailure> failures;  // in finding order, without consecutive duplicates

    friend bool operator==(const UnicodeNameSummary&, const UnicodeNameSummary&) = default;
};

}  // namespace dorv

namespace dorv::unicode_names {

// Strict UTF-8: no overlong forms, surrogates, values above U+10FFFF or truncated
// sequences. The one test every name and structure-type check uses.
bool is_valid_utf8(std::string_view bytes);

// NotApplicable gives the empty summary; Required and Unknown inspect.
Expected<UnicodeNameSummary, PdfError> inspect(const pdf::Document& document,
                                               std::span<const PageEntry> pages,
                                               const SafetyLimits& limits,
                                               model::InspectionNeed need);

}  // namespace dorv::unicode_names
