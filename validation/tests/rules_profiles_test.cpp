// All nine profiles over one summary in which every finding list holds a finding and
// every flag is set the failing way: the identifiers each profile reports must be
// exactly those of the table below.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>

#include "rules_support.h"

namespace dorv::testing {
namespace {

using P = ValidationProfile;

// Each list of findings gets one finding with its own text.
class Filler {
  public:
    // Replaces a RuleFailure list with one finding; the FindingList overload below does the same,
    // so one Filler can fill either kind of list and the list's type picks the overload.
    void operator()(std::vector<RuleFailure>& list) {
        ++n_;
        // Assignment drops whatever the list held, so afterwards it holds exactly one finding. n_
        // is raised first, so the third list filled gets text "finding 3" and id(103).
        list = {finding("finding " + std::to_string(n_), id(100 + n_))};
    }
    void operator()(FindingList& list) {
        ++n_;
        list = {finding("finding " + std::to_string(n_), id(100 + n_))};
    }

  private:
    // Counter shared by both overloads and kept across every call on one Filler, so no two lists
    // filled through the same object share a text or an id. It starts at 0 and is raised before
    // use, so the first value used is 1.
    uint32_t n_ = 0;
};

// Builds the one summary both tests evaluate. Document fields get values the rules reject, and
// each inspection area has its lists filled through one shared Filler and its flags set to the
// failing side. Object-limit and stream-safety lists skip the Filler and get a bare id instead.
// Each test calls this itself and gets its own summary.
Summaries everything_fails() {
    Summaries s;
    Filler one;
    // Reference into s, so the edits below land in the summary that is returned.
    model::PdfDocument& d = s.document;
    d.encrypted = true;  // content available: every rule runs
    d.catalog_present = false;
    d.catalog_reference = id(1);
    d.catalog_metadata = {true, true, false, true, true};
    d.xmp_object = id(9);
    d.xmp_parse_error = "broken";
    d.info_object = id(20);
    // Each of these eight Info keys has a PDFA1B-INFO-* row in kExpected listed only under 1b and
    // 1a, so parts 2 and 3 must report none of those rows for this same data.
    d.info.values = {{"Title", "t"},        {"Author", "a"},           {"Subject", "s"},
                     {"Keywords", "k"},     {"Creator", "c"},          {"Producer", "p"},
                     {"ModDate", "D:2021"}, {"CreationDate", "D:2020"}};
    // The XMP summary is filled field by field here and only assigned to d.xmp once every field
    // below is set.
    XmpMetadata x;
    x.pdfa_identification_present = true;
    x.pdfa_parts = {"9"};
    x.pdfa_conformances = {"x"};
    x.pdfua_identification_present = false;
    x.pdfua_parts = {"2"};
    x.dc_title_present = false;
    x.lang_alt_without_x_default = true;
    x.create_dates = {"garbage"};
    x.modify_dates = {"garbage"};
    x.packet_header_has_bytes = true;
    x.packet_header_has_encoding = true;
    x.actual_encoding_is_utf8 = false;
    // The uint8_t runs from 0 to 20 and stops at 21, so 21 test numbers go in; the bound is far
    // below 255, so the counter cannot wrap.
    for (uint8_t t = 0; t <= 20; ++t)
        x.extension_schema_failed_tests.insert(t);
    x.invalid_predefined_xmp_properties = {"p"};
    x.invalid_predefined_xmp_value_types = {"v"};
    x.undefined_extension_xmp_properties = {"u"};
    x.invalid_extension_xmp_value_types = {"e"};
    // Marks tests 1 to 8 as failed for the PDF/A identification prefixes, and the next line does
    // the same for PDF/UA, in line with the ID-*-PREFIX rows of both families in kExpected.
    x.identification_prefix_failed_tests = {1, 2, 3, 4, 5, 6, 7, 8};
    x.pdfua_identification_prefix_failed_tests = {1, 2, 3, 4, 5, 6, 7, 8};
    d.xmp = x;
    // Two dictionary-based output intents under different subtypes: the first has a stream profile
    // (id 30) that could not be decoded, the second only refers to its profile (id 31).
    model::OutputIntentSummary a;
    a.is_dictionary_based = true;
    a.subtype = "GTS_PDFA1";
    a.dest_output_profile_is_stream = true;
    a.dest_output_profile_id = id(30);
    a.dest_output_profile_decode_error = "unreadable";
    model::OutputIntentSummary b;
    b.is_dictionary_based = true;
    b.subtype = "GTS_PDFX";
    b.dest_output_profile_ref_present = true;
    b.dest_output_profile_id = id(31);
    d.output_intents_summary.entries = {a, b};

    // Everything from here to the return writes the inspection half of the summary, area by area.
    model::InspectionSummary& in = s.in;
    // header: every flag false, not linearized, no trailer identifier
    in.header.has_post_eof_data = true;

    auto& c = in.content;
    // A braced list of pointers in a range-for is deduced as one std::initializer_list, so every
    // field named in it must have the same type; a field of a different type could not join this
    // list and would need its own call.
    for (auto* l :
         {&c.out_of_range_integers, &c.out_of_range_reals, &c.underflow_reals_pdfa_2,
          &c.overlong_names, &c.overlong_strings, &c.overlong_strings_pdfa_2, &c.language_failures,
          &c.language_failures_pdfa23, &c.language_failures_pdfua1, &c.text_language_failures,
          &c.span_actual_text_language_failures, &c.span_alt_text_language_failures,
          &c.span_expansion_text_language_failures, &c.artifacts_inside_tagged_content,
          &c.tagged_content_inside_artifacts, &c.untagged_content, &c.inherited_resources,
          &c.icc_cmyk_overprint, &c.excessive_graphics_state_nesting}) {
        // The pointee type picks the Filler overload, and each list takes the next counter value.
        one(*l);
    }
    // One undefined operator name paired with the place it was found.
    c.undefined_operators = {{"zz", "page 1"}};
    c.inline_image_lzw_context = "inline 1";
    c.inline_image_invalid_filter_context = "inline 2";
    c.inline_image_interpolate_context = "inline 3";
    c.has_odd_hex_string = true;
    c.has_non_hex_character = true;
    c.form_xobjects[id(50)] = {2, true};

    // Font lists continue the same count, so their texts and ids follow on from the content lists
    // and stay distinct from them.
    auto& f = in.font_embedding;
    for (auto* l : {&f.failures,
                    &f.invalid_types,
                    &f.invalid_subtypes,
                    &f.invalid_base_fonts,
                    &f.invalid_first_chars,
                    &f.invalid_last_chars,
                    &f.invalid_widths,
                    &f.invalid_font_file_subtypes,
                    &f.invalid_font_file_subtypes_pdfa2,
                    &f.incompatible_type0_system_info,
                    &f.incompatible_type0_system_info_pdfa2,
                    &f.incompatible_type0_system_info_pdfua1,
                    &f.invalid_cid_to_gid_maps,
                    &f.invalid_cid_to_gid_maps_pdfa2,
                    &f.unembedded_cmaps,
                    &f.unembedded_predefined_cmaps,
                    &f.invalid_cmap_wmodes,
                    &f.invalid_cmap_cids,
                    &f.invalid_cmap_references,
                    &f.oversized_cmap_cids,
                    &f.invalid_type1_subset_charsets,
                    &f.invalid_type1_charsets_pdfua1,
                    &f.invalid_cid_subset_cidsets,
                    &f.invalid_cid_subset_cidsets_pdfua1,
                    &f.missing_cid_subset_cidsets,
                    &f.invalid_nonsymbolic_truetype_encodings,
                    &f.invalid_nonsymbolic_truetype_encodings_pdfa2,
                    &f.invalid_nonsymbolic_truetype_encodings_pdfua1,
                    &f.invalid_nonsymbolic_truetype_cmaps,
                    &f.invalid_symbolic_truetype_encodings,
                    &f.invalid_symbolic_truetype_cmaps,
                    &f.invalid_symbolic_truetype_cmaps_pdfa2,
                    &f.invalid_unicode_mappings,
                    &f.invalid_unicode_values,
                    &f.invalid_unicode_values_pdfua1,
                    &f.unicode_pua_without_actual_text,
                    &f.notdef_glyphs,
                    &f.notdef_glyphs_pdfua1,
                    &f.missing_truetype_glyphs,
                    &f.missing_type1_glyphs,
                    &f.inconsistent_truetype_widths}) {
        one(*l);
    }
    // Filled by its own call after the loop, which still advances the shared counter.
    one(f.excessive_graphics_state_nesting);
    one(f.unicode_mapping_type3_exemptions);  // exempts nothing: another text

    // ICC lists get one finding each. The three device contexts below are given non-empty places,
    // matching the DEVICE-GRAY, DEVICE-RGB and DEVICE-CMYK rows expected under every PDF/A
    // profile.
    auto& icc = in.icc_based;
    for (auto* l : {&icc.failures, &icc.failures_pdfa2, &icc.component_failures,
                    &icc.invalid_devicen_components, &icc.invalid_devicen_components_pdfa2,
                    &icc.invalid_devicen_colorants, &icc.inconsistent_separations}) {
        one(*l);
    }
    icc.device_gray_context = "page 1";
    icc.device_rgb_context = "page 2";
    icc.device_cmyk_context = "page 3";

    // XObject lists, one finding each.
    auto& xo = in.xobjects;
    for (auto* l :
         {&xo.image_alternates, &xo.image_opi, &xo.image_interpolate, &xo.image_bits_per_component,
          &xo.image_bits_per_component_pdfa2, &xo.mask_bits_per_component, &xo.form_opi,
          &xo.form_postscript, &xo.form_reference, &xo.postscript_xobject}) {
        one(*l);
    }
    // jpeg2000_failures is itself a collection of lists; each element is taken by reference and
    // filled. kExpected lists five JPEG2000 rows, all for parts 2 and 3 only.
    for (auto& l : xo.jpeg2000_failures)
        one(l);

    // Graphics lists, one finding each. kExpected expects the soft-mask, transparency-group and
    // alpha rows only under part 1, and the halftone and group colour-space rows only under parts
    // 2 and 3, so the same data must give different sets per part.
    auto& g = in.graphics;
    for (auto* l :
         {&g.transfer_functions, &g.transfer_functions_2, &g.rendering_intents,
          &g.extgstate_soft_masks, &g.xobject_soft_masks, &g.transparency_groups,
          &g.transparency_groups_missing_cs, &g.pages_with_transparency_missing_cs, &g.blend_modes,
          &g.blend_modes_pdfa2, &g.stroke_alpha, &g.fill_alpha, &g.extgstate_htp, &g.halftone_types,
          &g.halftone_names, &g.halftone_transfer_functions}) {
        one(*l);
    }

    // Annotation lists, one finding each. The names cover both PDF/A and PDF/UA rows, so a profile
    // must leave out every filled list that has no row for it.
    auto& an = in.annotations;
    for (auto* l : {&an.pages_missing_tabs, &an.invalid_subtypes, &an.invalid_subtypes_pdfa2,
                    &an.invalid_opacities, &an.invalid_flags, &an.invalid_flags_pdfa2,
                    &an.missing_flags_pdfa2, &an.missing_appearances_pdfa2, &an.color_uses,
                    &an.invalid_appearance_entries, &an.invalid_button_appearances,
                    &an.invalid_other_appearances, &an.annotations_not_nested_in_annot,
                    &an.links_not_nested_in_link, &an.links_missing_contents,
                    &an.annotations_missing_contents_or_alt, &an.trapnet_annotations,
                    &an.printer_mark_annotations, &an.contents_language_failures}) {
        one(*l);
    }

    // Action and file-spec lists, one finding each.
    auto& ac = in.actions;
    for (auto* l : {&ac.invalid_action_types, &ac.invalid_action_types_pdfa2,
                    &ac.invalid_named_actions, &ac.widgets_with_actions,
                    &ac.widgets_with_additional_actions, &ac.fields_with_additional_actions,
                    &ac.catalog_with_additional_actions, &ac.pages_with_additional_actions,
                    &ac.outline_entries, &ac.file_specs_with_embedded_files,
                    &ac.file_specs_missing_f_or_uf, &ac.file_specs_missing_or_empty_f_or_uf,
                    &ac.media_clips_missing_ct, &ac.media_clips_missing_alt}) {
        one(*l);
    }

    // Form lists, one finding each, including the dynamic XFA list that the PDFUA1-DYNAMIC-XFA-001
    // row expects under ua1.
    auto& fo = in.forms;
    for (auto* l : {&fo.invalid_need_appearances, &fo.widgets_without_appearances,
                    &fo.widgets_missing_tu_or_alt, &fo.widgets_not_nested_in_form,
                    &fo.tu_language_failures, &fo.dynamic_xfa_forms}) {
        one(*l);
    }

    // Every document-feature flag is set to the failing side. catalog_id is the same id(1) given
    // to the document's catalog_reference above.
    auto& df = in.document_features;
    df.catalog_id = id(1);
    df.suspects = true;
    df.struct_tree_role_map_has_cycle = true;
    df.struct_tree_has_unmapped_type = true;
    df.struct_tree_role_map_has_standard_remap = true;
    df.contains_embedded_files_name = true;
    df.contains_optional_content = true;
    // Structure, language, page, permission, embedded-file and optional-content lists, one finding
    // each. Most of them line up with the PDFUA1 structure rows or with the parts 2 and 3
    // document-feature rows in kExpected.
    for (auto* l : {&df.file_specs_with_embedded_files,
                    &df.structure_elements_missing_parent,
                    &df.form_elements_without_role_with_invalid_children,
                    &df.toci_elements_not_contained_in_toc,
                    &df.tr_elements_not_contained_in_table_section,
                    &df.li_elements_not_contained_in_list,
                    &df.lbody_elements_not_contained_in_li,
                    &df.thead_elements_not_contained_in_table,
                    &df.tbody_elements_not_contained_in_table,
                    &df.tfoot_elements_not_contained_in_table,
                    &df.th_elements_not_contained_in_tr,
                    &df.td_elements_not_contained_in_tr,
                    &df.tr_elements_with_invalid_children,
                    &df.toc_elements_with_invalid_children,
                    &df.toc_elements_with_caption_not_first,
                    &df.list_elements_with_caption_not_first,
                    &df.list_elements_with_invalid_children,
                    &df.list_items_with_invalid_children,
                    &df.table_elements_with_invalid_children,
                    &df.thead_elements_with_invalid_children,
                    &df.tbody_elements_with_invalid_children,
                    &df.tfoot_elements_with_invalid_children,
                    &df.table_elements_with_multiple_captions,
                    &df.table_elements_with_caption_not_first_or_last,
                    &df.table_elements_with_multiple_theads,
                    &df.table_elements_with_multiple_tfoots,
                    &df.table_elements_with_tfoot_without_tbody,
                    &df.table_elements_with_thead_without_tbody,
                    &df.table_elements_with_unequal_column_row_spans,
                    &df.table_elements_with_unequal_row_column_spans,
                    &df.table_cells_with_intersections,
                    &df.table_cells_with_undetermined_headers,
                    &df.table_cells_with_undefined_headers,
                    &df.figure_elements_missing_alternative_text,
                    &df.formula_elements_missing_alternative_text,
                    &df.note_elements_missing_id,
                    &df.note_elements_with_duplicate_id,
                    &df.heading_elements_with_invalid_nesting,
                    &df.structure_elements_with_multiple_h_children,
                    &df.heading_elements_with_h_in_presence_of_hn,
                    &df.actual_text_language_failures,
                    &df.alt_text_language_failures,
                    &df.expansion_text_language_failures,
                    &df.language_failures,
                    &df.language_failures_pdfa23,
                    &df.language_failures_pdfua1,
                    &df.invalid_unicode_structure_types,
                    &df.invalid_page_boundaries,
                    &df.pages_with_pres_steps,
                    &df.catalog_with_requirements,
                    &df.catalog_with_alternate_presentations,
                    &df.catalog_with_needs_rendering,
                    &df.permissions_with_invalid_keys,
                    &df.signature_refs_with_digest_keys,
                    &df.acro_forms_with_xfa,
                    &df.embedded_files_with_invalid_mime,
                    &df.embedded_files_not_pdfa,
                    &df.file_specs_missing_f_or_uf,
                    &df.file_specs_missing_or_empty_f_or_uf,
                    &df.file_specs_missing_af_relationship,
                    &df.file_specs_not_associated,
                    &df.optional_content_missing_names,
                    &df.optional_content_duplicate_names,
                    &df.optional_content_invalid_orders,
                    &df.optional_content_as_entries}) {
        one(*l);
    }

    // These nine lists are assigned a one-element list holding id(60) directly rather than going
    // through the Filler, so they all share that id; the loop still needs them all to have one
    // common type.
    auto& ol = in.object_limits;
    for (auto* l :
         {&ol.out_of_range_integers, &ol.out_of_range_reals, &ol.out_of_range_reals_pdfa_2,
          &ol.underflow_reals_pdfa_2, &ol.overlong_strings, &ol.overlong_strings_pdfa_2,
          &ol.overlong_names, &ol.oversized_arrays, &ol.oversized_dictionaries}) {
        *l = {id(60)};
    }
    ol.too_many_indirect_objects = true;

    // The eight stream-safety lists below get id(62) the same way, and the external stream entries
    // get a single entry built from {"F"} and id(61).
    auto& ss = in.stream_safety;
    ss.external_stream_entries = {{{"F"}, id(61)}};
    for (auto* l : {&ss.lzw_filters, &ss.invalid_filters_pdfa2, &ss.xref_streams,
                    &ss.invalid_lengths, &ss.invalid_eol_markers, &ss.invalid_signature_byte_ranges,
                    &ss.invalid_signature_certificates, &ss.invalid_signature_signer_counts}) {
        *l = {id(62)};
    }
    // The hex-string flags are set here as well as on the content summary above, so both places
    // carry the failing values.
    ss.has_xref_stream = true;
    ss.has_odd_hex_string = true;
    ss.has_non_hex_character = true;
    ss.has_invalid_xref_subsection_spacing = true;
    ss.has_invalid_xref_eol = true;
    ss.has_invalid_indirect_object_syntax = true;

    // Last list filled through the Filler, so it holds the highest counter value of the run.
    one(in.unicode_names.failures);
    return s;
}

// Profile sets written as space-separated short codes. listed() splits them into words, so the
// order inside a string does not matter and a code only counts as a whole word.
constexpr const char* kAllPdfa = "1b 1a 2b 2a 2u 3b 3a 3u";
constexpr const char* kPart1 = "1b 1a";
constexpr const char* kParts23 = "2b 2a 2u 3b 3a 3u";
constexpr const char* kPart2 = "2b 2a 2u";
constexpr const char* kPart3 = "3b 3a 3u";
constexpr const char* kLevelA = "1a 2a 3a";
// kUa is also compared as a whole string at the end of the first test to count the PDF/UA rows.
constexpr const char* kUa = "ua1";

// One expected failure: an identifier and the profiles that must report it. The identifier is
// remapped per profile before any comparison.
struct Row {
    const char* rule;      // in PDF/A-1 form for the PDF/A profiles
    const char* profiles;  // short codes
};

// For each profile, the expected set is the remapped identifier of every row whose list holds that
// profile's code. The test compares whole sets, so the profile's report must hold these and
// nothing more. Rows meant only for level a or the u profiles keep the PDFA1A- form, e.g.
// PDFA1A-UNICODE-MAPPING-001 for 1a 2a 2u 3a 3u.
const Row kExpected[] = {
    // document level and file structure
    {"PDFA1B-ENCRYPTION-001", kAllPdfa},
    {"PDFA1B-HEADER-001", kAllPdfa},
    {"PDFA1B-HEADER-BINARY-COMMENT-001", kAllPdfa},
    {"PDFA1B-POST-EOF-DATA-001", kAllPdfa},
    {"PDFA1B-TRAILER-ID-001", kAllPdfa},
    {"PDFA1B-CATALOG-001", kAllPdfa},
    // metadata and identification
    {"PDFA1B-METADATA-STRUCTURE-001", kAllPdfa},
    {"PDFA1B-METADATA-FILTER-001", kAllPdfa},
    {"PDFA1B-XMP-001", kAllPdfa},
    {"PDFA1B-XMP-PACKET-BYTES-001", kAllPdfa},
    {"PDFA1B-XMP-PACKET-ENCODING-001", kAllPdfa},
    {"PDFA1B-XMP-ENCODING-001", kParts23},
    {"PDFA1B-XMP-PREDEFINED-PROPERTY-001", kAllPdfa},
    {"PDFA1B-XMP-PREDEFINED-VALUE-TYPE-001", kAllPdfa},
    {"PDFA1B-XMP-EXTENSION-PROPERTY-DEFINITION-001", kAllPdfa},
    {"PDFA1B-XMP-PROPERTY-DEFINITION-001", kParts23},
    {"PDFA1B-XMP-EXTENSION-PROPERTY-VALUE-SHAPE-001", kAllPdfa},
    {"PDFA1B-XMP-EXTENSION-FIELDS-001", kAllPdfa},
    {"PDFA1B-XMP-EXTENSION-CONTAINER-001", kAllPdfa},
    {"PDFA1B-XMP-EXTENSION-SCHEMA-NAME-001", kAllPdfa},
    {"PDFA1B-XMP-EXTENSION-SCHEMA-NAMESPACE-001", kAllPdfa},
    {"PDFA1B-XMP-EXTENSION-SCHEMA-PREFIX-001", kAllPdfa},
    {"PDFA1B-XMP-EXTENSION-SCHEMA-PROPERTIES-001", kAllPdfa},
    {"PDFA1B-XMP-EXTENSION-SCHEMA-VALUE-TYPES-001", kAllPdfa},
    {"PDFA1B-XMP-EXTENSION-PROPERTY-NAME-001", kAllPdfa},
    {"PDFA1B-XMP-EXTENSION-PROPERTY-VALUE-TYPE-001", kAllPdfa},
    {"PDFA1B-XMP-EXTENSION-PROPERTY-CATEGORY-001", kAllPdfa},
    {"PDFA1B-XMP-EXTENSION-PROPERTY-DESCRIPTION-001", kAllPdfa},
    {"PDFA1B-XMP-EXTENSION-VALUE-TYPE-NAME-001", kAllPdfa},
    {"PDFA1B-XMP-EXTENSION-VALUE-TYPE-NAMESPACE-001", kAllPdfa},
    {"PDFA1B-XMP-EXTENSION-VALUE-TYPE-PREFIX-001", kAllPdfa},
    {"PDFA1B-XMP-EXTENSION-VALUE-TYPE-DESCRIPTION-001", kAllPdfa},
    {"PDFA1B-XMP-EXTENSION-VALUE-TYPE-FIELDS-001", kAllPdfa},
    {"PDFA1B-XMP-EXTENSION-FIELD-NAME-001", kAllPdfa},
    {"PDFA1B-XMP-EXTENSION-FIELD-VALUE-TYPE-001", kAllPdfa},
    {"PDFA1B-XMP-EXTENSION-FIELD-DESCRIPTION-001", kAllPdfa},
    {"PDFA1B-ID-PART-PREFIX-001", kAllPdfa},
    {"PDFA1B-ID-CONFORMANCE-PREFIX-001", kAllPdfa},
    {"PDFA1B-ID-AMD-PREFIX-001", kAllPdfa},
    {"PDFA1B-ID-CORR-PREFIX-001", kParts23},
    {"PDFA1B-ID-PART-001", kAllPdfa},
    {"PDFA1B-ID-CONFORMANCE-001", "1b 2b 2u 3b 3u"},
    {"PDFA1A-ID-CONFORMANCE-001", kLevelA},
    {"PDFA1B-INFO-TITLE-001", kPart1},
    {"PDFA1B-INFO-AUTHOR-001", kPart1},
    {"PDFA1B-INFO-SUBJECT-001", kPart1},
    {"PDFA1B-INFO-KEYWORDS-001", kPart1},
    {"PDFA1B-INFO-CREATOR-001", kPart1},
    {"PDFA1B-INFO-PRODUCER-001", kPart1},
    {"PDFA1B-INFO-CREATIONDATE-001", kPart1},
    {"PDFA1B-INFO-MODDATE-001", kPart1},
    // tagged documents
    {"PDFA1A-TAGGED-DOCUMENT-001", kLevelA},
    {"PDFA1A-STRUCT-TREE-ROOT-001", kLevelA},
    {"PDFA1A-STRUCT-TREE-ROLE-MAP-CYCLE-001", kLevelA},
    {"PDFA1A-STRUCT-TREE-ROLE-MAP-001", kLevelA},
    {"PDFA1A-STRUCT-TREE-ROLE-MAP-STANDARD-001", kLevelA},
    {"PDFA1A-LANG-001", kLevelA},
    // output intents and colour
    {"PDFA1B-OUTPUTINTENT-001", kAllPdfa},
    {"PDFA1B-OUTPUTINTENT-IDENTITY-001", kAllPdfa},
    {"PDFA1B-OUTPUTINTENT-PROFILE-REF-001", kParts23},
    {"PDFA1B-ICCBASED-001", kAllPdfa},
    {"PDFA1B-ICCBASED-COMPONENTS-001", kAllPdfa},
    {"PDFA1B-DEVICEN-COMPONENTS-001", kAllPdfa},
    {"PDFA1B-DEVICEN-COLORANTS-001", kParts23},
    {"PDFA1B-SEPARATION-CONSISTENCY-001", kParts23},
    {"PDFA1B-DEVICE-RGB-001", kAllPdfa},
    {"PDFA1B-DEVICE-CMYK-001", kAllPdfa},
    {"PDFA1B-DEVICE-GRAY-001", kAllPdfa},
    // XObjects
    {"PDFA1B-XOBJECT-OPI-001", kAllPdfa},
    {"PDFA1B-FORM-POSTSCRIPT-001", kAllPdfa},
    {"PDFA1B-IMAGE-ALTERNATES-001", kAllPdfa},
    {"PDFA1B-IMAGE-INTERPOLATE-001", kAllPdfa},
    {"PDFA1B-IMAGE-BPC-001", kAllPdfa},
    {"PDFA1B-IMAGE-MASK-BPC-001", kAllPdfa},
    {"PDFA1B-FORM-REFERENCE-001", kAllPdfa},
    {"PDFA1B-XOBJECT-POSTSCRIPT-001", kAllPdfa},
    {"PDFA1B-JPEG2000-CHANNELS-001", kParts23},
    {"PDFA1B-JPEG2000-COLOR-SPECS-001", kParts23},
    {"PDFA1B-JPEG2000-COLOR-METHOD-001", kParts23},
    {"PDFA1B-JPEG2000-COLOR-SPACE-001", kParts23},
    {"PDFA1B-JPEG2000-BIT-DEPTH-001", kParts23},
    // graphics
    {"PDFA1B-EXTGSTATE-TR-001", kAllPdfa},
    {"PDFA1B-EXTGSTATE-TR2-001", kAllPdfa},
    {"PDFA1B-RENDERING-INTENT-001", kAllPdfa},
    {"PDFA1B-EXTGSTATE-SMASK-001", kPart1},
    {"PDFA1B-XOBJECT-SMASK-001", kPart1},
    {"PDFA1B-TRANSPARENCY-GROUP-001", kPart1},
    {"PDFA1B-EXTGSTATE-BLEND-MODE-001", kAllPdfa},
    {"PDFA1B-EXTGSTATE-STROKE-ALPHA-001", kPart1},
    {"PDFA1B-EXTGSTATE-FILL-ALPHA-001", kPart1},
    {"PDFA1B-TRANSPARENCY-GROUP-CS-001", kParts23},
    {"PDFA1B-EXTGSTATE-HTP-001", kParts23},
    {"PDFA1B-HALFTONE-TYPE-001", kParts23},
    {"PDFA1B-HALFTONE-NAME-001", kParts23},
    {"PDFA1B-ICCBased-CMYK-OVERPRINT-001", kParts23},
    {"PDFA1B-CONTENT-RESOURCES-001", kParts23},
    {"PDFA1B-HALFTONE-TRANSFER-FUNCTION-001", kParts23},
    {"PDFA1B-CONTENT-OPERATOR-001", kAllPdfa},
    {"PDFA1B-INLINE-IMAGE-LZW-001", kAllPdfa},
    // annotations, actions, forms
    {"PDFA1B-ANNOTATION-SUBTYPE-001", kAllPdfa},
    {"PDFA1B-ANNOTATION-OPACITY-001", kPart1},
    {"PDFA1B-ANNOTATION-FLAGS-001", kAllPdfa},
    {"PDFA1B-ANNOTATION-FLAGS-PRESENT-001", kParts23},
    {"PDFA1B-ANNOTATION-AP-REQUIRED-001", kParts23},
    {"PDFA1B-ANNOTATION-AP-ENTRIES-001", kAllPdfa},
    {"PDFA1B-WIDGET-BUTTON-APPEARANCE-001", kAllPdfa},
    {"PDFA1B-ANNOTATION-NORMAL-APPEARANCE-001", kAllPdfa},
    {"PDFA1B-ANNOTATION-COLOR-001", kPart1},
    {"PDFA1B-WIDGET-ACTION-001", kAllPdfa},
    {"PDFA1B-WIDGET-ADDITIONAL-ACTIONS-001", kPart1},
    {"PDFA1B-ACTION-TYPE-001", kAllPdfa},
    {"PDFA1B-NAMED-ACTION-001", kAllPdfa},
    {"PDFA1B-FIELD-ADDITIONAL-ACTIONS-001", kAllPdfa},
    {"PDFA1B-CATALOG-ADDITIONAL-ACTIONS-001", kAllPdfa},
    {"PDFA1B-PAGE-ADDITIONAL-ACTIONS-001", kParts23},
    {"PDFA1B-ACROFORM-NEED-APPEARANCES-001", kAllPdfa},
    {"PDFA1B-WIDGET-APPEARANCE-001", kAllPdfa},
    // document features
    {"PDFA1B-NAMES-EMBEDDED-FILES-001", kPart1},
    {"PDFA1B-OPTIONAL-CONTENT-001", kPart1},
    {"PDFA1B-PAGE-BOUNDARY-001", kParts23},
    {"PDFA1B-PRES-STEPS-001", kParts23},
    {"PDFA1B-CATALOG-REQUIREMENTS-001", kParts23},
    {"PDFA1B-ALTERNATE-PRESENTATIONS-001", kParts23},
    {"PDFA1B-CATALOG-NEEDS-RENDERING-001", kParts23},
    {"PDFA1B-PERMS-ENTRIES-001", kParts23},
    {"PDFA1B-ACROFORM-XFA-001", kParts23},
    {"PDFA1B-OPTIONAL-CONTENT-NAME-001", kParts23},
    {"PDFA1B-OPTIONAL-CONTENT-DUPLICATE-NAME-001", kParts23},
    {"PDFA1B-OPTIONAL-CONTENT-ORDER-001", kParts23},
    {"PDFA1B-OPTIONAL-CONTENT-AS-001", kParts23},
    {"PDFA1B-SIGNATURE-REFERENCE-001", kParts23},
    {"PDFA1B-FILE-SPEC-F-AND-UF-001", kParts23},
    {"PDFA1B-EMBEDDED-FILE-MIME-001", kPart3},
    {"PDFA1B-FILE-SPEC-AF-RELATIONSHIP-001", kPart3},
    {"PDFA1B-FILE-SPEC-ASSOCIATION-001", kPart3},
    {"PDFA1B-EMBEDDED-FILE-PDFA-001", kPart2},
    {"PDFA1B-UNICODE-NAME-001", kParts23},
    {"PDFA1B-FILE-SPEC-EMBEDDED-FILE-001", kPart1},
    // implementation limits and streams
    {"PDFA1B-INTEGER-RANGE-001", kAllPdfa},
    {"PDFA1B-REAL-RANGE-001", kAllPdfa},
    {"PDFA1B-STRING-LENGTH-001", kAllPdfa},
    {"PDFA1B-NAME-LENGTH-001", kAllPdfa},
    {"PDFA1B-ARRAY-LENGTH-001", kPart1},
    {"PDFA1B-DICTIONARY-LENGTH-001", kPart1},
    {"PDFA1B-REAL-MINIMUM-001", kParts23},
    {"PDFA1B-INDIRECT-OBJECT-COUNT-001", kAllPdfa},
    {"PDFA1B-STREAM-EXTERNAL-DATA-001", kAllPdfa},
    {"PDFA1B-STREAM-FILTER-001", kParts23},
    {"PDFA1B-SIGNATURE-BYTERANGE-001", kParts23},
    {"PDFA1B-SIGNATURE-CERTIFICATE-001", kParts23},
    {"PDFA1B-SIGNATURE-SIGNER-COUNT-001", kParts23},
    {"PDFA1B-INLINE-IMAGE-FILTER-001", kParts23},
    {"PDFA1B-STREAM-LZW-001", kPart1},
    {"PDFA1B-XREF-STREAM-001", kPart1},
    {"PDFA1B-HEX-STRING-LENGTH-001", kAllPdfa},
    {"PDFA1B-HEX-STRING-CHARACTERS-001", kAllPdfa},
    {"PDFA1B-XREF-SUBSECTION-SPACING-001", kPart1},
    {"PDFA1B-XREF-EOL-001", kAllPdfa},
    {"PDFA1B-INDIRECT-OBJECT-SYNTAX-001", kAllPdfa},
    {"PDFA1B-STREAM-LENGTH-001", kAllPdfa},
    {"PDFA1B-STREAM-EOL-001", kAllPdfa},
    // fonts
    {"PDFA1B-FONT-TYPE-001", kAllPdfa},
    {"PDFA1B-FONT-SUBTYPE-001", kAllPdfa},
    {"PDFA1B-FONT-BASEFONT-001", kAllPdfa},
    {"PDFA1B-FONT-FIRSTCHAR-001", kAllPdfa},
    {"PDFA1B-FONT-LASTCHAR-001", kAllPdfa},
    {"PDFA1B-FONT-WIDTHS-001", kAllPdfa},
    {"PDFA1B-FONT-FILE-SUBTYPE-001", kAllPdfa},
    {"PDFA1B-TYPE0-CID-SYSTEM-INFO-001", kAllPdfa},
    {"PDFA1B-CIDTOGIDMAP-001", kAllPdfa},
    {"PDFA1B-CMAP-EMBEDDING-001", kAllPdfa},
    {"PDFA1B-CMAP-WMODE-001", kAllPdfa},
    {"PDFA1B-CMAP-CID-RANGE-001", kAllPdfa},
    {"PDFA1B-CMAP-REFERENCE-001", kParts23},
    {"PDFA1B-CMAP-MAX-CID-001", kAllPdfa},
    {"PDFA1B-TYPE1-SUBSET-CHARSET-001", kAllPdfa},
    {"PDFA1B-CID-SUBSET-CIDSET-001", kAllPdfa},
    {"PDFA1B-TRUETYPE-NONSYMBOLIC-ENCODING-001", kAllPdfa},
    {"PDFA1B-TRUETYPE-NONSYMBOLIC-CMAP-001", kParts23},
    {"PDFA1B-TRUETYPE-SYMBOLIC-ENCODING-001", kAllPdfa},
    {"PDFA1B-TRUETYPE-SYMBOLIC-CMAP-001", kAllPdfa},
    {"PDFA1B-TRUETYPE-GLYPH-PRESENCE-001", kAllPdfa},
    {"PDFA1B-TYPE1-GLYPH-PRESENCE-001", kAllPdfa},
    {"PDFA1B-TRUETYPE-GLYPH-WIDTH-001", kAllPdfa},
    {"PDFA1B-GRAPHICS-STATE-NESTING-001", kAllPdfa},
    {"PDFA1A-UNICODE-MAPPING-001", "1a 2a 2u 3a 3u"},
    {"PDFA1B-UNICODE-VALUE-001", "2a 2u 3a 3u"},
    {"PDFA1A-UNICODE-PUA-ACTUALTEXT-001", "2a 3a"},
    {"PDFA1B-NOTDEF-GLYPH-001", kParts23},
    {"PDFA1B-FONT-EMBEDDING-001", kAllPdfa},
    // PDF/UA-1: all 104 rules
    {"PDFUA1-ID-SCHEMA-001", kUa},
    {"PDFUA1-ID-PART-001", kUa},
    {"PDFUA1-ID-PART-PREFIX-001", kUa},
    {"PDFUA1-ID-AMD-PREFIX-001", kUa},
    {"PDFUA1-ID-CORR-PREFIX-001", kUa},
    {"PDFUA1-METADATA-STRUCTURE-001", kUa},
    {"PDFUA1-METADATA-TITLE-001", kUa},
    {"PDFUA1-METADATA-LANGUAGE-001", kUa},
    {"PDFUA1-HEADER-001", kUa},
    {"PDFUA1-ENCRYPTION-P-001", kUa},
    {"PDFUA1-VIEWER-PREFERENCES-001", kUa},
    {"PDFUA1-TAGGED-DOCUMENT-001", kUa},
    {"PDFUA1-SUSPECTS-001", kUa},
    {"PDFUA1-STRUCT-TREE-ROOT-001", kUa},
    {"PDFUA1-STRUCT-TREE-ROLE-MAP-CYCLE-001", kUa},
    {"PDFUA1-STRUCT-TREE-ROLE-MAP-001", kUa},
    {"PDFUA1-STRUCT-TREE-ROLE-MAP-STANDARD-001", kUa},
    {"PDFUA1-STRUCT-ELEMENT-PARENT-001", kUa},
    {"PDFUA1-FORM-CHILDREN-001", kUa},
    {"PDFUA1-TOCI-PARENT-001", kUa},
    {"PDFUA1-TR-PARENT-001", kUa},
    {"PDFUA1-LI-PARENT-001", kUa},
    {"PDFUA1-LBODY-PARENT-001", kUa},
    {"PDFUA1-THEAD-PARENT-001", kUa},
    {"PDFUA1-TBODY-PARENT-001", kUa},
    {"PDFUA1-TFOOT-PARENT-001", kUa},
    {"PDFUA1-TH-PARENT-001", kUa},
    {"PDFUA1-TD-PARENT-001", kUa},
    {"PDFUA1-TR-KIDS-001", kUa},
    {"PDFUA1-TOC-KIDS-001", kUa},
    {"PDFUA1-TOC-CAPTION-001", kUa},
    {"PDFUA1-L-CAPTION-001", kUa},
    {"PDFUA1-L-KIDS-001", kUa},
    {"PDFUA1-LI-KIDS-001", kUa},
    {"PDFUA1-TABLE-KIDS-001", kUa},
    {"PDFUA1-THEAD-KIDS-001", kUa},
    {"PDFUA1-TBODY-KIDS-001", kUa},
    {"PDFUA1-TFOOT-KIDS-001", kUa},
    {"PDFUA1-TABLE-CAPTION-COUNT-001", kUa},
    {"PDFUA1-TABLE-CAPTION-POSITION-001", kUa},
    {"PDFUA1-TABLE-THEAD-COUNT-001", kUa},
    {"PDFUA1-TABLE-TFOOT-COUNT-001", kUa},
    {"PDFUA1-TABLE-TFOOT-TBODY-001", kUa},
    {"PDFUA1-TABLE-THEAD-TBODY-001", kUa},
    {"PDFUA1-TABLE-COLUMN-ROWSPAN-001", kUa},
    {"PDFUA1-TABLE-ROW-COLUMNSPAN-001", kUa},
    {"PDFUA1-TABLE-CELL-INTERSECTION-001", kUa},
    {"PDFUA1-TABLE-HEADERS-SCOPE-001", kUa},
    {"PDFUA1-TABLE-HEADERS-UNDEFINED-001", kUa},
    {"PDFUA1-FIGURE-ALTERNATIVE-TEXT-001", kUa},
    {"PDFUA1-FORMULA-ALTERNATIVE-TEXT-001", kUa},
    {"PDFUA1-NOTE-ID-001", kUa},
    {"PDFUA1-NOTE-ID-UNIQUE-001", kUa},
    {"PDFUA1-OPTIONAL-CONTENT-NAME-001", kUa},
    {"PDFUA1-OPTIONAL-CONTENT-AS-001", kUa},
    {"PDFUA1-FILE-SPEC-F-AND-UF-001", kUa},
    {"PDFUA1-HEADING-NESTING-001", kUa},
    {"PDFUA1-HEADING-CHILD-COUNT-001", kUa},
    {"PDFUA1-HEADING-STRUCTURE-001", kUa},
    {"PDFUA1-ARTIFACT-NESTED-001", kUa},
    {"PDFUA1-TAGGED-CONTENT-INSIDE-ARTIFACT-001", kUa},
    {"PDFUA1-CONTENT-TAGGING-001", kUa},
    {"PDFUA1-FORM-STRUCTURE-001", kUa},
    {"PDFUA1-LANGUAGE-TAG-001", kUa},
    {"PDFUA1-OUTLINE-LANGUAGE-001", kUa},
    {"PDFUA1-ACTUAL-TEXT-LANGUAGE-001", kUa},
    {"PDFUA1-ALT-TEXT-LANGUAGE-001", kUa},
    {"PDFUA1-E-TEXT-LANGUAGE-001", kUa},
    {"PDFUA1-SPAN-ACTUAL-TEXT-LANGUAGE-001", kUa},
    {"PDFUA1-SPAN-ALT-TEXT-LANGUAGE-001", kUa},
    {"PDFUA1-SPAN-E-TEXT-LANGUAGE-001", kUa},
    {"PDFUA1-TEXT-LANGUAGE-001", kUa},
    {"PDFUA1-ANNOTATION-CONTENTS-LANGUAGE-001", kUa},
    {"PDFUA1-FORM-FIELD-TU-LANGUAGE-001", kUa},
    {"PDFUA1-DYNAMIC-XFA-001", kUa},
    {"PDFUA1-ANNOTATION-ANNOT-TAG-001", kUa},
    {"PDFUA1-LINK-LINK-TAG-001", kUa},
    {"PDFUA1-LINK-CONTENTS-001", kUa},
    {"PDFUA1-ANNOTATION-CONTENTS-ALT-001", kUa},
    {"PDFUA1-TRAPNET-ANNOTATION-001", kUa},
    {"PDFUA1-PRINTER-MARK-ARTIFACT-001", kUa},
    {"PDFUA1-PAGE-TABS-001", kUa},
    {"PDFUA1-FORM-FIELD-TU-ALT-001", kUa},
    {"PDFUA1-WIDGET-FORM-TAG-001", kUa},
    {"PDFUA1-FORM-REFERENCE-001", kUa},
    {"PDFUA1-MEDIA-CLIP-CT-001", kUa},
    {"PDFUA1-MEDIA-CLIP-ALT-001", kUa},
    {"PDFUA1-TYPE0-CID-SYSTEM-INFO-001", kUa},
    {"PDFUA1-FONT-EMBEDDING-001", kUa},
    {"PDFUA1-FONT-TYPE1-CHARSET-001", kUa},
    {"PDFUA1-CID-SUBSET-CIDSET-001", kUa},
    {"PDFUA1-FONT-GLYPH-PRESENCE-001", kUa},
    {"PDFUA1-FONT-GLYPH-WIDTH-001", kUa},
    {"PDFUA1-TRUETYPE-NONSYMBOLIC-CMAP-001", kUa},
    {"PDFUA1-TRUETYPE-NONSYMBOLIC-ENCODING-001", kUa},
    {"PDFUA1-TRUETYPE-SYMBOLIC-ENCODING-001", kUa},
    {"PDFUA1-TRUETYPE-SYMBOLIC-CMAP-001", kUa},
    {"PDFUA1-FONT-UNICODE-MAPPING-001", kUa},
    {"PDFUA1-FONT-UNICODE-VALUE-001", kUa},
    {"PDFUA1-NOTDEF-GLYPH-001", kUa},
    {"PDFUA1-CIDTOGIDMAP-001", kUa},
    {"PDFUA1-CMAP-EMBEDDING-001", kUa},
    {"PDFUA1-CMAP-WMODE-001", kUa},
    {"PDFUA1-CMAP-REFERENCE-001", kUa},
};

// Tells whether the profile's short code appears as a whole word in profiles. Example: for "1b 2b
// 2u 3b 3u" and the 2a profile, the words 1b, 2b, 2u, 3b and 3u are each compared, none matches,
// and the result is false. An empty string yields no words and so also gives false.
bool listed(const char* profiles, ValidationProfile profile) {
    std::istringstream words(profiles);
    std::string word;
    // operator>> skips whitespace and reads one word per pass; the loop ends when the stream runs
    // out of words.
    while (words >> word) {
        if (word == as_str(profile))
            return true;
    }
    return false;
}

// Walks every profile over the same summary and checks the exact set of reported identifiers and
// their prefixes. It then checks the table's PDF/UA row count.
TEST(ProfileWalkTest, EveryProfileReportsExactlyItsIdentifiers) {
    // Built once and shared by all profiles; being const, no evaluation can change the data the
    // next profile sees.
    const Summaries s = everything_fails();
    for (const ValidationProfile profile : kAllValidationProfiles) {
        // Labels any failure below with the profile being walked.
        SCOPED_TRACE(to_string(profile));
        std::set<std::string> want;
        for (const Row& row : kExpected) {
            if (listed(row.profiles, profile)) {
                // Rows are written in PDF/A-1 form, so each is remapped to this profile's
                // identifier before it joins the set; two rows that remap to the same id become
                // one entry.
                want.insert(validation::remap_local_rule_id(profile, row.rule));
            }
        }
        // Evaluates the whole summary under this profile. The failures may name one rule more than
        // once.
        const Evaluated got = evaluate(s, profile);
        const std::vector<std::string> ids = rule_ids(got.failures);
        // Duplicates are dropped because some rules fail more than once on this summary (see the
        // second test); this test checks only which rules fail, not how often.
        const std::set<std::string> distinct(ids.begin(), ids.end());
        EXPECT_EQ(distinct, want);
        // Identifiers in report form carry the profile's prefix (both PDF/A-1 levels
        // keep their own).
        std::string prefix = "PDFA" + std::string(as_str(profile)) + "-";
        // Upper-cases the whole prefix, so the code 2u gives "PDFA2U-".
        std::transform(prefix.begin(), prefix.end(), prefix.begin(), ::toupper);
        for (const std::string& rule : distinct) {
            // PDF/UA identifiers carry their own family prefix, so the PDF/A prefix built above is
            // not used for them.
            if (profile == P::PdfUa1) {
                EXPECT_TRUE(rule.starts_with("PDFUA1-")) << rule;
            } else if (pdfa_part(profile) == 1) {
                // Part 1 accepts both prefixes because PDFA1A- rows keep their level next to
                // PDFA1B- rows. Under 1a the built prefix "PDFA1A-" alone would reject the PDFA1B-
                // identifiers.
                EXPECT_TRUE(rule.starts_with("PDFA1B-") || rule.starts_with("PDFA1A-")) << rule;
            } else {
                // Parts 2 and 3 must carry exactly the profile's own prefix, so any PDFA1B- or
                // PDFA1A- identifier that reached the report unchanged would fail here.
                EXPECT_TRUE(rule.starts_with(prefix)) << rule;
            }
        }
    }
    // Compares string contents, not pointers, and counts only rows whose list is exactly "ua1"; a
    // row shared with PDF/A profiles would not be counted.
    EXPECT_EQ(std::count_if(std::begin(kExpected), std::end(kExpected),
                            [](const Row& r) { return std::string(r.profiles) == kUa; }),
              104);
}

// Checks that selected rules report twice on this summary, and that the report's failed-rule count
// counts each identifier once however many findings it has.
TEST(ProfileWalkTest, ListsReadTwiceFailTwice) {
    const Summaries s = everything_fails();
    // Evaluates again on every call and counts exact matches, so each rule must be named in the
    // profile's remapped form, e.g. PDFA2B- under 2b.
    const auto count = [&](ValidationProfile profile, const std::string& rule) {
        const std::vector<std::string> ids = rule_ids(evaluate(s, profile).failures);
        return std::count(ids.begin(), ids.end(), rule);
    };
    // Every filled list carries one finding, so a count of 2 means the rule received two findings
    // from this summary, one more than a single list would give.
    EXPECT_EQ(count(P::PdfA1a, "PDFA1A-LANG-001"), 2);
    EXPECT_EQ(count(P::PdfA2b, "PDFA2B-FILE-SPEC-F-AND-UF-001"), 2);
    EXPECT_EQ(count(P::PdfA3u, "PDFA3U-TRANSPARENCY-GROUP-CS-001"), 2);
    EXPECT_EQ(count(P::PdfA1b, "PDFA1B-CID-SUBSET-CIDSET-001"), 2);
    EXPECT_EQ(count(P::PdfA1b, "PDFA1B-TRUETYPE-NONSYMBOLIC-ENCODING-001"), 2);
    EXPECT_EQ(count(P::PdfA2u, "PDFA2U-INTEGER-RANGE-001"), 2);
    EXPECT_EQ(count(P::PdfA1b, "PDFA1B-STRING-LENGTH-001"), 2);
    EXPECT_EQ(count(P::PdfA2a, "PDFA2A-IMAGE-INTERPOLATE-001"), 2);
    EXPECT_EQ(count(P::PdfA1b, "PDFA1B-XOBJECT-OPI-001"), 2);
    EXPECT_EQ(count(P::PdfUa1, "PDFUA1-FILE-SPEC-F-AND-UF-001"), 2);
    // The A/B conformance prefixes meet under parts 2 and 3 and count as one rule.
    const ValidationReport report = validation::finish_report(
        s.document, P::PdfA2a,
        validation::collect_validation_failures(s.document, s.in, P::PdfA2a,
                                                ValidationMode::Exhaustive, std::nullopt),
        implemented_check_count(P::PdfA2a));
    // Distinct rule identifiers across all findings in the report.
    std::set<std::string> distinct;
    for (const auto& f : report.failures)
        distinct.insert(f.rule_id);
    // rules.failed must equal the number of distinct identifiers, not the number of findings, so a
    // rule hit twice counts once.
    EXPECT_EQ(report.rules.failed, distinct.size());
}

}  // namespace
}  // namespace dorv::testing
