// Content execution through its stage entry: pages, operators, fonts, colour, marked
// content and the decode cache.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "content_support.h"
#include "testing/pdf_files.h"

#include "finding_list_matchers.h"

namespace dorv::content_support {
namespace {

using testing_support::descriptions;

using testing::PdfBuilder;
using testing::stream_body;

// A document whose pages (objects 3, 4, ...) each have the given content stream (objects
// 20, 21, ...) and the given extra page entries; objects in `extra` are added as well.
struct Pages {
    std::vector<std::string> contents;
    std::string page_entries = "/Resources 10 0 R";
    std::string resources = "<< >>";
    std::map<uint32_t, std::string> extra;
};

// Appends one indirect entry per page, in page order, to `pages`, so the caller should pass it
// empty. Returns whatever load_strict returns, and callers check it for null before dereferencing
// it.
std::shared_ptr<const pdf::Document> build(const Pages& spec, std::vector<PageEntry>& pages) {
    PdfBuilder fixture;
    std::string kids;
    for (size_t i = 0; i < spec.contents.size(); ++i) {
        const uint32_t page = 3 + static_cast<uint32_t>(i);
        const uint32_t content = 20 + static_cast<uint32_t>(i);
        kids += std::to_string(page) + " 0 R ";
        // When page_entries already names /Contents, every page gets that same entry and no
        // /Contents of its own, but the stream objects 20, 21, ... are still written so that such
        // an array can resolve to them.
        const bool own_contents = spec.page_entries.find("/Contents") != std::string::npos;
        fixture.add(page,
                    "<< /Type /Page /Parent 2 0 R " + spec.page_entries +
                        (own_contents ? "" : " /Contents " + std::to_string(content) + " 0 R") +
                        " >>");
        // Every content stream is written with an empty dictionary prefix, so it is unfiltered and
        // its decoded size equals the length of its text.
        fixture.add(content, stream_body("", spec.contents[i]));
        pages.push_back(PageEntry::indirect({page, 0}));
    }
    fixture.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    // /Count is taken from the same contents size as the kids list, so the two always agree; an
    // empty `contents` gives an empty /Kids and /Count 0.
    fixture.add(2, "<< /Type /Pages /Kids [" + kids + "] /Count " +
                       std::to_string(spec.contents.size()) + " >>");
    // Object 10 is always written, even when page_entries does not refer to it.
    fixture.add(10, spec.resources);
    // Extra objects are added after the fixed ones; their keys are object numbers referenced from
    // resources or page entries, such as fonts (30), colour spaces (31) and profiles (32).
    for (const auto& [number, body] : spec.extra)
        fixture.add(number, body);
    return testing::load_strict(fixture.build());
}

// Builds the document and runs the content stage with default arguments, turning a fixture that
// fails to load into an error instead of dereferencing a null document.
Expected<ContentExecutionSummary, PdfError> run(const Pages& spec,
                                                const SafetyLimits& limits = SafetyLimits{},
                                                const TaggedTextLanguage& tagged = {}) {
    std::vector<PageEntry> pages;
    auto document = build(spec, pages);
    if (!document)
        return Unexpected(PdfError(PdfError::UnexpectedObject{"fixture"}));
    // A new cache per call keeps decoded streams and byte counts from carrying over between runs
    // of one test.
    DecodedStreamCache cache;
    return execute_content(*document, pages, cache, tagged, limits);
}

// Records a non-fatal failure with the stage's message and returns an empty summary, so the test's
// later expectations fail against it instead of crashing.
ContentExecutionSummary run_ok(const Pages& spec, const SafetyLimits& limits = SafetyLimits{},
                               const TaggedTextLanguage& tagged = {}) {
    auto result = run(spec, limits, tagged);
    EXPECT_TRUE(result) << (result ? "" : result.error().message());
    return result ? std::move(*result) : ContentExecutionSummary{};
}

// Prints only what the colour-space expectations need: names with a slash, arrays in brackets with
// single spaces, references as "N R" with no generation, and integers; dictionaries, strings,
// reals and anything else print as "?". For example [/Indexed 31 0 R 1 <00>] with 31 resolved
// prints as [/Indexed [/ICCBased 32 R] 1 ?].
std::string render(const pdf::Object& object) {
    if (object.is_name())
        return "/" + std::string(object.as_name());
    if (object.is_array()) {
        std::string out = "[";
        for (const pdf::Object& element : object.as_array()) {
            // A length above 1 means an element already follows the "[", so the space goes between
            // elements and never before the first.
            if (out.size() > 1)
                out += " ";
            out += render(element);
        }
        return out + "]";
    }
    if (object.is_ref())
        return std::to_string(object.as_ref().number) + " R";
    if (object.is_int())
        return std::to_string(object.as_int());
    return "?";
}

// Gives one "context value" string per recorded selection, in the summary's order; the selection
// counts are ignored.
std::vector<std::string> color_spaces(const ContentExecutionSummary& summary) {
    std::vector<std::string> out;
    for (const SelectedColorSpace& selected : summary.selected_color_spaces) {
        out.push_back(selected.context + " " + render(selected.value));
    }
    return out;
}

// F1 is an indirect font (object 30) while F2 and F3 are written inline, so one test sees both the
// indirect key and the direct, page-and-name keys.
const std::string kFonts =
    "<< /Font << /F1 30 0 R /F2 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> "
    "/F3 << /Type /Font /Subtype /Type1 /BaseFont /Courier >> >> >>";
const std::string kFontObject = "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>";

TEST(ContentExecutionTest, FontUsesWithShownBytes) {
    Pages spec;
    spec.resources = kFonts;
    spec.extra[30] = kFontObject;
    // Page 1 shows "ab" in mode 3, then "c" and "d" through TJ in mode 0, "x" with F2 through ',
    // "y" with F3 through ", and "z" with a font name that is not in the resources. Page 2 shows
    // an empty string and then "e" with F1.
    spec.contents = {
        "BT /F1 12 Tf 3 Tr (ab) Tj 0 Tr [(c) -5 (d)] TJ /F2 9 Tf (x) ' /F3 9 Tf 1 2 (y) \" "
        "/Missing 9 Tf (z) Tj ET",
        "BT /F1 12 Tf () Tj (e) Tj ET"};
    const ContentExecutionSummary summary = run_ok(spec);
    ASSERT_EQ(summary.fonts.size(), 3u);
    const FontUse& f1 = summary.fonts[0];
    EXPECT_EQ(f1.description, "font object 30 0");
    EXPECT_EQ(f1.key, ResourceKey::indirect(30, 0));
    // F1 is also used in mode 0, and the summary reports 0 here; the next test reports 3 for a
    // font used only in mode 3.
    EXPECT_EQ(f1.rendering_mode, 0);
    EXPECT_EQ(f1.shown_bytes, "cde");  // mode-3 bytes are not kept
    // The three F1 runs are "ab", the TJ array and "e"; the empty () on page 2 adds no run.
    ASSERT_EQ(f1.text_runs.size(), 3u);
    EXPECT_EQ(f1.text_runs[0].shown_bytes, "ab");
    // The third run comes from page 2, whose page object is 4, so runs carry the page they were
    // shown on.
    EXPECT_EQ(f1.text_runs[2].page_object_id, (PdfObjectId{4, 0}));
    // Two fonts written inline in one stream keep keys and records of their own.
    EXPECT_EQ(summary.fonts[1].description, "direct font /F2 in page 1");
    EXPECT_EQ(summary.fonts[1].key, ResourceKey::direct("page 1/Font /F2"));
    EXPECT_EQ(summary.fonts[1].shown_bytes, "x");
    EXPECT_EQ(summary.fonts[2].description, "direct font /F3 in page 1");
    EXPECT_EQ(summary.fonts[2].shown_bytes, "y");
    // Text after an unknown font records nothing; text was shown without a colour.
    EXPECT_TRUE(summary.uses_default_gray);
    EXPECT_GT(summary.decoded_content_bytes, 0u);
}

TEST(ContentExecutionTest, RenderingModeThreeOnly) {
    Pages spec;
    spec.resources = kFonts;
    spec.extra[30] = kFontObject;
    // Unlike the previous test, "0 g" selects a colour before any text, so uses_default_gray stays
    // false even though every byte is shown in mode 3.
    spec.contents = {"BT 0 g /F1 1 Tf 3 Tr (a) Tj (b) Tj ET"};
    const ContentExecutionSummary summary = run_ok(spec);
    ASSERT_EQ(summary.fonts.size(), 1u);
    EXPECT_EQ(summary.fonts[0].rendering_mode, 3);
    EXPECT_EQ(summary.fonts[0].shown_bytes, "");
    // Each Tj adds its own run even though mode 3 keeps none of the bytes.
    EXPECT_EQ(summary.fonts[0].text_runs.size(), 2u);
    EXPECT_FALSE(summary.uses_default_gray);
}

TEST(ContentExecutionTest, SavedStateNesting) {
    struct Case {
        int depth;
        uint64_t max_reference_depth;
        std::vector<std::string> findings;
        bool error;
    };
    // Depths up to 28 record nothing, and each depth past 28 adds one finding, so 30 q operators
    // give findings for 29 and 30. The last two cases show the depth is also held to
    // max_reference_depth: 10 q operators pass under a limit of 10, and 11 fail.
    const Case cases[] = {
        {28, 256, {}, false},
        {29, 256, {"page 1 reaches graphics-state nesting depth 29"}, false},
        {30,
         256,
         {"page 1 reaches graphics-state nesting depth 29",
          "page 1 reaches graphics-state nesting depth 30"},
         false},
        {10, 10, {}, false},
        {11, 10, {}, true},
    };
    for (const Case& c : cases) {
        Pages spec;
        std::string content;
        // Only the opening q operators raise the depth; the trailing Q operators leave the stack
        // unbalanced, and that alone does not fail the run.
        for (int i = 0; i < c.depth; ++i)
            content += "q ";
        content += "Q Q 5 q";  // a q with an operand does nothing
        spec.contents = {content};
        SafetyLimits limits;
        limits.max_reference_depth = c.max_reference_depth;
        auto result = run(spec, limits);
        if (c.error) {
            ASSERT_FALSE(result);
            // The error carries the configured limit (10), not the depth that was reached (11).
            EXPECT_EQ(result.error(), PdfError(PdfError::ReferenceDepth{10}));
            continue;
        }
        ASSERT_TRUE(result) << c.depth;
        EXPECT_EQ(descriptions(result->excessive_graphics_state_nesting), c.findings) << c.depth;
    }
}

TEST(ContentExecutionTest, OperatorsAndIntentsRecordedOnce) {
    Pages spec;
    // bar sits inside a BX/EX section and is still recorded. /Perceptual is a valid intent, so
    // only /Bad is recorded. d1 and d0 are expected to be absent even outside a glyph procedure.
    spec.contents = {"foo /Bad ri BX bar EX 0 g /Perceptual ri", "foo /Bad ri 1 d1 1 d0"};
    const ContentExecutionSummary summary = run_ok(spec);
    // Each undefined operator and each bad intent is kept once with the context where it was first
    // met, so foo on page 2 leaves the "page 1" entry as it is.
    EXPECT_EQ(summary.undefined_operators,
              (std::map<std::string, std::string>{{"bar", "page 1"}, {"foo", "page 1"}}));
    EXPECT_EQ(summary.invalid_rendering_intents,
              (std::map<std::string, std::string>{{"Bad", "page 1"}}));
}

TEST(ContentExecutionTest, OperandLimitsUseTheOperatorContext) {
    Pages spec;
    // 2147483648 is one above 2^31 - 1 and is reported, while -2147483648 (that is, -2^31) is
    // accepted. 32768.0 is reported as a real, not as an integer.
    spec.contents = {"2147483648 w -2147483648 w 32768.0 w"};
    const ContentExecutionSummary summary = run_ok(spec);
    EXPECT_EQ(descriptions(summary.out_of_range_integers),
              (std::vector<std::string>{
                  "page 1/w contains integer value 2147483648 outside the PDF/A range"}));
    ASSERT_EQ(summary.out_of_range_reals.size(), 1u);
    // The real's finding is tied to the content stream (object 20), not to page object 3.
    EXPECT_EQ(summary.out_of_range_reals.front().object_id, (PdfObjectId{20, 0}));
}

TEST(ContentExecutionTest, UnbalancedStreamsAreStillExecuted) {
    // The tails leave a string, an array or a dictionary open, or add a stray "]". In every case
    // the painting before the tail must still run and record its colour.
    for (const char* tail : {"", " (", " ]", " [", " <<"}) {
        Pages spec;
        spec.contents = {std::string("0 0 1 rg 0 0 9 9 re f") + tail};
        const ContentExecutionSummary summary = run_ok(spec);
        // With no /ColorSpace resources, rg is recorded under the DefaultRGB context as plain
        // /DeviceRGB.
        EXPECT_EQ(color_spaces(summary), (std::vector<std::string>{"page 1/DefaultRGB /DeviceRGB"}))
            << tail;
        EXPECT_FALSE(summary.uses_default_gray) << tail;
    }
}

TEST(ContentExecutionTest, ColourSelection) {
    struct Case {
        std::string color_spaces;
        std::string content;
        std::vector<std::string> recorded;
    };
    // Case 2 follows /CS1 through the resource names to /DeviceRGB. Case 4 shows a DefaultRGB
    // entry replacing the device space that /CS0 names, and case 5 resolves an /Indexed base
    // through a resource name and then through object 31. Case 6 keeps an unknown name as written,
    // and /Pattern as itself.
    const Case cases[] = {
        // A default space that names its own family is that family.
        {"/DefaultRGB /DeviceRGB",
         "0 0 1 rg /DeviceRGB cs",
         {"page 1/DefaultRGB /DeviceRGB", "page 1/cs /DeviceRGB"}},
        {"/DefaultRGB /CS1 /CS1 /DeviceRGB", "1 0 0 RG", {"page 1/DefaultRGB /DeviceRGB"}},
        {"/DefaultGray [/CalGray << >>]", "0 G", {"page 1/DefaultGray [/CalGray ?]"}},
        {"/CS0 /DeviceRGB /DefaultRGB 31 0 R", "/CS0 cs", {"page 1/cs [/ICCBased 32 R]"}},
        {"/CS0 [/Indexed /CS1 1 <00>] /CS1 31 0 R",
         "/CS0 cs",
         {"page 1/cs [/Indexed [/ICCBased 32 R] 1 ?]"}},
        {"", "/Unknown cs /Pattern CS", {"page 1/cs /Unknown", "page 1/CS /Pattern"}},
    };
    for (const Case& c : cases) {
        Pages spec;
        spec.resources = "<< /ColorSpace << " + c.color_spaces + " >> >>";
        // Objects 31 and 32 are added for every case, but only cases 4 and 5 refer to them; the
        // profile's /N is 4.
        spec.extra[31] = "[/ICCBased 32 0 R]";
        spec.extra[32] = stream_body("/N 4", "profile");
        spec.contents = {c.content};
        EXPECT_EQ(color_spaces(run_ok(spec)), c.recorded) << c.content;
    }
    // Names that name each other end the pass.
    Pages cycle;
    // /A maps to /B and /B maps back to /A, and the run must end with ReferenceDepth even under
    // unlimited limits, so the cycle cannot loop forever.
    cycle.resources = "<< /ColorSpace << /A /B /B /A >> >>";
    cycle.contents = {"/A cs"};
    auto result = run(cycle, SafetyLimits::unlimited());
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().is<PdfError::ReferenceDepth>());
    // The resolved space nests an array per /Indexed base: as deep as the object parser
    // allows, not as deep as unlimited limits would let a chain go.
    for (uint32_t chain : {500u, 501u, 100000u}) {
        Pages deep;
        deep.resources = "<< /ColorSpace << /CS0 100 0 R >> >>";
        for (uint32_t i = 0; i < chain; ++i)
            deep.extra[100 + i] = "[/Indexed " + std::to_string(101 + i) + " 0 R 0 <00>]";
        deep.extra[100 + chain] = "/DeviceGray";
        deep.contents = {"/CS0 cs"};
        auto resolved = run(deep, SafetyLimits::unlimited());
        EXPECT_EQ(resolved.has_value(), chain == 500u) << chain;
    }
}

TEST(ContentExecutionTest, IccCmykOverprint) {
    struct Case {
        std::string extgstate;
        size_t findings;
    };
    const Case cases[] = {
        {"<< /op true /OPM 1 >>", 1}, {"<< /op true /OPM 0 >>", 0}, {"<< /OP true /OPM 1 >>", 0}};
    for (const Case& c : cases) {
        Pages spec;
        spec.resources =
            "<< /ColorSpace << /CS0 31 0 R >> /ExtGState << /G0 " + c.extgstate + " >> >>";
        spec.extra[31] = "[/ICCBased 32 0 R]";
        spec.extra[32] = stream_body("/N 4", "profile");
        spec.contents = {"/CS0 cs /G0 gs 0 0 9 9 re f"};
        const ContentExecutionSummary summary = run_ok(spec);
        EXPECT_EQ(summary.icc_cmyk_overprint.size(), c.findings) << c.extgstate;
        ASSERT_EQ(summary.extgstates.size(), 1u);
        // An ExtGState written inline in the resources gets a direct key built from page, category
        // and name.
        EXPECT_EQ(summary.extgstates[0].key, ResourceKey::direct("page 1/ExtGState /G0"));
    }
}

TEST(ContentExecutionTest, Transparency) {
    Pages spec;
    spec.resources =
        "<< /ExtGState << /A << /CA 0.5 >> /B << /CA 1 >> /C << /BM /Multiply >> "
        "/D << /BM [/Multiply] /SMask /None >> >> >>";
    spec.contents = {"/B gs /D gs", "/A gs", "/C gs"};
    EXPECT_EQ(run_ok(spec).pages_with_transparency, (std::set<uint32_t>{2, 3}));
    Pages group;
    // A page group with /S /Transparency marks its page even when the content is empty, and its
    // /CS is recorded under the "Group" context.
    group.page_entries = "/Resources 10 0 R /Group << /S /Transparency /CS /DeviceRGB >>";
    group.contents = {""};
    const ContentExecutionSummary summary = run_ok(group);
    EXPECT_EQ(summary.pages_with_transparency, (std::set<uint32_t>{1}));
    EXPECT_EQ(color_spaces(summary), (std::vector<std::string>{"page 1/Group /DeviceRGB"}));
}

TEST(ContentExecutionTest, InlineImages) {
    Pages spec;
    spec.resources = "<< /ColorSpace << /DefaultGray /DeviceRGB >> >>";
    // The first image abbreviates DeviceGray as /G, which the DefaultGray entry remaps to
    // DeviceRGB. The second image names no colour space, so only one selection is expected. Both
    // images sit outside marked content, and each adds its own untagged finding.
    spec.contents = {"q BI /CS /G /F /LZW /Intent /Odd /I true ID xx EI Q BI /F /A85 ID EI"};
    const ContentExecutionSummary summary = run_ok(spec);
    // These context fields hold one string each, so they show where such an image was met but not
    // how many there were.
    EXPECT_EQ(summary.inline_image_lzw_context, "page 1/inline image");
    EXPECT_EQ(summary.inline_image_invalid_filter_context, "page 1/inline image");
    EXPECT_EQ(summary.inline_image_interpolate_context, "page 1/inline image");
    EXPECT_EQ(summary.invalid_rendering_intents,
              (std::map<std::string, std::string>{{"Odd", "page 1/inline image"}}));
    EXPECT_EQ(color_spaces(summary), (std::vector<std::string>{"page 1/inline image /DeviceRGB"}));
    EXPECT_EQ(
        descriptions(summary.untagged_content),
        (std::vector<std::string>{
            "page 1 contains inline image that is neither /Artifact nor tagged real content",
            "page 1 contains inline image that is neither /Artifact nor tagged real content"}));
}

TEST(ContentExecutionTest, MarkedContent) {
    Pages spec;
    spec.resources = kFonts + "";
    // P0 is a named property list carrying MCID 5; the second run is tagged through it rather than
    // through an inline dictionary.
    spec.resources = "<< /Font << /F1 30 0 R >> /Properties << /P0 << /MCID 5 >> >> >>";
    spec.extra[30] = kFontObject;
    // Trace: a is unmarked; b is tagged by MCID 5, and the empty Artifact inside it is an artifact
    // inside tagged content; c is an artifact around an MCID 6 span, which is tagged content
    // inside an artifact. d and e sit in spans without an MCID; f is under MCIDs 7 and 8. The two
    // trailing EMC operators have no BMC/BDC to close.
    spec.contents = {// untagged, tagged via a named property list, artifact, nested mix.
                     "BT /F1 1 Tf (a) Tj /P /P0 BDC (b) Tj /Artifact BMC EMC EMC "
                     "/Artifact BMC (c) Tj /Span <</MCID 6>> BDC EMC EMC "
                     "/Span <</ActualText (x) /Alt (y) /E (z)>> BDC (d) Tj EMC "
                     "/Span <</Lang (en)>> BDC /Span <</ActualText (x)>> BDC (e) Tj EMC EMC "
                     "/Q <</MCID 7>> BDC /Span <</ActualText (x) /MCID 8>> BDC (f) Tj EMC EMC "
                     "EMC EMC ET 0 0 1 1 re f"};
    // Pairs of page object and MCID whose structure elements carry a language: MCIDs 7 and 8 on
    // page object 3, which is how f counts as having a language.
    TaggedTextLanguage tagged{{PdfObjectId{3, 0}, 7}, {PdfObjectId{3, 0}, 8}};
    const ContentExecutionSummary summary = run_ok(spec, SafetyLimits{}, tagged);
    // The untagged text findings are for a, d and e, plus the rectangle painted after ET.
    EXPECT_EQ(descriptions(summary.untagged_content),
              (std::vector<std::string>{
                  "page 1 contains text that is neither /Artifact nor tagged real content",
                  "page 1 contains text that is neither /Artifact nor tagged real content",
                  "page 1 contains text that is neither /Artifact nor tagged real content",
                  "page 1 contains path painting that is neither /Artifact nor tagged real "
                  "content"}));
    EXPECT_EQ(descriptions(summary.artifacts_inside_tagged_content),
              (std::vector<std::string>{
                  "page 1 contains /Artifact marked content inside tagged content"}));
    EXPECT_EQ(descriptions(summary.tagged_content_inside_artifacts),
              (std::vector<std::string>{
                  "page 1 contains tagged content inside /Artifact marked content"}));
    // Only d's span lacks a language for each of /ActualText, /Alt and /E. e's /ActualText sits
    // under an enclosing /Lang (en), and f's under MCID 8 from the tagged list.
    EXPECT_EQ(summary.span_actual_text_language_failures.size(), 1u);
    EXPECT_EQ(summary.span_alt_text_language_failures.size(), 1u);
    EXPECT_EQ(summary.span_expansion_text_language_failures.size(), 1u);
    // Text a, b, c, d lack a language; e has an enclosing /Lang, f a tagged language.
    EXPECT_EQ(summary.text_language_failures.size(), 4u);
    ASSERT_EQ(summary.fonts.size(), 1u);
    const auto& runs = summary.fonts[0].text_runs;
    ASSERT_EQ(runs.size(), 6u);
    EXPECT_EQ(runs[0].marked_content_id, std::nullopt);
    // runs[1] is b, so an MCID from a named property list reaches the run. runs[5] is f, which
    // takes the innermost MCID, 8, not 7.
    EXPECT_EQ(runs[1].marked_content_id, 5);
    EXPECT_TRUE(runs[3].actual_text_present);
    EXPECT_EQ(runs[5].marked_content_id, 8);
}

TEST(ContentExecutionTest, PropertyListLanguage) {
    Pages spec;
    // A DP pushes nothing, so the EMC closes the Artifact and the painting is untagged.
    spec.contents = {"/Artifact BMC /X <</Lang (1-)>> DP EMC /Y <</Lang ()>> BDC EMC 0 0 1 1 re f"};
    const ContentExecutionSummary summary = run_ok(spec);
    const std::string message =
        "page 1 marked-content property list /Lang is not an RFC 1766 language identifier";
    EXPECT_EQ(descriptions(summary.language_failures), (std::vector<std::string>{message}));
    EXPECT_EQ(descriptions(summary.language_failures_pdfa23), (std::vector<std::string>{message}));
    EXPECT_EQ(descriptions(summary.language_failures_pdfua1),
              (std::vector<std::string>{message, message}));
    EXPECT_EQ(summary.untagged_content.size(), 1u);
}

TEST(ContentExecutionTest, MarkedContentSpansStreamsOfAPage) {
    Pages spec;
    spec.page_entries = "/Resources 10 0 R /Contents [20 0 R 21 0 R]";
    // The Artifact opened at the end of stream 20 is still open in stream 21, so the first
    // rectangle is an artifact; only the rectangle after the EMC is untagged.
    spec.contents = {"/Artifact BMC", "0 0 1 1 re f EMC 0 0 1 1 re f"};
    // Both streams belong to page 1 (the second also becomes page 2 of its own).
    std::vector<PageEntry> pages;
    auto document = build(spec, pages);
    ASSERT_TRUE(document);
    DecodedStreamCache cache;
    // Only the first entry is run, so page 2, which runs stream 21 alone, does not add its own
    // finding.
    auto result = execute_content(*document, std::span(pages).first(1), cache, {}, SafetyLimits{});
    ASSERT_TRUE(result);
    EXPECT_EQ(descriptions(result->untagged_content),
              (std::vector<std::string>{"page 1 contains path painting that is neither "
                                        "/Artifact nor tagged real content"}));
}

TEST(ContentExecutionTest, InheritedResources) {
    Pages spec;
    spec.page_entries = "";
    // The content names resources held only by the page-tree node; /Nope is in no resource
    // dictionary.
    spec.contents = {"/F1 1 Tf /Im0 Do /CS0 cs /CS1 cs /Nope cs"};
    PdfBuilder unused;
    std::vector<PageEntry> pages;
    // The resources sit on the page-tree node.
    PdfBuilder fixture;
    fixture.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    fixture.add(2,
                "<< /Type /Pages /Kids [3 0 R] /Count 1 /Resources << /Font << /F1 30 0 R >> "
                "/XObject << /Im0 31 0 R >> /ColorSpace << /CS0 /DeviceRGB /CS1 [/CalRGB << >>] "
                ">> >> >>");
    fixture.add(3, "<< /Type /Page /Parent 2 0 R /Contents 20 0 R >>");
    fixture.add(20, stream_body("", spec.contents[0]));
    fixture.add(30, kFontObject);
    fixture.add(31, stream_body("/Subtype /Image", ""));
    auto document = testing::load_strict(fixture.build());
    ASSERT_TRUE(document);
    pages.push_back(PageEntry::indirect({3, 0}));
    DecodedStreamCache cache;
    auto result = execute_content(*document, pages, cache, {}, SafetyLimits{});
    ASSERT_TRUE(result);
    // All the inherited names are reported in one finding per page, sorted. /CS0, which names a
    // device space, and the unknown /Nope are expected to be left out.
    ASSERT_EQ(result->inherited_resources.size(), 1u);
    EXPECT_EQ(result->inherited_resources.front().description,
              "page 1 refers to resources inherited from its page: /CS1, /F1, /Im0");
    // The finding points at the content stream (object 20), not at the page.
    EXPECT_EQ(result->inherited_resources.front().object_id, (PdfObjectId{20, 0}));
}

TEST(ContentExecutionTest, DecodeCacheAndLimits) {
    const std::string data(600, ' ');
    PdfBuilder fixture;
    fixture.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    // Pages 3 and 4 reach the same 600-byte stream 20, one directly and one through an array; page
    // 5 has stream 21, which holds 601 bytes.
    fixture.add(2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>");
    fixture.add(3, "<< /Type /Page /Parent 2 0 R /Contents 20 0 R >>");
    fixture.add(4, "<< /Type /Page /Parent 2 0 R /Contents [20 0 R] >>");
    fixture.add(5, "<< /Type /Page /Parent 2 0 R /Contents 21 0 R >>");
    fixture.add(20, stream_body("", data));
    fixture.add(21, stream_body("", data + " "));
    auto document = testing::load_strict(fixture.build());
    ASSERT_TRUE(document);
    const std::vector<PageEntry> pages = {PageEntry::indirect({3, 0}), PageEntry::indirect({4, 0}),
                                          PageEntry::indirect({5, 0})};
    struct Case {
        size_t page_count;
        uint64_t max_stream;
        uint64_t max_total;
        std::optional<PdfError> error;
        uint64_t total;
    };
    // Stream 20 is decoded once per run, so pages 3 and 4 count 600 bytes. All three pages count
    // 600 + 601 = 1201, which fails a total limit of 1200. The per-stream limit admits a stream of
    // exactly its size (600 for 600) and rejects stream 21 at 601.
    const Case cases[] = {
        {2, 600, 600, std::nullopt, 600},  // a shared stream counts once
        {3, 601, 1201, std::nullopt, 1201},
        {3, 601, 1200, PdfError(PdfError::TotalContentDecodeLimit{1200}), 0},
        {3, 600, 2000, PdfError(PdfError::ContentDecodeLimit{600}), 0},
    };
    for (const Case& c : cases) {
        SafetyLimits limits;
        limits.max_decoded_stream_size = c.max_stream;
        limits.max_total_decoded_content_size = c.max_total;
        // A new cache per case keeps stream 20 from one case from counting, or not counting, in
        // the next.
        DecodedStreamCache cache;
        auto result =
            execute_content(*document, std::span(pages).first(c.page_count), cache, {}, limits);
        if (c.error) {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error(), *c.error);
        } else {
            ASSERT_TRUE(result);
            EXPECT_EQ(result->decoded_content_bytes, c.total);
        }
    }
}

TEST(ContentExecutionTest, PagesAndAnnotations) {
    Pages spec;
    // The null entry in /Annots is skipped without error. The widget carries a JavaScript action
    // and an appearance stream, and the page's /AA sets has_page_or_annotation_actions.
    spec.page_entries =
        "/Resources 10 0 R /AA << >> /Annots [null << /Subtype /Widget /A << /S /JavaScript >> "
        "/AP << /N 40 0 R >> >>]";
    spec.contents = {""};
    spec.extra[40] = stream_body("", "0 g");
    const ContentExecutionSummary summary = run_ok(spec);
    EXPECT_TRUE(summary.has_annotations);
    EXPECT_TRUE(summary.has_widget_annotations);
    EXPECT_TRUE(summary.has_page_or_annotation_actions);

    // A page that is not a dictionary ends the pass.
    PdfBuilder fixture;
    // The catalog has no /Pages: the page list is given to execute_content directly, and object 3
    // is the integer 42.
    fixture.add(1, "<< /Type /Catalog >>").add(3, "42");
    auto document = testing::load_strict(fixture.build());
    ASSERT_TRUE(document);
    DecodedStreamCache cache;
    const std::vector<PageEntry> pages = {PageEntry::indirect({3, 0})};
    auto result = execute_content(*document, pages, cache, {}, SafetyLimits{});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), PdfError(PdfError::UnexpectedObject{"page is not a dictionary"}));
}

TEST(ContentExecutionTest, ContentsArraysNestWithinTheDepth) {
    // A chain of indirect arrays as deep as the limit allows, then one more.
    for (uint64_t chain : {5u, 6u}) {
        PdfBuilder fixture;
        fixture.add(1, "<< /Type /Catalog >>");
        fixture.add(3, "<< /Type /Page /Contents 50 0 R >>");
        // Object 50 + i is an array holding only a reference to 51 + i, and the stream follows the
        // last array. Under max_reference_depth 5, a chain of five arrays runs and a chain of six
        // fails.
        for (uint32_t i = 0; i < chain; ++i) {
            fixture.add(50 + i, "[" + std::to_string(51 + i) + " 0 R]");
        }
        fixture.add(50 + static_cast<uint32_t>(chain), stream_body("", "foo"));
        auto document = testing::load_strict(fixture.build());
        ASSERT_TRUE(document);
        SafetyLimits limits;
        limits.max_reference_depth = 5;
        DecodedStreamCache cache;
        const std::vector<PageEntry> pages = {PageEntry::indirect({3, 0})};
        auto result = execute_content(*document, pages, cache, {}, limits);
        EXPECT_EQ(result.has_value(), chain == 5u) << chain;
    }
}

TEST(ContentExecutionTest, ContentsArraysWalkedAgainAreBounded) {
    // Each array lists the next one twice: 2^levels streams from a file of a few lines.
    // The elements of arrays walked again are held to the bound on repeated content, by
    // the content stage and by the early exit's preflight alike; below it the listings
    // run (the one stream decoded and counted once).
    const auto document_of = [](uint32_t levels) {
        PdfBuilder fixture;
        fixture.add(1, "<< /Type /Catalog >>");
        fixture.add(3, "<< /Type /Page /Contents 50 0 R >>");
        // With `levels` arrays the page lists the stream 2^levels times: 16 listings for 4 levels,
        // and 2^40 or 2^60 for the larger cases.
        for (uint32_t i = 0; i < levels; ++i) {
            const std::string next = std::to_string(51 + i) + " 0 R";
            fixture.add(50 + i, "[" + next + " " + next + "]");
        }
        fixture.add(50 + levels, stream_body("", "0 0 m S"));
        return testing::load_strict(fixture.build());
    };
    const std::vector<PageEntry> pages = {PageEntry::indirect({3, 0})};
    SafetyLimits unlimited = SafetyLimits::unlimited();
    struct Case {
        uint32_t levels;
        const SafetyLimits* limits;
        std::optional<uint64_t> bound;  // the limit error's, or none
    };
    const SafetyLimits defaults;
    // Under default limits, 40 levels fail at the form-invocation limit of 10000. Even
    // SafetyLimits::unlimited() stops 60 levels at a fixed bound of 100000. check_content_limits
    // must report the same error as execute_content.
    for (const Case& c : {Case{4, &defaults, std::nullopt}, Case{40, &defaults, 10000},
                          Case{60, &unlimited, 100000}}) {
        SCOPED_TRACE(c.levels);
        auto document = document_of(c.levels);
        ASSERT_TRUE(document);
        DecodedStreamCache cache;
        auto result = execute_content(*document, pages, cache, {}, *c.limits);
        auto preflight = check_content_limits(*document, pages, *c.limits);
        if (!c.bound) {
            ASSERT_TRUE(result) << result.error().message();
            EXPECT_TRUE(preflight);
            // 7 is the length of "0 0 m S": sixteen listings of one stream decode and count it
            // once.
            EXPECT_EQ(result->decoded_content_bytes, 7u);
            continue;
        }
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), PdfError(PdfError::FormInvocationLimit{*c.bound}));
        ASSERT_FALSE(preflight);
        EXPECT_EQ(preflight.error(), PdfError(PdfError::FormInvocationLimit{*c.bound}));
    }
}

TEST(ContentExecutionTest, StreamsJoinedAgainAreBounded) {
    // Stream 20 ends in an operand that stream 21's operator takes, so every pair of
    // the array is joined, and a pair listed again is joined again. The repeats of one
    // validation are held to the form-invocation limit, and the bytes joined again to
    // the total of decoded content, whatever the size of each join.
    const auto document_of = [](uint32_t pairs, uint32_t pages) {
        PdfBuilder fixture;
        std::string kids;
        for (uint32_t page = 0; page < pages; ++page) {
            fixture.add(3 + page, "<< /Type /Page /Parent 2 0 R /Contents 19 0 R >>");
            kids += std::to_string(3 + page) + " 0 R ";
        }
        fixture.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
        fixture.add(2,
                    "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
        std::string array = "[";
        for (uint32_t i = 0; i < pairs; ++i)
            array += "20 0 R 21 0 R ";
        fixture.add(19, array + "]");
        // Stream 20 is 1000 spaces and the operand 5 (1001 bytes); stream 21 is the operator w
        // that takes it. Across streams 20 and 21 only 1002 distinct bytes exist.
        fixture.add(20, stream_body("", std::string(1000, ' ') + "5"));
        fixture.add(21, stream_body("", "w"));
        return testing::load_strict(fixture.build());
    };
    struct Case {
        uint32_t pairs;
        uint32_t pages;
        uint64_t max_form_invocations;
        std::optional<PdfError> error;
    };
    // 12 pairs stay at 1002 distinct bytes, so the total limit of 10000 is reached only through
    // bytes joined again. With a form limit of 5, three pairs make four repeats and pass, four
    // pairs make six and fail, and a second page listing the same array adds repeats of its own.
    const Case cases[] = {
        {4, 1, 10000, std::nullopt},
        {12, 1, 10000, PdfError(PdfError::TotalContentDecodeLimit{10000})},
        {3, 1, 5, std::nullopt},  // two repeats for each pair after the first
        {4, 1, 5, PdfError(PdfError::FormInvocationLimit{5})},
        {3, 2, 5, PdfError(PdfError::FormInvocationLimit{5})},  // counted over both pages
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.pairs) + " pairs, " + std::to_string(c.pages) + " pages");
        auto document = document_of(c.pairs, c.pages);
        ASSERT_TRUE(document);
        std::vector<PageEntry> pages;
        for (uint32_t page = 0; page < c.pages; ++page)
            pages.push_back(PageEntry::indirect({3 + page, 0}));
        SafetyLimits limits;
        // Held low so that the repeated joins, not the distinct streams, decide the 12-pair case.
        limits.max_total_decoded_content_size = 10'000;
        limits.max_form_invocations = c.max_form_invocations;
        DecodedStreamCache cache;
        auto result = execute_content(*document, pages, cache, {}, limits);
        // A run succeeds exactly when the case expects no error.
        ASSERT_EQ(result.has_value(), !c.error);
        if (c.error) {
            EXPECT_EQ(result.error(), *c.error);
        }
    }
}

}  // namespace
}  // namespace dorv::content_support
