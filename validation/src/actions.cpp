#include "actions.h"

namespace dorv::actions {

// Seam: the action and outline inspection is not written yet; the stage finds nothing.
Expected<ActionSummary, PdfError> inspect(const pdf::Document& /*document*/,
                                          std::span<const PageEntry> /*pages*/,
                                          const SafetyLimits& /*limits*/,
                                          model::InspectionNeed /*need*/) {
    return ActionSummary{};
}

}  // namespace dorv::actions
