/*
 * Tests graphics::inspect. It takes a loaded document, a ContentExecutionSummary of what page
 * content used (ExtGStates, XObjects, pages with transparency, invalid rendering intents) and the
 * page list, and fills a GraphicsSummary with findings. with_extgstate builds a document whose
 * object 3 is the ExtGState under test and records it as used; run calls inspect with default
 * limits. Besides used resources, inspect also scans the dictionaries stored in the document, so a
 * used dictionary can give one finding from each path. A reference cycle reached from a used
 * resource ends inspection with a ReferenceDepth error.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics.h"
#include "testing/pdf_files.h"

namespace dorv {
namespace {

using testing::PdfBuilder;
using testing::stream_body;

// Keeps only the description of each failure, so cases compare message text and ignore object ids.
std::vector<std::string> texts(const std::vector<RuleFailure>& list) {
    std::vector<std::string> out;
    for (const RuleFailure& failure : list)
        out.push_back(failure.description);
    return out;
}

// A document whose object 3 is the ExtGState under test, plus the given objects.
struct Scene {
    std::shared_ptr<const pdf::Document> document;
    ContentExecutionSummary content;
};

// Object 1 is a bare catalog and 3 the ExtGState, and extra objects are added by their numbers.
// Object 3 is read back with as_dict, so callers pass dictionary text for it. The indirect key 3 0
// is the identity that findings carry.
Scene with_extgstate(const std::string& extgstate, std::map<uint32_t, std::string> extra = {}) {
    PdfBuilder fixture;
    fixture.add(1, "<< /Type /Catalog >>").add(3, extgstate);
    for (auto& [number, body] : extra)
        fixture.add(number, body);
    Scene setup{testing::load_strict(fixture.build()), {}};
    const pdf::Object* object = setup.document->find({3, 0});
    setup.content.extgstates.push_back({object->as_dict(), ResourceKey::indirect(3, 0)});
    return setup;
}

// On an inspection error, the failed EXPECT marks the test and an empty summary is returned, so
// later checks see no findings.
GraphicsSummary run(const Scene& setup, std::span<const PageEntry> pages = {}) {
    auto summary = graphics::inspect(*setup.document, setup.content, pages, SafetyLimits{});
    EXPECT_TRUE(summary.has_value());
    return summary ? *summary : GraphicsSummary{};
}

// The two counts are PDF/A-1 and PDF/A-2 findings. Normal and Compatible pass both profiles,
// Multiply and Luminosity pass only PDF/A-2, the unknown /Dodgy passes neither, and an array gives
// no finding in either.
TEST(GraphicsTest, BlendModesPerProfile) {
    struct Case {
        const char* bm;
        size_t pdfa1;
        size_t pdfa2;
    };
    for (const Case& c : std::vector<Case>{{"/Normal", 0, 0},
                                           {"/Compatible", 0, 0},
                                           {"/Multiply", 1, 0},
                                           {"/Luminosity", 1, 0},
                                           {"/Dodgy", 1, 1},
                                           {"[/Multiply /Normal]", 0, 0}}) {
        SCOPED_TRACE(c.bm);
        const GraphicsSummary summary = run(with_extgstate(std::string("<< /BM ") + c.bm + " >>"));
        EXPECT_EQ(summary.blend_modes.size(), c.pdfa1);
        EXPECT_EQ(summary.blend_modes_pdfa2.size(), c.pdfa2);
    }
    const GraphicsSummary summary = run(with_extgstate("<< /BM /Dodgy >>"));
    EXPECT_EQ(summary.blend_modes[0],
              (RuleFailure{"used ExtGState dictionary has /BM /Dodgy outside PDF/A-1's allowed set",
                           PdfObjectId{3, 0}}));
    EXPECT_EQ(summary.blend_modes_pdfa2[0].description,
              "used ExtGState dictionary has unsupported blend mode /Dodgy");
}

// Alpha is compared with 1 in single precision: 1.0000001 rounds to the float 1.0 and passes,
// while 0.999998 stays below it and is reported. A string value gives no finding. 4 0 R resolves
// to 0.25 in object 4, and a reference to the missing object 9 gives nothing.
TEST(GraphicsTest, AlphaToleranceInSinglePrecision) {
    struct Case {
        const char* entries;
        std::vector<std::string> stroke;
        std::vector<std::string> fill;
    };
    const std::vector<Case> cases = {
        {"/CA 0.5", {"used ExtGState dictionary has stroke alpha 0.5 instead of 1"}, {}},
        {"/CA 2", {"used ExtGState dictionary has stroke alpha 2 instead of 1"}, {}},
        {"/ca 1 /CA 1.0", {}, {}},
        {"/ca 1.0000001", {}, {}},
        {"/ca 0.999998", {}, {"used ExtGState dictionary has fill alpha 0.999998 instead of 1"}},
        {"/ca (half)", {}, {}},
        {"/ca 4 0 R", {}, {"used ExtGState dictionary has fill alpha 0.25 instead of 1"}},
        {"/ca 9 0 R", {}, {}},  // missing target
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entries);
        const GraphicsSummary summary =
            run(with_extgstate(std::string("<< ") + c.entries + " >>", {{4, "0.25"}}));
        EXPECT_EQ(texts(summary.stroke_alpha), c.stroke);
        EXPECT_EQ(texts(summary.fill_alpha), c.fill);
    }
}

// /TR null, /TR2 /Default and /SMask /None pass. /TR /Identity, a /TR2 stream and a soft mask
// dictionary are reported, and so are /TR2 9 0 R and /SMask 9 0 R although object 9 does not
// exist. A valid /RI hides a bogus /Intent, which is reported only when /RI is absent. /HTP [1]
// gives two findings, one as a used ExtGState and one from the scan.
TEST(GraphicsTest, TransferFunctionsSoftMasksAndIntents) {
    struct Case {
        const char* entries;
        size_t tr, tr2, smask, intents, htp;
    };
    const std::vector<Case> cases = {
        {"/TR null /HTP null", 0, 0, 0, 0, 0},
        {"/TR /Identity /HTP [1]", 1, 0, 0, 0, 2},
        {"/TR2 /Default /SMask /None", 0, 0, 0, 0, 0},
        {"/TR2 4 0 R /SMask << /S /Luminosity >>", 0, 1, 1, 0, 0},
        {"/TR2 9 0 R /SMask 9 0 R", 0, 1, 1, 0, 0},
        {"/RI /Saturation", 0, 0, 0, 0, 0},
        {"/RI /Bogus", 0, 0, 0, 1, 0},
        {"/RI /Perceptual /Intent /Bogus", 0, 0, 0, 0, 0},
        {"/Intent /Bogus", 0, 0, 0, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entries);
        const GraphicsSummary summary = run(
            with_extgstate(std::string("<< ") + c.entries + " >>", {{4, stream_body("", "{}")}}));
        EXPECT_EQ(summary.transfer_functions.size(), c.tr);
        EXPECT_EQ(summary.transfer_functions_2.size(), c.tr2);
        EXPECT_EQ(summary.extgstate_soft_masks.size(), c.smask);
        EXPECT_EQ(summary.rendering_intents.size(), c.intents);
        EXPECT_EQ(summary.extgstate_htp.size(), c.htp);
    }
    EXPECT_EQ(texts(run(with_extgstate("<< /RI /Bogus >>")).rendering_intents),
              std::vector<std::string>{"used ExtGState uses rendering intent /Bogus"});
}

// In a type 5 halftone, /Cyan is reported for having a /TransferFunction and /Spot for lacking
// one, while /Default with one and /Black without one pass. A type 6 root with /TransferFunction
// is reported as the root, and a null value counts as absent. Each of these findings carries the
// ExtGState's id, 3.
TEST(GraphicsTest, HalftoneTypesAndTransferFunctions) {
    struct Case {
        const char* halftone;
        std::vector<std::string> transfer;
        std::vector<std::string> types;
    };
    const std::vector<Case> cases = {
        {"<< /HalftoneType 5 /Cyan << /HalftoneType 1 /TransferFunction /Identity >> "
         "/Spot << /HalftoneType 1 >> /Default << /HalftoneType 1 /TransferFunction /Identity >> "
         "/Black << /HalftoneType 1 >> >>",
         {"a /Cyan halftone has an invalid /TransferFunction entry",
          "a /Spot halftone has an invalid /TransferFunction entry"},
         {}},
        {"<< /HalftoneType 6 /TransferFunction /Identity >>",
         {"a root halftone has an invalid /TransferFunction entry"},
         {"a halftone dictionary has /HalftoneType 6 instead of 1 or 5"}},
        {"<< /HalftoneType 1 /TransferFunction null >>", {}, {}},
        // A halftone type 1 is not searched for components.
        {"<< /HalftoneType 1 /Spot << >> >>", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.halftone);
        const GraphicsSummary summary = run(with_extgstate("<< /HT 4 0 R >>", {{4, c.halftone}}));
        EXPECT_EQ(texts(summary.halftone_transfer_functions), c.transfer);
        for (const RuleFailure& failure : summary.halftone_transfer_functions)
            EXPECT_EQ(failure.object_id, (PdfObjectId{3, 0}));
        // Step 5 repeats the type finding for the stored halftone dictionary itself.
        std::vector<std::string> types = c.types;
        types.insert(types.end(), c.types.begin(), c.types.end());
        EXPECT_EQ(texts(summary.halftone_types), types);
    }
    // A stream halftone through /HT is checked like a dictionary; stored as a stream it is
    // not part of the scan of all dictionaries.
    const GraphicsSummary stream = run(with_extgstate(
        "<< /HT 4 0 R >>", {{4, stream_body("/HalftoneType 6 /HalftoneName (x)", "")}}));
    EXPECT_EQ(stream.halftone_types.size(), 1u);
    EXPECT_EQ(stream.halftone_names.size(), 1u);
}

// Entries are deduplicated by ResourceKey: the copied entry for key 3 0 adds nothing. The same
// inline dictionary under two direct keys is inspected twice. That makes three findings, and the
// inline ones have no object id.
TEST(GraphicsTest, ExtGStateInspectedOncePerKey) {
    Scene setup = with_extgstate("<< /TR /Identity >>");
    setup.content.extgstates.push_back(setup.content.extgstates[0]);
    pdf::Dictionary inline_state;
    inline_state.set("TR", pdf::Object::name("Identity"));
    setup.content.extgstates.push_back({inline_state, ResourceKey::direct("page 1/ExtGState")});
    setup.content.extgstates.push_back({inline_state, ResourceKey::direct("page 2/ExtGState")});
    const GraphicsSummary summary = run(setup);
    ASSERT_EQ(summary.transfer_functions.size(), 3u);
    EXPECT_EQ(summary.transfer_functions[0].object_id, (PdfObjectId{3, 0}));
    EXPECT_EQ(summary.transfer_functions[1].object_id, std::nullopt);
}

TEST(GraphicsTest, XObjectsPagesAndTransparency) {
    PdfBuilder fixture;
    fixture.add(1, "<< /Type /Catalog >>")
        .add(2, "<< /Type /Page /Group << /S /Transparency >> >>")
        .add(3, "<< /Type /Page /Group << /S /Transparency /CS /DeviceRGB >> >>")
        .add(4, stream_body("/Subtype /Form /Group << /S /Transparency >> /SMask 7 0 R", ""))
        .add(5, stream_body("/Subtype /Image /Intent /Bogus", ""))
        .add(6, stream_body("/Subtype /Image /Intent /Bogus", ""))
        .add(7, stream_body("/Subtype /Form /Group 8 0 R", ""))
        .add(8, stream_body("/S /Transparency", ""));
    Scene setup{testing::load_strict(fixture.build()), {}};
    // Registers the object as an XObject used once, keyed by its indirect reference, and sets the
    // single usage flag passed as a pointer to member.
    auto use = [&](uint32_t number, auto flag) {
        content_support::XObjectUse entry{*setup.document->find({number, 0}),
                                          ResourceKey::indirect(number, 0)};
        entry.occurrences = 1;
        entry.*flag = true;
        setup.content.xobjects.emplace(entry.key, entry);
    };
    // Form 4 is used as an appearance, images 5 and 6 as painted and as an explicit mask, and Form
    // 7 is painted with its /Group an indirect stream.
    use(4, &content_support::XObjectUse::appearance);
    use(5, &content_support::XObjectUse::painted);
    use(6, &content_support::XObjectUse::explicit_mask);
    use(7, &content_support::XObjectUse::painted);
    // The page numbers here are 1-based and name the pages in objects 2 and 3. The third page
    // entry refers to the missing object 99 and adds nothing.
    setup.content.pages_with_transparency = {1, 2};
    setup.content.invalid_rendering_intents = {{"Odd", "page 1"}};
    const std::vector<PageEntry> pages = {PageEntry::indirect({2, 0}), PageEntry::indirect({3, 0}),
                                          PageEntry::indirect({99, 0})};
    // Form 4's /SMask and group are reported. Image 6 with a bogus /Intent is not, since it is
    // used only as an explicit mask. Form 7, whose /Group is a stream, gives no group finding.
    // Intents from content come before those from XObjects, and only page 1 lacks a /Group /CS.
    const GraphicsSummary summary = run(setup, pages);
    EXPECT_EQ(summary.xobject_soft_masks,
              (std::vector<RuleFailure>{
                  {"invoked XObject dictionary contains /SMask", PdfObjectId{4, 0}}}));
    EXPECT_EQ(
        summary.transparency_groups,
        (std::vector<RuleFailure>{{"invoked Form contains a transparency group", PdfObjectId{4, 0}},
                                  {"page contains a transparency group", PdfObjectId{2, 0}},
                                  {"page contains a transparency group", PdfObjectId{3, 0}}}));
    EXPECT_EQ(summary.rendering_intents,
              (std::vector<RuleFailure>{
                  {"content in page 1 uses rendering intent /Odd", std::nullopt},
                  {"invoked image uses rendering intent /Bogus", PdfObjectId{5, 0}}}));
    EXPECT_EQ(summary.pages_with_transparency_missing_cs,
              (std::vector<RuleFailure>{
                  {"page contains transparency without a /Group /CS blending colour space",
                   PdfObjectId{2, 0}}}));
}

// Without any content use, the scan finds halftone 2 with type 6 and its name, and the unused
// ExtGState 5 with /HTP. Object 6 has /BM pointing into the cycle 7 to 8 to 7. The scan alone does
// not fail, but once 6 is registered as used, inspect returns a ReferenceDepth error.
TEST(GraphicsTest, ScanOfAllDictionariesAndDepthErrors) {
    PdfBuilder fixture;
    fixture.add(1, "<< /Type /Catalog >>")
        .add(2, "<< /HalftoneType 6 /HalftoneName (n) >>")
        .add(3, "<< /HalftoneType 4 0 R /HalftoneName (n) >>")
        .add(4, "1")
        .add(5, "<< /HTP [1] >>")
        .add(6, "<< /BM 7 0 R >>")
        .add(7, "8 0 R")
        .add(8, "7 0 R");
    Scene setup{testing::load_strict(fixture.build()), {}};
    const GraphicsSummary summary = run(setup);
    EXPECT_EQ(
        summary.halftone_types,
        (std::vector<RuleFailure>{
            {"a halftone dictionary has /HalftoneType 6 instead of 1 or 5", PdfObjectId{2, 0}}}));
    EXPECT_EQ(summary.halftone_names.size(), 1u);
    EXPECT_EQ(
        summary.extgstate_htp,
        (std::vector<RuleFailure>{{"an ExtGState dictionary contains /HTP", PdfObjectId{5, 0}}}));

    setup.content.extgstates.push_back(
        {setup.document->find({6, 0})->as_dict(), ResourceKey::indirect(6, 0)});
    auto failed = graphics::inspect(*setup.document, setup.content, {}, SafetyLimits{});
    ASSERT_FALSE(failed.has_value());
    EXPECT_TRUE(failed.error().is<PdfError::ReferenceDepth>());
}

}  // namespace
}  // namespace dorv
