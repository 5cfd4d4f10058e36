/*
 * Tests forms::inspect, which walks the catalog /AcroForm, its field tree, its XFA data and the
 * Widget annotations of the pages, and sorts findings into the lists of a FormSummary. Each test
 * builds a small PDF with PdfBuilder, loads it with its page list through run, and checks which
 * lists gain entries. A finding carries its text and, when the checked object is indirect, its
 * object id. A broken SafetyLimits value ends the whole stage with a PdfError rather than adding
 * findings, as the decode-size and reference-depth tests show.
 */
#include "forms.h"

#include <gtest/gtest.h>

#include "interactive_fixture.h"

namespace dorv {
namespace {

using testing::PdfBuilder;
using testing::stream_body;

// If loading fails, returns an UnexpectedObject error naming the fixture, so the caller's check on
// the result fails. Otherwise it inspects the loaded pages with InspectionNeed::Required.
Expected<FormSummary, PdfError> run(const PdfBuilder& fixture, const SafetyLimits& limits = {}) {
    auto loaded = testing::load_with_pages(fixture);
    if (!loaded.document) {
        return Unexpected(PdfError(PdfError::UnexpectedObject{"fixture"}));
    }
    return forms::inspect(*loaded.document, loaded.pages, limits, model::InspectionNeed::Required);
}

TEST(FormsTest, NeedAppearances) {
    struct Case {
        std::string value;
        bool finding;
    };
    // Only false, null and a reference to the missing object 99 pass. The value true, the name
    // /true, the number 1 and 6 0 R (which resolves to the boolean in object 6) each give the one
    // finding, tied to the AcroForm's object 5.
    const Case cases[] = {
        {"false", false}, {"null", false}, {"99 0 R", false}, {"true", true},
        {"/true", true},  {"1", true},     {"6 0 R", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        PdfBuilder fixture = testing::one_page("/AcroForm 5 0 R", "");
        fixture.add(5, "<< /Fields [] /NeedAppearances " + c.value + " >>").add(6, "true");
        auto summary = run(fixture);
        ASSERT_TRUE(summary);
        if (c.finding) {
            EXPECT_EQ(summary->invalid_need_appearances,
                      (std::vector<RuleFailure>{
                          {"the catalog AcroForm has /NeedAppearances true or a non-boolean value",
                           PdfObjectId{5, 0}}}));
        } else {
            EXPECT_TRUE(summary->invalid_need_appearances.empty());
        }
    }
    // A direct AcroForm gives findings without identity.
    auto direct = run(testing::one_page("/AcroForm << /NeedAppearances true >>", ""));
    ASSERT_TRUE(direct);
    ASSERT_EQ(direct->invalid_need_appearances.size(), 1u);
    EXPECT_EQ(direct->invalid_need_appearances[0].object_id, std::nullopt);
}

// Wraps inner in an XDP config packet under acrobat/acrobat7, with the XDP and XCI namespaces
// declared, so each case writes only the part under test.
std::string xdp(const std::string& inner) {
    return "<xdp:xdp xmlns:xdp=\"http://ns.adobe.com/xdp/\"><config "
           "xmlns=\"http://www.xfa.org/schema/xci/3.0/\"><acrobat><acrobat7>" +
           inner + "</acrobat7></acrobat></config></xdp:xdp>";
}

TEST(FormsTest, XfaStreams) {
    std::string nested;
    // Wraps a dynamicRender element in 129 nested <a> elements; the case named for the nesting
    // guard expects no finding from it.
    for (int i = 0; i < 129; ++i) {
        nested += "<a>";
    }
    nested += "<dynamicRender>required</dynamicRender>";
    for (int i = 0; i < 129; ++i) {
        nested += "</a>";
    }
    struct Case {
        std::string name;
        std::string text;
        bool dynamic;
    };
    // Only the exact text "required" marks a dynamic form. A leading blank, another letter case, a
    // child element or a comment before the text gives none. CDATA counts, as do an element in
    // another namespace and any later dynamicRender. A DOCTYPE, invalid UTF-8 anywhere or text
    // that is not well-formed XML yields no finding, and none of these cases makes inspect fail.
    const Case cases[] = {
        {"dynamic", xdp("<dynamicRender>required</dynamicRender>"), true},
        {"static", xdp("<dynamicRender>forbidden</dynamicRender>"), false},
        {"leading blank", xdp("<dynamicRender> required</dynamicRender>"), false},
        {"case", xdp("<dynamicRender>Required</dynamicRender>"), false},
        {"child element", xdp("<dynamicRender><v>required</v></dynamicRender>"), false},
        {"comment first", xdp("<dynamicRender><!--c-->required</dynamicRender>"), false},
        {"CDATA", xdp("<dynamicRender><![CDATA[required]]></dynamicRender>"), true},
        {"prefixed", "<x:dynamicRender xmlns:x=\"urn:x\">required</x:dynamicRender>", true},
        {"second one", xdp("<dynamicRender/><dynamicRender>required</dynamicRender>"), true},
        {"doctype", "<!DOCTYPE x []>" + xdp("<dynamicRender>required</dynamicRender>"), false},
        {"invalid UTF-8", xdp("<dynamicRender>required</dynamicRender><t>\xC3</t>"), false},
        {"nesting past the guard", nested, false},
        {"not XML", "<dynamicRender>required", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PdfBuilder fixture = testing::one_page("/AcroForm << /XFA 5 0 R >>", "");
        // Object 5 becomes a stream with no extra dictionary entries and the case text as its
        // data.
        fixture.add(5, stream_body("", c.text));
        auto summary = run(fixture);
        ASSERT_TRUE(summary) << summary.error().message();
        EXPECT_EQ(summary->dynamic_xfa_forms.size(), c.dynamic ? 1u : 0u);
    }
}

TEST(FormsTest, XfaPacketArrays) {
    struct Case {
        std::string array;
        bool dynamic;
    };
    // 5 dynamic, 6 static.
    const Case cases[] = {
        {"[(template) 5 0 R]", true},
        {"[(config) 6 0 R (template) 5 0 R]", false},  // the config packet decides
        {"[(config) 5 0 R (template) 6 0 R]", true},
        {"[(template) 6 0 R (config) 5 0 R (config) 6 0 R]", false},  // the last config
        {"[/config 6 0 R (template) 5 0 R]", true},                   // a name is no packet name
        {"[(template) 6 0 R (config)]", false},
        {"[(config) 99 0 R (template) 5 0 R]", true},  // a config that is no stream
        {"[5 0 R (template)]", false},
        {"5", false},
    };
    // An XFA array pairs a string packet name with a stream reference. When a config stream is
    // present, the last one decides the result; otherwise the template stream gives it. A /config
    // name, a trailing name without a stream, a reference written before its name and a plain
    // number never select a packet.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.array);
        PdfBuilder fixture = testing::one_page("/AcroForm << /XFA " + c.array + " >>", "");
        // Object 5 holds dynamicRender required and object 6 an empty config, so the expected
        // value shows which stream was read.
        fixture.add(5, stream_body("", xdp("<dynamicRender>required</dynamicRender>")))
            .add(6, stream_body("", xdp("")));
        auto summary = run(fixture);
        ASSERT_TRUE(summary) << summary.error().message();
        EXPECT_EQ(summary->dynamic_xfa_forms.size(), c.dynamic ? 1u : 0u);
    }
}

// Ten bytes is shorter than even the empty xdp wrapper. Decoding object 5 therefore breaks the
// cap, and inspect returns XfaDecodeLimit{10}, with the message checked below, instead of a
// summary.
TEST(FormsTest, XfaOverTheDecodeCapEndsTheStage) {
    PdfBuilder fixture = testing::one_page("/AcroForm << /XFA 5 0 R >>", "");
    fixture.add(5, stream_body("", xdp("")));
    SafetyLimits limits;
    limits.max_decoded_stream_size = 10;
    auto summary = run(fixture, limits);
    ASSERT_FALSE(summary);
    EXPECT_EQ(summary.error(), PdfError(PdfError::XfaDecodeLimit{10}));
    EXPECT_EQ(summary.error().message(),
              "an XFA stream exceeds the decoded-size limit of 10 bytes");
}

// /Fields lists 5 twice and 8 once. Field 5 is reported once, as field 0, with its kid 6 as child
// 0; the top-level 8 is reported as field 2, its position in /Fields. Kid 7 lacks /T and gives no
// finding, while the top-level 8 without /T does. A catalog /Lang clears all of them.
TEST(FormsTest, TuLanguageAndTheFieldWalk) {
    const auto fixture = [](const std::string& catalog) {
        PdfBuilder f =
            testing::one_page(catalog + " /AcroForm << /Fields [5 0 R 5 0 R 8 0 R] >>", "");
        f.add(5, "<< /T (a) /TU (Name) /Kids [6 0 R 7 0 R] >>")
            .add(6, "<< /T (b) /TU (Kid) >>")
            .add(7, "<< /TU (no T) >>")
            .add(8, "<< /TU (top level without T) >>");
        return f;
    };
    auto without = run(fixture(""));
    ASSERT_TRUE(without);
    EXPECT_EQ(without->tu_language_failures,
              (std::vector<RuleFailure>{
                  {"AcroForm field 0 has /TU without an associated structure or catalog /Lang",
                   PdfObjectId{5, 0}},
                  {"AcroForm field 0 child 0 has /TU without an associated structure or catalog "
                   "/Lang",
                   PdfObjectId{6, 0}},
                  {"AcroForm field 2 has /TU without an associated structure or catalog /Lang",
                   PdfObjectId{8, 0}}}));
    auto with = run(fixture("/Lang (en)"));
    ASSERT_TRUE(with);
    EXPECT_TRUE(with->tu_language_failures.empty());
}

// Fields 10 to 13 each have one kid with the next number, and 14 points back to 10, a chain five
// fields deep. A depth limit of 5 covers the chain, and the walk stops when it meets the already
// visited 10. A limit of 3 is exceeded before the cycle, and inspect fails with ReferenceDepth{3}.
TEST(FormsTest, FieldTreesDeeperThanTheLimitEndTheStage) {
    PdfBuilder fixture = testing::one_page("/AcroForm << /Fields [10 0 R] >>", "");
    for (uint32_t i = 0; i < 4; ++i) {
        fixture.add(10 + i, "<< /T (f) /Kids [" + std::to_string(11 + i) + " 0 R] >>");
    }
    fixture.add(14, "<< /T (leaf) /Kids [10 0 R] >>");  // a cycle back to the top
    SafetyLimits limits;
    limits.max_reference_depth = 5;
    EXPECT_TRUE(run(fixture, limits));  // the cycle ends at the visited top field
    limits.max_reference_depth = 3;
    auto deep = run(fixture, limits);
    ASSERT_FALSE(deep);
    EXPECT_EQ(deep.error(), PdfError(PdfError::ReferenceDepth{3}));
}

// The page lists Widget 4 twice beside Text annotation 7, and counts of one show that a repeated
// widget is reported once. StructParent 0 leads through the parent tree to a /Form element, which
// clears the nesting finding. StructParent 1 leads to a /Sect with /Alt, which supplies the
// description but not the nesting. A /TU on the /Parent field counts; an empty /TU does not.
TEST(FormsTest, Widgets) {
    struct Case {
        std::string widget;
        bool not_in_form;
        bool missing_tu_or_alt;
        bool no_appearance;
    };
    const Case cases[] = {
        {"/F 4 /Rect [1 1 2 2] /AP << /N 5 0 R >>", true, true, false},
        {"/F 4 /Rect [1 1 2 2] /AP << /N 5 0 R >> /TU (t)", true, false, false},
        {"/F 4 /Rect [1 1 2 2] /AP << /N 5 0 R >> /TU ()", true, true, false},
        {"/F 4 /Rect [1 1 2 2] /AP << /N 5 0 R >> /Parent 6 0 R", true, false, false},
        {"/F 4 /Rect [1 1 2 2] /AP << /N 5 0 R >> /StructParent 0", false, true, false},
        {"/F 4 /Rect [1 1 2 2] /AP << /N 5 0 R >> /StructParent 1", true, false, false},
        {"/F 6 /Rect [1 1 2 2]", false, false, true},          // hidden: only the appearance
        {"/F 4 /Rect [300 1 302 2]", false, false, true},      // outside the crop box
        {"/F 4 /Rect [0 0 0 0] /TU (t)", true, false, false},  // a zero rectangle needs no /AP
        {"/F 4 /Rect [1 1 2 2] /TU (t) /AP 5 0 R", true, false, true},  // a stream is no dictionary
        {"/F 4 /Rect [1 1 2 2] /TU (t) /AP 99 0 R", true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.widget);
        PdfBuilder fixture =
            testing::one_page("/StructTreeRoot 10 0 R", "/Annots [4 0 R 7 0 R 4 0 R]");
        // Object 5 is an empty stream used as the /N appearance, and 6 is a parent field with its
        // own /TU. The ParentTree of 10 maps StructParent keys 0 and 1 to elements 11 and 12.
        fixture.add(4, "<< /Subtype /Widget " + c.widget + " >>")
            .add(5, stream_body("", ""))
            .add(6, "<< /FT /Tx /TU (parent) >>")
            .add(7, "<< /Subtype /Text >>")
            .add(10, "<< /ParentTree << /Nums [0 11 0 R 1 12 0 R] >> >>")
            .add(11, "<< /S /Form >>")
            .add(12, "<< /S /Sect /Alt (a) >>");
        auto summary = run(fixture);
        ASSERT_TRUE(summary) << summary.error().message();
        EXPECT_EQ(summary->widgets_not_nested_in_form.size(), c.not_in_form ? 1u : 0u);
        EXPECT_EQ(summary->widgets_missing_tu_or_alt.size(), c.missing_tu_or_alt ? 1u : 0u);
        EXPECT_EQ(summary->widgets_without_appearances.size(), c.no_appearance ? 1u : 0u);
        // The message names the widget as annotation 0 on page 1, together with its object 4.
        if (c.not_in_form) {
            EXPECT_EQ(summary->widgets_not_nested_in_form[0],
                      (RuleFailure{"Widget annotation 0 on page 1 is not nested within a Form "
                                   "structure element",
                                   PdfObjectId{4, 0}}));
        }
    }
}

TEST(FormsTest, SharedWidgetIsVisibleInsideTheBoxOfAnyPageListingIt) {
    // Page 3's crop box holds the Widget, page 5's does not.
    for (const std::string kids : {"3 0 R 5 0 R", "5 0 R 3 0 R"}) {
        SCOPED_TRACE(kids);
        PdfBuilder fixture;
        fixture.add(1, "<< /Type /Catalog /Pages 2 0 R >>")
            .add(2, "<< /Type /Pages /Kids [" + kids + "] /Count 2 /MediaBox [0 0 500 500] >>")
            .add(3, "<< /Type /Page /Parent 2 0 R /Annots [4 0 R] >>")
            .add(4, "<< /Subtype /Widget /F 4 /Rect [100 100 200 200] /TU (t) >>")
            .add(5, "<< /Type /Page /Parent 2 0 R /CropBox [0 0 50 50] /Annots [4 0 R] >>");
        auto summary = run(fixture);
        ASSERT_TRUE(summary) << summary.error().message();
        EXPECT_EQ(summary->widgets_not_nested_in_form,
                  (std::vector<RuleFailure>{RuleFailure{
                      "Widget annotation 0 on page 1 is not nested within a Form structure element",
                      PdfObjectId{4, 0}}}));
    }
}

}  // namespace
}  // namespace dorv
