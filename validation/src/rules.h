// The rule evaluation: the summaries of one validation turned into the failed rules of
// a profile.
#pragma once

#include <optional>

#include "inspection.h"
#include "model.h"
#include "report.h"
#include "safety_limits.h"
#include "syntax.h"

namespace dorv::validation {

// Evaluates the profile's rules over the document summary and the inspection summaries.
// In Lazy mode with a stage, only the rules whose inputs are complete after that stage
// are evaluated, and the evaluation returns at its first check point with a failure.
// Without a stage every rule is evaluated.
ValidationFailures collect_validation_failures(const model::PdfDocument& document,
                                               const model::InspectionSummary& summaries,
                                               ValidationProfile profile, ValidationMode mode,
                                               std::optional<model::InspectionStage> stage);

// The file-header rules of the PDF/A profiles, appended to `failures`.
void validate_header(ValidationProfile profile, const HeaderSummary& header,
                     ValidationFailures& failures);

}  // namespace dorv::validation
