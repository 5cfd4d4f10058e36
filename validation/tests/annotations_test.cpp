/*
 * Tests annotation inspection by building small PDFs with PdfBuilder, loading them with their page
 * list, and running annotations::inspect. Most cases reduce the resulting AnnotationSummary to the
 * names of its non-empty failure lists. Other cases compare exact RuleFailure descriptions and
 * object ids. Further tests cover the page-annotation iteration in content_support: which entries
 * it visits and how repeats and page trees listed many times are bounded. Remaining tests cover
 * the node bounds of StructureLookup's parent-tree search and the memoised /Parent walk of
 * InheritedValues.
 */
#include "annotations.h"

#include <gtest/gtest.h>

#include "interactive_fixture.h"
#include "page_annotations.h"

namespace dorv {
namespace {

using testing::PdfBuilder;
using testing::stream_body;

// Reduces a summary to the set of field names that ListNames accepts, so a case states only the
// rules it expects to fail. A summary field missing from this list is never compared by the
// table-driven tests.
std::set<std::string> non_empty(const AnnotationSummary& s) {
    testing::ListNames n;
// Stringifying the member name makes the set entries match the expected sets exactly, e.g.
// "invalid_flags".
#define DORV_LIST(field) n.add(#field, s.field)
    DORV_LIST(pages_missing_tabs);
    DORV_LIST(invalid_subtypes);
    DORV_LIST(invalid_subtypes_pdfa2);
    DORV_LIST(invalid_opacities);
    DORV_LIST(invalid_flags);
    DORV_LIST(invalid_flags_pdfa2);
    DORV_LIST(missing_flags_pdfa2);
    DORV_LIST(missing_appearances_pdfa2);
    DORV_LIST(color_uses);
    DORV_LIST(invalid_appearance_entries);
    DORV_LIST(invalid_button_appearances);
    DORV_LIST(invalid_other_appearances);
    DORV_LIST(annotations_not_nested_in_annot);
    DORV_LIST(links_not_nested_in_link);
    DORV_LIST(links_missing_contents);
    DORV_LIST(annotations_missing_contents_or_alt);
    DORV_LIST(trapnet_annotations);
    DORV_LIST(printer_mark_annotations);
    DORV_LIST(contents_language_failures);
#undef DORV_LIST
    return n.names;
}

// A fixture that fails to load becomes an UnexpectedObject{"fixture"} error rather than a null
// dereference. catalog_lang defaults to true, and only tests that want contents_language_failures
// pass false.
Expected<AnnotationSummary, PdfError> run(const PdfBuilder& fixture, bool catalog_lang = true,
                                          const SafetyLimits& limits = {}) {
    auto loaded = testing::load_with_pages(fixture);
    if (!loaded.document) {
        return Unexpected(PdfError(PdfError::UnexpectedObject{"fixture"}));
    }
    // Required makes inspect read the document; NotApplicableReadsNothing shows the other need
    // yields an empty summary.
    return annotations::inspect(*loaded.document, loaded.pages, catalog_lang, limits,
                                model::InspectionNeed::Required);
}

// One annotation (object 4) on the page, with a stream (5) and a button parent field (6).
PdfBuilder with_annotation(const std::string& annotation) {
    // /Tabs /S keeps pages_missing_tabs empty, so per-annotation cases only see annotation rules.
    // Object 5 is the appearance stream the cases point /AP at, and object 6 is a button field
    // reached through /Parent 6 0 R.
    PdfBuilder fixture = testing::one_page("", "/Annots [4 0 R] /Tabs /S");
    fixture.add(4, "<< /Type /Annot " + annotation + " >>")
        .add(5, stream_body("", "q Q"))
        .add(6, "<< /FT /Btn /T (b) >>");
    return fixture;
}

// Without a structure tree, every visible non-Link, non-Widget annotation fails the Annot nesting
// rule, which is why most expectations start from `annot`.
TEST(AnnotationsTest, PerAnnotationRules) {
    // Every case is visible and in the box, with contents, unless it says otherwise.
    const std::string ok = "/Rect [10 10 20 20] /Contents (x) ";
    const std::string ap = "/AP << /N 5 0 R >> ";
    // Baseline failure for a visible annotation with no structure parent; Links fail
    // links_not_nested_in_link instead, while hidden ones, Widgets and PrinterMarks fail neither.
    const std::set<std::string> annot = {"annotations_not_nested_in_annot"};
    struct Case {
        std::string annotation;
        std::set<std::string> expected;
    };
    // Takes both sets by value and merges b into the copy of a, so the shared `annot` set is never
    // changed.
    const auto plus = [](std::set<std::string> a, std::set<std::string> b) {
        a.insert(b.begin(), b.end());
        return a;
    };
    // Flag values use the standard annotation bits: 4 is Print, 6 adds Hidden, 36 adds NoView, 5
    // adds Invisible, and 0 lacks Print. 12 adds NoZoom, which is accepted. A real /F 4.0 counts
    // as a missing flag. For /CA, 1.0000001 rounds to 1 as a 32-bit float while 0.9999 does not,
    // and a name value is not judged.
    const Case cases[] = {
        {"/Subtype /Text /F 4 " + ok + ap, annot},
        {"/Subtype /Polygon /F 4 " + ok + ap, plus(annot, {"invalid_subtypes"})},
        {"/Subtype /Redact /F 4 " + ok + ap, plus(annot, {"invalid_subtypes"})},
        {"/Subtype /3D /F 4 " + ok + ap,
         plus(annot, {"invalid_subtypes", "invalid_subtypes_pdfa2"})},
        {"/Subtype /Screen /F 4 " + ok + ap,
         plus(annot, {"invalid_subtypes", "invalid_subtypes_pdfa2"})},
        // A string is no subtype, and then /AP is required.
        {"/Subtype (Text) /F 4 " + ok,
         plus(annot, {"invalid_subtypes", "invalid_subtypes_pdfa2", "missing_appearances_pdfa2"})},
        // Flags: print and hidden fails both lists (and hides it from the UA checks).
        {"/Subtype /Text /F 6 " + ok + ap, {"invalid_flags", "invalid_flags_pdfa2"}},
        {"/Subtype /Text /F 36 " + ok + ap, plus(annot, {"invalid_flags", "invalid_flags_pdfa2"})},
        {"/Subtype /Text /F 5 " + ok + ap, plus(annot, {"invalid_flags", "invalid_flags_pdfa2"})},
        {"/Subtype /Text /F 0 " + ok + ap, plus(annot, {"invalid_flags", "invalid_flags_pdfa2"})},
        {"/Subtype /Text /F 12 " + ok + ap, annot},  // NoZoom is outside the mask
        {"/Subtype /Text " + ok + ap, plus(annot, {"missing_flags_pdfa2", "invalid_flags"})},
        {"/Subtype /Text /F 4.0 " + ok + ap, plus(annot, {"missing_flags_pdfa2", "invalid_flags"})},
        {"/Subtype /Popup " + ok + ap, plus(annot, {"invalid_flags"})},
        // Opacity in 32-bit floats.
        {"/Subtype /Text /F 4 /CA 0.5 " + ok + ap, plus(annot, {"invalid_opacities"})},
        {"/Subtype /Text /F 4 /CA 1 " + ok + ap, annot},
        {"/Subtype /Text /F 4 /CA 1.0 " + ok + ap, annot},
        {"/Subtype /Text /F 4 /CA 1.0000001 " + ok + ap, annot},
        {"/Subtype /Text /F 4 /CA 0.9999 " + ok + ap, plus(annot, {"invalid_opacities"})},
        {"/Subtype /Text /F 4 /CA /Full " + ok + ap, annot},
        // Colours.
        {"/Subtype /Text /F 4 /C [] " + ok + ap, plus(annot, {"color_uses"})},
        {"/Subtype /Text /F 4 /IC [1 0 0] " + ok + ap, plus(annot, {"color_uses"})},
        {"/Subtype /Text /F 4 /C 1 " + ok + ap, annot},
        // Missing appearances: zero rectangles and the exempt subtypes.
        {"/Subtype /Text /F 4 /Rect [10 10 10 10] /Contents (x)", annot},
        {"/Subtype /Text /F 4 /Rect [0 0 0 5] /Contents (x)",
         plus(annot, {"missing_appearances_pdfa2"})},
        {"/Subtype /Link /F 4 " + ok, {"links_not_nested_in_link"}},
        {"/Subtype /Popup /F 4 " + ok, annot},
        // Appearance dictionaries.
        {"/Subtype /Text /F 4 " + ok + "/AP << /N 5 0 R /D 5 0 R >>",
         plus(annot, {"invalid_appearance_entries"})},
        {"/Subtype /Text /F 4 " + ok + "/AP << >>", plus(annot, {"invalid_appearance_entries"})},
        {"/Subtype /Text /F 4 " + ok + "/AP [5 0 R]", annot},
        {"/Subtype /Text /F 4 " + ok + "/AP << /N << /On 5 0 R >> >>",
         plus(annot, {"invalid_other_appearances"})},
        {"/Subtype /Text /F 4 " + ok + "/AP << /N 99 0 R >>",
         plus(annot, {"invalid_other_appearances"})},
        // Button Widgets need a subdictionary with a stream, on their own /FT or inherited.
        {"/Subtype /Widget /FT /Btn /F 4 " + ok + "/AP << /N << /On 5 0 R /Off 5 0 R >> >>", {}},
        {"/Subtype /Widget /FT /Btn /F 4 " + ok + "/AP << /N 5 0 R >>",
         {"invalid_button_appearances"}},
        {"/Subtype /Widget /Parent 6 0 R /F 4 " + ok + "/AP << /N << >> >>",
         {"invalid_button_appearances"}},
        {"/Subtype /Widget /Parent 6 0 R /F 4 " + ok + "/AP << /N << /On 5 0 R >> >>", {}},
        {"/Subtype /Widget /FT /Tx /F 4 " + ok + "/AP << /N << /On 5 0 R >> >>",
         {"invalid_other_appearances"}},
        // Visibility for the UA checks: hidden, outside the box, on its border.
        {"/Subtype /Link /F 6 /Rect [10 10 20 20]", {"invalid_flags", "invalid_flags_pdfa2"}},
        {"/Subtype /Link /F 4 /Rect [190 190 200.5 200]", {}},
        {"/Subtype /Link /F 4 /Rect [200 200 0 0]",
         {"links_not_nested_in_link", "links_missing_contents"}},
        {"/Subtype /Text /F 4 /Rect [10 10 20 20] " + ap,
         plus(annot, {"annotations_missing_contents_or_alt"})},
        {"/Subtype /TrapNet /F 4 " + ok + ap, plus(annot, {"trapnet_annotations"})},
        {"/Subtype /PrinterMark /F 4 " + ok + ap, {}},
    };
    // Each case gets a fresh one-page document. SCOPED_TRACE prints the annotation string on
    // failure, and the ASSERT stops the case with the error message if inspect itself fails.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.annotation);
        auto summary = run(with_annotation(c.annotation));
        ASSERT_TRUE(summary) << summary.error().message();
        EXPECT_EQ(non_empty(*summary), c.expected);
    }
}

// Descriptions use the 0-based position in the page's /Annots and the 1-based page number. The
// second listing of object 4 on page 1 and its listing on page 2 add no entries, because a
// referenced annotation is inspected once. The direct annotation carries no object id.
TEST(AnnotationsTest, DescriptionsCarryContextAndIdentity) {
    // Page 1 lists 4 twice and a direct annotation; page 2 lists 4 again.
    PdfBuilder fixture;
    fixture.add(1, "<< /Type /Catalog /Pages 2 0 R >>")
        .add(2, "<< /Type /Pages /Kids [3 0 R 7 0 R] /Count 2 >>")
        .add(3,
             "<< /Type /Page /MediaBox [0 0 200 200] /Tabs /S /Annots [4 0 R 4 0 R << "
             "/Subtype /Text /F 4 /CA 0.5 /Rect [1 1 2 2] >>] >>")
        .add(4, "<< /Subtype /Text /F 4 /CA 0.5 /Rect [1 1 2 2] /Contents (c) >>")
        .add(7, "<< /Type /Page /MediaBox [0 0 200 200] /Annots [4 0 R] >>");
    // With catalog_lang false, object 4's /Contents has no language source; the direct annotation
    // has no /Contents and is not reported.
    auto summary = run(fixture, false);
    ASSERT_TRUE(summary);
    const std::vector<RuleFailure> opacity = {
        {"annotation 0 on page 1 has /CA other than 1", PdfObjectId{4, 0}},
        {"annotation 2 on page 1 has /CA other than 1", std::nullopt},
    };
    EXPECT_EQ(summary->invalid_opacities, opacity);
    // The failure for a page missing /Tabs carries the page object's id, here 7.
    const std::vector<RuleFailure> tabs = {
        {"page 2 has annotations but no /Tabs /S", PdfObjectId{7, 0}}};
    EXPECT_EQ(summary->pages_missing_tabs, tabs);
    const std::vector<RuleFailure> language = {
        {"annotation 0 on page 1 has /Contents without a tagged-structure or catalog /Lang",
         PdfObjectId{4, 0}}};
    EXPECT_EQ(summary->contents_language_failures, language);
}

// An empty /Annots needs no /Tabs, but any entry, even null, does. Only the name /S satisfies the
// rule: a string (S) or /R does not. An indirect array counts even when its entry does not
// resolve, while a non-array /Annots such as 5 is treated as no annotations.
TEST(AnnotationsTest, PageTabs) {
    struct Case {
        std::string page;
        bool missing;
    };
    const Case cases[] = {
        {"/Annots []", false},
        {"/Annots [null]", true},
        {"/Annots [null] /Tabs /S", false},
        {"/Annots [null] /Tabs (S)", true},
        {"/Annots [null] /Tabs /R", true},
        {"/Annots 8 0 R", true},
        {"/Annots 5", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        PdfBuilder fixture = testing::one_page("", c.page);
        // Object 8 is the indirect /Annots target for one case; its entry 9 does not exist.
        fixture.add(8, "[9 0 R]");
        auto summary = run(fixture);
        ASSERT_TRUE(summary);
        EXPECT_EQ(summary->pages_missing_tabs.size(), c.missing ? 1u : 0u);
    }
}

// Page numbers keep the position of a page entry that cannot be resolved, and annotation indices
// keep entries that are not dictionaries. Here the Sound annotation is reported as index 1 on page
// 3.
TEST(AnnotationsTest, UnresolvablePagesStillCount) {
    PdfBuilder fixture;
    fixture.add(1, "<< /Type /Catalog /Pages 2 0 R >>")
        .add(2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>")
        .add(3, "<< /Type /Page >>")
        .add(4, "<< /Type /Page /Annots [9 0 R 6 0 R] /Tabs /S >>")
        .add(5, "<< /Type /Page /Annots [6 0 R 7 0 R] /Tabs /S >>")
        .add(6, "[1 2]")  // not a dictionary: skipped, but it counts in /Annots
        .add(7, "<< /Subtype /Sound /F 4 /AP << /N 8 0 R >> >>")
        .add(8, stream_body("", ""));
    auto loaded = testing::load_with_pages(fixture);
    ASSERT_EQ(loaded.pages.size(), 3u);
    // Replace the middle entry by one that does not resolve.
    loaded.pages[1] = PageEntry::indirect(PdfObjectId{99, 0});
    auto summary = annotations::inspect(*loaded.document, loaded.pages, true, SafetyLimits{},
                                        model::InspectionNeed::Required);
    ASSERT_TRUE(summary);
    ASSERT_EQ(summary->invalid_subtypes.size(), 1u);
    EXPECT_EQ(summary->invalid_subtypes[0].description,
              "annotation 1 on page 3 has a missing or forbidden /Subtype");
}

// The fixture's Sound annotation without /F or /AP would fail under Required, yet NotApplicable
// must return the default summary.
TEST(AnnotationsTest, NotApplicableReadsNothing) {
    auto loaded = testing::load_with_pages(with_annotation("/Subtype /Sound"));
    auto summary = annotations::inspect(*loaded.document, loaded.pages, true, SafetyLimits{},
                                        model::InspectionNeed::NotApplicable);
    ASSERT_TRUE(summary);
    EXPECT_EQ(*summary, AnnotationSummary{});
}

// A structure tree: parent tree keys 0 to 4 (0 in a kid), role map Custom -> Annot.
PdfBuilder structured(const std::string& annotation) {
    PdfBuilder fixture = testing::one_page("/StructTreeRoot 10 0 R", "/Annots [4 0 R] /Tabs /S");
    fixture.add(4, "<< " + annotation + " >>")
        .add(5, stream_body("", ""))
        .add(10,
             "<< /Type /StructTreeRoot /ParentTree 11 0 R /RoleMap << /Custom /Mid /Mid "
             "/Annot /Loop /Loop2 /Loop2 /Loop /Fig /Figure >> >>")
        .add(11,
             "<< /Kids [12 0 R] /Nums [1 21 0 R 2 22 0 R 3 23 0 R 4 24 0 R 5 25 0 R 6 26 0 R] >>")
        .add(12, "<< /Nums [0 20 0 R 1 22 0 R] >>")
        .add(20, "<< /S /Link >>")
        .add(21, "<< /S /Annot /Alt (alt) /Lang (en) >>")
        .add(22, "<< /S /Sect >>")
        .add(23, "<< /S /Custom >>")
        .add(24, "<< /S /Loop >>")
        .add(25, "<< /S /Fig >>")
        .add(26, "<< /S /Form >>");
    return fixture;
}

// Cases vary only the /StructParent key, so each outcome comes from the element that key reaches
// and from how its /S resolves through the role map.
TEST(AnnotationsTest, StructureParentsAndRoleMap) {
    const std::string visible = "/F 4 /Rect [1 1 2 2] /AP << /N 5 0 R >> ";
    struct Case {
        std::string annotation;
        std::set<std::string> expected;
    };
    // Key 2 reaches a Sect, key 4 reaches the role-map cycle and key 5 reaches a Figure: all three
    // count as not nested in Annot, and the cycle produces no error. Key 9 is absent. A Link under
    // the Annot element fails both link rules, since that element's /Alt does not replace
    // /Contents for links. A PrinterMark is flagged only when its key finds an element.
    const Case cases[] = {
        {"/Subtype /Text /StructParent 1 " + visible, {}},  // Annot with /Alt
        {"/Subtype /Text /StructParent 2 /Contents (c) " + visible,
         {"annotations_not_nested_in_annot", "contents_language_failures"}},
        {"/Subtype /Text /StructParent 3 /Contents (c) " + visible,
         {"contents_language_failures"}},  // Custom -> Mid -> Annot
        {"/Subtype /Text /StructParent 4 /Contents (c) " + visible,
         {"annotations_not_nested_in_annot", "contents_language_failures"}},  // role-map cycle
        {"/Subtype /Text /StructParent 5 /Contents (c) " + visible,
         {"annotations_not_nested_in_annot", "contents_language_failures"}},  // Figure
        {"/Subtype /Text /StructParent 9 " + visible,
         {"annotations_not_nested_in_annot", "annotations_missing_contents_or_alt"}},
        {"/Subtype /Link /StructParent 0 /Contents (c) /F 4 /Rect [1 1 2 2]",
         {"contents_language_failures"}},
        {"/Subtype /Link /StructParent 1 /F 4 /Rect [1 1 2 2]",
         {"links_not_nested_in_link", "links_missing_contents"}},
        {"/Subtype /PrinterMark /StructParent 2 " + visible, {"printer_mark_annotations"}},
        {"/Subtype /PrinterMark /StructParent 9 " + visible, {}},
        {"/Subtype /PrinterMark " + visible, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.annotation);
        // catalog_lang is false, so /Contents needs a /Lang from the structure element; only
        // element 21 has one.
        auto summary = run(structured(c.annotation), false);
        ASSERT_TRUE(summary) << summary.error().message();
        EXPECT_EQ(non_empty(*summary), c.expected);
    }
}

// Key 1 is in the root's /Nums and is found without descending. Key 7 is not, so the search enters
// kids 12 and 13, which list each other.
TEST(AnnotationsTest, ParentTreeErrorsAreTheSameAsForOneLookup) {
    // Key 1 sits in the root before the cyclic kid; key 7 would be searched past it.
    const auto fixture = [](int key) {
        PdfBuilder f = testing::one_page("/StructTreeRoot 10 0 R", "/Annots [4 0 R] /Tabs /S");
        f.add(4, "<< /Subtype /Text /F 4 /Rect [1 1 2 2] /StructParent " + std::to_string(key) +
                     " /Contents (c) >>")
            .add(10, "<< /ParentTree 11 0 R >>")
            .add(11, "<< /Nums [1 21 0 R] /Kids [12 0 R] >>")
            .add(12, "<< /Kids [13 0 R] >>")
            .add(13, "<< /Kids [12 0 R] >>")
            .add(21, "<< /S /Annot >>");
        return f;
    };
    auto found = run(fixture(1));
    ASSERT_TRUE(found) << found.error().message();
    EXPECT_TRUE(found->annotations_not_nested_in_annot.empty());
    // Descending through the 12/13 cycle ends at the default reference depth, reported as
    // ReferenceDepth{256}.
    auto cyclic = run(fixture(7));
    ASSERT_FALSE(cyclic);
    EXPECT_EQ(cyclic.error(), PdfError(PdfError::ReferenceDepth{256}));

    // A step budget of two nodes: key 1 (root) is found, key 7 hits the budget.
    SafetyLimits small;
    // With a budget of two nodes, the third node the key 7 search reaches is reported as
    // TooManyObjects{3, 2}.
    small.max_object_count = 2;
    EXPECT_TRUE(run(fixture(1), true, small));
    auto over = run(fixture(7), true, small);
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error(), PdfError(PdfError::TooManyObjects{3, 2}));
}

// Key 5 exists nowhere in the tree, so the search would try every path unless a node bound stops
// it.
TEST(AnnotationsTest, ParentTreeSharedSubtreesAreBounded) {
    // Forty levels, each node listing the next one twice: 2^40 paths. The walk stops at the
    // object budget, or at the hard bound when the budget is unlimited.
    PdfBuilder fixture = testing::one_page("/StructTreeRoot 10 0 R", "/Annots [4 0 R] /Tabs /S");
    fixture.add(4, "<< /Subtype /Text /F 4 /Rect [1 1 2 2] /StructParent 5 >>")
        .add(10, "<< /ParentTree 100 0 R >>");
    for (uint32_t level = 0; level < 40; ++level) {
        const std::string next = std::to_string(101 + level) + " 0 R";
        fixture.add(100 + level, "<< /Kids [" + next + " " + next + "] >>");
    }
    fixture.add(140, "<< /Nums [] >>");
    auto loaded = testing::load_with_pages(fixture);
    const SafetyLimits unlimited = SafetyLimits::unlimited();
    // The third argument is a node bound of its own: with unlimited SafetyLimits, the search stops
    // at node 5001 against a bound of 5000.
    annotations::StructureLookup lookup(*loaded.document, unlimited, 5000);
    auto over = lookup.structure_element(loaded.document->find({4, 0})->as_dict());
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error(), PdfError(PdfError::TooManyObjects{5001, 5000}));
    SafetyLimits budget;
    budget.max_object_count = 100;
    // Through inspect, the object budget of 100 stops the same search at node 101.
    EXPECT_EQ(run(fixture, true, budget).error(), PdfError(PdfError::TooManyObjects{101, 100}));
}

// The Link's Rect [10 10 100 100] fits a 500 box but not a 50 box. A box inherited from the Pages
// node, including a /CropBox that wins over the page's own /MediaBox, makes it outside. A
// malformed /CropBox, or no box at all, leaves it inside.
TEST(AnnotationsTest, CropBoxIsInheritedAndMalformedBoxesCountAsInside) {
    struct Case {
        std::string pages_entries;
        std::string page_entries;
        bool outside;
    };
    const Case cases[] = {
        {"/MediaBox [0 0 50 50]", "", true},
        {"/MediaBox [0 0 500 500]", "", false},
        {"/CropBox [0 0 50 50]", "/MediaBox [0 0 500 500]", true},
        {"/MediaBox [0 0 50 50]", "/CropBox [0 0 (x) 500]", false},
        {"", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pages_entries + " / " + c.page_entries);
        PdfBuilder fixture;
        fixture.add(1, "<< /Type /Catalog /Pages 2 0 R >>")
            .add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 " + c.pages_entries + " >>")
            .add(3,
                 "<< /Type /Page /Parent 2 0 R /Tabs /S /Annots [4 0 R] " + c.page_entries + " >>")
            .add(4, "<< /Subtype /Link /F 4 /Rect [10 10 100 100] /Contents (c) >>");
        auto summary = run(fixture);
        ASSERT_TRUE(summary);
        // An empty failure list means the Link was judged outside the box and skipped by the
        // nesting check.
        EXPECT_EQ(summary->links_not_nested_in_link.empty(), c.outside);
    }
}

// Expectations show that a shared Link is checked once and described with the page number of the
// first page listing it. It counts as visible if any listing page's box holds it. A failed box
// lookup is an error only for that first page; for later pages, as with kids 5 and 9, it is
// ignored.
TEST(AnnotationsTest, SharedAnnotationIsVisibleInsideTheBoxOfAnyPageListingIt) {
    // Page 3 holds the Link's rectangle in its crop box, pages 5 and 7 do not; page 9
    // would, but its box cannot be looked up (its /Parent is itself). Link 4 is listed
    // by several pages, Link 8 is a copy of it; 6 is a shared /Annots array.
    struct Case {
        std::string kids;
        std::string annots_3, annots_5;  // the /Annots of pages 3 and 5
        std::vector<std::string> not_in_link;
        // When set, inspect must fail with ReferenceDepth instead of producing a summary.
        bool depth_error = false;  // the box of the page the Link is inspected on fails
    };
    const std::string link = "<< /Subtype /Link /F 4 /Rect [100 100 200 200] /Contents (c) >>";
    const std::string on_page = " is not nested within a Link structure element";
    const std::string first = "annotation 0 on page 1" + on_page;
    const std::string second = "annotation 0 on page 2" + on_page;
    const Case cases[] = {
        {"3 0 R 5 0 R", "[4 0 R]", "[4 0 R]", {first}, false},
        {"5 0 R 3 0 R", "[4 0 R]", "[4 0 R]", {first}, false},
        {"5 0 R 5 0 R 3 0 R", "[4 0 R]", "[4 0 R]", {first}, false},
        {"5 0 R 3 0 R", "6 0 R", "6 0 R", {first}, false},
        {"5 0 R 7 0 R", "[4 0 R]", "[4 0 R]", {}, false},
        {"5 0 R 9 0 R", "[4 0 R]", "[4 0 R]", {}, false},
        {"9 0 R 3 0 R", "[4 0 R]", "[4 0 R]", {}, true},
        // Two copies, and an inline Link in a shared array, are one annotation per page.
        {"3 0 R 5 0 R", "[4 0 R]", "[8 0 R]", {first}, false},
        {"5 0 R 3 0 R", "[4 0 R]", "[8 0 R]", {second}, false},
        {"5 0 R 3 0 R", "10 0 R", "10 0 R", {second}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kids + " / " + c.annots_3 + " / " + c.annots_5);
        PdfBuilder fixture;
        // The 500 by 500 /MediaBox on the Pages node is inherited by every page without its own
        // box.
        fixture.add(1, "<< /Type /Catalog /Pages 2 0 R >>")
            .add(2, "<< /Type /Pages /Kids [" + c.kids + "] /Count 2 /MediaBox [0 0 500 500] >>")
            .add(3, "<< /Type /Page /Parent 2 0 R /Tabs /S /Annots " + c.annots_3 + " >>")
            .add(4, link)
            .add(5, "<< /Type /Page /Parent 2 0 R /Tabs /S /CropBox [0 0 50 50] /Annots " +
                        c.annots_5 + " >>")
            .add(6, "[4 0 R]")
            .add(7, "<< /Type /Page /Parent 2 0 R /CropBox [300 300 400 400] /Annots [4 0 R] >>")
            .add(8, link)
            .add(9, "<< /Type /Page /Parent 9 0 R /Annots [4 0 R] >>")
            .add(10, "[" + link + "]");
        auto summary = run(fixture);
        if (c.depth_error) {
            ASSERT_FALSE(summary);
            // The expected depth is the default, since run uses default-constructed SafetyLimits.
            EXPECT_EQ(
                summary.error(),
                PdfError(PdfError::ReferenceDepth{SafetyLimits::DEFAULT_MAX_REFERENCE_DEPTH}));
            continue;
        }
        ASSERT_TRUE(summary) << summary.error().message();
        std::vector<std::string> not_in_link;
        for (const RuleFailure& failure : summary->links_not_nested_in_link) {
            not_in_link.push_back(failure.description);
        }
        EXPECT_EQ(not_in_link, c.not_in_link);
    }
}

// Each annotation the page iteration yields, as "page:index:object-or-dash:d-or-o"
// (a dictionary or another object); `inspected` collects the references it resolved.
std::vector<std::string> annotation_visits(const PdfBuilder& fixture,
                                           std::set<PdfObjectId>& inspected) {
    auto loaded = testing::load_with_pages(fixture);
    std::vector<std::string> seen;
    // `inspected` is filled by the iteration itself, so the caller sees every reference it
    // resolved, including ones that did not exist.
    auto done = content_support::for_each_page_annotation(
        *loaded.document, loaded.pages, SafetyLimits{}, inspected,
        [&](std::size_t index, std::size_t page, const pdf::Dictionary&, const pdf::Object& value,
            std::optional<PdfObjectId> id) -> Expected<void, PdfError> {
            seen.push_back(std::to_string(page) + ":" + std::to_string(index) + ":" +
                           (id ? std::to_string(id->object_number) : "-") + ":" +
                           (value.is_dict() ? "d" : "o"));
            return {};
        });
    EXPECT_TRUE(done);
    return seen;
}

// On page 1 the second listing of object 4 is skipped and the missing object 99 produces no visit,
// yet 99 is still recorded as inspected. On page 2, read through the indirect array 6, object 4 is
// skipped again. Object 7, a string, is visited as a non-dictionary with its id.
TEST(AnnotationsTest, PageAnnotationIterationVisitsEachReferenceOnce) {
    PdfBuilder fixture;
    fixture.add(1, "<< /Type /Catalog /Pages 2 0 R >>")
        .add(2, "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >>")
        .add(3, "<< /Type /Page /Annots [4 0 R 99 0 R << /A 1 >> 4 0 R] >>")
        .add(4, "<< /Subtype /Text >>")
        .add(5, "<< /Type /Page /Annots 6 0 R >>")
        .add(6, "[<< /B 2 >> 4 0 R 7 0 R]")
        .add(7, "(not a dictionary)");
    std::set<PdfObjectId> inspected;
    const std::vector<std::string> seen = annotation_visits(fixture, inspected);
    const std::vector<std::string> expected = {"1:0:4:d", "1:2:-:d", "2:0:-:d", "2:2:7:o"};
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(inspected, (std::set<PdfObjectId>{{4, 0}, {7, 0}, {99, 0}}));
}

// Repeated pages do not revisit the references 4, 7 or 99. Their inline dictionaries and the null
// at index 3 are yielded again under the new page numbers 3 and 4. A null entry is visited as a
// non-dictionary without an id.
TEST(AnnotationsTest, PageAnnotationIterationOverPagesListedAgain) {
    // Pages 3 and 5 listed again: their /Annots arrays yield only their inline entries
    // again, with the new page numbers.
    PdfBuilder fixture;
    fixture.add(1, "<< /Type /Catalog /Pages 2 0 R >>")
        .add(2, "<< /Type /Pages /Kids [3 0 R 5 0 R 5 0 R 3 0 R] /Count 4 >>")
        .add(3, "<< /Type /Page /Annots [4 0 R 99 0 R << /A 1 >> 4 0 R] >>")
        .add(4, "<< /Subtype /Text >>")
        .add(5, "<< /Type /Page /Annots 6 0 R >>")
        .add(6, "[<< /B 2 >> 4 0 R 7 0 R null]")
        .add(7, "(not a dictionary)");
    std::set<PdfObjectId> inspected;
    const std::vector<std::string> seen = annotation_visits(fixture, inspected);
    const std::vector<std::string> expected = {"1:0:4:d", "1:2:-:d", "2:0:-:d", "2:2:7:o",
                                               "2:3:-:o", "3:0:-:d", "3:3:-:o", "4:2:-:d"};
    EXPECT_EQ(seen, expected);

    // A page listed 2^21 times (a page tree whose nodes list their kid twice): the
    // inline annotation met again is bounded, under any limits.
    PdfBuilder doubled;
    doubled.add(1, "<< /Type /Catalog /Pages 10 0 R >>")
        .add(3, "<< /Type /Page /Annots [<< /Subtype /Text >>] >>");
    // Each of the 21 Pages nodes lists its kid twice, so the page list holds page 3 2^21 times;
    // /Count halves at each level to stay consistent.
    for (uint32_t level = 0; level < 21; ++level) {
        // Only the deepest node, level 20, points at the page itself; the others point at node 11
        // + level.
        const std::string kid = level == 20 ? "3 0 R" : std::to_string(11 + level) + " 0 R";
        doubled.add(10 + level, "<< /Type /Pages /Kids [" + kid + " " + kid + "] /Count " +
                                    std::to_string(uint64_t{1} << (21 - level)) + " >>");
    }
    // Unlimited limits let the loader expand all 2^21 entries, so the bound below comes from the
    // iteration rather than the load.
    auto many = testing::load_with_pages(doubled, SafetyLimits::unlimited());
    ASSERT_EQ(many.pages.size(), size_t{1} << 21);
    std::set<PdfObjectId> none;
    auto bounded = content_support::for_each_page_annotation(
        *many.document, many.pages, SafetyLimits::unlimited(), none,
        [](std::size_t, std::size_t, const pdf::Dictionary&, const pdf::Object&,
           std::optional<PdfObjectId>) -> Expected<void, PdfError> { return {}; });
    ASSERT_FALSE(bounded);
    // The repeated inline annotation is counted even with unlimited limits, failing at visit 2^20
    // + 1 against a bound of 2^20.
    EXPECT_EQ(bounded.error(), PdfError(PdfError::TooManyObjects{(1u << 20) + 1, 1u << 20}));
}

}  // namespace
}  // namespace dorv

namespace dorv {
namespace {

// find walks /Parent links until a dictionary holds the key, and the memoised answers must match a
// fresh walk in any query order. Object 10 is asked again after its ancestors are cached. Object
// 50's /FT reference does not resolve, and its answer is "-" rather than the Btn of its parent 12.
TEST(InheritedValuesTest, MemoisedLookupsAnswerAsTheWalkDoes) {
    // 10 -> 11 -> 12 (/FT /Btn) -> 13; 20 -> 21 -> 22 -> 21 (a cycle); 30 -> 99 (dangling);
    // 40 -> direct parent -> 12; 50 has /FT 98 0 R (dangling value).
    testing::PdfBuilder fixture;
    fixture.add(1, "<< /Type /Catalog >>")
        .add(10, "<< /Parent 11 0 R >>")
        .add(11, "<< /Parent 12 0 R >>")
        .add(12, "<< /FT /Btn /Parent 13 0 R >>")
        .add(13, "<< >>")
        .add(20, "<< /Parent 21 0 R >>")
        .add(21, "<< /Parent 22 0 R >>")
        .add(22, "<< /Parent 21 0 R >>")
        .add(30, "<< /Parent 99 0 R >>")
        .add(40, "<< /Parent << /Parent 12 0 R >> >>")
        .add(50, "<< /FT 98 0 R /Parent 12 0 R >>");
    // load_strict loads the built bytes directly, with no page list, since only dictionary lookups
    // are tested.
    auto document = testing::load_strict(fixture.build());
    ASSERT_TRUE(document);
    // The answer is the error's message, "-" for a null result meaning no value was found, or the
    // name otherwise.
    const auto answer = [&](annotations::InheritedValues& values, uint32_t start) -> std::string {
        auto found = values.find(document->find({start, 0})->as_dict());
        if (!found) {
            return found.error().message();
        }
        return *found == nullptr ? "-" : std::string((*found)->as_name());
    };
    const std::vector<std::pair<uint32_t, std::string>> expected = {
        {10, "Btn"},
        {11, "Btn"},
        {12, "Btn"},
        {13, "-"},
        {10, "Btn"},
        {20, "reference chain exceeds the configured depth of %"},
        {21, "reference chain exceeds the configured depth of %"},
        {30, "-"},
        {40, "Btn"},
        {50, "-"},
    };
    // Both limit sets are run with fresh memo tables, so a cached answer cannot leak between them.
    for (const SafetyLimits& limits : {SafetyLimits{}, SafetyLimits::unlimited()}) {
        annotations::InheritedValues values(*document, limits, "FT");
        for (const auto& [start, text] : expected) {
            SCOPED_TRACE(start);
            std::string want = text;
            // The cycle message names the configured depth, which differs between the two limit
            // sets, so % is replaced per run.
            if (const auto at = want.find('%'); at != std::string::npos) {
                want.replace(at, 1, std::to_string(limits.max_reference_depth));
            }
            EXPECT_EQ(answer(values, start), want);
        }
    }
}

}  // namespace
}  // namespace dorv
