// The PDF/UA-1 block of the rule evaluator, and the catalog-level rules it shares
// with the accessible PDF/A levels.
#include <algorithm>
#include <initializer_list>
#include <string>

#include "metadata.h"
#include "rule_families.h"

namespace dorv::validation {

namespace {

using model::InspectionStage;

// Returns the given object id, or the catalog id when it is empty, so catalog-level failures carry
// a location whenever the catalog id is known.
std::optional<PdfObjectId> or_catalog(const std::optional<PdfObjectId>& id,
                                      const DocumentFeatureSummary& features) {
    return id ? id : features.catalog_id;
}

// Adds a failure with category Metadata that counts as one finding.
void push_metadata(std::string_view rule_id, std::string_view message,
                   std::optional<PdfObjectId> object_id, ValidationFailures& failures) {
    failures.push(failure(rule_id, message, object_id, FailureCategory::Metadata));
}

// A rule fed by one finding list of one summary.
template <typename Summary, typename List = std::vector<RuleFailure>>
struct UaListRule {
    std::string_view rule_id;
    // Member pointer into Summary. List defaults to std::vector<RuleFailure>, and the content
    // table uses FindingList instead.
    const List Summary::*list;
};

// Aggregates each row in declaration order, so table order is report order. Taking the array by
// reference keeps N known at compile time.
template <typename Summary, typename List, std::size_t N>
void aggregate_table(const UaListRule<Summary, List> (&table)[N], const Summary& summary,
                     ValidationFailures& failures) {
    for (const auto& rule : table) {
        aggregate_failures(summary.*(rule.list), rule.rule_id, failures);
    }
}

using DF = DocumentFeatureSummary;

// Structure elements, in evaluation order; the file-specification rule follows the
// optional-content rules and reads a second list from the action summary.
constexpr UaListRule<DF> kStructureRules[] = {
    {"PDFUA1-STRUCT-ELEMENT-PARENT-001", &DF::structure_elements_missing_parent},
    {"PDFUA1-FORM-CHILDREN-001", &DF::form_elements_without_role_with_invalid_children},
    {"PDFUA1-TOCI-PARENT-001", &DF::toci_elements_not_contained_in_toc},
    {"PDFUA1-TR-PARENT-001", &DF::tr_elements_not_contained_in_table_section},
    {"PDFUA1-LI-PARENT-001", &DF::li_elements_not_contained_in_list},
    {"PDFUA1-LBODY-PARENT-001", &DF::lbody_elements_not_contained_in_li},
    {"PDFUA1-THEAD-PARENT-001", &DF::thead_elements_not_contained_in_table},
    {"PDFUA1-TBODY-PARENT-001", &DF::tbody_elements_not_contained_in_table},
    {"PDFUA1-TFOOT-PARENT-001", &DF::tfoot_elements_not_contained_in_table},
    {"PDFUA1-TH-PARENT-001", &DF::th_elements_not_contained_in_tr},
    {"PDFUA1-TD-PARENT-001", &DF::td_elements_not_contained_in_tr},
    {"PDFUA1-TR-KIDS-001", &DF::tr_elements_with_invalid_children},
    {"PDFUA1-TOC-KIDS-001", &DF::toc_elements_with_invalid_children},
    {"PDFUA1-TOC-CAPTION-001", &DF::toc_elements_with_caption_not_first},
    {"PDFUA1-L-CAPTION-001", &DF::list_elements_with_caption_not_first},
    {"PDFUA1-L-KIDS-001", &DF::list_elements_with_invalid_children},
    {"PDFUA1-LI-KIDS-001", &DF::list_items_with_invalid_children},
    {"PDFUA1-TABLE-KIDS-001", &DF::table_elements_with_invalid_children},
    {"PDFUA1-THEAD-KIDS-001", &DF::thead_elements_with_invalid_children},
    {"PDFUA1-TBODY-KIDS-001", &DF::tbody_elements_with_invalid_children},
    {"PDFUA1-TFOOT-KIDS-001", &DF::tfoot_elements_with_invalid_children},
    {"PDFUA1-TABLE-CAPTION-COUNT-001", &DF::table_elements_with_multiple_captions},
    {"PDFUA1-TABLE-CAPTION-POSITION-001", &DF::table_elements_with_caption_not_first_or_last},
    {"PDFUA1-TABLE-THEAD-COUNT-001", &DF::table_elements_with_multiple_theads},
    {"PDFUA1-TABLE-TFOOT-COUNT-001", &DF::table_elements_with_multiple_tfoots},
    {"PDFUA1-TABLE-TFOOT-TBODY-001", &DF::table_elements_with_tfoot_without_tbody},
    {"PDFUA1-TABLE-THEAD-TBODY-001", &DF::table_elements_with_thead_without_tbody},
    {"PDFUA1-TABLE-COLUMN-ROWSPAN-001", &DF::table_elements_with_unequal_column_row_spans},
    {"PDFUA1-TABLE-ROW-COLUMNSPAN-001", &DF::table_elements_with_unequal_row_column_spans},
    {"PDFUA1-TABLE-CELL-INTERSECTION-001", &DF::table_cells_with_intersections},
    {"PDFUA1-TABLE-HEADERS-SCOPE-001", &DF::table_cells_with_undetermined_headers},
    {"PDFUA1-TABLE-HEADERS-UNDEFINED-001", &DF::table_cells_with_undefined_headers},
    {"PDFUA1-FIGURE-ALTERNATIVE-TEXT-001", &DF::figure_elements_missing_alternative_text},
    {"PDFUA1-FORMULA-ALTERNATIVE-TEXT-001", &DF::formula_elements_missing_alternative_text},
    {"PDFUA1-NOTE-ID-001", &DF::note_elements_missing_id},
    {"PDFUA1-NOTE-ID-UNIQUE-001", &DF::note_elements_with_duplicate_id},
    {"PDFUA1-OPTIONAL-CONTENT-NAME-001", &DF::optional_content_missing_names},
    {"PDFUA1-OPTIONAL-CONTENT-AS-001", &DF::optional_content_as_entries},
};

// Used twice in step 16, once for each file-specification list, so both sources report under this
// one id as separate aggregates.
constexpr std::string_view kFileSpecRule = "PDFUA1-FILE-SPEC-F-AND-UF-001";

// Heading rules, run after the two file-specification lists and still within step 16.
constexpr UaListRule<DF> kHeadingRules[] = {
    {"PDFUA1-HEADING-NESTING-001", &DF::heading_elements_with_invalid_nesting},
    {"PDFUA1-HEADING-CHILD-COUNT-001", &DF::structure_elements_with_multiple_h_children},
    {"PDFUA1-HEADING-STRUCTURE-001", &DF::heading_elements_with_h_in_presence_of_hn},
};

using CE = ContentExecutionSummary;

// Content-stream rules of step 17; these rows read FindingList members.
constexpr UaListRule<CE, FindingList> kContentRules[] = {
    {"PDFUA1-ARTIFACT-NESTED-001", &CE::artifacts_inside_tagged_content},
    {"PDFUA1-TAGGED-CONTENT-INSIDE-ARTIFACT-001", &CE::tagged_content_inside_artifacts},
    {"PDFUA1-CONTENT-TAGGING-001", &CE::untagged_content},
};

// A rule of the language and interactive-element tables: one list of one of the
// inspection summaries.
struct UaSummaryRule {
    std::string_view rule_id;
    // A function pointer instead of a member pointer, because these lists live in different
    // summaries of InspectionSummary.
    Findings (*list)(const model::InspectionSummary&);
};

// Builds a captureless lambda that returns the named summary list. A captureless lambda converts
// to the function pointer UaSummaryRule holds, so it can sit in a constexpr table.
#define DORV_UA_LIST(summary, field) \
    [](const model::InspectionSummary& s) -> Findings { return s.summary.field; }

// Read only when the catalog has no /Lang.
constexpr UaSummaryRule kLanguageRules[] = {
    {"PDFUA1-OUTLINE-LANGUAGE-001", DORV_UA_LIST(actions, outline_entries)},
    {"PDFUA1-ACTUAL-TEXT-LANGUAGE-001",
     DORV_UA_LIST(document_features, actual_text_language_failures)},
    {"PDFUA1-ALT-TEXT-LANGUAGE-001", DORV_UA_LIST(document_features, alt_text_language_failures)},
    {"PDFUA1-E-TEXT-LANGUAGE-001",
     DORV_UA_LIST(document_features, expansion_text_language_failures)},
    {"PDFUA1-SPAN-ACTUAL-TEXT-LANGUAGE-001",
     DORV_UA_LIST(content, span_actual_text_language_failures)},
    {"PDFUA1-SPAN-ALT-TEXT-LANGUAGE-001", DORV_UA_LIST(content, span_alt_text_language_failures)},
    {"PDFUA1-SPAN-E-TEXT-LANGUAGE-001",
     DORV_UA_LIST(content, span_expansion_text_language_failures)},
    {"PDFUA1-TEXT-LANGUAGE-001", DORV_UA_LIST(content, text_language_failures)},
    {"PDFUA1-ANNOTATION-CONTENTS-LANGUAGE-001",
     DORV_UA_LIST(annotations, contents_language_failures)},
    {"PDFUA1-FORM-FIELD-TU-LANGUAGE-001", DORV_UA_LIST(forms, tu_language_failures)},
};

// Interactive-element rules of step 19, drawn from the forms, annotations, xobjects and actions
// summaries.
constexpr UaSummaryRule kInteractiveRules[] = {
    {"PDFUA1-DYNAMIC-XFA-001", DORV_UA_LIST(forms, dynamic_xfa_forms)},
    {"PDFUA1-ANNOTATION-ANNOT-TAG-001", DORV_UA_LIST(annotations, annotations_not_nested_in_annot)},
    {"PDFUA1-LINK-LINK-TAG-001", DORV_UA_LIST(annotations, links_not_nested_in_link)},
    {"PDFUA1-LINK-CONTENTS-001", DORV_UA_LIST(annotations, links_missing_contents)},
    {"PDFUA1-ANNOTATION-CONTENTS-ALT-001",
     DORV_UA_LIST(annotations, annotations_missing_contents_or_alt)},
    {"PDFUA1-TRAPNET-ANNOTATION-001", DORV_UA_LIST(annotations, trapnet_annotations)},
    {"PDFUA1-PRINTER-MARK-ARTIFACT-001", DORV_UA_LIST(annotations, printer_mark_annotations)},
    {"PDFUA1-PAGE-TABS-001", DORV_UA_LIST(annotations, pages_missing_tabs)},
    {"PDFUA1-FORM-FIELD-TU-ALT-001", DORV_UA_LIST(forms, widgets_missing_tu_or_alt)},
    {"PDFUA1-WIDGET-FORM-TAG-001", DORV_UA_LIST(forms, widgets_not_nested_in_form)},
    {"PDFUA1-FORM-REFERENCE-001", DORV_UA_LIST(xobjects, form_reference)},
    {"PDFUA1-MEDIA-CLIP-CT-001", DORV_UA_LIST(actions, media_clips_missing_ct)},
    {"PDFUA1-MEDIA-CLIP-ALT-001", DORV_UA_LIST(actions, media_clips_missing_alt)},
};

#undef DORV_UA_LIST

// Overload for the function-pointer tables: each row's list is fetched through its function and
// aggregated in table order.
void aggregate_table(std::span<const UaSummaryRule> table, const model::InspectionSummary& in,
                     ValidationFailures& failures) {
    for (const UaSummaryRule& rule : table) {
        aggregate_failures(rule.list(in), rule.rule_id, failures);
    }
}

using FE = FontEmbeddingSummary;

// The font rules; the glyph-presence rule, which joins two lists, comes after the
// first four.
constexpr UaListRule<FE> kFontRulesHead[] = {
    {"PDFUA1-TYPE0-CID-SYSTEM-INFO-001", &FE::incompatible_type0_system_info_pdfua1},
    {"PDFUA1-FONT-EMBEDDING-001", &FE::failures},
    {"PDFUA1-FONT-TYPE1-CHARSET-001", &FE::invalid_type1_charsets_pdfua1},
    {"PDFUA1-CID-SUBSET-CIDSET-001", &FE::invalid_cid_subset_cidsets_pdfua1},
};

// Font rules after the glyph-presence rule, in report order.
constexpr UaListRule<FE> kFontRulesTail[] = {
    {"PDFUA1-FONT-GLYPH-WIDTH-001", &FE::inconsistent_truetype_widths},
    {"PDFUA1-TRUETYPE-NONSYMBOLIC-CMAP-001", &FE::invalid_nonsymbolic_truetype_cmaps},
    {"PDFUA1-TRUETYPE-NONSYMBOLIC-ENCODING-001",
     &FE::invalid_nonsymbolic_truetype_encodings_pdfua1},
    {"PDFUA1-TRUETYPE-SYMBOLIC-ENCODING-001", &FE::invalid_symbolic_truetype_encodings},
    {"PDFUA1-TRUETYPE-SYMBOLIC-CMAP-001", &FE::invalid_symbolic_truetype_cmaps_pdfa2},
    {"PDFUA1-FONT-UNICODE-MAPPING-001", &FE::invalid_unicode_mappings},
    {"PDFUA1-FONT-UNICODE-VALUE-001", &FE::invalid_unicode_values_pdfua1},
    {"PDFUA1-NOTDEF-GLYPH-001", &FE::notdef_glyphs_pdfua1},
    {"PDFUA1-CIDTOGIDMAP-001", &FE::invalid_cid_to_gid_maps_pdfa2},
    {"PDFUA1-CMAP-EMBEDDING-001", &FE::unembedded_cmaps},
    {"PDFUA1-CMAP-WMODE-001", &FE::invalid_cmap_wmodes},
    {"PDFUA1-CMAP-REFERENCE-001", &FE::invalid_cmap_references},
};

// Ignores the profile and passes only a single value whose XMP integer reading is 1. {"1"} passes,
// while {"2"}, {"x"} and {"1", "1"} fail; an unreadable integer compares unequal to 1.
bool pdfua_part_accepted(const std::vector<std::string>& values, ValidationProfile) {
    return values.size() == 1 && metadata::xmp_integer_value(values.front()) == 1;
}

// Table A: identification and metadata, each step followed by a check point.
struct UaIdentificationPrefixRule {
    // test matches the numbers in pdfua_identification_prefix_failed_tests; 3 to 5 correspond to
    // steps 3 to 5 of collect_pdfua_failures.
    uint8_t test;
    std::string_view rule_id;
    std::string_view message;
};

constexpr UaIdentificationPrefixRule kUaPrefixRules[] = {
    {3, "PDFUA1-ID-PART-PREFIX-001",
     "the PDF/UA identification part property uses a lexical prefix other than pdfuaid"},
    {4, "PDFUA1-ID-AMD-PREFIX-001",
     "the PDF/UA identification amd property uses a lexical prefix other than pdfuaid"},
    {5, "PDFUA1-ID-CORR-PREFIX-001",
     "the PDF/UA identification corr property uses a lexical prefix other than pdfuaid"},
};

// One failure per form XObject that both holds MCID-marked content and is referenced at least
// twice; one referenced 3 times gives a message naming 3. A single reference, or no MCIDs, passes.
void validate_form_structure(const ContentExecutionSummary& content, ValidationFailures& failures) {
    for (const auto& [id, use] : content.form_xobjects) {
        if (!use.contains_mcid || use.references < 2) {
            continue;
        }
        push_direct("PDFUA1-FORM-STRUCTURE-001",
                    "Form XObject (" + std::to_string(id.object_number) + ", " +
                        std::to_string(id.generation) +
                        ") contains marked content with MCIDs and is referenced " +
                        std::to_string(use.references) +
                        " times; its semantic parent is not unique",
                    id, failures);
    }
}

// The language-tag rule always runs, over the lists of both summaries joined into one. When the
// catalog has /Lang, the per-element language rules are skipped entirely.
void validate_language_rules(const model::InspectionSummary& in, ValidationFailures& failures) {
    FindingList tags = FindingList::of(in.document_features.language_failures_pdfua1);
    tags.append(in.content.language_failures_pdfua1);
    aggregate_failures(tags, "PDFUA1-LANGUAGE-TAG-001", failures);
    if (!in.document_features.catalog_contains_lang) {
        aggregate_table(kLanguageRules, in, failures);
    }
}

// Glyph presence joins the TrueType and Type1 findings into one sorted list, so they aggregate
// under a single rule placed between the head and tail tables.
void validate_font_rules(const FontEmbeddingSummary& fonts, ValidationFailures& failures) {
    aggregate_table(kFontRulesHead, fonts, failures);
    std::vector<RuleFailure> glyphs = fonts.missing_truetype_glyphs;
    glyphs.insert(glyphs.end(), fonts.missing_type1_glyphs.begin(),
                  fonts.missing_type1_glyphs.end());
    sort_findings(glyphs);
    aggregate_failures(glyphs, "PDFUA1-FONT-GLYPH-PRESENCE-001", failures);
    aggregate_table(kFontRulesTail, fonts, failures);
}

}  // namespace

// Fails unless MarkInfo is a dictionary and Marked is exactly true, so an absent, false or
// non-boolean Marked fails. rule_id is a parameter so that callers can report this check under
// different ids.
void validate_mark_info(const DocumentFeatureSummary& features, ValidationFailures& failures,
                        std::string_view rule_id) {
    if (!features.mark_info_is_dictionary || features.marked != true) {
        push_direct(rule_id,
                    "the document catalog MarkInfo dictionary must contain boolean /Marked true",
                    or_catalog(features.mark_info_object_id, features), failures);
    }
}

void validate_suspects(const DocumentFeatureSummary& features, ValidationFailures& failures) {
    // Only a Suspects value equal to true fails; an absent or false value passes. The location is
    // the MarkInfo object, or the catalog.
    if (features.suspects == true) {
        push_direct("PDFUA1-SUSPECTS-001",
                    "the document catalog MarkInfo dictionary must not contain boolean /Suspects "
                    "true",
                    or_catalog(features.mark_info_object_id, features), failures);
    }
}

void validate_struct_tree_root_presence(const DocumentFeatureSummary& features,
                                        ValidationFailures& failures) {
    // The location falls back to the catalog when no StructTreeRoot object id is known.
    if (!features.struct_tree_root_present) {
        push_direct("PDFUA1-STRUCT-TREE-ROOT-001",
                    "the document catalog must contain a StructTreeRoot entry describing the "
                    "logical structure hierarchy",
                    or_catalog(features.struct_tree_root_object_id, features), failures);
    }
}

void validate_viewer_preferences(const DocumentFeatureSummary& features,
                                 ValidationFailures& failures) {
    // Fails when ViewerPreferences is not a dictionary or when DisplayDocTitle is anything other
    // than true.
    if (!features.viewer_preferences_is_dictionary || features.display_doc_title != true) {
        push_direct("PDFUA1-VIEWER-PREFERENCES-001",
                    "the document catalog ViewerPreferences dictionary must contain boolean "
                    "/DisplayDocTitle true",
                    or_catalog(features.viewer_preferences_object_id, features), failures);
    }
}

// Runs the PDF/UA-1 checks as numbered steps in a fixed order. In lazy mode, steps 1 to 14 return
// as soon as any failure exists. After that, the function returns only at stage cuts, when the
// given stage is the one just finished. In the other mode every step runs and all failures are
// returned.
ValidationFailures collect_pdfua_failures(const model::PdfDocument& document,
                                          const model::InspectionSummary& in, ValidationMode mode,
                                          std::optional<model::InspectionStage> stage) {
    ValidationFailures out;
    const bool lazy = mode == ValidationMode::Lazy;
    // True only in lazy mode once at least one failure has been recorded.
    const auto check = [&] { return lazy && !out.is_empty(); };
    // True only in lazy mode, when a stage was given and it is one of the listed stages.
    const auto cut = [&](std::initializer_list<InspectionStage> stages) {
        return lazy && stage && std::find(stages.begin(), stages.end(), *stage) != stages.end();
    };
    const XmpMetadata* xmp = document.xmp ? &*document.xmp : nullptr;
    const std::optional<PdfObjectId> xmp_id = document.xmp_object;
    const DocumentFeatureSummary& features = in.document_features;

    // Missing XMP counts as a missing schema.
    if (!xmp || !xmp->pdfua_identification_present) {  // 1
        push_metadata("PDFUA1-ID-SCHEMA-001",
                      "XMP does not contain the PDF/UA Identification schema", xmp_id, out);
    }
    if (check()) {
        return out;
    }
    // When XMP is absent, the null pointer yields the no-declaration message rather than an empty
    // value list.
    if (auto f = require_single_declared_value(xmp ? &xmp->pdfua_parts : nullptr,
                                               ValidationProfile::PdfUa1, "PDFUA1-ID-PART-001",
                                               "one value 1", "PDF/UA part", xmp_id,
                                               pdfua_part_accepted)) {  // 2
        out.push(std::move(*f));
    }
    if (check()) {
        return out;
    }
    for (const UaIdentificationPrefixRule& rule : kUaPrefixRules) {  // 3 to 5
        // Without XMP no prefix rule fires. Each prefix test has its own early-return point.
        if (xmp && xmp->pdfua_identification_prefix_failed_tests.contains(rule.test)) {
            push_metadata(rule.rule_id, rule.message, xmp_id, out);
        }
        if (check()) {
            return out;
        }
    }
    // PDF/UA uses the same header flag as parts 2 and 3 of PDF/A.
    if (!in.header.has_valid_pdfa23_header) {  // 6
        push_direct("PDFUA1-HEADER-001",
                    "the file header must match %PDF-1.n with n between 0 and 7", std::nullopt,
                    out);
    }
    if (check()) {
        return out;
    }
    // Only encrypted documents are checked, and a missing P fails. 512 is bit 10 counted from 1,
    // so P = 516 passes and P = 4 fails.
    if (document.encrypted &&
        (!document.encryption_permissions || (*document.encryption_permissions & 512) == 0)) {  // 7
        push_direct("PDFUA1-ENCRYPTION-P-001",
                    "an encrypted document must contain an encryption-dictionary /P entry with bit "
                    "10 set",
                    document.encryption_dictionary_object, out);
    }
    if (check()) {
        return out;
    }
    if (!document.catalog_metadata.is_valid()) {  // 8
        push_metadata("PDFUA1-METADATA-STRUCTURE-001",
                      "the document catalog Metadata entry must resolve to a stream with /Type "
                      "/Metadata and /Subtype /XML",
                      xmp_id, out);
    }
    if (check()) {
        return out;
    }
    // Only the presence of dc:title is checked, not its value.
    if (!xmp || !xmp->dc_title_present) {  // 9
        push_metadata("PDFUA1-METADATA-TITLE-001",
                      "the catalog Metadata stream must contain a dc:title entry", xmp_id, out);
    }
    if (check()) {
        return out;
    }
    // Fails only when a language alternative lacks x-default and the catalog also has no /Lang;
    // either source of language is enough.
    if (xmp && xmp->lang_alt_without_x_default && !features.catalog_contains_lang) {  // 10
        push_metadata("PDFUA1-METADATA-LANGUAGE-001",
                      "natural language for document metadata must be determinable from an "
                      "x-default language alternative or the catalog /Lang",
                      xmp_id, out);
    }
    if (check()) {
        return out;
    }
    validate_viewer_preferences(features, out);  // 11
    if (check()) {
        return out;
    }
    validate_mark_info(features, out, "PDFUA1-TAGGED-DOCUMENT-001");  // 12
    if (check()) {
        return out;
    }
    validate_suspects(features, out);  // 13
    if (check()) {
        return out;
    }
    validate_struct_tree_root_presence(features, out);  // 14
    if (check()) {
        return out;
    }
    // The three role-map flags of step 15 share this location and run with no check between them,
    // so in lazy mode all three can be reported together.
    const std::optional<PdfObjectId> root_id = or_catalog(features.struct_tree_root_object_id,
                                                          features);  // 15
    if (features.struct_tree_role_map_has_cycle) {
        push_direct("PDFUA1-STRUCT-TREE-ROLE-MAP-CYCLE-001",
                    "the StructTreeRoot RoleMap must not contain a circular mapping", root_id, out);
    }
    if (features.struct_tree_has_unmapped_type) {
        push_direct("PDFUA1-STRUCT-TREE-ROLE-MAP-001",
                    "every non-standard structure type must resolve through RoleMap to a standard "
                    "structure type",
                    root_id, out);
    }
    if (features.struct_tree_role_map_has_standard_remap) {
        push_direct("PDFUA1-STRUCT-TREE-ROLE-MAP-STANDARD-001",
                    "a standard structure type must not be remapped", root_id, out);
    }
    // Structure table first, then both file-specification lists, then the heading rules; all of
    // these read document features except the second file-specification list.
    aggregate_table(kStructureRules, features, out);  // 16
    aggregate_failures(features.file_specs_missing_or_empty_f_or_uf, kFileSpecRule, out);
    aggregate_failures(in.actions.file_specs_missing_or_empty_f_or_uf, kFileSpecRule, out);
    aggregate_table(kHeadingRules, features, out);
    // From here on, an early return depends only on the stage, not on whether failures exist; with
    // no stage given, lazy mode runs to the end.
    if (cut({InspectionStage::DocumentFeatures})) {
        return out;
    }
    aggregate_table(kContentRules, in.content, out);  // 17
    validate_form_structure(in.content, out);
    if (cut({InspectionStage::Content})) {
        return out;
    }
    // Steps 18 and 19 share one cut, which covers the annotations, actions and forms stages.
    validate_language_rules(in, out);             // 18
    aggregate_table(kInteractiveRules, in, out);  // 19
    if (cut({InspectionStage::Annotations, InspectionStage::Actions, InspectionStage::Forms})) {
        return out;
    }
    // Fonts come last and have no cut of their own.
    validate_font_rules(in.font_embedding, out);  // 20
    return out;
}

}  // namespace dorv::validation
