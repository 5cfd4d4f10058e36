// Interactive forms: the catalog's AcroForm, its fields, its XFA and the Widget
// annotations of the pages.
#pragma once

#include <span>
#include <vector>

#include "error.h"
#include "inspection_plan.h"
#include "page_tree.h"
#include "platform/base/expected.h"
#include "platform/pdf/document.h"
#include "report.h"
#include "safety_limits.h"

namespace dorv {

struct FormSummary {
    std::vector<RuleFailure> invalid_need_appearances;
    std::vector<RuleFailure> widgets_without_appearances;
    std::vector<RuleFailure> widgets_missing_tu_or_alt;
    std::vector<RuleFailure> widgets_not_nested_in_form;
    std::vector<RuleFailure> tu_language_failures;
    std::vector<RuleFailure> dynamic_xfa_forms;

    friend bool operator==(const FormSummary&, const FormSummary&) = default;
};

}  // namespace dorv

namespace dorv::forms {

// NotApplicable gives the empty summary.
Expected<FormSummary, PdfError> inspect(const pdf::Document& document,
                                        std::span<const PageEntry> pages,
                                        const SafetyLimits& limits, model::InspectionNeed need);

}  // namespace dorv::forms
