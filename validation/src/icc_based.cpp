#include "icc_based.h"

namespace dorv::icc_based {

// Seam: the colour-space inspection is not written yet; the stage finds nothing.
Expected<IccBasedSummary, PdfError> inspect(const pdf::Document& /*document*/,
                                            const ContentExecutionSummary& /*content*/,
                                            const SafetyLimits& /*limits*/) {
    return IccBasedSummary{};
}

}  // namespace dorv::icc_based
