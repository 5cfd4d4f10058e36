// The document-features stage: catalog-level entries, the structure tree, optional
// content, page boxes, permissions and embedded files. It runs first, because content
// execution needs the set of tagged marked content that carries a language.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "error.h"
#include "finding.h"
#include "inspection_plan.h"
#include "object_id.h"
#include "page_tree.h"
#include "platform/base/expected.h"
#include "platform/pdf/document.h"
#include "safety_limits.h"
#include "validation_options.h"

namespace dorv {

// (page identity, marked-content identifier) pairs whose content counts as having a
// language.
using TaggedTextLanguage = std::set<std::pair<PdfObjectId, int64_t>>;

// What the structure walk hands on to the document summary: its findings, and the
// tagged marked content that carries a language.
struct StructureFindings {
    std::vector<RuleFailure> structure_elements_missing_parent;
    std::vector<RuleFailure> form_elements_without_role_with_invalid_children;
    std::vector<RuleFailure> toci_elements_not_contained_in_toc;
    std::vector<RuleFailure> tr_elements_not_contained_in_table_section;
    std::vector<RuleFailure> li_elements_not_contained_in_list;
    std::vector<RuleFailure> lbody_elements_not_contained_in_li;
    std::vector<RuleFailure> thead_elements_not_contained_in_table;
    std::vector<RuleFailure> tbody_elements_not_contained_in_table;
    std::vector<RuleFailure> tfoot_elements_not_contained_in_table;
    std::vector<RuleFailure> th_elements_not_contained_in_tr;
    std::vector<RuleFailure> td_elements_not_contained_in_tr;
    std::vector<RuleFailure> tr_elements_with_invalid_children;
    std::vector<RuleFailure> toc_elements_with_invalid_children;
    std::vector<RuleFailure> toc_elements_with_caption_not_first;
    std::vector<RuleFailure> list_elements_with_caption_not_first;
    std::vector<RuleFailure> list_elements_with_invalid_children;
    std::vector<RuleFailure> list_items_with_invalid_children;
    std::vector<RuleFailure> table_elements_with_invalid_children;
    std::vector<RuleFailure> thead_elements_with_invalid_children;
    std::vector<RuleFailure> tbody_elements_with_invalid_children;
    std::vector<RuleFailure> tfoot_elements_with_invalid_children;
    std::vector<RuleFailure> table_elements_with_multiple_captions;
    std::vector<RuleFailure> table_elements_with_caption_not_first_or_last;
    std::vector<RuleFailure> table_elements_with_multiple_theads;
    std::vector<RuleFailure> table_elements_with_multiple_tfoots;
    std::vector<RuleFailure> table_elements_with_tfoot_without_tbody;
    std::vector<RuleFailure> table_elements_with_thead_without_tbody;
    std::vector<RuleFailure> table_elements_with_unequal_column_row_spans;
    std::vector<RuleFailure> table_elements_with_unequal_row_column_spans;
    std::vector<RuleFailure> table_cells_with_intersections;
    std::vector<RuleFailure> table_cells_with_undetermined_headers;
    std::vector<RuleFailure> table_cells_with_undefined_headers;
    std::vector<RuleFailure> figure_elements_missing_alternative_text;
    std::vector<RuleFailure> formula_elements_missing_alternative_text;
    std::vector<RuleFailure> note_elements_missing_id;
    std::vector<RuleFailure> note_elements_with_duplicate_id;
    std::vector<RuleFailure> heading_elements_with_invalid_nesting;
    std::vector<RuleFailure> structure_elements_with_multiple_h_children;
    std::vector<RuleFailure> heading_elements_with_h_in_presence_of_hn;
    std::vector<RuleFailure> actual_text_language_failures;
    std::vector<RuleFailure> alt_text_language_failures;
    std::vector<RuleFailure> expansion_text_language_failures;
    TaggedTextLanguage tagged_text_language;
    std::vector<RuleFailure> language_failures;
    std::vector<RuleFailure> language_failures_pdfa23;
    std::vector<RuleFailure> language_failures_pdfua1;
    std::vector<RuleFailure> invalid_unicode_structure_types;

    friend bool operator==(const StructureFindings&, const StructureFindings&) = default;
};

struct DocumentFeatureSummary : StructureFindings {
    std::optional<PdfObjectId> catalog_id;
    bool catalog_contains_lang = false;
    bool catalog_has_acro_form = false;
    bool catalog_has_action_candidates = false;
    std::optional<PdfObjectId> mark_info_object_id;
    bool mark_info_is_dictionary = false;
    std::optional<bool> marked;
    std::optional<bool> suspects;
    std::optional<PdfObjectId> viewer_preferences_object_id;
    bool viewer_preferences_is_dictionary = false;
    std::optional<bool> display_doc_title;
    bool contains_embedded_files_name = false;
    bool contains_optional_content = false;
    std::vector<RuleFailure> file_specs_with_embedded_files;

    std::optional<PdfObjectId> struct_tree_root_object_id;
    bool struct_tree_root_present = false;
    bool struct_tree_root_valid = false;
    bool struct_tree_role_map_has_cycle = false;
    bool struct_tree_has_unmapped_type = false;
    bool struct_tree_role_map_has_standard_remap = false;

    std::vector<RuleFailure> invalid_page_boundaries;
    std::vector<RuleFailure> pages_with_pres_steps;
    std::vector<RuleFailure> catalog_with_requirements;
    std::vector<RuleFailure> catalog_with_alternate_presentations;
    std::vector<RuleFailure> catalog_with_needs_rendering;
    std::vector<RuleFailure> permissions_with_invalid_keys;
    std::vector<RuleFailure> signature_refs_with_digest_keys;
    std::vector<RuleFailure> acro_forms_with_xfa;
    std::vector<RuleFailure> embedded_files_with_invalid_mime;
    std::vector<RuleFailure> embedded_files_not_pdfa;
    std::vector<RuleFailure> file_specs_missing_f_or_uf;
    std::vector<RuleFailure> file_specs_missing_or_empty_f_or_uf;
    std::vector<RuleFailure> file_specs_missing_af_relationship;
    std::vector<RuleFailure> file_specs_not_associated;
    std::vector<RuleFailure> optional_content_missing_names;
    std::vector<RuleFailure> optional_content_duplicate_names;
    std::vector<RuleFailure> optional_content_invalid_orders;
    std::vector<RuleFailure> optional_content_as_entries;

    friend bool operator==(const DocumentFeatureSummary&, const DocumentFeatureSummary&) = default;
};

}  // namespace dorv

namespace dorv::document_features {

// The early-exit check of embedded PDF bytes against one profile. The driver hands in
// its own, so that this stage, which runs inside a validation, does not call up into it.
using EmbeddedPdfCheck = std::function<Expected<ComplianceResult, ValidationError>(
    std::string_view bytes, ValidationProfile profile, const SafetyLimits& limits)>;

// The first inspection stage. Its errors are safety limits only. Embedded PDF files are
// checked with `check_embedded_pdf`.
Expected<DocumentFeatureSummary, PdfError> inspect(const pdf::Document& document,
                                                   std::span<const PageEntry> pages,
                                                   const SafetyLimits& limits,
                                                   model::FeatureDemand demand,
                                                   const EmbeddedPdfCheck& check_embedded_pdf);

// The size of one page box, in single precision: width and height are the absolute
// differences of the coordinates. A box that is not an array of four entries has
// not-a-number sides, so that it fails every size test.
struct PageBoxSize {
    double width = 0;
    double height = 0;
};

// The page's box under `key` (MediaBox, CropBox, ...), inherited along /Parent. A null
// value, written or reached through a reference, is an absent entry and the lookup goes
// on to the parent. Nothing when no box is found or a coordinate is not a number.
Expected<std::optional<PageBoxSize>, PdfError> page_boundary_size(const pdf::Document& document,
                                                                  const pdf::Dictionary& page,
                                                                  const SafetyLimits& limits,
                                                                  std::string_view key);

// Both sides between 3 and 14400 units.
bool is_valid_page_boundary_size(const PageBoxSize& size);

// type "/" subtype, each a non-empty run of ASCII letters, digits and + - . _
bool is_mime_type(std::string_view value);

// Calls `visit` on each value of the /Names arrays of the name tree under `node`, walked
// on a heap stack, /Kids in order. A reference met again on the current path, or nesting
// deeper than max_reference_depth, is ReferenceDepth; more than max_object_count nodes
// in the walk is TooManyObjects, and so are more than 2^20 visits of nodes already walked
// on another path, under any limits; an error of `visit` ends the walk.
using NameTreeVisitor = std::function<Expected<void, PdfError>(const pdf::Object& value)>;
Expected<void, PdfError> for_each_name_tree_value(const pdf::Document& document,
                                                  const pdf::Object& node,
                                                  const SafetyLimits& limits,
                                                  const NameTreeVisitor& visit);

// Walks the name tree under `node` on a heap stack: each value of a /Names array is a
// file specification; /Kids are walked in order. A reference met again on the current
// path, or nesting deeper than max_reference_depth, is ReferenceDepth; more than
// max_object_count nodes in the walk is TooManyObjects. A node or /Kids array reached
// again on another path yields its findings again (replayed from its first walk unless
// `replay_shared_parts` is false, which tests use to compare with the walk itself); more
// than 2^20 findings so replayed is TooManyObjects with that bound, under any limits.
Expected<void, PdfError> inspect_name_tree(const pdf::Document& document, const pdf::Object& node,
                                           const SafetyLimits& limits, bool inspect_file_specs,
                                           bool inspect_embedded_file_names,
                                           std::vector<RuleFailure>& failures,
                                           std::vector<RuleFailure>& file_specs_missing_or_empty,
                                           bool replay_shared_parts = true);

// Adds the identities of the file specifications that one /AF value (a reference, or an
// array of them) refers to.
Expected<void, PdfError> collect_associated_file_spec_ids(const pdf::Document& document,
                                                          const pdf::Object* value,
                                                          const SafetyLimits& limits,
                                                          std::set<PdfObjectId>& ids);

}  // namespace dorv::document_features
