// The table rules of the structure walk: which kids a Table and its sections may
// have, equal row and column spans, cell intersections on the cell grid, and whether
// each data cell's headers can be determined.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "error.h"
#include "finding.h"
#include "object_id.h"
#include "platform/base/expected.h"
#include "platform/pdf/document.h"
#include "platform/pdf/object.h"
#include "safety_limits.h"
#include "structure_roles.h"

namespace dorv::document_features {

// One structure kid of a table part whose type resolves.
struct TableStructureKid {
    const pdf::Dictionary* dictionary = nullptr;  // borrowed from the object graph
    std::string_view standard_type;               // static storage
    std::optional<PdfObjectId> object_id;         // when /K held it as a reference
};

// Every finding of the Table rules for one table element, list by list in rule order.
struct TableFindings {
    std::vector<RuleFailure> invalid_children;
    std::vector<RuleFailure> multiple_captions;
    std::vector<RuleFailure> caption_not_first_or_last;
    std::vector<RuleFailure> multiple_theads;
    std::vector<RuleFailure> multiple_tfoots;
    std::vector<RuleFailure> tfoot_without_tbody;
    std::vector<RuleFailure> thead_without_tbody;
    std::vector<RuleFailure> unequal_column_row_spans;
    std::vector<RuleFailure> unequal_row_column_spans;
    std::vector<RuleFailure> cell_intersections;
    std::vector<RuleFailure> undetermined_headers;
    std::vector<RuleFailure> undefined_headers;
};

// direct_structure_kids with the walk's role-map index.
Expected<std::vector<std::pair<const pdf::Dictionary*, std::string_view>>, PdfError>
direct_structure_kids(const pdf::Document& document, const pdf::Dictionary& dictionary,
                      const RoleMapIndex& roles, const SafetyLimits& limits);

// The rules of a Table element, in their order; findings of the child-set rules carry
// `object_id`, the grid rules carry cell identities.
Expected<TableFindings, PdfError> inspect_table(const pdf::Document& document,
                                                const pdf::Dictionary& table,
                                                std::optional<PdfObjectId> object_id,
                                                const RoleMapIndex& roles,
                                                const SafetyLimits& limits);

// A THead, TBody or TFoot with a structure kid that is not a TR (none included).
Expected<bool, PdfError> table_section_contains_invalid_child(const pdf::Document& document,
                                                              const pdf::Dictionary& section,
                                                              const RoleMapIndex& roles,
                                                              const SafetyLimits& limits);

Expected<std::vector<TableStructureKid>, PdfError> table_structure_kids(
    const pdf::Document& document, const pdf::Dictionary& dictionary, const RoleMapIndex& roles,
    const SafetyLimits& limits);

Expected<std::vector<TableStructureKid>, PdfError> table_rows(const pdf::Document& document,
                                                              const pdf::Dictionary& table,
                                                              const RoleMapIndex& roles,
                                                              const SafetyLimits& limits);

// (row span, column span), default (1, 1), from the cell's Table attribute dictionaries.
Expected<std::pair<uint64_t, uint64_t>, PdfError> table_cell_spans(const pdf::Document& document,
                                                                   const pdf::Dictionary& cell,
                                                                   const SafetyLimits& limits);

// The grid dimension checks shared by every table routine.
PdfError table_grid_limit(const SafetyLimits& limits, uint64_t rows, uint64_t columns);
Expected<void, PdfError> ensure_table_grid_dimensions(const SafetyLimits& limits, uint64_t rows,
                                                      uint64_t columns);
Expected<uint64_t, PdfError> checked_table_grid_columns(const SafetyLimits& limits, uint64_t rows,
                                                        uint64_t columns,
                                                        uint64_t additional_columns);

// (row widths, column ends) of the first-fit layout of the table's rows and cells.
struct TableGridSpans {
    std::vector<uint64_t> row_widths;
    // Runs of equal column ends from column 0: (number of columns, row end).
    std::vector<std::pair<uint64_t, uint64_t>> column_ends;
};
Expected<TableGridSpans, PdfError> table_grid_spans(const pdf::Document& document,
                                                    const pdf::Dictionary& table,
                                                    const RoleMapIndex& roles,
                                                    const SafetyLimits& limits);

Expected<std::vector<RuleFailure>, PdfError> table_cell_intersection_failures(
    const pdf::Document& document, const pdf::Dictionary& table, const RoleMapIndex& roles,
    const SafetyLimits& limits);

// (undetermined, undefined) header findings of the table's data cells.
Expected<std::pair<std::vector<RuleFailure>, std::vector<RuleFailure>>, PdfError>
table_header_failures(const pdf::Document& document, const pdf::Dictionary& table,
                      const RoleMapIndex& roles, const SafetyLimits& limits);

}  // namespace dorv::document_features
