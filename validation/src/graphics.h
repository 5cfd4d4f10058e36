// Graphics state: the ExtGStates, rendering intents, soft masks, transparency groups
// and halftones of the content that was executed.
#pragma once

#include <span>
#include <vector>

#include "content_support.h"
#include "error.h"
#include "finding.h"
#include "page_tree.h"
#include "platform/base/expected.h"
#include "platform/pdf/document.h"
#include "safety_limits.h"

namespace dorv {

// One list per rule, filled by graphics::inspect. Each RuleFailure holds a description and, where
// known, an object id. The defaulted == compares every list element by element, so list order
// counts for equality.
struct GraphicsSummary {
    std::vector<RuleFailure> transfer_functions;
    std::vector<RuleFailure> transfer_functions_2;
    std::vector<RuleFailure> rendering_intents;
    std::vector<RuleFailure> extgstate_soft_masks;
    std::vector<RuleFailure> xobject_soft_masks;
    std::vector<RuleFailure> transparency_groups;
    std::vector<RuleFailure> transparency_groups_missing_cs;
    // Pages that content execution marked as using transparency, where the page's transparency
    // group has no /CS.
    std::vector<RuleFailure> pages_with_transparency_missing_cs;
    std::vector<RuleFailure> blend_modes;  // PDF/A-1 allow-list
    // Blend modes outside the PDF/A-2 set; each entry also has a matching entry in blend_modes.
    std::vector<RuleFailure> blend_modes_pdfa2;
    std::vector<RuleFailure> stroke_alpha;
    std::vector<RuleFailure> fill_alpha;
    // Filled both for used ExtGStates and by the document-wide scan, with different wording.
    std::vector<RuleFailure> extgstate_htp;
    std::vector<RuleFailure> halftone_types;
    std::vector<RuleFailure> halftone_names;
    std::vector<RuleFailure> halftone_transfer_functions;

    friend bool operator==(const GraphicsSummary&, const GraphicsSummary&) = default;
};

}  // namespace dorv

namespace dorv::graphics {

// Errors come only from resolving references; rule failures are returned in the summary.
Expected<GraphicsSummary, PdfError> inspect(const pdf::Document& document,
                                            const ContentExecutionSummary& content,
                                            std::span<const PageEntry> pages,
                                            const SafetyLimits& limits);

}  // namespace dorv::graphics
