#include "forms.h"

namespace dorv::forms {

// Seam: the form and XFA inspection is not written yet; the stage finds nothing.
Expected<FormSummary, PdfError> inspect(const pdf::Document& /*document*/,
                                        std::span<const PageEntry> /*pages*/,
                                        const SafetyLimits& /*limits*/,
                                        model::InspectionNeed /*need*/) {
    return FormSummary{};
}

}  // namespace dorv::forms
