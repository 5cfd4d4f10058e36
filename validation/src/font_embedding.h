// The font checks: every font that content execution used, checked once per font
// object. The last inspection stage.
#pragma once

#include <vector>

#include "content_support.h"
#include "error.h"
#include "finding.h"
#include "inspection_plan.h"
#include "platform/base/expected.h"
#include "platform/pdf/document.h"
#include "safety_limits.h"

namespace dorv {

// One list per rule family. `_pdfa2` lists are the PDF/A-2 and PDF/A-3 variants,
// `_pdfua1` lists the PDF/UA-1 variants.
struct FontEmbeddingSummary {
    std::vector<RuleFailure> failures;  // visible fonts without an embedded program
    std::vector<RuleFailure> invalid_types;
    std::vector<RuleFailure> invalid_subtypes;
    std::vector<RuleFailure> invalid_base_fonts;
    std::vector<RuleFailure> invalid_first_chars;
    std::vector<RuleFailure> invalid_last_chars;
    std::vector<RuleFailure> invalid_widths;
    std::vector<RuleFailure> invalid_font_file_subtypes;
    std::vector<RuleFailure> invalid_font_file_subtypes_pdfa2;
    std::vector<RuleFailure> incompatible_type0_system_info;
    std::vector<RuleFailure> incompatible_type0_system_info_pdfa2;
    std::vector<RuleFailure> incompatible_type0_system_info_pdfua1;
    std::vector<RuleFailure> invalid_cid_to_gid_maps;
    std::vector<RuleFailure> invalid_cid_to_gid_maps_pdfa2;
    std::vector<RuleFailure> unembedded_cmaps;
    std::vector<RuleFailure> unembedded_predefined_cmaps;
    std::vector<RuleFailure> invalid_cmap_wmodes;
    std::vector<RuleFailure> invalid_cmap_cids;
    std::vector<RuleFailure> invalid_cmap_references;
    std::vector<RuleFailure> oversized_cmap_cids;
    std::vector<RuleFailure> invalid_type1_subset_charsets;
    std::vector<RuleFailure> invalid_type1_charsets_pdfua1;
    std::vector<RuleFailure> invalid_cid_subset_cidsets;
    std::vector<RuleFailure> invalid_cid_subset_cidsets_pdfua1;
    std::vector<RuleFailure> missing_cid_subset_cidsets;
    std::vector<RuleFailure> invalid_nonsymbolic_truetype_encodings;
    std::vector<RuleFailure> invalid_nonsymbolic_truetype_encodings_pdfa2;
    std::vector<RuleFailure> invalid_nonsymbolic_truetype_encodings_pdfua1;
    std::vector<RuleFailure> invalid_nonsymbolic_truetype_cmaps;
    std::vector<RuleFailure> invalid_symbolic_truetype_encodings;
    std::vector<RuleFailure> invalid_symbolic_truetype_cmaps;
    std::vector<RuleFailure> invalid_symbolic_truetype_cmaps_pdfa2;
    std::vector<RuleFailure> invalid_unicode_mappings;
    // Findings on Type 3 fonts that the PDF/A-2 and -3 Unicode-mapping rule leaves out.
    std::vector<RuleFailure> unicode_mapping_type3_exemptions;
    std::vector<RuleFailure> invalid_unicode_values;
    std::vector<RuleFailure> invalid_unicode_values_pdfua1;
    std::vector<RuleFailure> unicode_pua_without_actual_text;
    std::vector<RuleFailure> notdef_glyphs;
    std::vector<RuleFailure> notdef_glyphs_pdfua1;
    std::vector<RuleFailure> missing_truetype_glyphs;
    std::vector<RuleFailure> missing_type1_glyphs;
    std::vector<RuleFailure> inconsistent_truetype_widths;
    FindingList excessive_graphics_state_nesting;

    friend bool operator==(const FontEmbeddingSummary&, const FontEmbeddingSummary&) = default;
};

}  // namespace dorv

namespace dorv::font_embedding {

// NotApplicable gives the reduced summary: the embedded-CMap check and the
// graphics-state nesting findings of content execution, nothing else.
Expected<FontEmbeddingSummary, PdfError> inspect(const pdf::Document& document,
                                                 const ContentExecutionSummary& execution,
                                                 const SafetyLimits& limits,
                                                 model::InspectionNeed need);

}  // namespace dorv::font_embedding
