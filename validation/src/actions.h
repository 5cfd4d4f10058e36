// Actions and outlines: the actions reached from the catalog, pages, annotations, form
// fields and outline items.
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

struct ActionSummary {
    std::vector<RuleFailure> invalid_action_types;        // PDF/A-1 allow-list
    std::vector<RuleFailure> invalid_action_types_pdfa2;  // PDF/A-2 and -3 allow-list
    std::vector<RuleFailure> invalid_named_actions;
    std::vector<RuleFailure> widgets_with_actions;
    std::vector<RuleFailure> widgets_with_additional_actions;
    std::vector<RuleFailure> fields_with_additional_actions;
    std::vector<RuleFailure> catalog_with_additional_actions;
    std::vector<RuleFailure> pages_with_additional_actions;
    std::vector<RuleFailure> outline_entries;
    std::vector<RuleFailure> file_specs_with_embedded_files;
    std::vector<RuleFailure> file_specs_missing_f_or_uf;
    std::vector<RuleFailure> file_specs_missing_or_empty_f_or_uf;
    std::vector<RuleFailure> media_clips_missing_ct;
    std::vector<RuleFailure> media_clips_missing_alt;

    friend bool operator==(const ActionSummary&, const ActionSummary&) = default;
};

}  // namespace dorv

namespace dorv::actions {

// NotApplicable gives the empty summary without inspecting.
Expected<ActionSummary, PdfError> inspect(const pdf::Document& document,
                                          std::span<const PageEntry> pages,
                                          const SafetyLimits& limits,
                                          model::InspectionNeed need);

}  // namespace dorv::actions
