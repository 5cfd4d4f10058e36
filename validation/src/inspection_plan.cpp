/*
 * Turns a validation profile into a plan of which inspection stages must run. for_profile fixes
 * the document-features bits and the Unicode-name need up front. after_content_discovery later
 * settles the stages still Unknown from facts the content stage found, and returns a refined copy.
 */
#include "inspection_plan.h"

namespace dorv::model {

namespace {

// Each constant is a union of FeatureDemand bits. 0x000B is kStructureWalk, kStructureElementRules
// and kPdfaElementLanguage (1 + 2 + 8). The PDF/UA value 0x0333 holds the walk, element-rule,
// PDF/UA language, optional-content-name, embedded-file-name and object-scan bits.
constexpr uint16_t kLevelA = 0x000B;
constexpr uint16_t kPdfUa1 = 0x0011 | 0x0322;
constexpr uint16_t kPdfaParts2And3 = 0x0664;
constexpr uint16_t kPdfaPart1 = 0x0080;
constexpr uint16_t kPdfaPart2 = 0x0800;
constexpr uint16_t kPdfaPart3 = 0x1000;

// Only an Unknown need with a known fact changes: true gives Required and false gives
// NotApplicable.
InspectionNeed refine(InspectionNeed need, std::optional<bool> fact) {
    if (need != InspectionNeed::Unknown || !fact) return need;
    return *fact ? InspectionNeed::Required : InspectionNeed::NotApplicable;
}

}  // namespace

FeatureDemand FeatureDemand::for_profile(ValidationProfile profile) {
    using P = ValidationProfile;
    uint16_t bits = 0;
    if (profile == P::PdfA1a || profile == P::PdfA2a || profile == P::PdfA3a) bits |= kLevelA;
    if (profile == P::PdfUa1) bits |= kPdfUa1;
    // A profile without a PDF/A part gives an empty optional, which equals none of 1, 2 or 3, so
    // only the level-A or PDF/UA bits can apply.
    const std::optional<uint8_t> part = pdfa_part(profile);
    if (part == 2 || part == 3) bits |= kPdfaParts2And3;
    if (part == 1) bits |= kPdfaPart1;
    if (part == 2) bits |= kPdfaPart2;
    if (part == 3) bits |= kPdfaPart3;
    return FeatureDemand{bits};
}

InspectionPlan InspectionPlan::for_profile(ValidationProfile profile) {
    InspectionPlan plan;
    plan.document_features = FeatureDemand::for_profile(profile);
    plan.unicode_names =
        is_pdfa_2_or_3(profile) ? InspectionNeed::Required : InspectionNeed::Unknown;
    return plan;
}

InspectionPlan InspectionPlan::after_content_discovery(std::optional<bool> font_uses,
                                                       std::optional<bool> xobject_uses,
                                                       std::optional<bool> annotations_found,
                                                       std::optional<bool> form_candidates,
                                                       std::optional<bool> action_candidates)
    const {
    InspectionPlan refined = *this;
    refined.font_details = refine(font_details, font_uses);
    refined.xobjects = refine(xobjects, xobject_uses);
    refined.annotations = refine(annotations, annotations_found);
    refined.forms = refine(forms, form_candidates);
    refined.actions = refine(actions, action_candidates);
    return refined;
}

}  // namespace dorv::model
