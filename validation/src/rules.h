// The rule evaluator: the one place where rule identifiers are attached to the
// findings of the inspections.
#pragma once

#include <optional>

#include "inspection.h"
#include "model.h"
#include "report.h"
#include "safety_limits.h"
#include "syntax.h"

namespace dorv::validation {

// Evaluates the rules of `profile` over the document summary and the inspection
// summaries. In Lazy mode the evaluation returns at the first check point that
// finds a failure and at the cut of `stage`; in Exhaustive mode every rule runs,
// whatever stage is given. Identifiers are written in their PDF/A-1 form.
ValidationFailures collect_validation_failures(const model::PdfDocument& document,
                                               const model::InspectionSummary& inspections,
                                               ValidationProfile profile, ValidationMode mode,
                                               std::optional<model::InspectionStage> stage);

// The file-header rules of the PDF/A profiles; also used by the early-exit preflight.
void validate_header(ValidationProfile profile, const HeaderSummary& header,
                     ValidationFailures& failures);

}  // namespace dorv::validation
