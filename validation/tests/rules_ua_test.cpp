// The PDF/UA-1 block of the rule evaluator.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

#include "rules_support.h"

namespace dorv::testing {
namespace {

// Every case and test in this file evaluates with this profile.
constexpr ValidationProfile kUa = ValidationProfile::PdfUa1;
constexpr FailureCategory kMetadata = FailureCategory::Metadata;
// Object identity that every identification and metadata failure below is expected to carry;
// kMetadata is always paired with it.
constexpr PdfObjectId kXmp = id(9);

// Dereferences the XMP summary without a check, so the summary must still hold one. The "no
// metadata stream" case resets it, so that case writes its fields directly instead of calling this
// helper.
XmpMetadata& xmp(Summaries& s) {
    return *s.document.xmp;
}

// Failure messages used by more than one case are kept here so the expected text stays identical
// across cases.
const std::string kRoot =
    "the document catalog must contain a StructTreeRoot entry describing the logical structure "
    "hierarchy";
const std::string kMarked =
    "the document catalog MarkInfo dictionary must contain boolean /Marked true";
const std::string kViewer =
    "the document catalog ViewerPreferences dictionary must contain boolean /DisplayDocTitle "
    "true";

// Builds a RuleCase for the PDF/UA-1 profile. change mutates the baseline summaries and want lists
// the failures expected after evaluation. checks is forwarded unchanged and defaults to 0; the
// language-tag case below passes 2 for its two identical findings, and the glyph case passes 3 for
// its three findings.
RuleCase ua(std::string name, std::function<void(Summaries&)> change, std::vector<Want> want,
            uint64_t checks = 0) {
    return RuleCase{std::move(name), kUa, std::move(change), std::move(want), checks};
}

// A function-local static builds the table once, on first call, and hands it by reference to the
// test that walks it.
const std::vector<RuleCase>& identification_cases() {
    static const std::vector<RuleCase> kCases = {
        ua("no metadata stream",
           [](Summaries& s) {
               // Dropping both the catalog metadata and the parsed XMP yields four failures, all
               // attributed to kXmp. The wanted list runs in rule-id order. No language failure
               // appears, because no XMP is left to inspect.
               s.document.catalog_metadata = {};
               s.document.xmp.reset();
           },
           {{"PDFUA1-ID-PART-001", "XMP has no PDF/UA part declaration", kXmp, kMetadata},
            {"PDFUA1-ID-SCHEMA-001", "XMP does not contain the PDF/UA Identification schema", kXmp,
             kMetadata},
            {"PDFUA1-METADATA-STRUCTURE-001",
             "the document catalog Metadata entry must resolve to a stream with /Type /Metadata "
             "and /Subtype /XML",
             kXmp, kMetadata},
            {"PDFUA1-METADATA-TITLE-001",
             "the catalog Metadata stream must contain a dc:title entry", kXmp, kMetadata}}),
        ua("XMP without the identification schema lists the empty value list",
           [](Summaries& s) {
               // With the schema absent and no part values, the part rule prints the empty list as
               // "[]" beside the schema failure.
               xmp(s).pdfua_identification_present = false;
               xmp(s).pdfua_parts = {};
           },
           {{"PDFUA1-ID-PART-001",
             "XMP declares PDF/UA part values [], expected exactly one value 1", kXmp, kMetadata},
            {"PDFUA1-ID-SCHEMA-001", "XMP does not contain the PDF/UA Identification schema", kXmp,
             kMetadata}}),
        ua("part declared twice",
           [](Summaries& s) {
               // A duplicated value still fails, because exactly one value "1" is required. The
               // message prints the whole list with each value quoted.
               xmp(s).pdfua_parts = {"1", "1"};
           },
           {{"PDFUA1-ID-PART-001",
             "XMP declares PDF/UA part values [\"1\", \"1\"], expected exactly one value 1", kXmp,
             kMetadata}}),
        ua("prefix tests 3, 4, 5 in the order part, amd, corr; others ignored",
           [](Summaries& s) {
               // Only prefix tests 3, 4 and 5 map to rules (part, amd and corr); tests 2 and 6
               // raise nothing. The wanted failures follow rule-id order (AMD, CORR, PART), not
               // test-number order.
               xmp(s).pdfua_identification_prefix_failed_tests = {2, 3, 4, 5, 6};
           },
           {{"PDFUA1-ID-AMD-PREFIX-001",
             "the PDF/UA identification amd property uses a lexical prefix other than pdfuaid",
             kXmp, kMetadata},
            {"PDFUA1-ID-CORR-PREFIX-001",
             "the PDF/UA identification corr property uses a lexical prefix other than pdfuaid",
             kXmp, kMetadata},
            {"PDFUA1-ID-PART-PREFIX-001",
             "the PDF/UA identification part property uses a lexical prefix other than pdfuaid",
             kXmp, kMetadata}}),
        ua("metadata language only without a catalog /Lang",
           [](Summaries& s) { xmp(s).lang_alt_without_x_default = true; },
           {{"PDFUA1-METADATA-LANGUAGE-001",
             "natural language for document metadata must be determinable from an x-default "
             "language alternative or the catalog /Lang",
             kXmp, kMetadata}}),
        ua("a catalog /Lang settles the metadata language",
           [](Summaries& s) {
               // This is the same XMP state as the previous case. The catalog /Lang alone turns
               // that failure into a pass, so want is empty.
               xmp(s).lang_alt_without_x_default = true;
               s.in.document_features.catalog_contains_lang = true;
           },
           {}),
    };
    return kCases;
}

const std::vector<RuleCase>& document_cases() {
    static const std::vector<RuleCase> kCases = {
        ua("header and unencrypted permissions",
           [](Summaries& s) {
               // The UA header rule reads the PDF/A-2/3 header flag, so a header that is only
               // generally valid still fails. Permissions of 0 on an unencrypted file raise
               // nothing, since the /P rule is tied to encrypted being set.
               s.in.header.has_valid_pdfa23_header = false;
               s.in.header.has_valid_header = true;
               s.document.encryption_permissions = 0;
           },
           {{"PDFUA1-HEADER-001", "the file header must match %PDF-1.n with n between 0 and 7"}}),
        ua("encrypted without bit 10",
           [](Summaries& s) {
               s.document.encrypted = true;
               // Every bit is set except 512, which is bit 10 counting from 1 (1 << 9). The
               // failure is attributed to the encryption dictionary, object 40.
               s.document.encryption_permissions = ~uint64_t{512};
               s.document.encryption_dictionary_object = id(40);
           },
           {{"PDFUA1-ENCRYPTION-P-001",
             "an encrypted document must contain an encryption-dictionary /P entry with bit 10 "
             "set",
             id(40)}}),
        ua("encrypted without /P", [](Summaries& s) { s.document.encrypted = true; },
           {{"PDFUA1-ENCRYPTION-P-001",
             "an encrypted document must contain an encryption-dictionary /P entry with bit 10 "
             "set"}}),
        ua("encrypted with bit 10 passes",
           [](Summaries& s) {
               // Permissions of exactly 512 set only bit 10, and that alone passes; no other
               // permission bit is required.
               s.document.encrypted = true;
               s.document.encryption_permissions = 512;
           },
           {}),
        ua("viewer preferences without DisplayDocTitle: its identity",
           [](Summaries& s) {
               // When an existing dictionary lacks DisplayDocTitle, the failure points at the
               // ViewerPreferences object itself, 15 here. The next case shows that object 1, the
               // catalog, is used when the entry is not a dictionary.
               s.in.document_features.display_doc_title.reset();
               s.in.document_features.viewer_preferences_object_id = id(15);
           },
           {{"PDFUA1-VIEWER-PREFERENCES-001", kViewer, id(15)}}),
        ua("viewer preferences not a dictionary: the catalog",
           [](Summaries& s) { s.in.document_features.viewer_preferences_is_dictionary = false; },
           {{"PDFUA1-VIEWER-PREFERENCES-001", kViewer, id(1)}}),
        ua("Marked false fails, Suspects false passes",
           [](Summaries& s) {
               // Only Marked must be true. A false Suspects is accepted, so exactly one failure
               // results, on the catalog.
               s.in.document_features.marked = false;
               s.in.document_features.suspects = false;
           },
           {{"PDFUA1-TAGGED-DOCUMENT-001", kMarked, id(1)}}),
        ua("Suspects true",
           [](Summaries& s) {
               // The Suspects failure points at the MarkInfo object, 16 here, rather than at the
               // catalog.
               s.in.document_features.suspects = true;
               s.in.document_features.mark_info_object_id = id(16);
           },
           {{"PDFUA1-SUSPECTS-001",
             "the document catalog MarkInfo dictionary must not contain boolean /Suspects true",
             id(16)}}),
        ua("no structure tree root, no catalog identity",
           [](Summaries& s) {
               // With neither a root identity nor a catalog identity left to point at, the failure
               // carries no object identity.
               s.in.document_features.struct_tree_root_present = false;
               s.in.document_features.struct_tree_root_object_id.reset();
               s.in.document_features.catalog_id.reset();
           },
           {{"PDFUA1-STRUCT-TREE-ROOT-001", kRoot}}),
        ua("role map flags carry the root",
           [](Summaries& s) {
               // Each of the three role-map flags raises its own rule. All three are attributed to
               // object 5, which the case name calls the root. The wanted list is in rule-id
               // order.
               auto& f = s.in.document_features;
               f.struct_tree_role_map_has_cycle = true;
               f.struct_tree_has_unmapped_type = true;
               f.struct_tree_role_map_has_standard_remap = true;
           },
           {{"PDFUA1-STRUCT-TREE-ROLE-MAP-001",
             "every non-standard structure type must resolve through RoleMap to a standard "
             "structure type",
             id(5)},
            {"PDFUA1-STRUCT-TREE-ROLE-MAP-CYCLE-001",
             "the StructTreeRoot RoleMap must not contain a circular mapping", id(5)},
            {"PDFUA1-STRUCT-TREE-ROLE-MAP-STANDARD-001",
             "a standard structure type must not be remapped", id(5)}}),
    };
    return kCases;
}

const std::vector<RuleCase>& list_cases() {
    static const std::vector<RuleCase> kCases = {
        ua("file specs from both summaries fail twice",
           [](Summaries& s) {
               // The document-feature and action summaries each keep a list feeding this rule.
               // Every finding yields its own failure, with its message and object identity
               // unchanged.
               s.in.document_features.file_specs_missing_or_empty_f_or_uf = {finding("doc fs")};
               s.in.actions.file_specs_missing_or_empty_f_or_uf = {finding("action fs", id(3))};
           },
           {{"PDFUA1-FILE-SPEC-F-AND-UF-001", "doc fs"},
            {"PDFUA1-FILE-SPEC-F-AND-UF-001", "action fs", id(3)}}),
        ua("forms with MCIDs referenced twice: one failure each, lower number first",
           [](Summaries& s) {
               // Each entry holds a reference count and whether the form contains MCID marked
               // content. Only forms with MCIDs and more than one reference fail: 12 (3
               // references) and (7, 2) (2 references). Form 8 is referenced once, and form 9 has
               // no MCIDs. Failures are ordered by object number, so (7, 2) precedes (12, 0),
               // which prints its generation as 0.
               auto& forms = s.in.content.form_xobjects;
               forms[id(12)] = {3, true};
               forms[id(7, 2)] = {2, true};
               forms[id(8)] = {1, true};
               forms[id(9)] = {5, false};
           },
           {{"PDFUA1-FORM-STRUCTURE-001",
             "Form XObject (7, 2) contains marked content with MCIDs and is referenced 2 times; "
             "its semantic parent is not unique",
             id(7, 2)},
            {"PDFUA1-FORM-STRUCTURE-001",
             "Form XObject (12, 0) contains marked content with MCIDs and is referenced 3 times; "
             "its semantic parent is not unique",
             id(12)}}),
        ua(
            "language tags: one failure over both lists; a catalog /Lang keeps it",
            [](Summaries& s) {
                // The same tag finding, given in two lists, collapses into one failure while
                // checks is 2. With catalog /Lang set, the outline, text and TU findings raise
                // nothing, but the language-tag rule still fails.
                s.in.document_features.catalog_contains_lang = true;
                s.in.document_features.language_failures_pdfua1 = {finding("tag", id(2))};
                s.in.content.language_failures_pdfua1 = {finding("tag", id(2))};
                s.in.actions.outline_entries = {finding("outline")};
                s.in.content.text_language_failures = {finding("text")};
                s.in.forms.tu_language_failures = {finding("tu")};
            },
            {{"PDFUA1-LANGUAGE-TAG-001", "tag", id(2)}}, 2),
        ua(
            "glyph presence sorted in finding order",
            [](Summaries& s) {
                // Three findings across the TrueType and Type 1 glyph lists feed one rule. The
                // case expects a single failure with the t1 message and no object identity, with
                // checks 3.
                s.in.font_embedding.missing_truetype_glyphs = {finding("tt", id(9)),
                                                               finding("tt2", id(9))};
                s.in.font_embedding.missing_type1_glyphs = {finding("t1", id(4))};
            },
            {{"PDFUA1-FONT-GLYPH-PRESENCE-001", "t1"}}, 3),
        ua("font lists take the PDF/UA and parts 2/3 variants; no Type 3 exemption",
           [](Summaries& s) {
               // Each rule reads one specific list. The PDF/UA notdef list and the PDF/A-2
               // CIDToGIDMap list are read, not their plain counterparts, and predefined CMaps
               // raise nothing. The Type 3 exemption entry does not remove the matching
               // Unicode-mapping failure. Wanted failures are in rule-id order.
               auto& f = s.in.font_embedding;
               f.invalid_unicode_mappings = {finding("t3", id(4))};
               f.unicode_mapping_type3_exemptions = {finding("t3", id(4))};
               f.notdef_glyphs = {finding("notdef a")};
               f.notdef_glyphs_pdfua1 = {finding("notdef ua")};
               f.invalid_cid_to_gid_maps = {finding("cidtogid1")};
               f.invalid_cid_to_gid_maps_pdfa2 = {finding("cidtogid2")};
               f.unembedded_predefined_cmaps = {finding("predefined")};
           },
           {{"PDFUA1-CIDTOGIDMAP-001", "cidtogid2"},
            {"PDFUA1-FONT-UNICODE-MAPPING-001", "t3", id(4)},
            {"PDFUA1-NOTDEF-GLYPH-001", "notdef ua"}}),
    };
    return kCases;
}

// expect_case checks one table entry at a time. The three tests differ only in which table they
// walk.
TEST(PdfuaRulesTest, IdentificationAndMetadata) {
    for (const RuleCase& c : identification_cases())
        expect_case(c);
}

TEST(PdfuaRulesTest, DocumentLevel) {
    for (const RuleCase& c : document_cases())
        expect_case(c);
}

TEST(PdfuaRulesTest, Lists) {
    for (const RuleCase& c : list_cases())
        expect_case(c);
}

// Every list rule of the structure, content, language, interactive and font tables,
// with the list it reads, checked one at a time.
void set_list(std::vector<RuleFailure>& list, const std::vector<RuleFailure>& findings) {
    // These two overloads let the row setters below assign the same findings whether a summary
    // field is a plain vector or a FindingList.
    list = findings;
}
void set_list(FindingList& list, const std::vector<RuleFailure>& findings) {
    // FindingList::of builds the list from the given findings.
    list = FindingList::of(findings);
}

TEST(PdfuaRulesTest, EachListFeedsItsRule) {
    using DF = DocumentFeatureSummary;
    using FE = FontEmbeddingSummary;
    using S = model::InspectionSummary;
    // Pairs a rule id with a setter that fills the one summary list that rule reads.
    struct Row {
        const char* rule;
        std::function<void(S&, std::vector<RuleFailure>)> list;
    };
    // df and fe turn a pointer to a vector member of the document-feature or font-embedding
    // summary into a setter, so those rows only name the member. Fields of other summaries use
    // explicit lambdas instead.
    const auto df = [](std::vector<RuleFailure> DF::*m) {
        return [m](S& s, std::vector<RuleFailure> v) { set_list(s.document_features.*m, v); };
    };
    const auto fe = [](std::vector<RuleFailure> FE::*m) {
        return [m](S& s, std::vector<RuleFailure> v) { set_list(s.font_embedding.*m, v); };
    };
    const Row rows[] = {
        {"PDFUA1-STRUCT-ELEMENT-PARENT-001", df(&DF::structure_elements_missing_parent)},
        {"PDFUA1-FORM-CHILDREN-001", df(&DF::form_elements_without_role_with_invalid_children)},
        {"PDFUA1-TOCI-PARENT-001", df(&DF::toci_elements_not_contained_in_toc)},
        {"PDFUA1-TR-PARENT-001", df(&DF::tr_elements_not_contained_in_table_section)},
        {"PDFUA1-LI-PARENT-001", df(&DF::li_elements_not_contained_in_list)},
        {"PDFUA1-LBODY-PARENT-001", df(&DF::lbody_elements_not_contained_in_li)},
        {"PDFUA1-THEAD-PARENT-001", df(&DF::thead_elements_not_contained_in_table)},
        {"PDFUA1-TBODY-PARENT-001", df(&DF::tbody_elements_not_contained_in_table)},
        {"PDFUA1-TFOOT-PARENT-001", df(&DF::tfoot_elements_not_contained_in_table)},
        {"PDFUA1-TH-PARENT-001", df(&DF::th_elements_not_contained_in_tr)},
        {"PDFUA1-TD-PARENT-001", df(&DF::td_elements_not_contained_in_tr)},
        {"PDFUA1-TR-KIDS-001", df(&DF::tr_elements_with_invalid_children)},
        {"PDFUA1-TOC-KIDS-001", df(&DF::toc_elements_with_invalid_children)},
        {"PDFUA1-TOC-CAPTION-001", df(&DF::toc_elements_with_caption_not_first)},
        {"PDFUA1-L-CAPTION-001", df(&DF::list_elements_with_caption_not_first)},
        {"PDFUA1-L-KIDS-001", df(&DF::list_elements_with_invalid_children)},
        {"PDFUA1-LI-KIDS-001", df(&DF::list_items_with_invalid_children)},
        {"PDFUA1-TABLE-KIDS-001", df(&DF::table_elements_with_invalid_children)},
        {"PDFUA1-THEAD-KIDS-001", df(&DF::thead_elements_with_invalid_children)},
        {"PDFUA1-TBODY-KIDS-001", df(&DF::tbody_elements_with_invalid_children)},
        {"PDFUA1-TFOOT-KIDS-001", df(&DF::tfoot_elements_with_invalid_children)},
        {"PDFUA1-TABLE-CAPTION-COUNT-001", df(&DF::table_elements_with_multiple_captions)},
        {"PDFUA1-TABLE-CAPTION-POSITION-001",
         df(&DF::table_elements_with_caption_not_first_or_last)},
        {"PDFUA1-TABLE-THEAD-COUNT-001", df(&DF::table_elements_with_multiple_theads)},
        {"PDFUA1-TABLE-TFOOT-COUNT-001", df(&DF::table_elements_with_multiple_tfoots)},
        {"PDFUA1-TABLE-TFOOT-TBODY-001", df(&DF::table_elements_with_tfoot_without_tbody)},
        {"PDFUA1-TABLE-THEAD-TBODY-001", df(&DF::table_elements_with_thead_without_tbody)},
        {"PDFUA1-TABLE-COLUMN-ROWSPAN-001", df(&DF::table_elements_with_unequal_column_row_spans)},
        {"PDFUA1-TABLE-ROW-COLUMNSPAN-001", df(&DF::table_elements_with_unequal_row_column_spans)},
        {"PDFUA1-TABLE-CELL-INTERSECTION-001", df(&DF::table_cells_with_intersections)},
        {"PDFUA1-TABLE-HEADERS-SCOPE-001", df(&DF::table_cells_with_undetermined_headers)},
        {"PDFUA1-TABLE-HEADERS-UNDEFINED-001", df(&DF::table_cells_with_undefined_headers)},
        {"PDFUA1-FIGURE-ALTERNATIVE-TEXT-001", df(&DF::figure_elements_missing_alternative_text)},
        {"PDFUA1-FORMULA-ALTERNATIVE-TEXT-001", df(&DF::formula_elements_missing_alternative_text)},
        {"PDFUA1-NOTE-ID-001", df(&DF::note_elements_missing_id)},
        {"PDFUA1-NOTE-ID-UNIQUE-001", df(&DF::note_elements_with_duplicate_id)},
        {"PDFUA1-OPTIONAL-CONTENT-NAME-001", df(&DF::optional_content_missing_names)},
        {"PDFUA1-OPTIONAL-CONTENT-AS-001", df(&DF::optional_content_as_entries)},
        {"PDFUA1-HEADING-NESTING-001", df(&DF::heading_elements_with_invalid_nesting)},
        {"PDFUA1-HEADING-CHILD-COUNT-001", df(&DF::structure_elements_with_multiple_h_children)},
        {"PDFUA1-HEADING-STRUCTURE-001", df(&DF::heading_elements_with_h_in_presence_of_hn)},
        {"PDFUA1-ARTIFACT-NESTED-001",
         [](S& s, std::vector<RuleFailure> v) {
             // Fields outside the document-feature and font summaries call set_list directly, and
             // overload resolution picks the form that matches the field's type.
             set_list(s.content.artifacts_inside_tagged_content, v);
         }},
        {"PDFUA1-TAGGED-CONTENT-INSIDE-ARTIFACT-001",
         [](S& s, std::vector<RuleFailure> v) {
             set_list(s.content.tagged_content_inside_artifacts, v);
         }},
        {"PDFUA1-CONTENT-TAGGING-001",
         [](S& s, std::vector<RuleFailure> v) { set_list(s.content.untagged_content, v); }},
        {"PDFUA1-OUTLINE-LANGUAGE-001",
         [](S& s, std::vector<RuleFailure> v) { set_list(s.actions.outline_entries, v); }},
        {"PDFUA1-ACTUAL-TEXT-LANGUAGE-001", df(&DF::actual_text_language_failures)},
        {"PDFUA1-ALT-TEXT-LANGUAGE-001", df(&DF::alt_text_language_failures)},
        {"PDFUA1-E-TEXT-LANGUAGE-001", df(&DF::expansion_text_language_failures)},
        {"PDFUA1-SPAN-ACTUAL-TEXT-LANGUAGE-001",
         [](S& s, std::vector<RuleFailure> v) {
             set_list(s.content.span_actual_text_language_failures, v);
         }},
        {"PDFUA1-SPAN-ALT-TEXT-LANGUAGE-001",
         [](S& s, std::vector<RuleFailure> v) {
             set_list(s.content.span_alt_text_language_failures, v);
         }},
        {"PDFUA1-SPAN-E-TEXT-LANGUAGE-001",
         [](S& s, std::vector<RuleFailure> v) {
             set_list(s.content.span_expansion_text_language_failures, v);
         }},
        {"PDFUA1-TEXT-LANGUAGE-001",
         [](S& s, std::vector<RuleFailure> v) { set_list(s.content.text_language_failures, v); }},
        {"PDFUA1-ANNOTATION-CONTENTS-LANGUAGE-001",
         [](S& s, std::vector<RuleFailure> v) {
             set_list(s.annotations.contents_language_failures, v);
         }},
        {"PDFUA1-FORM-FIELD-TU-LANGUAGE-001",
         [](S& s, std::vector<RuleFailure> v) { set_list(s.forms.tu_language_failures, v); }},
        {"PDFUA1-DYNAMIC-XFA-001",
         [](S& s, std::vector<RuleFailure> v) { set_list(s.forms.dynamic_xfa_forms, v); }},
        {"PDFUA1-ANNOTATION-ANNOT-TAG-001",
         [](S& s, std::vector<RuleFailure> v) {
             set_list(s.annotations.annotations_not_nested_in_annot, v);
         }},
        {"PDFUA1-LINK-LINK-TAG-001",
         [](S& s, std::vector<RuleFailure> v) {
             set_list(s.annotations.links_not_nested_in_link, v);
         }},
        {"PDFUA1-LINK-CONTENTS-001",
         [](S& s,
            std::vector<RuleFailure> v) { set_list(s.annotations.links_missing_contents, v); }},
        {"PDFUA1-ANNOTATION-CONTENTS-ALT-001",
         [](S& s, std::vector<RuleFailure>
                      v) { set_list(s.annotations.annotations_missing_contents_or_alt, v); }},
        {"PDFUA1-TRAPNET-ANNOTATION-001",
         [](S& s, std::vector<RuleFailure> v) { set_list(s.annotations.trapnet_annotations, v); }},
        {"PDFUA1-PRINTER-MARK-ARTIFACT-001",
         [](S& s,
            std::vector<RuleFailure> v) { set_list(s.annotations.printer_mark_annotations, v); }},
        {"PDFUA1-PAGE-TABS-001",
         [](S& s, std::vector<RuleFailure> v) { set_list(s.annotations.pages_missing_tabs, v); }},
        {"PDFUA1-FORM-FIELD-TU-ALT-001",
         [](S& s, std::vector<RuleFailure> v) { set_list(s.forms.widgets_missing_tu_or_alt, v); }},
        {"PDFUA1-WIDGET-FORM-TAG-001",
         [](S& s, std::vector<RuleFailure> v) { set_list(s.forms.widgets_not_nested_in_form, v); }},
        {"PDFUA1-FORM-REFERENCE-001",
         [](S& s, std::vector<RuleFailure> v) { set_list(s.xobjects.form_reference, v); }},
        {"PDFUA1-MEDIA-CLIP-CT-001",
         [](S& s, std::vector<RuleFailure> v) { set_list(s.actions.media_clips_missing_ct, v); }},
        {"PDFUA1-MEDIA-CLIP-ALT-001",
         [](S& s, std::vector<RuleFailure> v) { set_list(s.actions.media_clips_missing_alt, v); }},
        {"PDFUA1-TYPE0-CID-SYSTEM-INFO-001", fe(&FE::incompatible_type0_system_info_pdfua1)},
        {"PDFUA1-FONT-EMBEDDING-001", fe(&FE::failures)},
        {"PDFUA1-FONT-TYPE1-CHARSET-001", fe(&FE::invalid_type1_charsets_pdfua1)},
        {"PDFUA1-CID-SUBSET-CIDSET-001", fe(&FE::invalid_cid_subset_cidsets_pdfua1)},
        {"PDFUA1-FONT-GLYPH-PRESENCE-001", fe(&FE::missing_truetype_glyphs)},
        {"PDFUA1-FONT-GLYPH-PRESENCE-001", fe(&FE::missing_type1_glyphs)},
        {"PDFUA1-FONT-GLYPH-WIDTH-001", fe(&FE::inconsistent_truetype_widths)},
        {"PDFUA1-TRUETYPE-NONSYMBOLIC-CMAP-001", fe(&FE::invalid_nonsymbolic_truetype_cmaps)},
        {"PDFUA1-TRUETYPE-NONSYMBOLIC-ENCODING-001",
         fe(&FE::invalid_nonsymbolic_truetype_encodings_pdfua1)},
        {"PDFUA1-TRUETYPE-SYMBOLIC-ENCODING-001", fe(&FE::invalid_symbolic_truetype_encodings)},
        {"PDFUA1-TRUETYPE-SYMBOLIC-CMAP-001", fe(&FE::invalid_symbolic_truetype_cmaps_pdfa2)},
        {"PDFUA1-FONT-UNICODE-MAPPING-001", fe(&FE::invalid_unicode_mappings)},
        {"PDFUA1-FONT-UNICODE-VALUE-001", fe(&FE::invalid_unicode_values_pdfua1)},
        {"PDFUA1-NOTDEF-GLYPH-001", fe(&FE::notdef_glyphs_pdfua1)},
        {"PDFUA1-CIDTOGIDMAP-001", fe(&FE::invalid_cid_to_gid_maps_pdfa2)},
        {"PDFUA1-CMAP-EMBEDDING-001", fe(&FE::unembedded_cmaps)},
        {"PDFUA1-CMAP-WMODE-001", fe(&FE::invalid_cmap_wmodes)},
        {"PDFUA1-CMAP-REFERENCE-001", fe(&FE::invalid_cmap_references)},
    };
    // FONT-GLYPH-PRESENCE-001 appears in two rows, one per glyph list, so each list is shown to
    // feed that rule on its own.
    for (const Row& row : rows) {
        // Labels every assertion message from this iteration with the rule under test.
        SCOPED_TRACE(row.rule);
        // Each row starts from fresh clean summaries, so no finding from an earlier row remains.
        Summaries s = clean(kUa);
        // The row receives two identical findings. The rule must report them as one Conformance
        // failure with message "f" and object (11, 1), while failed_checks counts both, giving 2.
        row.list(s.in, {finding("f", id(11, 1)), finding("f", id(11, 1))});
        const Evaluated got = evaluate(s, kUa);
        // Guards the failures[0] read below. ASSERT returns from the whole test, so a failing row
        // also ends the loop.
        ASSERT_EQ(got.failures.size(), 1u);
        EXPECT_EQ(got.failures[0],
                  (ValidationFailure{row.rule, "f", id(11, 1), FailureCategory::Conformance}));
        EXPECT_EQ(got.failed_checks, 2u);
    }
}

// Each of the first fourteen steps is followed by its own check point: a failure of a
// step stops a lazy evaluation before the next step, whose failure an exhaustive
// evaluation still reports. The last pair shows that the structure-tree-root check
// point comes before the role-map rules.
TEST(PdfuaEarlyExitTest, EachDocumentLevelStepHasItsCheckPoint) {
    // fail injects one step's failure into the summaries; rule is the id that failure must carry.
    struct Step {
        std::function<void(Summaries&)> fail;
        std::string rule;
    };
    // Steps are listed in evaluation order, and the loop relies on that order to pair each step
    // with the one after it.
    const Step steps[] = {
        {[](Summaries& s) { xmp(s).pdfua_identification_present = false; }, "PDFUA1-ID-SCHEMA-001"},
        {[](Summaries& s) { xmp(s).pdfua_parts = {"2"}; }, "PDFUA1-ID-PART-001"},
        {[](Summaries& s) { xmp(s).pdfua_identification_prefix_failed_tests.insert(3); },
         "PDFUA1-ID-PART-PREFIX-001"},
        {[](Summaries& s) { xmp(s).pdfua_identification_prefix_failed_tests.insert(4); },
         "PDFUA1-ID-AMD-PREFIX-001"},
        {[](Summaries& s) { xmp(s).pdfua_identification_prefix_failed_tests.insert(5); },
         "PDFUA1-ID-CORR-PREFIX-001"},
        {[](Summaries& s) { s.in.header.has_valid_pdfa23_header = false; }, "PDFUA1-HEADER-001"},
        {[](Summaries& s) { s.document.encrypted = true; }, "PDFUA1-ENCRYPTION-P-001"},
        {[](Summaries& s) { s.document.catalog_metadata.subtype_is_xml = false; },
         "PDFUA1-METADATA-STRUCTURE-001"},
        {[](Summaries& s) { xmp(s).dc_title_present = false; }, "PDFUA1-METADATA-TITLE-001"},
        {[](Summaries& s) { xmp(s).lang_alt_without_x_default = true; },
         "PDFUA1-METADATA-LANGUAGE-001"},
        {[](Summaries& s) { s.in.document_features.display_doc_title = false; },
         "PDFUA1-VIEWER-PREFERENCES-001"},
        {[](Summaries& s) { s.in.document_features.marked = false; }, "PDFUA1-TAGGED-DOCUMENT-001"},
        {[](Summaries& s) { s.in.document_features.suspects = true; }, "PDFUA1-SUSPECTS-001"},
        {[](Summaries& s) { s.in.document_features.struct_tree_root_present = false; },
         "PDFUA1-STRUCT-TREE-ROOT-001"},
        {[](Summaries& s) { s.in.document_features.struct_tree_role_map_has_cycle = true; },
         "PDFUA1-STRUCT-TREE-ROLE-MAP-CYCLE-001"},
    };
    // Writing i + 1 < size pairs each step with its successor and stops at the last pair: 14 pairs
    // for 15 steps.
    for (std::size_t i = 0; i + 1 < std::size(steps); ++i) {
        SCOPED_TRACE(steps[i].rule);
        Summaries s = clean(kUa);
        steps[i].fail(s);
        // The successor's failure is injected into the same summaries, so only the check point
        // between the two steps separates them.
        steps[i + 1].fail(s);
        // Lazy mode stops at the earlier step's check point, so only that step's rule appears.
        EXPECT_EQ(rule_ids(evaluate(s, kUa, ValidationMode::Lazy).failures),
                  std::vector<std::string>{steps[i].rule});
        // Evaluation without a mode reports both failures. Sorting matches the rule-id order of
        // the result, since a later step's id can sort before the earlier one's.
        std::vector<std::string> both = {steps[i].rule, steps[i + 1].rule};
        std::sort(both.begin(), both.end());
        EXPECT_EQ(rule_ids(evaluate(s, kUa).failures), both);
    }
}

// A catalog /Lang settles every language rule of the text and span lists, but neither
// the language-tag rule nor the interactive-element rules that follow.
TEST(PdfuaRulesTest, CatalogLangSuppressesTheTextLanguageRules) {
    // fill puts one finding, each with a distinct message, into twelve lists: the language lists
    // plus dynamic XFA.
    const auto fill = [](Summaries& s) {
        auto& f = s.in.document_features;
        auto& c = s.in.content;
        f.language_failures_pdfua1 = {finding("tag")};
        s.in.actions.outline_entries = {finding("outline")};
        f.actual_text_language_failures = {finding("actual")};
        f.alt_text_language_failures = {finding("alt")};
        f.expansion_text_language_failures = {finding("e")};
        c.span_actual_text_language_failures = {finding("span actual")};
        c.span_alt_text_language_failures = {finding("span alt")};
        c.span_expansion_text_language_failures = {finding("span e")};
        c.text_language_failures = {finding("text")};
        s.in.annotations.contents_language_failures = {finding("contents")};
        s.in.forms.tu_language_failures = {finding("tu")};
        s.in.forms.dynamic_xfa_forms = {finding("xfa")};
    };
    Summaries without_lang = clean(kUa);
    fill(without_lang);
    // Without a catalog /Lang every list raises its rule, giving twelve failures in rule-id order.
    EXPECT_EQ(rule_ids(evaluate(without_lang, kUa).failures),
              (std::vector<std::string>{
                  "PDFUA1-ACTUAL-TEXT-LANGUAGE-001", "PDFUA1-ALT-TEXT-LANGUAGE-001",
                  "PDFUA1-ANNOTATION-CONTENTS-LANGUAGE-001", "PDFUA1-DYNAMIC-XFA-001",
                  "PDFUA1-E-TEXT-LANGUAGE-001", "PDFUA1-FORM-FIELD-TU-LANGUAGE-001",
                  "PDFUA1-LANGUAGE-TAG-001", "PDFUA1-OUTLINE-LANGUAGE-001",
                  "PDFUA1-SPAN-ACTUAL-TEXT-LANGUAGE-001", "PDFUA1-SPAN-ALT-TEXT-LANGUAGE-001",
                  "PDFUA1-SPAN-E-TEXT-LANGUAGE-001", "PDFUA1-TEXT-LANGUAGE-001"}));
    Summaries with_lang = clean(kUa);
    fill(with_lang);
    // The only difference from without_lang is this flag.
    with_lang.in.document_features.catalog_contains_lang = true;
    // With /Lang set, only the language-tag and dynamic XFA rules remain. The outline,
    // annotation-contents and TU failures disappear along with the text and span ones.
    EXPECT_EQ(rule_ids(evaluate(with_lang, kUa).failures),
              (std::vector<std::string>{"PDFUA1-DYNAMIC-XFA-001", "PDFUA1-LANGUAGE-TAG-001"}));
}

TEST(PdfuaRulesTest, UnavailableContentStillEvaluatesEveryRule) {
    // These are default-constructed Summaries rather than clean(), so every list starts empty and
    // every flag keeps its default.
    Summaries s;  // the document summary of an undecryptable file, empty summaries
    s.document.encrypted = true;
    // Even with content unavailable, the document-level rules are still evaluated, and all eight
    // are reported in rule-id order.
    s.document.encrypted_content_unavailable = true;
    // A valid header keeps the header rule out of the expected list.
    s.in.header.has_valid_pdfa23_header = true;
    EXPECT_EQ(
        rule_ids(evaluate(s, kUa).failures),
        (std::vector<std::string>{"PDFUA1-ENCRYPTION-P-001", "PDFUA1-ID-PART-001",
                                  "PDFUA1-ID-SCHEMA-001", "PDFUA1-METADATA-STRUCTURE-001",
                                  "PDFUA1-METADATA-TITLE-001", "PDFUA1-STRUCT-TREE-ROOT-001",
                                  "PDFUA1-TAGGED-DOCUMENT-001", "PDFUA1-VIEWER-PREFERENCES-001"}));
}

}  // namespace
}  // namespace dorv::testing
