// Document-feature, structure-tree, language and interactive-element rules of the
// PDF/A profiles.
#include <gtest/gtest.h>

#include "rules_support.h"

namespace dorv::testing {
namespace {

using P = ValidationProfile;

// Each RuleCase names a profile, a function that edits the Summaries, the wanted failures in
// rule-id order and an optional trailing number. Where several findings end in one failure, the
// wanted object id is kept only if every finding shares it: the ids 5 and 6 below give "w" with no
// id.
const std::vector<RuleCase>& interactive_cases() {
    static const std::vector<RuleCase> kCases = {
        {"forms, every profile",
         P::PdfA3u,
         [](Summaries& s) {
             // One NeedAppearances finding plus two widget findings produce two failures, and the
             // trailing number here is 3.
             s.in.forms.invalid_need_appearances = {finding("NeedAppearances true", id(4))};
             s.in.forms.widgets_without_appearances = {finding("w", id(5)), finding("w", id(6))};
         },
         {{"PDFA3U-ACROFORM-NEED-APPEARANCES-001", "NeedAppearances true", id(4)},
          {"PDFA3U-WIDGET-APPEARANCE-001", "w"}},
         3},
        {"widget actions under 1b: two rules",
         P::PdfA1b,
         [](Summaries& s) {
             // Under 1b the action and additional-action lists map to two separate rules, each
             // keeping its own message and object.
             s.in.actions.widgets_with_actions = {finding("widget A", id(3))};
             s.in.actions.widgets_with_additional_actions = {finding("widget AA", id(4))};
         },
         {{"PDFA1B-WIDGET-ACTION-001", "widget A", id(3)},
          {"PDFA1B-WIDGET-ADDITIONAL-ACTIONS-001", "widget AA", id(4)}}},
        {"widget actions under 2b: one joined failure, count 2",
         P::PdfA2b,
         [](Summaries& s) {
             // Under 2b the same findings join into one rule. The failure takes the first message,
             // "widget A", and drops the id because 3 and 4 differ.
             s.in.actions.widgets_with_actions = {finding("widget A", id(3))};
             s.in.actions.widgets_with_additional_actions = {finding("widget AA", id(4))};
         },
         {{"PDFA2B-WIDGET-ACTION-001", "widget A"}},
         2},
        {"widget additional actions alone under 2b",
         P::PdfA2b,
         [](Summaries& s) {
             // A lone additional-actions finding still maps to the joined 2b rule and keeps both
             // its message and id 4.
             s.in.actions.widgets_with_additional_actions = {finding("widget AA", id(4))};
         },
         {{"PDFA2B-WIDGET-ACTION-001", "widget AA", id(4)}}},
        {"action lists under 1a",
         P::PdfA1a,
         [](Summaries& s) {
             // Under 1a the rule ids keep the PDFA1B prefix. Of the six lists set, the parts 2/3
             // type list and the page list produce nothing.
             auto& a = s.in.actions;
             a.invalid_action_types = {finding("Launch")};
             a.invalid_action_types_pdfa2 = {finding("JavaScript")};
             a.invalid_named_actions = {finding("Named")};
             a.fields_with_additional_actions = {finding("field")};
             a.catalog_with_additional_actions = {finding("catalog")};
             a.pages_with_additional_actions = {finding("page")};
         },
         {{"PDFA1B-ACTION-TYPE-001", "Launch"},
          {"PDFA1B-CATALOG-ADDITIONAL-ACTIONS-001", "catalog"},
          {"PDFA1B-FIELD-ADDITIONAL-ACTIONS-001", "field"},
          {"PDFA1B-NAMED-ACTION-001", "Named"}}},
        {"action lists under 3b",
         P::PdfA3b,
         [](Summaries& s) {
             // Part 3 reads the parts 2/3 type list and ignores invalid_action_types. Unlike 1a,
             // it does report page additional actions.
             auto& a = s.in.actions;
             a.invalid_action_types = {finding("Launch")};
             a.invalid_action_types_pdfa2 = {finding("JavaScript")};
             a.pages_with_additional_actions = {finding("page")};
         },
         {{"PDFA3B-ACTION-TYPE-001", "JavaScript"},
          {"PDFA3B-PAGE-ADDITIONAL-ACTIONS-001", "page"}}},
        {"annotation lists under 1b",
         P::PdfA1b,
         [](Summaries& s) {
             // All ten lists are set, but only the six part 1 lists fire. sub2, flags2, noflags
             // and noap produce nothing under 1b.
             auto& a = s.in.annotations;
             a.invalid_subtypes = {finding("sub1")};
             a.invalid_subtypes_pdfa2 = {finding("sub2")};
             a.invalid_opacities = {finding("ca")};
             a.invalid_flags = {finding("flags1")};
             a.invalid_flags_pdfa2 = {finding("flags2")};
             a.missing_flags_pdfa2 = {finding("noflags")};
             a.missing_appearances_pdfa2 = {finding("noap")};
             a.invalid_appearance_entries = {finding("ap")};
             a.invalid_button_appearances = {finding("btn")};
             a.invalid_other_appearances = {finding("other")};
         },
         {{"PDFA1B-ANNOTATION-AP-ENTRIES-001", "ap"},
          {"PDFA1B-ANNOTATION-FLAGS-001", "flags1"},
          {"PDFA1B-ANNOTATION-NORMAL-APPEARANCE-001", "other"},
          {"PDFA1B-ANNOTATION-OPACITY-001", "ca"},
          {"PDFA1B-ANNOTATION-SUBTYPE-001", "sub1"},
          {"PDFA1B-WIDGET-BUTTON-APPEARANCE-001", "btn"}}},
        {"annotation lists under 2a",
         P::PdfA2a,
         [](Summaries& s) {
             // Under 2a the reverse holds: the three pdfa2 lists and missing_flags_pdfa2 fire,
             // while invalid_subtypes, invalid_opacities, invalid_flags and color_uses produce
             // nothing.
             auto& a = s.in.annotations;
             a.invalid_subtypes = {finding("sub1")};
             a.invalid_subtypes_pdfa2 = {finding("sub2")};
             a.invalid_opacities = {finding("ca")};
             a.invalid_flags = {finding("flags1")};
             a.invalid_flags_pdfa2 = {finding("flags2")};
             a.missing_flags_pdfa2 = {finding("noflags")};
             a.missing_appearances_pdfa2 = {finding("noap")};
             a.color_uses = {finding("colour")};
         },
         {{"PDFA2A-ANNOTATION-AP-REQUIRED-001", "noap"},
          {"PDFA2A-ANNOTATION-FLAGS-001", "flags2"},
          {"PDFA2A-ANNOTATION-FLAGS-PRESENT-001", "noflags"},
          {"PDFA2A-ANNOTATION-SUBTYPE-001", "sub2"}}},
        {"annotation colour without output intent under 1b",
         P::PdfA1b,
         [](Summaries& s) { s.in.annotations.color_uses = {finding("C", id(8))}; },
         {{"PDFA1B-ANNOTATION-COLOR-001", "C", id(8)}}},
    };
    return kCases;
}

// Builds one dictionary-based GTS_PDFA1 output intent whose destination profile is a stream with
// id 30 and a monitor-class header in the given colour space. The last two header fields are 2 and
// 1.
model::OutputIntentSummary pdfa_intent(std::string color_space) {
    model::OutputIntentSummary entry;
    entry.is_dictionary_based = true;
    entry.subtype = "GTS_PDFA1";
    entry.dest_output_profile_is_stream = true;
    entry.dest_output_profile_id = id(30);
    entry.dest_output_profile_header = icc_header::IccHeader{"mntr", std::move(color_space), 2, 1};
    return entry;
}

// Starting from clean 1b summaries with one output intent, a colour use fails only when that
// intent's space is exactly "RGB ", trailing space included. CMYK and GRAY each give exactly one
// rule id.
TEST(AnnotationColourRuleTest, OnlyAnRgbOutputSpaceAllowsColour) {
    for (const char* space : {"RGB ", "CMYK", "GRAY"}) {
        SCOPED_TRACE(space);
        Summaries s = clean(P::PdfA1b);
        s.document.output_intents_summary.entries = {pdfa_intent(space)};
        s.in.annotations.color_uses = {finding("C")};
        const auto ids = rule_ids(evaluate(s, P::PdfA1b).failures);
        EXPECT_EQ(ids.size(), std::string(space) == "RGB " ? 0u : 1u);
    }
}

const std::vector<RuleCase>& structure_cases() {
    // Shared between cases, which compare the message text exactly.
    static const std::string kRoot =
        "the document catalog must contain a StructTreeRoot entry describing the logical "
        "structure hierarchy";
    static const std::string kMarked =
        "the document catalog MarkInfo dictionary must contain boolean /Marked true";
    static const std::vector<RuleCase> kCases = {
        {"1a without a valid root: the catalog's identity",
         P::PdfA1a,
         [](Summaries& s) {
             // With the root invalid and its id cleared, the failure falls back to the catalog's
             // object id 1.
             s.in.document_features.struct_tree_root_valid = false;
             s.in.document_features.struct_tree_root_object_id.reset();
         },
         {{"PDFA1A-STRUCT-TREE-ROOT-001", kRoot, id(1)}}},
        {"1b never reports structure-tree or mark-info rules",
         P::PdfA1b,
         [](Summaries& s) {
             // Each structure, mark-info and language field is set to a failing value, yet 1b
             // reports none of them.
             auto& f = s.in.document_features;
             f.struct_tree_root_present = false;
             f.struct_tree_role_map_has_cycle = true;
             f.mark_info_is_dictionary = false;
             f.language_failures = {finding("lang")};
         },
         {}},
        {"role-map flags: the standard-remap rule has no catalog fallback",
         P::PdfA2a,
         [](Summaries& s) {
             auto& f = s.in.document_features;
             // With the root id cleared, the unmapped-type and cycle rules fall back to catalog id
             // 1, but the standard-remap failure carries no id.
             f.struct_tree_root_object_id.reset();
             f.struct_tree_role_map_has_cycle = true;
             f.struct_tree_has_unmapped_type = true;
             f.struct_tree_role_map_has_standard_remap = true;
         },
         {{"PDFA2A-STRUCT-TREE-ROLE-MAP-001",
           "every non-standard structure type must resolve through RoleMap to a standard "
           "structure type",
           id(1)},
          {"PDFA2A-STRUCT-TREE-ROLE-MAP-CYCLE-001",
           "the StructTreeRoot RoleMap must not contain a circular mapping", id(1)},
          {"PDFA2A-STRUCT-TREE-ROLE-MAP-STANDARD-001",
           "a standard structure type must not be remapped"}}},
        {"mark info: MarkInfo identity first, then the catalog",
         P::PdfA3a,
         [](Summaries& s) {
             // When a MarkInfo id exists it is the one reported (14). The next case has neither
             // that id nor /Marked and falls back to catalog id 1.
             s.in.document_features.marked = false;
             s.in.document_features.mark_info_object_id = id(14);
         },
         {{"PDFA3A-TAGGED-DOCUMENT-001", kMarked, id(14)}}},
        {"mark info absent /Marked",
         P::PdfA1a,
         [](Summaries& s) { s.in.document_features.marked.reset(); },
         {{"PDFA1A-TAGGED-DOCUMENT-001", kMarked, id(1)}}},
        {"language under 1a: both part 1 lists, two failures",
         P::PdfA1a,
         [](Summaries& s) {
             // Under 1a the document list and the content list each yield a failure of their own
             // rather than one joined failure. The parts 2/3 document list is ignored.
             s.in.document_features.language_failures = {finding("bad Lang", id(6))};
             s.in.document_features.language_failures_pdfa23 = {finding("other")};
             s.in.content.language_failures = {finding("span Lang")};
         },
         {{"PDFA1A-LANG-001", "bad Lang", id(6)}, {"PDFA1A-LANG-001", "span Lang"}}},
        {"language under 2a reads the parts 2/3 lists",
         P::PdfA2a,
         [](Summaries& s) {
             // Under 2a the part 1 document list is ignored. The two content findings share id 2,
             // so the joined failure keeps id 2 and the trailing number is 2.
             s.in.document_features.language_failures = {finding("bad Lang")};
             s.in.content.language_failures_pdfa23 = {finding("span", id(2)),
                                                      finding("span", id(2))};
         },
         {{"PDFA2A-LANG-001", "span", id(2)}},
         2},
    };
    return kCases;
}

const std::vector<RuleCase>& document_feature_cases() {
    static const std::vector<RuleCase> kCases = {
        {"1b: embedded files name tree and optional content, catalog identity",
         P::PdfA1b,
         [](Summaries& s) {
             // Under 1b only the two catalog flags fire, each naming catalog id 1. The
             // page-boundary and file-spec findings produce nothing.
             auto& f = s.in.document_features;
             f.contains_embedded_files_name = true;
             f.contains_optional_content = true;
             f.invalid_page_boundaries = {finding("box")};
             f.file_specs_missing_f_or_uf = {finding("fs")};
         },
         {{"PDFA1B-NAMES-EMBEDDED-FILES-001",
           "the catalog Names dictionary contains an EmbeddedFiles entry", id(1)},
          {"PDFA1B-OPTIONAL-CONTENT-001", "the document catalog contains an OCProperties entry",
           id(1)}}},
        {"2b: the part 2/3 lists; file specs from both summaries fail twice",
         P::PdfA2b,
         [](Summaries& s) {
             // Under 2b the two catalog flags and the MIME and relationship lists produce nothing.
             // The F/UF findings from the document and action summaries stay two separate failures
             // rather than joining.
             auto& f = s.in.document_features;
             f.contains_embedded_files_name = true;
             f.contains_optional_content = true;
             f.invalid_page_boundaries = {finding("box")};
             f.pages_with_pres_steps = {finding("pres")};
             f.catalog_with_requirements = {finding("req")};
             f.catalog_with_alternate_presentations = {finding("alt")};
             f.catalog_with_needs_rendering = {finding("nr")};
             f.permissions_with_invalid_keys = {finding("perms")};
             f.acro_forms_with_xfa = {finding("xfa")};
             f.optional_content_missing_names = {finding("ocname")};
             f.optional_content_duplicate_names = {finding("ocdup")};
             f.optional_content_invalid_orders = {finding("ocorder")};
             f.optional_content_as_entries = {finding("ocas")};
             f.signature_refs_with_digest_keys = {finding("sig")};
             f.file_specs_missing_f_or_uf = {finding("fs doc")};
             s.in.actions.file_specs_missing_f_or_uf = {finding("fs action")};
             f.embedded_files_with_invalid_mime = {finding("mime")};
             f.file_specs_missing_af_relationship = {finding("afr")};
             f.file_specs_not_associated = {finding("assoc")};
             f.embedded_files_not_pdfa = {finding("notpdfa")};
         },
         {{"PDFA2B-ACROFORM-XFA-001", "xfa"},
          {"PDFA2B-ALTERNATE-PRESENTATIONS-001", "alt"},
          {"PDFA2B-CATALOG-NEEDS-RENDERING-001", "nr"},
          {"PDFA2B-CATALOG-REQUIREMENTS-001", "req"},
          {"PDFA2B-EMBEDDED-FILE-PDFA-001", "notpdfa"},
          {"PDFA2B-FILE-SPEC-F-AND-UF-001", "fs doc"},
          {"PDFA2B-FILE-SPEC-F-AND-UF-001", "fs action"},
          {"PDFA2B-OPTIONAL-CONTENT-AS-001", "ocas"},
          {"PDFA2B-OPTIONAL-CONTENT-DUPLICATE-NAME-001", "ocdup"},
          {"PDFA2B-OPTIONAL-CONTENT-NAME-001", "ocname"},
          {"PDFA2B-OPTIONAL-CONTENT-ORDER-001", "ocorder"},
          {"PDFA2B-PAGE-BOUNDARY-001", "box"},
          {"PDFA2B-PERMS-ENTRIES-001", "perms"},
          {"PDFA2B-PRES-STEPS-001", "pres"},
          {"PDFA2B-SIGNATURE-REFERENCE-001", "sig"}}},
        {"3u: MIME and association rules instead of the embedded PDF/A rule",
         P::PdfA3u,
         [](Summaries& s) {
             // Part 3 reports the MIME, relationship and association lists in place of the
             // embedded PDF/A check, which produces nothing here.
             auto& f = s.in.document_features;
             f.embedded_files_with_invalid_mime = {finding("mime")};
             f.file_specs_missing_af_relationship = {finding("afr")};
             f.file_specs_not_associated = {finding("assoc")};
             f.embedded_files_not_pdfa = {finding("notpdfa")};
         },
         {{"PDFA3U-EMBEDDED-FILE-MIME-001", "mime"},
          {"PDFA3U-FILE-SPEC-AF-RELATIONSHIP-001", "afr"},
          {"PDFA3U-FILE-SPEC-ASSOCIATION-001", "assoc"}}},
        {"1a: embedded file specifications joined from both summaries",
         P::PdfA1a,
         [](Summaries& s) {
             // The document and action findings join into one failure under the PDFA1B id. It
             // takes the first message and no id, since 3 and 4 differ.
             s.in.document_features.file_specs_with_embedded_files = {finding("doc EF", id(3))};
             s.in.actions.file_specs_with_embedded_files = {finding("action EF", id(4))};
         },
         {{"PDFA1B-FILE-SPEC-EMBEDDED-FILE-001", "doc EF"}},
         2},
        {"2a: embedded file specifications are not a rule",
         P::PdfA2a,
         [](Summaries& s) {
             // The same two findings under 2a give no failure.
             s.in.document_features.file_specs_with_embedded_files = {finding("doc EF", id(3))};
             s.in.actions.file_specs_with_embedded_files = {finding("action EF", id(4))};
         },
         {}},
    };
    return kCases;
}

// All three table tests share expect_case, so each table differs only in its rows.
TEST(InteractiveElementRulesTest, Table) {
    for (const RuleCase& c : interactive_cases())
        expect_case(c);
}

TEST(StructureAndLanguageRulesTest, Table) {
    for (const RuleCase& c : structure_cases())
        expect_case(c);
}

TEST(DocumentFeatureRulesTest, Table) {
    for (const RuleCase& c : document_feature_cases())
        expect_case(c);
}

}  // namespace
}  // namespace dorv::testing
