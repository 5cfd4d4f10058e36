/*
 * Tests actions::inspect and ContextTrail on small PDFs built with PdfBuilder. run loads a fixture
 * with its page list and calls actions::inspect as Required, and non_empty reduces an
 * ActionSummary to the names of its non-empty lists, so a case can state exactly which rules fire.
 * The cases cover action types, named actions, media clips, file specifications,
 * additional-actions entries on the catalog, pages, widgets and fields, and the walks over /Next
 * chains and outlines, with cycles, the reference-depth limit and long sibling runs. The last test
 * checks the full and compact path texts that findings carry.
 */
#include "actions.h"

#include <gtest/gtest.h>

#include "context_trail.h"
#include "interactive_fixture.h"

namespace dorv {
namespace {

using testing::PdfBuilder;
using testing::stream_body;

// Only the lists named below are looked at; a non-empty list not named here leaves no trace in the
// set.
std::set<std::string> non_empty(const ActionSummary& s) {
    testing::ListNames n;
// The macro turns each field into its own name as a string, so the set holds names such as
// "invalid_action_types".
#define DORV_LIST(field) n.add(#field, s.field)
    DORV_LIST(invalid_action_types);
    DORV_LIST(invalid_action_types_pdfa2);
    DORV_LIST(invalid_named_actions);
    DORV_LIST(widgets_with_actions);
    DORV_LIST(widgets_with_additional_actions);
    DORV_LIST(fields_with_additional_actions);
    DORV_LIST(catalog_with_additional_actions);
    DORV_LIST(pages_with_additional_actions);
    DORV_LIST(outline_entries);
    DORV_LIST(file_specs_with_embedded_files);
    DORV_LIST(file_specs_missing_f_or_uf);
    DORV_LIST(file_specs_missing_or_empty_f_or_uf);
    DORV_LIST(media_clips_missing_ct);
    DORV_LIST(media_clips_missing_alt);
#undef DORV_LIST
    return n.names;
}

// A fixture that fails to load becomes an error, so the caller's ASSERT_TRUE fails with a message
// instead of dereferencing a missing document.
Expected<ActionSummary, PdfError> run(const PdfBuilder& fixture, const SafetyLimits& limits = {}) {
    auto loaded = testing::load_with_pages(fixture);
    if (!loaded.document) {
        return Unexpected(PdfError(PdfError::UnexpectedObject{"fixture"}));
    }
    return actions::inspect(*loaded.document, loaded.pages, limits,
                            model::InspectionNeed::Required);
}

TEST(ActionsTest, ActionTypesNamedActionsAndMediaClips) {
    // Most forbidden actions fail both the PDF/A-1 and PDF/A-2 type lists; GoToE fails only the
    // first, as its case shows.
    const std::set<std::string> both = {"invalid_action_types", "invalid_action_types_pdfa2"};
    const std::set<std::string> clips = {"invalid_action_types", "invalid_action_types_pdfa2",
                                         "media_clips_missing_ct", "media_clips_missing_alt"};
    struct Case {
        std::string action;
        std::set<std::string> expected;
    };
    // A string /S counts as missing, a bare destination array is not an action, and every
    // Rendition fails the type lists; the clip lists depend on /CT and /Alt: a null /CT counts as
    // missing, /Alt [(en) ()] fails while [() (A movie)] and [] do not, and an /SR rendition gives
    // no clip finding. A /URI action's /F is not read as a file specification.
    const Case cases[] = {
        {"<< /S /GoTo /D [3 0 R /Fit] >>", {}},
        {"<< /S /URI /URI (http://x) >>", {}},
        {"<< /S /JavaScript /JS (x) >>", both},
        {"<< /S /Launch >>", both},
        {"<< /S /ResetForm >>", both},
        {"<< /S /ImportData >>", both},
        {"<< /S /Hide >>", both},
        {"<< /Type /Action >>", both},
        {"<< /S (GoTo) >>", both},
        {"<< /S /GoToE >>", {"invalid_action_types"}},
        {"<< /S /Named /N /NextPage >>", {}},
        {"<< /S /Named /N /Print >>", {"invalid_named_actions"}},
        {"<< /S /Named >>", {"invalid_named_actions"}},
        {"[3 0 R /Fit]", {}},
        {"<< /S /Rendition /R << /S /MR /C << /S /MCD >> >> >>", clips},
        {"<< /S /Rendition /R << /S /MR /C << /CT (video/mp4) /Alt [() (A movie)] >> >> >>", both},
        {"<< /S /Rendition /R << /S /MR /C << /CT (video/mp4) /Alt [] >> >> >>", both},
        {"<< /S /Rendition /R << /S /MR /C << /CT (video/mp4) /Alt [(en) ()] >> >> >>",
         {"invalid_action_types", "invalid_action_types_pdfa2", "media_clips_missing_alt"}},
        {"<< /S /Rendition /R << /S /MR /C << /CT null /Alt [(en)] >> >> >>", clips},
        {"<< /S /Rendition /R << /S /SR /C << >> >> >>", both},
        // Direct and indirect file specifications of remote go-to and submit actions.
        {"<< /S /SubmitForm /F << /EF << /F 5 0 R >> /F (a) /UF () >> >>",
         {"file_specs_missing_or_empty_f_or_uf", "file_specs_with_embedded_files"}},
        {"<< /S /SubmitForm /F 6 0 R >>", {"file_specs_with_embedded_files"}},
        {"<< /S /GoToR /F << /EF << /F 5 0 R >> /F (a) >> >>",
         {"file_specs_missing_f_or_uf", "file_specs_missing_or_empty_f_or_uf",
          "file_specs_with_embedded_files"}},
        {"<< /S /GoToR /F (file.pdf) >>", {}},
        {"<< /S /URI /F << /EF << >> >> >>", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        // Each case becomes the catalog's /OpenAction. Object 5 is the embedded stream and object
        // 6 a file specification with /EF and an empty /UF; reached as "/F 6 0 R" it is expected
        // to give only the embedded-file finding.
        PdfBuilder fixture = testing::one_page("/OpenAction " + c.action, "");
        fixture.add(5, stream_body("", "x"))
            .add(6, "<< /Type /Filespec /EF << /F 5 0 R >> /F (a) /UF () >>");
        auto summary = run(fixture);
        ASSERT_TRUE(summary) << summary.error().message();
        EXPECT_EQ(non_empty(*summary), c.expected);
    }
}

TEST(ActionsTest, DescriptionsAndIdentities) {
    // Object 8 is listed twice in /Annots yet yields one finding per list, and the catalog /AA key
    // /Zz gives none while /WC does.
    PdfBuilder fixture = testing::one_page(
        "/OpenAction 4 0 R /AA << /WC << /S /JavaScript >> /Zz << /S /Launch >> >>",
        "/AA << /O 7 0 R >> /Annots [8 0 R 8 0 R]");
    fixture.add(4, "<< /S /Launch /Next [5 0 R << /S /Hide >>] >>")
        .add(5, "<< /S /GoTo /Next 4 0 R >>")
        .add(7, "<< /S /Movie >>")
        .add(8,
             "<< /Subtype /Widget /A << /S /SubmitForm /F << /EF << >> >> >> /AA << /E "
             "<< /S /JavaScript >> >> >>");
    auto summary = run(fixture);
    ASSERT_TRUE(summary) << summary.error().message();
    // Indirect actions carry their object number and direct ones none; the GoTo at object 5
    // passes, and its /Next back to 4 adds nothing.
    const std::vector<RuleFailure> types = {
        {"catalog /OpenAction has a missing or forbidden /S", PdfObjectId{4, 0}},
        {"catalog /OpenAction /Next[1] has a missing or forbidden /S", std::nullopt},
        {"catalog /AA /WC has a missing or forbidden /S", std::nullopt},
        {"page 1 /AA /O has a missing or forbidden /S", PdfObjectId{7, 0}},
        {"annotation 0 on page 1 /AA /E has a missing or forbidden /S", std::nullopt},
    };
    ASSERT_EQ(summary->invalid_action_types.size(), types.size());
    // The first finding of a list has its full text; the others may be compact.
    EXPECT_EQ(summary->invalid_action_types[0], types[0]);
    // Identities are checked for every finding, texts only for the first.
    for (std::size_t i = 0; i < types.size(); ++i) {
        EXPECT_EQ(summary->invalid_action_types[i].object_id, types[i].object_id);
    }
    // The expected ids show one_page places the catalog at object 1 and the page at object 3.
    EXPECT_EQ(summary->catalog_with_additional_actions,
              (std::vector<RuleFailure>{{"document catalog contains /AA", PdfObjectId{1, 0}}}));
    EXPECT_EQ(summary->pages_with_additional_actions,
              (std::vector<RuleFailure>{{"page 1 contains /AA", PdfObjectId{3, 0}}}));
    EXPECT_EQ(summary->widgets_with_actions,
              (std::vector<RuleFailure>{
                  {"annotation 0 on page 1 is a Widget containing /A", PdfObjectId{8, 0}}}));
    EXPECT_EQ(summary->widgets_with_additional_actions,
              (std::vector<RuleFailure>{
                  {"annotation 0 on page 1 is a Widget containing /AA", PdfObjectId{8, 0}}}));
    // The widget's SubmitForm specification is direct, so its finding has no id; an empty /EF
    // still counts.
    EXPECT_EQ(summary->file_specs_with_embedded_files,
              (std::vector<RuleFailure>{
                  {"annotation 0 on page 1 /A /F contains an EF entry", std::nullopt}}));
}

TEST(ActionsTest, NullAdditionalActionsDoNotCount) {
    // A null /AA or /A is treated as absent on the catalog, the page, the widget and the field.
    PdfBuilder fixture =
        testing::one_page("/AA null /AcroForm << /Fields [6 0 R] >>", "/AA null /Annots [5 0 R]");
    fixture.add(5, "<< /Subtype /Widget /AA null /A null >>").add(6, "<< /T (f) /AA null >>");
    auto summary = run(fixture);
    ASSERT_TRUE(summary);
    EXPECT_EQ(non_empty(*summary), std::set<std::string>{});
}

TEST(ActionsTest, FieldAdditionalActions) {
    // Field 5 is listed twice yet reported once; its kid 6 has /AA given by reference to a stream
    // whose dictionary is still read.
    PdfBuilder fixture = testing::one_page("/AcroForm << /Fields [5 0 R 5 0 R] >>", "");
    fixture.add(5, "<< /T (a) /Kids [6 0 R 7 0 R] >>")
        .add(6, "<< /T (b) /AA 8 0 R >>")
        .add(7, "<< /AA << /K << /S /JavaScript >> >> >>")  // no /T: not a field
        .add(8, stream_body("/K << /S /JavaScript >> /X << /S /Launch >>", ""));
    auto summary = run(fixture);
    ASSERT_TRUE(summary) << summary.error().message();
    EXPECT_EQ(
        summary->fields_with_additional_actions,
        (std::vector<RuleFailure>{{"AcroForm field 0 child 0 contains /AA", PdfObjectId{6, 0}}}));
    // Only the /K entry of object 8 is reported: its /X with /Launch gives nothing, and kid 7's
    // /AA is not walked.
    ASSERT_EQ(summary->invalid_action_types.size(), 1u);
    EXPECT_EQ(summary->invalid_action_types[0].description,
              "AcroForm field 0 child 0 /AA /K has a missing or forbidden /S");
}

TEST(ActionsTest, NextChainsAreBoundedAndVisitedOnce) {
    // A self-referencing /Next is examined once.
    PdfBuilder self = testing::one_page("/OpenAction 4 0 R", "");
    // The cycle is cut by the visited set, giving one finding, not an endless walk.
    self.add(4, "<< /S /Launch /Next 4 0 R >>");
    auto once = run(self);
    ASSERT_TRUE(once);
    EXPECT_EQ(once->invalid_action_types.size(), 1u);

    // A chain one longer than the depth limit ends the validation.
    PdfBuilder chain = testing::one_page("/OpenAction 10 0 R", "");
    for (uint32_t i = 0; i < 5; ++i) {
        chain.add(10 + i, "<< /S /GoTo /Next " + std::to_string(11 + i) + " 0 R >>");
    }
    chain.add(15, "<< /S /GoTo >>");
    SafetyLimits limits;
    limits.max_reference_depth = 5;
    EXPECT_TRUE(run(chain, limits));
    limits.max_reference_depth = 4;
    auto deep = run(chain, limits);
    ASSERT_FALSE(deep);
    EXPECT_EQ(deep.error(), PdfError(PdfError::ReferenceDepth{4}));
}

// An outline of `count` sibling items 100, 101, ..., the third one with a JavaScript
// action, the first one with a child item.
PdfBuilder outline(uint32_t count) {
    PdfBuilder fixture = testing::one_page("/Outlines 4 0 R", "");
    fixture.add(4, "<< /Type /Outlines /First 100 0 R >>");
    for (uint32_t i = 0; i < count; ++i) {
        std::string item = "<< /Title (t)";
        // The last item has no /Next, so the sibling chain ends at object 99 + count.
        if (i + 1 < count) {
            item += " /Next " + std::to_string(101 + i) + " 0 R";
        }
        if (i == 0) {
            item += " /First 5 0 R";
        }
        if (i == 2) {
            item += " /A 6 0 R";
        }
        fixture.add(100 + i, item + " >>");
    }
    // Children 5 and 7 name each other as /Next, so the child level is a cycle.
    fixture.add(5, "<< /Title (child) /Next 7 0 R >>")
        .add(6, stream_body("/S /JavaScript", ""))      // an action given as a stream
        .add(7, "<< /Title (child 2) /Next 5 0 R >>");  // a sibling cycle
    return fixture;
}

TEST(ActionsTest, OutlineSiblingsAreOneLevel) {
    for (uint32_t count : {3u, 300u, 10000u}) {
        SCOPED_TRACE(count);
        auto summary = run(outline(count));
        ASSERT_TRUE(summary) << summary.error().message();
        // Entries come depth-first: item 100, its children 5 and 7 with the cycle visited once,
        // then 101 onward, count + 2 in all. With 10000 items the sibling chain must not grow the
        // nesting depth, or the default limit would end the run.
        ASSERT_EQ(summary->outline_entries.size(), count + 2);
        EXPECT_EQ(summary->outline_entries[0],
                  (RuleFailure{"outline item is an outline entry", PdfObjectId{100, 0}}));
        EXPECT_EQ(summary->outline_entries[1].object_id, (PdfObjectId{5, 0}));
        EXPECT_EQ(summary->outline_entries[2].object_id, (PdfObjectId{7, 0}));
        EXPECT_EQ(summary->outline_entries[3].object_id, (PdfObjectId{101, 0}));
        EXPECT_EQ(summary->outline_entries.back().object_id, (PdfObjectId{99 + count, 0}));
        EXPECT_EQ(summary->invalid_action_types,
                  (std::vector<RuleFailure>{
                      {"outline item sibling sibling /A has a missing or forbidden /S",
                       PdfObjectId{6, 0}}}));
        // Every text after the first stays short, whatever the outline's length.
        for (const RuleFailure& entry : summary->outline_entries) {
            EXPECT_LT(entry.description.size(), 120u);
        }
    }
}

TEST(ActionsTest, OutlineNestingIsBounded) {
    // The /Outlines dictionary is direct and not an entry; objects 10 to 14 nest five levels
    // through /First.
    PdfBuilder fixture = testing::one_page("/Outlines << /First 10 0 R >>", "");
    for (uint32_t i = 0; i < 4; ++i) {
        fixture.add(10 + i, "<< /First " + std::to_string(11 + i) + " 0 R >>");
    }
    fixture.add(14, "<< /Title (leaf) >>");
    SafetyLimits limits;
    // Five nested levels pass a limit of 4 and fail a limit of 3, which the error carries.
    limits.max_reference_depth = 4;
    auto summary = run(fixture, limits);
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->outline_entries.size(), 5u);
    EXPECT_EQ(summary->outline_entries[0].description, "outline item is an outline entry");
    limits.max_reference_depth = 3;
    auto deep = run(fixture, limits);
    ASSERT_FALSE(deep);
    EXPECT_EQ(deep.error(), PdfError(PdfError::ReferenceDepth{3}));
}

TEST(ActionsTest, NoCatalogOrNotApplicableGivesNothing) {
    PdfBuilder fixture;
    // Object 1 is a /Pages dictionary, not a catalog, so its /OpenAction is never reached and the
    // summary is empty.
    fixture.add(1, "<< /Type /Pages /OpenAction << /S /JavaScript >> >>");
    auto summary = run(fixture);
    ASSERT_TRUE(summary);
    EXPECT_EQ(*summary, ActionSummary{});

    auto loaded = testing::load_with_pages(testing::one_page("/AA << >>", ""));
    auto skipped = actions::inspect(*loaded.document, loaded.pages, SafetyLimits{},
                                    model::InspectionNeed::NotApplicable);
    ASSERT_TRUE(skipped);
    EXPECT_EQ(*skipped, ActionSummary{});
}

TEST(ContextTrailTest, FullAndCompactTexts) {
    ContextTrail trail;
    const auto root = trail.root("outline item");
    auto at = trail.append(root, "child");
    for (int i = 0; i < 3; ++i) {
        at = trail.append(at, "sibling");
    }
    at = trail.append(at, "/A");
    EXPECT_EQ(trail.full(at), "outline item child sibling sibling sibling /A");
    // compact folds a run of equal segments into one with its count, so three "sibling" become
    // "sibling (x3)".
    EXPECT_EQ(trail.compact(at), "outline item child sibling (x3) /A");
    EXPECT_EQ(trail.full(root), "outline item");
    EXPECT_EQ(trail.compact(trail.append(root, "child")), "outline item child");

    // Long alternating paths keep their last runs only.
    auto deep = root;
    for (int i = 0; i < 20; ++i) {
        deep = trail.append(deep, i % 2 == 0 ? "child" : "sibling");
    }
    // Twenty alternating segments make twenty runs of one; compact keeps only the last runs behind
    // "...".
    EXPECT_EQ(trail.compact(deep),
              "outline item ... child sibling child sibling child sibling child sibling");
    // full keeps all twenty: ten " child" of 6 characters and ten " sibling" of 8.
    EXPECT_EQ(trail.full(deep).size(), std::string("outline item").size() + 10 * 6 + 10 * 8);

    // A path of exactly the longest uncut length is shown whole.
    auto edge = root;
    std::string edge_text = "outline item";
    for (std::size_t i = 0; i < ContextTrail::kCompactRuns; ++i) {
        const char* segment = i % 2 == 0 ? "/A" : "/Next";
        edge = trail.append(edge, segment);
        edge_text += std::string(" ") + segment;
    }
    EXPECT_EQ(trail.compact(edge), edge_text);
    EXPECT_EQ(trail.full(edge), edge_text);

    std::vector<RuleFailure> list;
    // text_for gives the full text to the first finding of a list and the compact text to every
    // later one.
    EXPECT_EQ(trail.text_for(list, at), trail.full(at));
    list.push_back({});
    EXPECT_EQ(trail.text_for(list, at), trail.compact(at));
}

}  // namespace
}  // namespace dorv
