// The inspection plan of each profile and its refinement after content discovery.
#include "inspection_plan.h"

#include <gtest/gtest.h>

#include <optional>

#include "profile.h"

namespace dorv {
namespace {

using model::InspectionNeed;
using model::InspectionPlan;

// The demand masks differ between parts. Within a part, the b and u levels expect the same mask,
// while the a level adds bits to it. Parts 2 and 3 start with unicode_names Required. Every
// per-area need starts Unknown whatever the profile.
TEST(InspectionPlanTest, InitialPlanPerProfile) {
    using P = ValidationProfile;
    const struct {
        P profile;
        uint16_t demand;
        InspectionNeed unicode_names;
    } cases[] = {
        {P::PdfA1b, 0x080, InspectionNeed::Unknown},
        {P::PdfA1a, 0x08B, InspectionNeed::Unknown},
        {P::PdfA2b, 0xE64, InspectionNeed::Required},
        {P::PdfA2a, 0xE6F, InspectionNeed::Required},
        {P::PdfA2u, 0xE64, InspectionNeed::Required},
        {P::PdfA3b, 0x1664, InspectionNeed::Required},
        {P::PdfA3a, 0x166F, InspectionNeed::Required},
        {P::PdfA3u, 0x1664, InspectionNeed::Required},
        {P::PdfUa1, 0x333, InspectionNeed::Unknown},
    };
    for (const auto& c : cases) {
        const InspectionPlan plan = InspectionPlan::for_profile(c.profile);
        EXPECT_EQ(plan.document_features.bits, c.demand) << as_str(c.profile);
        EXPECT_EQ(plan.unicode_names, c.unicode_names) << as_str(c.profile);
        for (InspectionNeed need :
             {plan.font_details, plan.xobjects, plan.annotations, plan.forms, plan.actions}) {
            EXPECT_EQ(need, InspectionNeed::Unknown) << as_str(c.profile);
        }
    }
}

// The arguments map to the areas in order. true turns an Unknown need into Required, false turns
// it into NotApplicable, and nullopt leaves it Unknown. Needs already set stay as they are even
// when discovery disagrees: font_details stays Required despite no font uses, and xobjects stays
// NotApplicable despite XObject uses.
TEST(InspectionPlanTest, ContentDiscoveryChangesOnlyUnknownNeeds) {
    InspectionPlan plan = InspectionPlan::for_profile(ValidationProfile::PdfA2b);
    plan.font_details = InspectionNeed::Required;
    plan.xobjects = InspectionNeed::NotApplicable;
    // font uses no, XObject uses yes, annotations yes, form candidates no, actions unknown
    const InspectionPlan refined =
        plan.after_content_discovery(false, true, true, false, std::nullopt);
    EXPECT_EQ(refined.font_details, InspectionNeed::Required);
    EXPECT_EQ(refined.xobjects, InspectionNeed::NotApplicable);
    EXPECT_EQ(refined.annotations, InspectionNeed::Required);
    EXPECT_EQ(refined.forms, InspectionNeed::NotApplicable);
    EXPECT_EQ(refined.actions, InspectionNeed::Unknown);
    // Document features and unicode_names pass through the refinement unchanged.
    EXPECT_EQ(refined.document_features, plan.document_features);
    EXPECT_EQ(refined.unicode_names, InspectionNeed::Required);
}

}  // namespace
}  // namespace dorv
