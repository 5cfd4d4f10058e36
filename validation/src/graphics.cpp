#include "graphics.h"

namespace dorv::graphics {

// Seam: the graphics-state inspection is not written yet; the stage finds nothing.
Expected<GraphicsSummary, PdfError> inspect(const pdf::Document& /*document*/,
                                            const ContentExecutionSummary& /*content*/,
                                            std::span<const PageEntry> /*pages*/,
                                            const SafetyLimits& /*limits*/) {
    return GraphicsSummary{};
}

}  // namespace dorv::graphics
