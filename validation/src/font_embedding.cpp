#include "font_embedding.h"

namespace dorv::font_embedding {

// Seam: the font checks are not written yet. The stage only passes on content
// execution's graphics-state nesting findings, which every form of its summary holds.
Expected<FontEmbeddingSummary, PdfError> inspect(const pdf::Document& /*document*/,
                                                 const ContentExecutionSummary& execution,
                                                 const SafetyLimits& /*limits*/,
                                                 model::InspectionNeed /*need*/) {
    FontEmbeddingSummary summary;
    summary.excessive_graphics_state_nesting = execution.excessive_graphics_state_nesting;
    return summary;
}

}  // namespace dorv::font_embedding
