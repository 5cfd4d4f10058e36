// Seams for the rule evaluation, which is not written yet: until it is, no rule fails.
// Everything around it (the staged run, the probes of the early-exit check, the report
// finishing) already calls these with their final signatures.
#include "rules.h"

namespace dorv::validation {

ValidationFailures collect_validation_failures(const model::PdfDocument& /*document*/,
                                               const model::InspectionSummary& /*summaries*/,
                                               ValidationProfile /*profile*/,
                                               ValidationMode /*mode*/,
                                               std::optional<model::InspectionStage> /*stage*/) {
    return ValidationFailures{};
}

void validate_header(ValidationProfile /*profile*/, const HeaderSummary& /*header*/,
                     ValidationFailures& /*failures*/) {}

}  // namespace dorv::validation
