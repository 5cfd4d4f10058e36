// XObjects and JPEG 2000 images: every XObject that content execution reached.
#pragma once

#include <array>
#include <vector>

#include "content_support.h"
#include "error.h"
#include "finding.h"
#include "inspection_plan.h"
#include "platform/base/expected.h"
#include "platform/pdf/document.h"
#include "safety_limits.h"

namespace dorv {

struct XObjectSummary {
    std::vector<RuleFailure> image_alternates;
    std::vector<RuleFailure> image_opi;
    std::vector<RuleFailure> image_interpolate;
    std::vector<RuleFailure> image_bits_per_component;        // PDF/A-1: 1, 2, 4, 8
    std::vector<RuleFailure> image_bits_per_component_pdfa2;  // PDF/A-2 and -3: also 16
    // One list per JPEG 2000 check: channels, colour-specification count, colour
    // method, enumerated colour space, bit depth.
    std::array<std::vector<RuleFailure>, 5> jpeg2000_failures;
    std::vector<RuleFailure> mask_bits_per_component;
    std::vector<RuleFailure> form_opi;
    std::vector<RuleFailure> form_postscript;
    std::vector<RuleFailure> form_reference;
    std::vector<RuleFailure> postscript_xobject;

    friend bool operator==(const XObjectSummary&, const XObjectSummary&) = default;
};

}  // namespace dorv

namespace dorv::xobject {

// NotApplicable gives the empty summary.
Expected<XObjectSummary, PdfError> inspect(const pdf::Document& document,
                                           const ContentExecutionSummary& content,
                                           const SafetyLimits& limits,
                                           model::InspectionNeed need);

}  // namespace dorv::xobject
