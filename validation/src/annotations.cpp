#include "annotations.h"

namespace dorv::annotations {

// Seam: the annotation inspection is not written yet; the stage finds nothing.
Expected<AnnotationSummary, PdfError> inspect(const pdf::Document& /*document*/,
                                              std::span<const PageEntry> /*pages*/,
                                              bool /*catalog_contains_lang*/,
                                              const SafetyLimits& /*limits*/,
                                              model::InspectionNeed /*need*/) {
    return AnnotationSummary{};
}

}  // namespace dorv::annotations
