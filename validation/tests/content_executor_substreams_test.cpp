// Sub-stream execution through the content stage: forms, images with masks and
// alternates, patterns, Type 3 glyph procedures and annotation appearances.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "content_executor.h"
#include "content_support.h"
#include "testing/pdf_files.h"

namespace dorv::content_support {
namespace {

using testing::PdfBuilder;
using testing::stream_body;

// One page (object 3) running `content` with the resources of object 10.
Expected<ContentExecutionSummary, PdfError> run(const std::string& content,
                                                const std::string& resources,
                                                const std::map<uint32_t, std::string>& extra,
                                                const SafetyLimits& limits = SafetyLimits{},
                                                const std::string& page_entries = "") {
    PdfBuilder fixture;
    fixture.add(1, "<< /Type /Catalog /Pages 2 0 R >>")
        .add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
        .add(3, "<< /Type /Page /Parent 2 0 R /Resources 10 0 R /Contents 4 0 R " + page_entries +
                    " >>")
        .add(4, stream_body("", content))
        .add(10, resources);
    for (const auto& [number, body] : extra)
        fixture.add(number, body);
    auto document = testing::load_strict(fixture.build());
    const std::vector<PageEntry> pages = {PageEntry::indirect({3, 0})};
    DecodedStreamCache cache;
    return execute_content(*document, pages, cache, {}, limits);
}

ContentExecutionSummary run_ok(const std::string& content, const std::string& resources,
                               const std::map<uint32_t, std::string>& extra,
                               const SafetyLimits& limits = SafetyLimits{},
                               const std::string& page_entries = "") {
    auto result = run(content, resources, extra, limits, page_entries);
    EXPECT_TRUE(result) << (result ? "" : result.error().message());
    return result ? std::move(*result) : ContentExecutionSummary{};
}

const XObjectUse& use_of(const ContentExecutionSummary& summary, uint32_t number) {
    return summary.xobjects.at(ResourceKey::indirect(number, 0));
}

TEST(ContentSubstreamsTest, FormsAreCountedAndGuarded) {
    const std::map<uint32_t, std::string> forms = {
        {20, stream_body("/Subtype /Form /Resources << /XObject << /Me 20 0 R >> >>", "/Me Do")},
    };
    const std::string resources = "<< /XObject << /Fm0 20 0 R >> >>";
    const ContentExecutionSummary summary = run_ok("/Fm0 Do /Fm0 Do /Fm0 Do", resources, forms);
    // Three runs, each of which meets itself once without running again.
    EXPECT_EQ(summary.form_xobjects.at({20, 0}).references, 6u);
    EXPECT_EQ(use_of(summary, 20).occurrences, 6u);

    SafetyLimits limits;
    limits.max_form_invocations = 3;
    EXPECT_TRUE(run("/Fm0 Do /Fm0 Do /Fm0 Do", resources, forms, limits));
    limits.max_form_invocations = 2;
    auto failed = run("/Fm0 Do /Fm0 Do /Fm0 Do", resources, forms, limits);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), PdfError(PdfError::FormInvocationLimit{2}));
}

TEST(ContentSubstreamsTest, ImageMasksAndAlternates) {
    const std::map<uint32_t, std::string> images = {
        {20, stream_body("/Subtype /Image /ColorSpace /DeviceRGB /Mask [0 1 0 1 0 1] "
                         "/SMask 21 0 R /Alternates [<< /Image 22 0 R >>]",
                         "")},
        {21, stream_body("/Subtype /Image /ColorSpace /DeviceGray", "")},
        {22, stream_body("/Subtype /Image /ColorSpace /DeviceCMYK", "")},
        {23, stream_body("/Subtype /Image /SMask 23 0 R", "")},
    };
    const ContentExecutionSummary summary =
        run_ok("/Im0 Do", "<< /XObject << /Im0 20 0 R /Loop 23 0 R >> >>", images);
    EXPECT_TRUE(use_of(summary, 20).painted);
    EXPECT_TRUE(use_of(summary, 21).soft_mask);
    EXPECT_TRUE(use_of(summary, 22).alternate);
    const XObjectUse& color_key =
        summary.xobjects.at(ResourceKey::direct("page 1/XObject /Im0/Mask"));
    EXPECT_TRUE(color_key.explicit_mask);
    std::vector<std::string> contexts;
    for (const SelectedColorSpace& space : summary.selected_color_spaces)
        contexts.push_back(space.context);
    // A soft mask records no colour space; an alternate does.
    EXPECT_EQ(contexts,
              (std::vector<std::string>{"page 1/XObject /Im0", "page 1/XObject /Im0/Alternate 0"}));
    EXPECT_TRUE(summary.pages_with_transparency.contains(1));

    auto looped = run("/Loop Do", "<< /XObject << /Loop 23 0 R >> >>", images);
    ASSERT_FALSE(looped);
    EXPECT_EQ(looped.error(), PdfError(PdfError::ReferenceDepth{256}));
}

// Each image names the one before as its /Mask and /SMask and has two alternates that
// are the one before as well: the plain walk reaches image k 2^(n-k) times in each way.
TEST(ContentSubstreamsTest, SharedImageChainsCountAsThePlainWalk) {
    constexpr uint32_t kImages = 5;
    std::map<uint32_t, std::string> images;
    for (uint32_t i = 0; i < kImages; ++i) {
        const uint32_t number = 20 + i;
        std::string entries = "/Subtype /Image /ColorSpace /DeviceRGB";
        if (i > 0) {
            const std::string previous = std::to_string(number - 1) + " 0 R";
            entries += " /Mask " + previous + " /SMask " + previous + " /Alternates [<< /Image " +
                       previous + " >> << /Image " + previous + " >>]";
        }
        images[number] = stream_body(entries, "");
    }
    const std::string resources =
        "<< /XObject << /Im0 " + std::to_string(20 + kImages - 1) + " 0 R >> >>";
    const ContentExecutionSummary summary = run_ok("/Im0 Do /Im0 Do", resources, images);
    // Reaches of image i (counted from the painted one down): r(0) = 1, r(k+1) = 4 r(k)
    // per paint; alternates record colour spaces, masks do not: s(0) = 1,
    // s(k+1) = 2 s(k) + 2 (alternates of alternates, and those under the masks' alternates).
    uint64_t reaches = 2;
    for (uint32_t k = 0; k < kImages; ++k) {
        EXPECT_EQ(use_of(summary, 20 + kImages - 1 - k).occurrences, reaches) << k;
        reaches *= 4;
    }
    // Every reach as a painted or alternate image records its colour space once.
    uint64_t spaces = 0;
    uint64_t painted_or_alternate = 2;  // reaches of the current level that record
    uint64_t all = 2;
    for (uint32_t k = 0; k < kImages; ++k) {
        spaces += painted_or_alternate;
        // Next level: every reach has two alternates (recording) and two masks (not).
        painted_or_alternate = 2 * all;
        all *= 4;
    }
    // Each (space, context) is kept once, with how often it was selected.
    uint64_t selected = 0;
    for (const SelectedColorSpace& space : summary.selected_color_spaces)
        selected += space.count;
    EXPECT_EQ(selected, spaces);
    // The contexts are the plain walk's: the deepest alternate path is among them.
    std::string deepest = "page 1/XObject /Im0";
    for (uint32_t k = 1; k < kImages; ++k)
        deepest += "/Alternate 1";
    bool found = false;
    for (const SelectedColorSpace& space : summary.selected_color_spaces)
        found = found || space.context == deepest;
    EXPECT_TRUE(found);
}

// Forty images, each naming the next as its /Mask and /SMask, the last one reaching
// object 90 as its /Mask: 2^40 paths to it.
std::map<uint32_t, std::string> shared_mask_chain() {
    std::map<uint32_t, std::string> images;
    for (uint32_t i = 0; i < 40; ++i) {
        const std::string next = std::to_string(i == 39 ? 90 : 21 + i) + " 0 R";
        images[20 + i] = stream_body(
            "/Subtype /Image /ColorSpace /DeviceGray /Mask " + next + " /SMask " + next, "");
    }
    return images;
}

TEST(ContentSubstreamsTest, FormsUnderSharedMasksAreBounded) {
    // A form at the end of the masks runs once per path: the invocation limit ends it,
    // and under unlimited limits a fixed bound does.
    auto images = shared_mask_chain();
    images[90] = stream_body("/Subtype /Form", "0 0 m 1 1 l S");
    const std::string resources = "<< /XObject << /Im 20 0 R >> >>";
    auto limited = run("/Im Do", resources, images);
    ASSERT_FALSE(limited);
    EXPECT_EQ(limited.error(), PdfError(PdfError::FormInvocationLimit{10000}));
    // Under unlimited limits the memo answers what the plain walk would: the form is
    // reached once per path, 2^40 times, each reach counted.
    auto unlimited = run("/Im Do", resources, images, SafetyLimits::unlimited());
    ASSERT_TRUE(unlimited);
    EXPECT_EQ(unlimited->form_xobjects.at({90, 0}).references, uint64_t{1} << 40);

    // The form that paints the images, reached again at their end, does not run again,
    // so it uses no invocation: every one of its 2^40 reaches is counted, in one walk
    // per image.
    images[90] = stream_body("/Subtype /Form /Resources " + resources, "/Im Do");
    auto reentered = run("/Fm Do", "<< /XObject << /Fm 90 0 R >> >>", images);
    ASSERT_TRUE(reentered);
    EXPECT_EQ(reentered->form_xobjects.at({90, 0}).references, (uint64_t{1} << 40) + 1);
}

TEST(ContentSubstreamsTest, Type3GlyphRunsReplayTheirRecords) {
    const std::map<uint32_t, std::string> objects = {
        {20,
         "<< /Type /Font /Subtype /Type3 /CharProcs << /a 21 0 R /b 22 0 R >> "
         "/Encoding << /Differences [97 /a /b] >> /Resources << /ExtGState << /G 23 0 R >> "
         "/Font << /Self 20 0 R >> >> >>"},
        {21, stream_body("", "0 0 0 0 1 1 d1 /G gs 0 0 1 1 re f")},
        {22, stream_body("", "1 0 d0 /G gs BT /Self 1 Tf (ab) Tj ET")},
        {23, "<< /CA 0.5 >>"},
    };
    std::string content = "BT /F 1 Tf";
    for (int i = 0; i < 50; ++i)
        content += " (a) Tj";
    content += " (b) Tj ET";
    const ContentExecutionSummary summary = run_ok(content, "<< /Font << /F 20 0 R >> >>", objects);
    // 50 runs of a, one of b, which shows a (run again) and b (skipped: active): one
    // ExtGState (each is kept at its first use) and the three distinct runs (a), (b), (ab).
    EXPECT_EQ(summary.extgstates.size(), 1u);
    ASSERT_EQ(summary.fonts.size(), 1u);
    EXPECT_EQ(summary.fonts[0].text_runs.size(), 3u);
    EXPECT_EQ(summary.fonts[0].shown_bytes, "abab");  // the distinct a, b, ab
    // The uncolored glyph painted nothing with a colour of its own; the coloured one
    // shows text without a colour space.
    EXPECT_TRUE(summary.uses_default_gray);
}

TEST(ContentSubstreamsTest, UncoloredGlyphDetection) {
    EXPECT_TRUE(is_uncolored_type3_glyph("0 0 0 0 1 1 d1 0 0 m"));
    EXPECT_TRUE(is_uncolored_type3_glyph("1.5 -2 +.5 3e2 nan INF d1"));
    EXPECT_FALSE(is_uncolored_type3_glyph("0 0 0 0 1 d1"));
    EXPECT_FALSE(is_uncolored_type3_glyph("/N 0 0 0 0 1 d1"));
    EXPECT_FALSE(is_uncolored_type3_glyph("[0] 0 0 0 0 1 d1"));
    EXPECT_FALSE(is_uncolored_type3_glyph("1 0 d0"));
}

TEST(ContentSubstreamsTest, PatternsAndShadings) {
    const std::map<uint32_t, std::string> objects = {
        {20, stream_body("/PatternType 1 /PaintType 1 /Resources << /ColorSpace << /Own "
                         "/DeviceCMYK >> >>",
                         "/Own cs /PageOnly cs 0 0 1 1 re f")},
        {21, "<< /PatternType 2 /Shading << /ShadingType 2 /ColorSpace /DeviceRGB >> >>"},
    };
    const ContentExecutionSummary summary =
        run_ok("/Pattern cs /P0 scn /P0 scn /P1 scn",
               "<< /Pattern << /P0 20 0 R /P1 21 0 R >> /ColorSpace << /PageOnly /DeviceGray >> >>",
               objects);
    std::vector<std::string> selections;
    for (const SelectedColorSpace& space : summary.selected_color_spaces) {
        selections.push_back(space.context + " " +
                             (space.value.is_name() ? std::string(space.value.as_name()) : "?") +
                             " x" + std::to_string(space.count));
    }
    // Each run of the tiling pattern selects its own space, and the name only the page
    // defines stays unresolved (the page's /ColorSpace is not a pattern's fallback).
    EXPECT_EQ(selections,
              (std::vector<std::string>{
                  "page 1/cs Pattern x1", "page 1/Pattern /P0/cs DeviceCMYK x2",
                  "page 1/Pattern /P0/cs PageOnly x2", "page 1/Pattern /P1/Shading DeviceRGB x1"}));
}

// A shading pattern's ExtGState applies as one applied by gs does: written inline, it is
// recorded under the pattern's context; the page uses transparency; its soft mask's group
// runs. A form painting the pattern under two names records it under each, the memoised
// run as the plain one.
TEST(ContentSubstreamsTest, ShadingPatternExtGStateAppliesAsGsDoes) {
    const std::map<uint32_t, std::string> objects = {
        {20, stream_body("/Subtype /Form /Resources << /Pattern << /P 21 0 R >> >>",
                         "/Pattern cs /P scn")},
        {21,
         "<< /PatternType 2 /ExtGState << /CA 0.5 /SMask << /S /Luminosity /G 22 0 R >> >> "
         "/Shading << /ShadingType 2 /ColorSpace /DeviceRGB >> >>"},
        {22, stream_body("/Subtype /Form", "0 0 0 1 k")},
    };
    const std::string content = "/A Do /B Do /A Do";
    const std::string resources = "<< /XObject << /A 20 0 R /B 20 0 R >> >>";
    const ContentExecutionSummary summary = run_ok(content, resources, objects);
    std::vector<ResourceKey> keys;
    for (const ExtGStateUse& use : summary.extgstates) {
        keys.push_back(use.key);
        EXPECT_TRUE(use.dictionary.contains("SMask"));
    }
    EXPECT_EQ(keys, (std::vector<ResourceKey>{
                        ResourceKey::direct("page 1/XObject /A/Pattern /P/ExtGState"),
                        ResourceKey::direct("page 1/XObject /B/Pattern /P/ExtGState")}));
    EXPECT_TRUE(summary.pages_with_transparency.contains(1));
    EXPECT_EQ(summary.form_xobjects.at({22, 0}).references, 3u);
    EXPECT_FALSE(summary.xobjects.contains(ResourceKey::indirect(22, 0)));
    std::vector<std::string> selections;
    for (const SelectedColorSpace& space : summary.selected_color_spaces) {
        selections.push_back(space.context + " " +
                             (space.value.is_name() ? std::string(space.value.as_name()) : "?") +
                             " x" + std::to_string(space.count));
    }
    EXPECT_EQ(
        selections,
        (std::vector<std::string>{
            "page 1/XObject /A/cs Pattern x2",
            "page 1/XObject /A/Pattern /P/ExtGState/SMask /G/DefaultCMYK DeviceCMYK x2",
            "page 1/XObject /A/Pattern /P/Shading DeviceRGB x2", "page 1/XObject /B/cs Pattern x1",
            "page 1/XObject /B/Pattern /P/ExtGState/SMask /G/DefaultCMYK DeviceCMYK x1",
            "page 1/XObject /B/Pattern /P/Shading DeviceRGB x1"}));

    set_run_memo_for_testing(false);
    const ContentExecutionSummary plain = run_ok(content, resources, objects);
    set_run_memo_for_testing(true);
    EXPECT_TRUE(summary == plain);
}

TEST(ContentSubstreamsTest, AppearanceStates) {
    const std::map<uint32_t, std::string> objects = {
        {30,
         "<< /Type /Annot /Subtype /Widget /AP << /N << /On 31 0 R /Off 32 0 R /Deep << "
         "/X 31 0 R >> >> >> >>"},
        {31, stream_body("", "1 0 0 rg 0 0 1 1 re f")},
        {32, stream_body("/Subtype /Image", "0 g 0 0 1 1 re f")},
    };
    const ContentExecutionSummary summary = run_ok("", "<< >>", objects, {}, "/Annots [30 0 R]");
    std::vector<std::string> contexts;
    for (const SelectedColorSpace& space : summary.selected_color_spaces)
        contexts.push_back(space.context);
    EXPECT_EQ(contexts,
              (std::vector<std::string>{"page 1/annotation 0/appearance /N/On/DefaultRGB",
                                        "page 1/annotation 0/appearance /N/Off/DefaultGray"}));
    EXPECT_TRUE(use_of(summary, 32).appearance);

    SafetyLimits limits;
    limits.max_form_invocations = 0;
    auto failed = run("", "<< >>", objects, limits, "/Annots [30 0 R]");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(),
              "Form XObject invocations exceed the configured limit of 0");
}

// Pages 3 and 5 (each with its own resources) listed in the order `pages` gives.
Expected<ContentExecutionSummary, PdfError> run_listed_pages(
    const std::map<uint32_t, std::string>& objects, const std::vector<uint32_t>& pages,
    const SafetyLimits& limits) {
    PdfBuilder fixture;
    fixture.add(1, "<< /Type /Catalog /Pages 2 0 R >>")
        .add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
        .add(4, stream_body("", "0 g"));
    for (const auto& [number, body] : objects)
        fixture.add(number, body);
    auto document = testing::load_strict(fixture.build());
    std::vector<PageEntry> entries;
    for (uint32_t page : pages)
        entries.push_back(PageEntry::indirect({page, 0}));
    DecodedStreamCache cache;
    return execute_content(*document, entries, cache, {}, limits);
}

// A page listed again replays the appearance runs of its /Annots array instead of
// walking the array again: the records are those of the literal walk.
TEST(ContentSubstreamsTest, AnnotationsOfPagesListedAgainRecordWhatTheWalkDoes) {
    const std::string annotations =
        "[20 0 R 21 0 R << /Subtype /Square /AP << /N 30 0 R /R 33 0 R >> >> null 5 22 0 R "
        "20 0 R 23 0 R]";
    const std::map<uint32_t, std::string> shared = {
        {20,
         "<< /Type /Annot /Subtype /Widget /AP << /N << /On 30 0 R /Off 31 0 R /No 7 >> "
         "/D 30 0 R >> >>"},
        {21, "<< /Type /Annot /Subtype /Link /A << /S /URI /URI (x) >> >>"},
        {22, "<< /Type /Annot /Subtype /Stamp /AA << >> /AP << /N 32 0 R >> >>"},
        {23, "<< /Type /Annot /Subtype /Text /AP 33 0 R >>"},
        {30, stream_body("/Subtype /Form", "0 g 99999999999 w /X Do")},
        {31, stream_body("", "1 0 0 rg 0 0 1 1 re f")},
        {32, stream_body("/Subtype /Image", "0 g 0 0 1 1 re f")},
        {33, stream_body("", "BT /F 1 Tf (a) Tj ET")},
        {34, stream_body("/Subtype /Form", "0 0 1 rg")},
        {35, stream_body("/Subtype /Form", "0 0 0 1 k 3.5e40 w")},
        {40, annotations},
    };
    const auto with = [&](std::map<uint32_t, std::string> objects, const std::string& page3,
                          const std::string& page5) {
        objects[3] = "<< /Type /Page /Parent 2 0 R /Contents 4 0 R " + page3 + " >>";
        objects[5] = "<< /Type /Page /Parent 2 0 R /Contents 4 0 R " + page5 + " >>";
        return objects;
    };
    const std::string resources_a =
        "/Resources << /XObject << /X 34 0 R >> /Font << /F << /Type /Font /Subtype /Type1 "
        "/BaseFont /Helvetica >> >> >>";
    const std::string resources_b = "/Resources << /XObject << /X 35 0 R >> >>";
    std::string no_appearances = "[";
    for (int i = 0; i < 100; ++i)
        no_appearances += i % 2 == 0 ? " 21 0 R" : " << /Subtype /Widget >>";
    no_appearances += "]";
    SafetyLimits few_forms;
    few_forms.max_form_invocations = 12;
    const struct {
        const char* name;
        std::map<uint32_t, std::string> objects;
        std::vector<uint32_t> pages;
        SafetyLimits limits;
    } cases[] = {
        {"inline array, one page listed again",
         with(shared, resources_a + " /Annots " + annotations, ""),
         {3, 3, 3, 3},
         {}},
        {"shared array, pages of different resources",
         with(shared, resources_a + " /Annots 40 0 R", resources_b + " /Annots 40 0 R"),
         {3, 5, 3, 3, 5, 5, 3},
         {}},
        {"pages listed again until the form limit",
         with(shared, resources_a + " /Annots 40 0 R", resources_b + " /Annots 40 0 R"),
         {3, 5, 3, 5, 3, 5, 3, 5},
         few_forms},
        {"annotations without appearances",
         with(shared, "/Annots " + no_appearances, "/AA << >> /Annots [21 0 R]"),
         std::vector<uint32_t>(64, 3),
         {}},
        {"annotations without appearances, then a page with some",
         with(shared, "/Annots " + no_appearances, resources_b + " /Annots 40 0 R"),
         {3, 3, 5, 3, 5},
         {}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const auto replayed = run_listed_pages(test.objects, test.pages, test.limits);
        set_annotation_replay_for_testing(false);
        const auto walked = run_listed_pages(test.objects, test.pages, test.limits);
        set_annotation_replay_for_testing(true);
        ASSERT_EQ(replayed.has_value(), walked.has_value());
        if (replayed) {
            EXPECT_TRUE(*replayed == *walked);
            EXPECT_TRUE(replayed->has_annotations);
        } else {
            EXPECT_EQ(replayed.error(), walked.error());
        }
    }
}

// The hostile shape at small scale: one page listed 1,024 times with 1,000 annotations
// and no appearance, then with 1,024 appearance runs each, which the bound on context
// paths ends under any limits, as it ends the literal walk.
TEST(ContentSubstreamsTest, AnnotationsOfAPageListedManyTimes) {
    for (const bool appearances : {false, true}) {
        SCOPED_TRACE(appearances);
        std::string annotations = "[";
        for (int i = 0; i < (appearances ? 1024 : 1000); ++i)
            annotations += " 20 0 R";
        annotations += "]";
        const std::map<uint32_t, std::string> objects = {
            {3, "<< /Type /Page /Parent 2 0 R /Contents 4 0 R /Annots 40 0 R >>"},
            {20, appearances ? "<< /Type /Annot /Subtype /Square /AP << /N 30 0 R >> >>"
                             : "<< /Type /Annot /Subtype /Widget >>"},
            {30, stream_body("/Subtype /Form", "0 g")},
            {40, annotations},
        };
        const std::vector<uint32_t> pages(1024, 3);
        const auto replayed = run_listed_pages(objects, pages, SafetyLimits::unlimited());
        set_annotation_replay_for_testing(false);
        const auto walked = run_listed_pages(objects, pages, SafetyLimits::unlimited());
        set_annotation_replay_for_testing(true);
        ASSERT_EQ(replayed.has_value(), !appearances);
        ASSERT_EQ(walked.has_value(), !appearances);
        if (replayed) {
            EXPECT_TRUE(*replayed == *walked);
            EXPECT_TRUE(replayed->has_widget_annotations);
        } else {
            EXPECT_EQ(replayed.error(), PdfError(PdfError::FormInvocationLimit{100000}));
            EXPECT_EQ(walked.error(), replayed.error());
        }
    }
}

TEST(ContentSubstreamsTest, NestingIsBoundedUnderUnlimitedLimits) {
    // A chain of 2000 forms, each painting the next.
    std::map<uint32_t, std::string> forms;
    for (uint32_t i = 0; i < 2000; ++i) {
        const uint32_t number = 20 + i;
        forms[number] = stream_body("/Subtype /Form /Resources << /XObject << /N " +
                                        std::to_string(number + 1) + " 0 R >> >>",
                                    "/N Do");
    }
    auto result =
        run("/Fm Do", "<< /XObject << /Fm 20 0 R >> >>", forms, SafetyLimits::unlimited());
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().is<PdfError::ReferenceDepth>());
}

}  // namespace
}  // namespace dorv::content_support

namespace dorv::content_support {
namespace {

// Small random documents of shared forms, patterns, Type 3 glyph procedures and image
// chains: the memoised run records exactly what the plain run does.
class RandomSharing {
  public:
    explicit RandomSharing(uint32_t seed) : random_(seed) {}

    // The page resources and every other object.
    std::pair<std::string, std::map<uint32_t, std::string>> document() {
        std::map<uint32_t, std::string> objects;
        for (uint32_t n = 20; n < 24; ++n)
            objects[n] = stream_body("/Subtype /Form /Resources " + resources(), content());
        for (uint32_t n = 30; n < 33; ++n) {
            objects[n] =
                stream_body("/PatternType 1 /PaintType 1 /Resources " + resources(), content());
        }
        objects[33] =
            "<< /PatternType 2 /Shading << /ShadingType 2 /ColorSpace /DeviceRGB >> "
            "/ExtGState << /CA 0.5 /SMask << /S /Luminosity /G 21 0 R >> >> >>";
        for (uint32_t font : {40u, 45u}) {
            objects[font] = "<< /Type /Font /Subtype /Type3 /CharProcs << /a " +
                            std::to_string(font + 1) + " 0 R /b " + std::to_string(font + 2) +
                            " 0 R >> /Encoding << /Differences [97 /a /b] >> /Resources " +
                            resources() + " >>";
            for (uint32_t glyph = font + 1; glyph <= font + 2; ++glyph) {
                objects[glyph] = stream_body(
                    "", std::string(pick(2) == 0 ? "0 0 0 0 1 1 d1 " : "1 0 d0 ") + content());
            }
        }
        objects[50] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
        for (uint32_t n = 60; n < 65; ++n) {
            std::string entries = "/Subtype /Image /ColorSpace /DeviceGray";
            // Masks and alternates name later images only: an image chain has no guard.
            if (n + 1 < 65) {
                const auto later = [&] { return std::to_string(n + 1 + pick(64 - n)) + " 0 R"; };
                if (pick(2) == 0)
                    entries += " /SMask " + later();
                if (pick(2) == 0)
                    entries += " /Mask " + later();
                if (pick(2) == 0)
                    entries +=
                        " /Alternates [<< /Image " + later() + " >> << /Image " + later() + " >>]";
            }
            objects[n] = stream_body(entries, "");
        }
        objects[70] = "<< /CA 0.5 /OP true /op true /OPM 1 >>";
        return {resources(), objects};
    }

    std::string content() {
        static const char* const kOperations[] = {
            "0 g",
            "1 0 0 rg",
            "/CS0 cs",
            "/CS0 CS",
            "q",
            "Q",
            "/G0 gs",
            "/G1 gs",
            "BT /F0 1 Tf (ab) Tj ET",
            "BT /F1 1 Tf (b) Tj ET",
            "BT /T0 1 Tf (ab) Tj ET",
            "BT /T1 1 Tf (b) Tj ET",
            "99999999999 w",
            "foo",
            "/Bad ri",
            "/X0 Do",
            "/X1 Do",
            "/Im Do",
            "/Pattern cs /P0 scn",
            "/Pattern cs /P1 scn",
            "/Span << /MCID 3 >> BDC",
            "EMC",
            "/Artifact BMC",
            "0 0 1 1 re f",
            "0 0 m 1 1 l S",
            "/Sh sh",
        };
        std::string out;
        const uint32_t count = 3 + pick(10);
        for (uint32_t i = 0; i < count; ++i) {
            out += kOperations[pick(std::size(kOperations))];
            out += "\n";
        }
        return out;
    }

  private:
    std::string resources() {
        const auto ref = [](uint32_t n) { return std::to_string(n) + " 0 R"; };
        const auto form = [&] { return ref(pick(3) == 0 ? 60 + pick(5) : 20 + pick(4)); };
        return "<< /XObject << /X0 " + form() + " /X1 " + form() + " /Im " + ref(60 + pick(5)) +
               " >> /Pattern << /P0 " + ref(30 + pick(4)) + " /P1 " + ref(30 + pick(4)) +
               " >> /Font << /F0 " + ref(50) +
               " /F1 << /Type /Font /Subtype /Type1 /BaseFont /Courier >> /T0 " +
               ref(pick(2) == 0 ? 40 : 45) + " /T1 " + ref(pick(2) == 0 ? 40 : 45) +
               " >> /ExtGState << /G0 " + ref(70) + " /G1 << /CA 0.25 >> >> /ColorSpace << /CS0 " +
               (pick(2) == 0 ? "/DeviceCMYK" : "/Pattern") +
               " >> /Shading << /Sh << /ShadingType 2 /ColorSpace /DeviceGray >> >> >>";
    }

    uint32_t pick(size_t n) { return static_cast<uint32_t>(random_() % n); }

    std::mt19937 random_;
};

// Two pages (objects 3 and 5) over the same resources and objects.
Expected<ContentExecutionSummary, PdfError> run_two_pages(
    const std::string& first, const std::string& second, const std::string& resources,
    const std::map<uint32_t, std::string>& extra) {
    PdfBuilder fixture;
    fixture.add(1, "<< /Type /Catalog /Pages 2 0 R >>")
        .add(2, "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >>")
        .add(3, "<< /Type /Page /Parent 2 0 R /Resources 10 0 R /Contents 4 0 R >>")
        .add(4, stream_body("", first))
        .add(5, "<< /Type /Page /Parent 2 0 R /Resources 10 0 R /Contents 6 0 R >>")
        .add(6, stream_body("", second))
        .add(10, resources);
    for (const auto& [number, body] : extra)
        fixture.add(number, body);
    auto document = testing::load_strict(fixture.build());
    const std::vector<PageEntry> pages = {PageEntry::indirect({3, 0}), PageEntry::indirect({5, 0})};
    DecodedStreamCache cache;
    return execute_content(*document, pages, cache, {}, SafetyLimits{});
}

TEST(ContentSubstreamsTest, MemoisedRunsRecordWhatPlainRunsDo) {
    for (uint32_t seed = 0; seed < 300; ++seed) {
        SCOPED_TRACE(seed);
        RandomSharing random(seed);
        const auto [resources, objects] = random.document();
        std::string page;
        for (int i = 0; i < 4; ++i)
            page += random.content();
        const std::string second = random.content() + random.content();
        const auto memoised = run_two_pages(page, second, resources, objects);
        set_run_memo_for_testing(false);
        const auto plain = run_two_pages(page, second, resources, objects);
        set_run_memo_for_testing(true);
        ASSERT_EQ(memoised.has_value(), plain.has_value());
        if (memoised) {
            EXPECT_TRUE(*memoised == *plain);
        } else {
            EXPECT_EQ(memoised.error(), plain.error());
        }
    }
}

// Hostile sharing at small scale: the records hold distinct facts with counts, however
// many times the shared parts run.
TEST(ContentSubstreamsTest, SharedRunsKeepRecordsSmall) {
    constexpr uint32_t kLevels = 30;
    // Forms that draw the next form three times, with a finding and a colour each.
    std::map<uint32_t, std::string> forms;
    for (uint32_t i = 0; i < kLevels; ++i) {
        const bool last = i + 1 == kLevels;
        forms[20 + i] = stream_body(
            "/Subtype /Form /Resources << /XObject << /X " + std::to_string(21 + i) + " 0 R >> >>",
            last ? "0 g 99999999999 w" : "/X Do /X Do /X Do 0 g");
    }
    auto tree = run("/X Do", "<< /XObject << /X 20 0 R >> >>", forms, SafetyLimits::unlimited());
    ASSERT_TRUE(tree);
    uint64_t deepest = 1;
    for (uint32_t i = 1; i < kLevels; ++i)
        deepest *= 3;
    EXPECT_EQ(tree->form_xobjects.at({20 + kLevels - 1, 0}).references, deepest);
    EXPECT_EQ(tree->out_of_range_integers.size(), deepest);
    EXPECT_TRUE(tree->out_of_range_integers.uniform());
    // One colour space per level's context, the deepest (met first) 3^29 times.
    ASSERT_EQ(tree->selected_color_spaces.size(), kLevels);
    EXPECT_EQ(tree->selected_color_spaces[0].count, deepest);
    uint64_t selections = 0;
    for (const SelectedColorSpace& space : tree->selected_color_spaces)
        selections += space.count;
    EXPECT_EQ(selections, (deepest * 3 - 1) / 2);
    // Under the default limits the invocation count ends it, as the plain run would.
    auto limited = run("/X Do", "<< /XObject << /X 20 0 R >> >>", forms);
    ASSERT_FALSE(limited);
    EXPECT_EQ(limited.error(), PdfError(PdfError::FormInvocationLimit{10000}));

    // Type 3 glyph procedures that show both glyphs of the next font.
    std::map<uint32_t, std::string> fonts;
    for (uint32_t i = 0; i < kLevels; ++i) {
        const uint32_t font = 100 + 3 * i;
        const bool last = i + 1 == kLevels;
        fonts[font] = "<< /Type /Font /Subtype /Type3 /CharProcs << /a " +
                      std::to_string(font + 1) + " 0 R /b " + std::to_string(font + 2) +
                      " 0 R >> /Encoding << /Differences [97 /a /b] >> /Resources << /Font << /N " +
                      std::to_string(last ? font : font + 3) + " 0 R >> >> >>";
        const std::string glyph =
            std::string("0 0 0 0 1 1 d1 99999999999 w") + (last ? "" : " BT /N 1 Tf (ab) Tj ET");
        fonts[font + 1] = stream_body("", glyph);
        fonts[font + 2] = stream_body("", glyph);
    }
    auto glyphs = run("BT /F 1 Tf (ab) Tj ET", "<< /Font << /F 100 0 R >> >>", fonts,
                      SafetyLimits::unlimited());
    ASSERT_TRUE(glyphs);
    EXPECT_EQ(glyphs->fonts.size(), kLevels);
    for (const FontUse& font : glyphs->fonts)
        EXPECT_EQ(font.text_runs.size(), 1u) << font.description;
    EXPECT_EQ(glyphs->out_of_range_integers.size(), (uint64_t{1} << (kLevels + 1)) - 2);

    // Tiling patterns painting the next one under two names: the paths are what the
    // plain run would write out one by one, held to the invocation limit.
    std::map<uint32_t, std::string> patterns;
    for (uint32_t i = 0; i < kLevels; ++i) {
        const std::string next = std::to_string(21 + i) + " 0 R";
        patterns[20 + i] = stream_body("/PatternType 1 /PaintType 1 /Resources << /Pattern << /A " +
                                           next + " /B " + next + " >> >>",
                                       i + 1 == kLevels ? "0 g" : "0 g /Pattern cs /A scn /B scn");
    }
    auto two_names = run("/Pattern cs /A scn", "<< /Pattern << /A 20 0 R >> >>", patterns);
    ASSERT_FALSE(two_names);
    EXPECT_EQ(two_names.error(), PdfError(PdfError::FormInvocationLimit{10000}));

    // One pattern of many colour operators painted many times; nested saved states.
    std::string cell;
    std::string page = "/Pattern cs";
    for (int i = 0; i < 500; ++i) {
        cell += "0 g ";
        page += " /P scn";
    }
    std::string nesting;
    for (int round = 0; round < 20; ++round) {
        for (int i = 0; i < 40; ++i)
            nesting += "q ";
        for (int i = 0; i < 40; ++i)
            nesting += "Q ";
    }
    auto many = run(page + " " + nesting, "<< /Pattern << /P 20 0 R >> >>",
                    {{20, stream_body("/PatternType 1 /PaintType 1", cell)}});
    ASSERT_TRUE(many);
    ASSERT_EQ(many->selected_color_spaces.size(), 2u);
    EXPECT_EQ(many->selected_color_spaces[1].context, "page 1/Pattern /P/DefaultGray");
    EXPECT_EQ(many->selected_color_spaces[1].count, 500u * 500u);
    EXPECT_EQ(many->excessive_graphics_state_nesting.size(), 20u * 12u);
    EXPECT_EQ(many->excessive_graphics_state_nesting.front().description,
              "page 1 reaches graphics-state nesting depth 29");
    EXPECT_FALSE(many->excessive_graphics_state_nesting.uniform());
}

// Pages whose /Contents arrays list streams again, some of them cut from one content
// between two tokens, and a page tree listing pages again: the runs merged by the memos
// and the streams run on their own record what running everything plainly, and joining
// every array into one stream, record.
TEST(ContentSubstreamsTest, ContentsListedAgainRecordWhatTheJoinedContentDoes) {
    for (uint32_t seed = 0; seed < 300; ++seed) {
        SCOPED_TRACE(seed);
        RandomSharing random(seed);
        auto [resources, objects] = random.document();
        std::mt19937 pick(seed);
        // Streams 80 to 85: whole contents, and the two halves of one cut between tokens.
        for (uint32_t n = 80; n < 84; ++n)
            objects[n] = stream_body("", random.content());
        const std::string cut = random.content();
        std::vector<size_t> gaps;
        for (size_t at = 0; at < cut.size(); ++at) {
            if (cut[at] == ' ' || cut[at] == '\n')
                gaps.push_back(at);
        }
        const size_t at = gaps[pick() % gaps.size()];
        objects[84] = stream_body("", cut.substr(0, at));
        objects[85] = stream_body("", cut.substr(at + 1));
        const auto contents = [&] {
            std::string array = "[";
            const uint32_t count = 2 + pick() % 8;
            for (uint32_t i = 0; i < count; ++i)
                array += " " + std::to_string(80 + pick() % 6) + " 0 R";
            return array + "]";
        };
        objects[3] =
            "<< /Type /Page /Parent 2 0 R /Resources 10 0 R /Contents " + contents() + " >>";
        objects[5] =
            "<< /Type /Page /Parent 2 0 R /Resources 10 0 R /Contents " + contents() + " >>";
        objects[10] = resources;
        std::vector<uint32_t> pages;
        for (uint32_t i = 0, count = 1 + pick() % 6; i < count; ++i)
            pages.push_back(pick() % 2 == 0 ? 3 : 5);

        // The memo's bound on context paths (which the plain run does not count) out of
        // the way.
        SafetyLimits limits;
        limits.max_form_invocations = 1'000'000;
        const auto memoised = run_listed_pages(objects, pages, limits);
        set_run_memo_for_testing(false);
        const auto plain = run_listed_pages(objects, pages, limits);
        set_contents_joined_for_testing(true);
        const auto joined = run_listed_pages(objects, pages, limits);
        set_contents_joined_for_testing(false);
        set_run_memo_for_testing(true);
        ASSERT_EQ(memoised.has_value(), plain.has_value());
        ASSERT_EQ(memoised.has_value(), joined.has_value());
        if (!memoised) {
            EXPECT_EQ(memoised.error(), plain.error());
            EXPECT_EQ(memoised.error(), joined.error());
            continue;
        }
        EXPECT_TRUE(*memoised == *plain);
        EXPECT_TRUE(*memoised == *joined);
    }
}

// A form that closes marked content it did not open reads the entries below it: run
// under [tagged, artifact] and then under [artifact, tagged] (the same depth, innermost
// identifier and flags), it records different findings, so neither run stands for the
// other.
TEST(ContentSubstreamsTest, RunsReadingMarkedContentAroundThemAreNotMerged) {
    const std::string content =
        "/P <</MCID 0>> BDC /Artifact BMC /X Do /X Do EMC EMC "
        "/Artifact BMC /P <</MCID 0>> BDC /X Do EMC EMC";
    const std::map<uint32_t, std::string> form = {
        {20, stream_body("/Subtype /Form", "EMC /Artifact BMC EMC /Artifact BMC")}};
    const auto memoised = run(content, "<< /XObject << /X 20 0 R >> >>", form);
    set_run_memo_for_testing(false);
    const auto plain = run(content, "<< /XObject << /X 20 0 R >> >>", form);
    set_run_memo_for_testing(true);
    ASSERT_TRUE(memoised);
    ASSERT_TRUE(plain);
    EXPECT_EQ(memoised->artifacts_inside_tagged_content.size(),
              plain->artifacts_inside_tagged_content.size());
    EXPECT_TRUE(*memoised == *plain);
}

}  // namespace
}  // namespace dorv::content_support
