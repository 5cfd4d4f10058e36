// Interactive forms: the catalog's AcroForm, its fields, its XFA and the Widget
// annotations of the pages.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "context_trail.h"
#include "error.h"
#include "finding.h"
#include "inspection_plan.h"
#include "page_tree.h"
#include "platform/base/expected.h"
#include "platform/pdf/document.h"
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

// One field of the form-field walk: its dictionary, its identity (none for a field
// written inline), its context ("AcroForm field 2 child 0") and its depth below /Fields.
using FieldVisitor = std::function<Expected<void, PdfError>(
    const pdf::Dictionary& field, std::optional<PdfObjectId> object_id, ContextTrail::Id context,
    uint64_t depth)>;

// The fields under the AcroForm's /Fields, parents before their kids, in array order;
// kids without /T are neither visited nor descended into, and every referenced field
// is visited once. A field more than max_reference_depth levels deep is
// ReferenceDepth. Contexts are recorded in `trail`.
Expected<void, PdfError> for_each_form_field(const pdf::Document& document,
                                             const pdf::Dictionary& acro_form,
                                             const SafetyLimits& limits, ContextTrail& trail,
                                             const FieldVisitor& visit);

// Whether an /XFA value (a stream, or an array of packet names and streams) holds a
// dynamicRender element whose text is "required"; with a config packet only that
// packet counts. A stream that decodes past max_decoded_stream_size is
// XfaDecodeLimit; any other unreadable stream or XML is not dynamic.
Expected<bool, PdfError> xfa_is_dynamic(const pdf::Document& document, const pdf::Object* xfa,
                                        const SafetyLimits& limits);
Expected<bool, PdfError> xfa_stream_is_dynamic(const pdf::Document& document,
                                               const pdf::Stream& stream,
                                               const SafetyLimits& limits);

}  // namespace dorv::forms
