#include "document_features.h"

namespace dorv::document_features {

// Seam: the catalog-level and structure inspection is not written yet, so the stage
// reports a document without features.
Expected<DocumentFeatureSummary, PdfError> inspect(const pdf::Document& /*document*/,
                                                   std::span<const PageEntry> /*pages*/,
                                                   const SafetyLimits& /*limits*/,
                                                   model::FeatureDemand /*demand*/) {
    return DocumentFeatureSummary{};
}

}  // namespace dorv::document_features
