// Optional-content configurations of the catalog's /OCProperties: names, /AS entries,
// duplicate names and /Order completeness.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "error.h"
#include "finding.h"
#include "inspection_plan.h"
#include "platform/base/expected.h"
#include "platform/pdf/document.h"
#include "platform/pdf/object.h"
#include "safety_limits.h"

namespace dorv::optional_content {

struct OptionalContentFindings {
    std::vector<RuleFailure> missing_names;
    std::vector<RuleFailure> duplicate_names;
    std::vector<RuleFailure> invalid_orders;
    std::vector<RuleFailure> as_entries;

    friend bool operator==(const OptionalContentFindings&,
                           const OptionalContentFindings&) = default;
};

// The configurations are /D (number 0 when present) and then the dictionaries of
// /Configs, numbered by position among those that resolve. Duplicate names and /Order
// completeness are examined only under FeatureDemand::kOptionalContentOrders. Only
// ReferenceDepth is an error.
Expected<OptionalContentFindings, PdfError> inspect_optional_content(const pdf::Document& document,
                                                                     const pdf::Dictionary& catalog,
                                                                     const SafetyLimits& limits,
                                                                     model::FeatureDemand demand);

// A configuration's /Name when it resolves to a string, its bytes read as UTF-8 with
// invalid sequences replaced (no text-string decoding).
Expected<std::optional<std::string>, PdfError> configuration_name(
    const pdf::Document& document, const pdf::Dictionary& configuration,
    const SafetyLimits& limits);

}  // namespace dorv::optional_content
