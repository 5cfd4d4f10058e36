#include "unicode_names.h"

namespace dorv::unicode_names {

// Seam: the UTF-8 name walk is not written yet; the stage finds nothing.
Expected<UnicodeNameSummary, PdfError> inspect(const pdf::Document& /*document*/,
                                               std::span<const PageEntry> /*pages*/,
                                               const SafetyLimits& /*limits*/,
                                               model::InspectionNeed /*need*/) {
    return UnicodeNameSummary{};
}

}  // namespace dorv::unicode_names
