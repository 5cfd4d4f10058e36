// ICC-based, DeviceN and Separation colour: the colour spaces that content execution
// selected, and the device colour spaces it used.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "content_support.h"
#include "error.h"
#include "finding.h"
#include "icc_header.h"
#include "platform/base/expected.h"
#include "platform/pdf/document.h"
#include "safety_limits.h"

namespace dorv {

struct IccBasedSummary {
    std::vector<RuleFailure> failures;        // PDF/A-1 input-profile test
    std::vector<RuleFailure> failures_pdfa2;  // PDF/A-2 and PDF/A-3 input-profile test
    std::vector<RuleFailure> component_failures;
    // The first context in which each device colour space was used.
    std::optional<std::string> device_gray_context;
    std::optional<std::string> device_rgb_context;
    std::optional<std::string> device_cmyk_context;
    std::vector<RuleFailure> invalid_devicen_components;        // more than 8 colourants
    std::vector<RuleFailure> invalid_devicen_components_pdfa2;  // more than 32 colourants
    std::vector<RuleFailure> invalid_devicen_colorants;
    std::vector<RuleFailure> inconsistent_separations;

    friend bool operator==(const IccBasedSummary&, const IccBasedSummary&) = default;
};

}  // namespace dorv

namespace dorv::icc_based {

// `decoded` holds the profile streams decoded before (by the document summary),
// which are not decoded again.
Expected<IccBasedSummary, PdfError> inspect(const pdf::Document& document,
                                            const ContentExecutionSummary& content,
                                            const SafetyLimits& limits,
                                            const icc_header::IccProfileDecodes* decoded = nullptr);

}  // namespace dorv::icc_based
