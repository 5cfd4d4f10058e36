// Annotations: every annotation of every page, its subtype, flags, appearances and
// place in the logical structure.
#pragma once

#include <span>
#include <vector>

#include "error.h"
#include "finding.h"
#include "inspection_plan.h"
#include "page_tree.h"
#include "platform/base/expected.h"
#include "platform/pdf/document.h"
#include "safety_limits.h"

namespace dorv {

struct AnnotationSummary {
    std::vector<RuleFailure> pages_missing_tabs;
    std::vector<RuleFailure> invalid_subtypes;        // PDF/A-1 allow-list
    std::vector<RuleFailure> invalid_subtypes_pdfa2;  // PDF/A-2 and -3 allow-list
    std::vector<RuleFailure> invalid_opacities;
    std::vector<RuleFailure> invalid_flags;  // PDF/A-1 flag rule
    std::vector<RuleFailure> invalid_flags_pdfa2;
    std::vector<RuleFailure> missing_flags_pdfa2;
    std::vector<RuleFailure> missing_appearances_pdfa2;
    std::vector<RuleFailure> color_uses;
    std::vector<RuleFailure> invalid_appearance_entries;
    std::vector<RuleFailure> invalid_button_appearances;
    std::vector<RuleFailure> invalid_other_appearances;
    std::vector<RuleFailure> annotations_not_nested_in_annot;
    std::vector<RuleFailure> links_not_nested_in_link;
    std::vector<RuleFailure> links_missing_contents;
    std::vector<RuleFailure> annotations_missing_contents_or_alt;
    std::vector<RuleFailure> trapnet_annotations;
    std::vector<RuleFailure> printer_mark_annotations;
    std::vector<RuleFailure> contents_language_failures;

    friend bool operator==(const AnnotationSummary&, const AnnotationSummary&) = default;
};

}  // namespace dorv

namespace dorv::annotations {

// `catalog_contains_lang`: the catalog has /Lang with a value that is not a direct null.
// NotApplicable gives the empty summary.
Expected<AnnotationSummary, PdfError> inspect(const pdf::Document& document,
                                              std::span<const PageEntry> pages,
                                              bool catalog_contains_lang,
                                              const SafetyLimits& limits,
                                              model::InspectionNeed need);

}  // namespace dorv::annotations
