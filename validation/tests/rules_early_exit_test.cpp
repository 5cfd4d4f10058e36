// Check points and stage cuts of the evaluator in early-exit mode, and that both are
// inert in exhaustive mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include "rules_support.h"

namespace dorv::testing {
namespace {

using model::InspectionStage;
using P = ValidationProfile;
// In lazy mode the evaluator stops at check points and stage cuts. In exhaustive mode it must
// report every failing rule no matter where it sits.
constexpr ValidationMode kLazy = ValidationMode::Lazy;
constexpr ValidationMode kExhaustive = ValidationMode::Exhaustive;

// One failing rule per step of the PDF/A block, under PDF/A-2a (steps 4, 12 and 24
// apply to part 1 only and are covered by the part 1 test below).
struct Step {
    int number;
    // Changes clean PDF/A-2a summaries so that exactly this step's rules fail.
    std::function<void(Summaries&)> fail;
    std::vector<std::string> ids;  // in report form
};

// A function-local static built on first use. Steps are listed in ascending order of number.
const std::vector<Step>& pdfa_steps() {
    static const std::vector<Step> kSteps = {
        {1, [](Summaries& s) { s.document.encrypted = true; }, {"PDFA2A-ENCRYPTION-001"}},
        {2,
         [](Summaries& s) { s.in.header.has_post_eof_data = true; },
         {"PDFA2A-POST-EOF-DATA-001"}},
        {3, [](Summaries& s) { s.in.header.last_trailer_id.reset(); }, {"PDFA2A-TRAILER-ID-001"}},
        {5, [](Summaries& s) { s.document.catalog_present = false; }, {"PDFA2A-CATALOG-001"}},
        {6,
         [](Summaries& s) { s.document.catalog_metadata.subtype_is_xml = false; },
         {"PDFA2A-METADATA-STRUCTURE-001"}},
        {8, [](Summaries& s) { s.document.xmp_parse_error = "x"; }, {"PDFA2A-XMP-001"}},
        {9,
         [](Summaries& s) {
             // This dereferences the XMP summary, so clean(PdfA2a) must have one. Step 9 fails two
             // rules at once.
             s.document.xmp->packet_header_has_bytes = true;
             s.document.xmp->extension_schema_failed_tests = {1};
         },
         {"PDFA2A-XMP-EXTENSION-FIELDS-001", "PDFA2A-XMP-PACKET-BYTES-001"}},
        {10,
         [](Summaries& s) { s.document.xmp->pdfa_identification_present = false; },
         {"PDFA2A-ID-SCHEMA-001"}},
        {11,
         [](Summaries& s) { s.document.xmp->pdfa_conformances = {"B"}; },
         {"PDFA2A-ID-CONFORMANCE-001"}},
        {13,
         [](Summaries& s) {
             // Step 13 changes two fields and fails both the language rule and the tagged-document
             // rule.
             s.in.document_features.marked = false;
             s.in.content.language_failures_pdfa23 = {finding("lang")};
         },
         {"PDFA2A-LANG-001", "PDFA2A-TAGGED-DOCUMENT-001"}},
        {14,
         [](Summaries& s) {
             // An output intent with subtype GTS_PDFX and a destination profile reference fails
             // the profile-reference rule.
             model::OutputIntentSummary x;
             x.subtype = "GTS_PDFX";
             x.dest_output_profile_ref_present = true;
             s.document.output_intents_summary.entries = {x};
         },
         {"PDFA2A-OUTPUTINTENT-PROFILE-REF-001"}},
        {15,
         [](Summaries& s) { s.in.icc_based.component_failures = {finding("c")}; },
         {"PDFA2A-ICCBASED-COMPONENTS-001"}},
        {16,
         [](Summaries& s) { s.in.icc_based.device_gray_context = "page 1"; },
         {"PDFA2A-DEVICE-GRAY-001"}},
        {17,
         [](Summaries& s) { s.in.xobjects.image_alternates = {finding("alt")}; },
         {"PDFA2A-IMAGE-ALTERNATES-001"}},
        {18,
         [](Summaries& s) { s.in.graphics.transfer_functions = {finding("TR")}; },
         {"PDFA2A-EXTGSTATE-TR-001"}},
        {19,
         [](Summaries& s) { s.in.annotations.invalid_subtypes_pdfa2 = {finding("sub")}; },
         {"PDFA2A-ANNOTATION-SUBTYPE-001"}},
        {20,
         [](Summaries& s) { s.in.actions.invalid_named_actions = {finding("named")}; },
         {"PDFA2A-NAMED-ACTION-001"}},
        {21,
         [](Summaries& s) { s.in.forms.invalid_need_appearances = {finding("na")}; },
         {"PDFA2A-ACROFORM-NEED-APPEARANCES-001"}},
        {22,
         [](Summaries& s) { s.in.document_features.pages_with_pres_steps = {finding("p")}; },
         {"PDFA2A-PRES-STEPS-001"}},
        {23,
         [](Summaries& s) { s.in.unicode_names.failures = {finding("name")}; },
         {"PDFA2A-UNICODE-NAME-001"}},
        {25,
         [](Summaries& s) { s.in.object_limits.too_many_indirect_objects = true; },
         {"PDFA2A-INDIRECT-OBJECT-COUNT-001"}},
        {26,
         [](Summaries& s) { s.in.stream_safety.invalid_lengths = {id(3)}; },
         {"PDFA2A-STREAM-LENGTH-001"}},
        {27,
         [](Summaries& s) { s.in.font_embedding.invalid_types = {finding("t")}; },
         {"PDFA2A-FONT-TYPE-001"}},
        {28,
         [](Summaries& s) { s.in.font_embedding.invalid_unicode_values = {finding("v")}; },
         {"PDFA2A-UNICODE-VALUE-001"}},
        {29,
         [](Summaries& s) { s.in.font_embedding.failures = {finding("font")}; },
         {"PDFA2A-FONT-EMBEDDING-001"}},
    };
    return kSteps;
}

// An unknown step number throws, so a mistyped number aborts the test instead of quietly applying
// no change.
const Step& step(int number) {
    for (const Step& s : pdfa_steps()) {
        if (s.number == number)
            return s;
    }
    throw std::logic_error("no such step");
}

// Joins the report-form identifiers of the given steps and sorts them, so the expected list is in
// byte order whatever order the steps are listed in.
std::vector<std::string> ids_of(std::initializer_list<int> numbers) {
    std::vector<std::string> ids;
    for (const int n : numbers) {
        ids.insert(ids.end(), step(n).ids.begin(), step(n).ids.end());
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

// Applies each listed step's change, in the given order, on top of clean PDF/A-2a summaries.
Summaries failing(std::initializer_list<int> numbers) {
    Summaries s = clean(P::PdfA2a);
    for (const int n : numbers)
        step(n).fail(s);
    return s;
}

// With a single step failing, exactly that step's rules are reported, which shows that no step's
// change trips the rules of another step.
TEST(PdfaEarlyExitTest, EachStepFailsAlone) {
    for (const Step& st : pdfa_steps()) {
        SCOPED_TRACE(st.number);
        EXPECT_EQ(rule_ids(evaluate(failing({st.number}), P::PdfA2a).failures),
                  ids_of({st.number}));
    }
}

// Step 29 is the last step. Pairing every other step with it shows that lazy mode stops before
// step 29, while exhaustive mode reports both.
TEST(PdfaEarlyExitTest, CheckPointsStopAtTheFirstFailingStep) {
    // Steps 23 and 25 have no check point of their own: the one after step 26 stops
    // there, with whatever steps 23 to 26 found; step 27's is after step 28.
    for (const Step& st : pdfa_steps()) {
        // Skipped because pairing step 29 with itself would show nothing.
        if (st.number == 29)
            continue;
        SCOPED_TRACE(st.number);
        const Summaries s = failing({st.number, 29});
        EXPECT_EQ(rule_ids(evaluate(s, P::PdfA2a, kLazy).failures), ids_of({st.number}));
        EXPECT_EQ(rule_ids(evaluate(s, P::PdfA2a, kExhaustive).failures), ids_of({st.number, 29}));
    }
    // Steps 23, 25 and 26 are all reported together at the check point after step 26, and step 27
    // is never reached.
    EXPECT_EQ(rule_ids(evaluate(failing({23, 25, 26, 27}), P::PdfA2a, kLazy).failures),
              ids_of({23, 25, 26}));
    // Steps 27 and 28 share the check point after step 28, which keeps step 29 out.
    EXPECT_EQ(rule_ids(evaluate(failing({27, 28, 29}), P::PdfA2a, kLazy).failures),
              ids_of({27, 28}));
}

// Both header rules are reported together, and the missing catalog from step 5 is not reached.
TEST(PdfaEarlyExitTest, HeaderFailuresReturnTogether) {
    Summaries s = failing({5});
    s.in.header.has_binary_comment = false;
    s.in.header.has_post_eof_data = true;
    EXPECT_EQ(
        rule_ids(evaluate(s, P::PdfA2a, kLazy).failures),
        (std::vector<std::string>{"PDFA2A-HEADER-BINARY-COMMENT-001", "PDFA2A-POST-EOF-DATA-001"}));
}

// The stage says how far inspection got. In lazy mode, evaluation ends after the step tied to that
// stage, and exhaustive mode ignores it.
TEST(PdfaEarlyExitTest, StageCutsEndTheEvaluationAfterTheirStep) {
    struct Cut {
        InspectionStage stage;
        int last;   // the last step evaluated at this stage
        int after;  // the next step that has a failing rule in the table
    };
    const Cut cuts[] = {
        {InspectionStage::Content, 14, 15},
        {InspectionStage::IccBased, 16, 17},
        {InspectionStage::XObjects, 17, 18},
        {InspectionStage::Graphics, 18, 19},
        {InspectionStage::Annotations, 19, 20},
        {InspectionStage::Actions, 20, 21},
        {InspectionStage::Forms, 21, 22},
        {InspectionStage::DocumentFeaturesComplete, 22, 23},
        {InspectionStage::StreamSafety, 26, 27},
        {InspectionStage::UnicodeNames, 26, 27},
    };
    for (const Cut& cut : cuts) {
        SCOPED_TRACE(static_cast<int>(cut.stage));
        // The failure of the step evaluated last at this stage is still reported.
        EXPECT_EQ(rule_ids(evaluate(failing({cut.last}), P::PdfA2a, kLazy, cut.stage).failures),
                  ids_of({cut.last}));
        // In lazy mode the next failing step lies past the cut and is never evaluated.
        EXPECT_TRUE(evaluate(failing({cut.after}), P::PdfA2a, kLazy, cut.stage).failures.empty());
        // In exhaustive mode the same stage cut has no effect.
        EXPECT_EQ(
            rule_ids(evaluate(failing({cut.after}), P::PdfA2a, kExhaustive, cut.stage).failures),
            ids_of({cut.after}));
    }
    // No cut at the structure stage (not probed for PDF/A) or after the last stage.
    for (const InspectionStage stage :
         {InspectionStage::DocumentFeatures, InspectionStage::Complete}) {
        // These two stages impose no cut, so lazy mode still reaches step 29.
        EXPECT_EQ(rule_ids(evaluate(failing({29}), P::PdfA2a, kLazy, stage).failures),
                  ids_of({29}));
    }
}

TEST(PdfaEarlyExitTest, PartOneStepsHaveTheirCheckPoints) {
    // Linearized trailer identifiers (step 4), the metadata filter (step 7) and Info
    // consistency (step 12).
    Summaries s = clean(P::PdfA1a);
    // A linearized file whose first trailer identifier differs fails step 4, and lazy mode stops
    // before the missing catalog of step 5.
    s.in.header.is_linearized = true;
    s.in.header.has_first_linearized_trailer_id = true;
    s.in.header.first_linearized_trailer_id = "other";
    s.document.catalog_present = false;
    EXPECT_EQ(rule_ids(evaluate(s, P::PdfA1a, kLazy).failures),
              (std::vector<std::string>{"PDFA1B-LINEARIZED-TRAILER-ID-001"}));

    // The metadata filter (step 7) is reported alone, so the packet-bytes failure of step 9 is cut
    // off.
    Summaries filtered = clean(P::PdfA1a);
    filtered.document.catalog_metadata.has_filter = true;
    filtered.document.xmp->packet_header_has_bytes = true;
    EXPECT_EQ(rule_ids(evaluate(filtered, P::PdfA1a, kLazy).failures),
              (std::vector<std::string>{"PDFA1B-METADATA-FILTER-001"}));
    // Under PDF/A-2a the filter flag raises nothing, so only the font failure appears, in both
    // modes.
    Summaries filtered2 = clean(P::PdfA2a);
    filtered2.document.catalog_metadata.has_filter = true;
    filtered2.in.font_embedding.failures = {finding("font")};
    for (const auto mode : {kLazy, kExhaustive}) {
        EXPECT_EQ(rule_ids(evaluate(filtered2, P::PdfA2a, mode).failures),
                  (std::vector<std::string>{"PDFA2A-FONT-EMBEDDING-001"}));
    }

    // The Info title check (step 12) stops lazy evaluation before the unmarked document fails step
    // 13.
    Summaries t = clean(P::PdfA1a);
    t.document.info.values = {{"Title", "x"}};
    t.in.document_features.marked = false;
    EXPECT_EQ(rule_ids(evaluate(t, P::PdfA1a, kLazy).failures),
              (std::vector<std::string>{"PDFA1B-INFO-TITLE-001"}));

    Summaries u = clean(P::PdfA1b);  // file specifications: step 24, no check point
    u.in.document_features.file_specs_with_embedded_files = {finding("EF")};
    // Step 24 has no check point of its own, so lazy mode goes on to the oversized-array failure
    // and reports both rules.
    u.in.object_limits.oversized_arrays = {id(2)};
    EXPECT_EQ(rule_ids(evaluate(u, P::PdfA1b, kLazy).failures),
              (std::vector<std::string>{"PDFA1B-ARRAY-LENGTH-001",
                                        "PDFA1B-FILE-SPEC-EMBEDDED-FILE-001"}));
}

// The PDF/UA block: check points after each of its first fourteen steps, none after.
TEST(PdfuaEarlyExitTest, CheckPointsUpToTheStructureTreeRoot) {
    // With the catalog metadata and the XMP summary both cleared, lazy mode reports only the
    // PDF/UA identification schema rule.
    Summaries s = clean(P::PdfUa1);
    s.document.catalog_metadata = {};
    s.document.xmp.reset();
    EXPECT_EQ(rule_ids(evaluate(s, P::PdfUa1, kLazy).failures),
              (std::vector<std::string>{"PDFUA1-ID-SCHEMA-001"}));

    // A missing structure tree root stops lazy evaluation before the table-cell intersection is
    // checked.
    Summaries t = clean(P::PdfUa1);
    t.in.document_features.struct_tree_root_present = false;
    t.in.document_features.table_cells_with_intersections = {finding("cell")};
    EXPECT_EQ(rule_ids(evaluate(t, P::PdfUa1, kLazy).failures),
              (std::vector<std::string>{"PDFUA1-STRUCT-TREE-ROOT-001"}));

    // Two failed prefix tests still produce one rule failure.
    Summaries u = clean(P::PdfUa1);
    u.document.xmp->pdfua_identification_prefix_failed_tests = {4, 5};
    EXPECT_EQ(rule_ids(evaluate(u, P::PdfUa1, kLazy).failures),
              (std::vector<std::string>{"PDFUA1-ID-AMD-PREFIX-001"}));
}

// Steps 15 to 20 lie past the last check point, so in lazy mode only the stage decides which of
// these six failures appear.
TEST(PdfuaEarlyExitTest, StageCutsAfterTheCheckPoints) {
    Summaries s = clean(P::PdfUa1);
    auto& f = s.in.document_features;
    f.struct_tree_role_map_has_cycle = true;                       // step 15
    f.table_cells_with_intersections = {finding("cell")};          // step 16
    s.in.content.untagged_content = {finding("untagged")};         // step 17
    s.in.content.text_language_failures = {finding("text lang")};  // step 18
    s.in.forms.dynamic_xfa_forms = {finding("xfa")};               // step 19
    s.in.font_embedding.failures = {finding("font")};              // step 20
    const std::vector<std::string> structure = {"PDFUA1-STRUCT-TREE-ROLE-MAP-CYCLE-001",
                                                "PDFUA1-TABLE-CELL-INTERSECTION-001"};
    const std::vector<std::string> content = {"PDFUA1-CONTENT-TAGGING-001"};
    const std::vector<std::string> interactive = {"PDFUA1-DYNAMIC-XFA-001",
                                                  "PDFUA1-TEXT-LANGUAGE-001"};
    const std::vector<std::string> fonts = {"PDFUA1-FONT-EMBEDDING-001"};
    // Concatenates the groups and sorts the result, so the expected lists are in byte order.
    const auto joined = [](std::initializer_list<std::vector<std::string>> parts) {
        std::vector<std::string> out;
        for (const auto& p : parts)
            out.insert(out.end(), p.begin(), p.end());
        std::sort(out.begin(), out.end());
        return out;
    };
    struct Row {
        std::optional<InspectionStage> stage;
        std::vector<std::string> ids;
    };
    // Annotations, Actions and Forms drop the font failure, while IccBased, XObjects, Graphics and
    // the later stages keep it. No stage at all behaves like Complete.
    const Row rows[] = {
        {InspectionStage::DocumentFeatures, joined({structure})},
        {InspectionStage::Content, joined({structure, content})},
        {InspectionStage::IccBased, joined({structure, content, interactive, fonts})},
        {InspectionStage::XObjects, joined({structure, content, interactive, fonts})},
        {InspectionStage::Graphics, joined({structure, content, interactive, fonts})},
        {InspectionStage::Annotations, joined({structure, content, interactive})},
        {InspectionStage::Actions, joined({structure, content, interactive})},
        {InspectionStage::Forms, joined({structure, content, interactive})},
        {InspectionStage::DocumentFeaturesComplete,
         joined({structure, content, interactive, fonts})},
        {InspectionStage::StreamSafety, joined({structure, content, interactive, fonts})},
        {InspectionStage::Complete, joined({structure, content, interactive, fonts})},
        {std::nullopt, joined({structure, content, interactive, fonts})},
    };
    const std::vector<std::string> all = joined({structure, content, interactive, fonts});
    for (const Row& row : rows) {
        // -1 marks the row with no stage in the trace.
        SCOPED_TRACE(row.stage ? static_cast<int>(*row.stage) : -1);
        EXPECT_EQ(rule_ids(evaluate(s, P::PdfUa1, kLazy, row.stage).failures), row.ids);
        // Exhaustive mode reports all six rules whatever the stage.
        EXPECT_EQ(rule_ids(evaluate(s, P::PdfUa1, kExhaustive, row.stage).failures), all);
    }
}

}  // namespace
}  // namespace dorv::testing
