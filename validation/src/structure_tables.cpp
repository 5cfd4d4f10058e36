/*
 * Checks Table structure elements. It gathers a table's rows, which are the TR kids of the table
 * or of its THead, TBody and TFoot kids, reads each cell's RowSpan and ColSpan from its Table
 * attribute dictionaries, and lays the cells onto a grid. inspect_table runs the passes in a fixed
 * order: kid-type rules, then table_grid_spans for column and row extents, then
 * table_cell_intersection_failures, then table_header_failures. The first resolution or limit
 * error ends the whole inspection. Placement is first fit, left to right, skipping slots still
 * held by cells from rows above; ColumnEnds and OpenCells keep those held slots as column
 * intervals rather than one slot per grid cell. Every row count, column count, cell product and
 * span is checked against SafetyLimits, and sums that would pass 64 bits become TableGridLimit
 * errors.
 */
#include "structure_tables.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <map>
#include <queue>
#include <set>

#include "object_resolution.h"
#include "platform/unicode/unicode.h"

namespace dorv::document_features {
namespace {

// Used as the overflow bound in the sum and product checks, and reported as the row or column
// count when such a sum would not fit in 64 bits.
constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();

using Kids = std::vector<TableStructureKid>;

// Appends a row or kid, refusing the entry past the row limit.
Expected<void, PdfError> push_table_grid_item(Kids& list, const TableStructureKid& item,
                                              const SafetyLimits& limits) {
    // The check comes before the push, so a list may hold exactly max_table_grid_rows entries.
    // With a limit of 3, the fourth entry is refused and reported as 4 rows by 1 column.
    if (list.size() >= limits.max_table_grid_rows)
        return Unexpected(table_grid_limit(limits, list.size() + 1, 1));
    list.push_back(item);
    return {};
}

// Calls `each` with every member of an array value (at most max_object_count), or with
// the value itself when it is no array; stops at the first error.
template <typename Each>
Expected<void, PdfError> for_each_member(const pdf::Object& value, const SafetyLimits& limits,
                                         Each&& each) {
    // A value that is no array counts as a one-member list, so a single /K or /A object is handled
    // like an array holding it.
    if (!value.is_array())
        return each(value);
    const pdf::Array& members = value.as_array();
    // Members past max_object_count are skipped without an error rather than refused.
    const uint64_t count = std::min<uint64_t>(members.size(), limits.max_object_count);
    for (uint64_t i = 0; i < count; ++i) {
        // The first error returned by `each` leaves the loop, and later members are never visited.
        DORV_TRY(each(members[i]));
    }
    return {};
}

// The type passed in is the role-resolved standard type, so a custom type mapped to TD also counts
// as a cell.
bool is_cell(std::string_view type) {
    return type == "TH" || type == "TD";
}

// A row's cells are its resolvable structure kids, narrowed to TH and TD with their /K order kept.
// Kids of any other type are dropped without a finding.
Expected<Kids, PdfError> cells_of(const pdf::Document& document, const TableStructureKid& row,
                                  const RoleMapIndex& roles, const SafetyLimits& limits) {
    auto kids = table_structure_kids(document, *row.dictionary, roles, limits);
    DORV_TRY(kids);
    std::erase_if(*kids, [](const TableStructureKid& kid) { return !is_cell(kid.standard_type); });
    return kids;
}

// The Table attribute dictionaries of an element's /A.
Expected<std::vector<const pdf::Dictionary*>, PdfError> table_attribute_dictionaries(
    const pdf::Document& document, const pdf::Dictionary& dictionary, const SafetyLimits& limits) {
    // Pointers to the attribute dictionaries whose owner /O resolves to Table, in /A order. An /A
    // that is absent gives an empty list.
    std::vector<const pdf::Dictionary*> result;
    auto attributes =
        object_resolution::resolved_entry(document, dictionary, "A", limits.max_reference_depth);
    DORV_TRY(attributes);
    if (*attributes == nullptr)
        return result;
    auto done = for_each_member(
        **attributes, limits, [&](const pdf::Object& member) -> Expected<void, PdfError> {
            auto resolved =
                object_resolution::resolve_optional(document, member, limits.max_reference_depth);
            DORV_TRY(resolved);
            // Members that do not resolve, or that resolve to something other than a dictionary,
            // are skipped rather than treated as errors.
            if (*resolved == nullptr || !(*resolved)->is_dict())
                return {};
            const pdf::Dictionary& attribute = (*resolved)->as_dict();
            auto owner = object_resolution::resolved_name(document, attribute, "O",
                                                          limits.max_reference_depth);
            DORV_TRY(owner);
            // Only an owner equal to Table counts; a missing or different /O leaves the dictionary
            // out.
            if (*owner == "Table")
                result.push_back(&attribute);
            return {};
        });
    DORV_TRY(done);
    return result;
}

// The first candidate in [low, high] for which `fails` holds, given that it holds at
// `high` and the predicate is monotone.
uint64_t first_failing(uint64_t low, uint64_t high, const std::function<bool(uint64_t)>& fails) {
    // Plain binary search, which needs `fails(high)` to hold and `fails` to be monotone. Example
    // over [3, 7] with failure from 5 on: middle 5 fails, so high becomes 5; middle 4 passes, so
    // low becomes 5; the result is 5. When low is already at or past high, low is returned
    // untested.
    while (low < high) {
        const uint64_t middle = low + (high - low) / 2;
        if (fails(middle)) {
            high = middle;
        } else {
            low = middle + 1;
        }
    }
    return low;
}

}  // namespace

PdfError table_grid_limit(const SafetyLimits& limits, uint64_t rows, uint64_t columns) {
    // The error carries both the offending size and all three grid limits.
    return PdfError(PdfError::TableGridLimit{rows, columns, limits.max_table_grid_rows,
                                             limits.max_table_grid_columns,
                                             limits.max_table_grid_cells});
}

Expected<void, PdfError> ensure_table_grid_dimensions(const SafetyLimits& limits, uint64_t rows,
                                                      uint64_t columns) {
    // The division test comes first and the `||` short-circuits, so rows * columns is only
    // computed when it cannot wrap. A column count of zero gives a product of zero and avoids
    // dividing by zero.
    const bool product_overflows = columns != 0 && rows > kMax / columns;
    if (rows > limits.max_table_grid_rows || columns > limits.max_table_grid_columns ||
        product_overflows || rows * columns > limits.max_table_grid_cells) {
        return Unexpected(table_grid_limit(limits, rows, columns));
    }
    return {};
}

// An overflowing sum carries the largest column count.
Expected<uint64_t, PdfError> checked_table_grid_columns(const SafetyLimits& limits, uint64_t rows,
                                                        uint64_t columns,
                                                        uint64_t additional_columns) {
    // Tests whether columns + additional_columns would pass 64 bits without computing the sum.
    if (additional_columns > kMax - columns)
        return Unexpected(table_grid_limit(limits, rows, kMax));
    const uint64_t total = columns + additional_columns;
    // The widened count must also pass the row, column and cell limits together with `rows`.
    DORV_TRY(ensure_table_grid_dimensions(limits, rows, total));
    return total;
}

Expected<Kids, PdfError> table_structure_kids(const pdf::Document& document,
                                              const pdf::Dictionary& dictionary,
                                              const RoleMapIndex& roles,
                                              const SafetyLimits& limits) {
    // The table kids that a grid pass can use: dictionaries with a direct name /S whose role chain
    // ends in a standard type. Kids whose type does not resolve are dropped here, unlike in
    // any_direct_structure_kid. The list is bounded by max_object_count but not by the row limit.
    Kids kids;
    auto value =
        object_resolution::resolved_entry(document, dictionary, "K", limits.max_reference_depth);
    DORV_TRY(value);
    if (*value == nullptr)
        return kids;
    auto done =
        for_each_member(**value, limits, [&](const pdf::Object& kid) -> Expected<void, PdfError> {
            std::optional<PdfObjectId> id;
            // The id comes from the reference itself, before resolution, so findings point to the
            // referenced object; a direct dictionary kid has no id.
            if (kid.is_ref())
                id = to_object_id(kid.as_ref());
            auto resolved =
                object_resolution::resolve_optional(document, kid, limits.max_reference_depth);
            DORV_TRY(resolved);
            if (*resolved == nullptr || !(*resolved)->is_dict())
                return {};
            const pdf::Dictionary& element = (*resolved)->as_dict();
            const pdf::Object* type = element.find("S");
            if (type == nullptr || !type->is_name())
                return {};
            // Nothing comes back for a cycle, an unmapped type or a chain longer than the step
            // budget, and such a kid is skipped.
            auto standard = roles.resolved(type->as_name());
            if (!standard)
                return {};
            kids.push_back(TableStructureKid{&element, *standard, id});
            return {};
        });
    DORV_TRY(done);
    return kids;
}

Expected<Kids, PdfError> table_rows(const pdf::Document& document, const pdf::Dictionary& table,
                                    const RoleMapIndex& roles, const SafetyLimits& limits) {
    // Rows in /K order: TR kids of the table itself and TR kids of its THead, TBody and TFoot
    // kids, which are one level deep only. Other kids, such as Caption, add no rows.
    Kids rows;
    auto kids = table_structure_kids(document, table, roles, limits);
    DORV_TRY(kids);
    for (const TableStructureKid& kid : *kids) {
        if (kid.standard_type == "TR") {
            // Every row, whether direct or inside a section, counts against the same
            // max_table_grid_rows budget.
            DORV_TRY(push_table_grid_item(rows, kid, limits));
        } else if (kid.standard_type == "THead" || kid.standard_type == "TBody" ||
                   kid.standard_type == "TFoot") {
            auto section = table_structure_kids(document, *kid.dictionary, roles, limits);
            DORV_TRY(section);
            for (const TableStructureKid& row : *section) {
                if (row.standard_type != "TR")
                    continue;
                DORV_TRY(push_table_grid_item(rows, row, limits));
            }
        }
    }
    return rows;
}

Expected<std::pair<uint64_t, uint64_t>, PdfError> table_cell_spans(const pdf::Document& document,
                                                                   const pdf::Dictionary& cell,
                                                                   const SafetyLimits& limits) {
    // Both spans default to 1. Each Table attribute dictionary is read in /A order, so a later
    // positive value replaces an earlier one.
    std::pair<uint64_t, uint64_t> spans{1, 1};
    auto attributes = table_attribute_dictionaries(document, cell, limits);
    DORV_TRY(attributes);
    for (const pdf::Dictionary* attribute : *attributes) {
        for (auto [key, span] :
             {std::pair<std::string_view, uint64_t*>{"RowSpan", &spans.first},
              std::pair<std::string_view, uint64_t*>{"ColSpan", &spans.second}}) {
            auto value = object_resolution::resolved_integer(document, *attribute, key,
                                                             limits.max_reference_depth);
            DORV_TRY(value);
            // An absent entry, or a value of zero or below, leaves the span as it was, so a
            // RowSpan of 0 still gives 1.
            if (!*value || **value <= 0)
                continue;
            // The cast cannot wrap because the value is known to be positive here.
            const uint64_t wanted = static_cast<uint64_t>(**value);
            // The span limit is an error for the whole table, not a finding.
            if (wanted > limits.max_table_span)
                return Unexpected(
                    PdfError(PdfError::TableSpanLimit{wanted, limits.max_table_span}));
            *span = wanted;
        }
    }
    return spans;
}

namespace {

// Kid scans over the table's structure kids (types that do not resolve count as none).
Expected<bool, PdfError> table_contains_invalid_child(const pdf::Document& document,
                                                      const pdf::Dictionary& table,
                                                      const RoleMapIndex& roles,
                                                      const SafetyLimits& limits) {
    // An unresolved type is std::nullopt, which equals none of the five names, so such a kid
    // counts as an invalid child.
    return any_direct_structure_kid(document, table, roles, limits,
                                    [](std::optional<std::string_view> kid) {
                                        return !(kid == "TR" || kid == "THead" || kid == "TBody" ||
                                                 kid == "TFoot" || kid == "Caption");
                                    });
}

Expected<bool, PdfError> table_contains_multiple_children(const pdf::Document& document,
                                                          const pdf::Dictionary& table,
                                                          const RoleMapIndex& roles,
                                                          const SafetyLimits& limits,
                                                          std::string_view child) {
    // The count lives outside the predicate, so it builds up across kids. The scan stops at the
    // second match; with kids Caption, TR, Caption it stops at the third kid.
    uint64_t count = 0;
    return any_direct_structure_kid(document, table, roles, limits,
                                    [&](std::optional<std::string_view> kid) {
                                        if (kid == child)
                                            ++count;
                                        return count > 1;
                                    });
}

Expected<bool, PdfError> table_contains_child_without_other_child(const pdf::Document& document,
                                                                  const pdf::Dictionary& table,
                                                                  const RoleMapIndex& roles,
                                                                  const SafetyLimits& limits,
                                                                  std::string_view child) {
    // The predicate says yes only once both kinds have been seen, which ends the scan early. The
    // result is then read from the flags. Kids THead, P, TBody stop at TBody and give false; a
    // lone TFoot scans to the end and gives true.
    bool seen_child = false;
    bool seen_body = false;
    auto scanned = any_direct_structure_kid(document, table, roles, limits,
                                            [&](std::optional<std::string_view> kid) {
                                                seen_child = seen_child || kid == child;
                                                seen_body = seen_body || kid == "TBody";
                                                return seen_child && seen_body;
                                            });
    DORV_TRY(scanned);
    return seen_child && !seen_body;
}

Expected<bool, PdfError> table_contains_caption_not_first_or_last(const pdf::Document& document,
                                                                  const pdf::Dictionary& table,
                                                                  const RoleMapIndex& roles,
                                                                  const SafetyLimits& limits) {
    // Only kids strictly between the first and the last are tested. The condition i + 1 < size
    // does not underflow, and it runs no iteration for fewer than three kids.
    auto kids = direct_structure_kids(document, table, roles, limits);
    DORV_TRY(kids);
    for (size_t i = 1; i + 1 < kids->size(); ++i) {
        if ((*kids)[i].second == "Caption")
            return true;
    }
    return false;
}

// Column ends of the span rules as runs of equal values over [0, length), each run
// keyed by its first column. Runs of equal values are kept merged.
class ColumnEnds {
  public:
    // One past the last column that any assignment has reached.
    uint64_t length() const { return length_; }

    // The first run with a column in [from, until) whose end is above `row`.
    std::optional<std::pair<uint64_t, uint64_t>> first_busy(uint64_t from, uint64_t until,
                                                            uint64_t row) const {
        // Steps back to the run holding `from`, when there is one, and then walks runs that start
        // before `until`. A run's value is one past the last row it occupies, so value > row means
        // the column is still occupied at that row. Example: run [0, 2) with value 3, row 1, range
        // [0, 1) gives (0, 2).
        auto it = runs_.upper_bound(from);
        if (it != runs_.begin())
            --it;
        for (; it != runs_.end() && it->first < until; ++it) {
            if (it->second.end > from && it->second.value > row)
                return std::make_pair(it->first, it->second.end);
        }
        return std::nullopt;
    }

    // Sets [from, until) to `value`, extending the list with zeros when shorter.
    void assign(uint64_t from, uint64_t until, uint64_t value) {
        // Columns past the current length are first added as a zero run, which is never busy
        // because row indexes start at 0. This keeps the runs tiling [0, length_).
        if (until > length_) {
            runs_[length_] = Run{until, 0};
            length_ = until;
        }
        // Splitting at both ends lets the erase remove exactly the runs inside [from, until).
        split(from);
        split(until);
        runs_.erase(runs_.lower_bound(from), runs_.lower_bound(until));
        auto it = runs_.emplace(from, Run{until, value}).first;
        // Merging with the equal neighbours on the right and then on the left keeps adjacent runs
        // unequal.
        if (auto next = std::next(it); next != runs_.end() && next->second.value == value) {
            it->second.end = next->second.end;
            runs_.erase(next);
        }
        if (it != runs_.begin()) {
            auto previous = std::prev(it);
            if (previous->second.value == value) {
                previous->second.end = it->second.end;
                runs_.erase(it);
            }
        }
    }

    // Each run as (number of columns, row end), left to right.
    std::vector<std::pair<uint64_t, uint64_t>> runs() const {
        std::vector<std::pair<uint64_t, uint64_t>> out;
        for (const auto& [start, run] : runs_)
            out.emplace_back(run.end - start, run.value);
        return out;
    }

  private:
    struct Run {
        uint64_t end;
        uint64_t value;
    };
    void split(uint64_t at) {
        // A cut at or past the length needs no split, since no run reaches there.
        if (at >= length_)
            return;
        // The runs tile [0, length_) starting at key 0, so for at < length_ the step back always
        // lands on the run that holds `at`.
        auto it = runs_.upper_bound(at);
        --it;
        if (it->first == at)
            return;
        const Run tail{it->second.end, it->second.value};
        it->second.end = at;
        runs_.emplace(at, tail);
    }

    // Keyed by each run's first column.
    std::map<uint64_t, Run> runs_;
    uint64_t length_ = 0;
};

}  // namespace

Expected<TableGridSpans, PdfError> table_grid_spans(const pdf::Document& document,
                                                    const pdf::Dictionary& table,
                                                    const RoleMapIndex& roles,
                                                    const SafetyLimits& limits) {
    using Kid = std::pair<const pdf::Dictionary*, std::string_view>;
    // The rows are collected as in table_rows, but through direct_structure_kids, under the same
    // row limit.
    std::vector<const pdf::Dictionary*> rows;
    auto push_row = [&](const pdf::Dictionary* row) -> Expected<void, PdfError> {
        if (rows.size() >= limits.max_table_grid_rows)
            return Unexpected(table_grid_limit(limits, rows.size() + 1, 1));
        rows.push_back(row);
        return {};
    };
    auto kids = direct_structure_kids(document, table, roles, limits);
    DORV_TRY(kids);
    for (const Kid& kid : *kids) {
        if (kid.second == "TR") {
            DORV_TRY(push_row(kid.first));
        } else if (kid.second == "THead" || kid.second == "TBody" || kid.second == "TFoot") {
            auto section = direct_structure_kids(document, *kid.first, roles, limits);
            DORV_TRY(section);
            for (const Kid& row : *section) {
                if (row.second != "TR")
                    continue;
                DORV_TRY(push_row(row.first));
            }
        }
    }
    // Zero rows pass this check and give empty row_widths and column_ends.
    DORV_TRY(ensure_table_grid_dimensions(limits, rows.size(), 1));

    TableGridSpans result;
    ColumnEnds ends;
    // (one past the last column, row end) of every assignment, latest column first: the
    // last column whose end is above a row is the top entry once entries whose end is
    // not above it are dropped (column ends only grow).
    std::priority_queue<std::pair<uint64_t, uint64_t>> last_columns;
    for (uint64_t r = 0; r < rows.size(); ++r) {
        // Stale entries are only removed from the top. Once the top is still open at row r, it is
        // the largest column end of all entries, so stale entries lower down cannot hide a larger
        // open one. Row indexes only grow, so a stale entry stays stale.
        while (!last_columns.empty() && last_columns.top().second <= r)
            last_columns.pop();
        // A row starts as wide as the rightmost cell from rows above that still covers it.
        uint64_t width = last_columns.empty() ? 0 : last_columns.top().first;
        auto cells = direct_structure_kids(document, *rows[r], roles, limits);
        DORV_TRY(cells);
        for (const Kid& cell : *cells) {
            if (!is_cell(cell.second))
                continue;
            auto spans = table_cell_spans(document, *cell.first, limits);
            DORV_TRY(spans);
            // Plain copies: lambdas below capture the column span.
            const uint64_t row_span = spans->first;
            const uint64_t column_span = spans->second;
            // Rules out r + row_span wrapping before the sum is formed.
            if (row_span > kMax - r)
                return Unexpected(table_grid_limit(limits, kMax, 1));
            const uint64_t row_end = r + row_span;
            // A cell may reach past the table's own rows, but only up to the row limit.
            if (row_end > limits.max_table_grid_rows)
                return Unexpected(table_grid_limit(limits, row_end, 1));
            // First fit from column 0. Each candidate's right edge passes the grid
            // checks before it is tried; the checks only fail more as the candidate
            // moves right, so a skipped stretch of candidates is checked at its far
            // end and, should that fail, searched for its first failing candidate.
            auto check = [&](uint64_t candidate) -> Expected<void, PdfError> {
                auto at_row = checked_table_grid_columns(limits, r, candidate, column_span);
                DORV_TRY(at_row);
                auto at_end = checked_table_grid_columns(limits, row_end, candidate, column_span);
                DORV_TRY(at_end);
                return {};
            };
            auto fails = [&](uint64_t candidate) { return !check(candidate).has_value(); };
            // Candidate 0 is checked first; after that, only the jump targets are checked before
            // being used.
            uint64_t column = 0;
            DORV_TRY(check(column));
            while (true) {
                // Moves to the end of the first busy run in the range. Example: row 0 holds A
                // (RowSpan 2) at column 0 and B at column 1, so the ends are [0, 1) at 2 and [1,
                // 2) at 1. At row 1 a cell of width 1 finds column 0 busy, jumps to 1, finds it
                // free, and the assignment merges the ends into [0, 2) at 2.
                const auto busy = ends.first_busy(column, column + column_span, r);
                if (!busy)
                    break;
                const uint64_t next = busy->second;
                if (fails(next))
                    return Unexpected(check(first_failing(column + 1, next, fails)).error());
                column = next;
            }
            // The target columns are free at row r, so their old ends are at most r and row_end is
            // larger, which is why column ends only grow.
            ends.assign(column, column + column_span, row_end);
            last_columns.emplace(column + column_span, row_end);
            width = std::max(width, column + column_span);
        }
        // Gets one entry per row even when the row has no cells.
        result.row_widths.push_back(width);
    }
    result.column_ends = ends.runs();
    return result;
}

namespace {

// The cells of a table laid out on its grid in row order, as far as the layout is
// clean. The occupied slots of the row being placed are the cells still open at that
// row, because every earlier cell starts at or above it: an ordered map of their
// column intervals answers the occupation tests without a slot per grid cell.
struct PlacedCell {
    // A cell with the grid row and column of its top-left slot and its spans.
    TableStructureKid kid;
    uint64_t row = 0;
    uint64_t column = 0;
    uint64_t row_span = 1;
    uint64_t column_span = 1;
};

// The cells still open at the current row, as non-overlapping column intervals keyed by first
// column, plus a min-heap of (row end, first column) that says when each one closes.
class OpenCells {
  public:
    // Drops the cells that end at or above `row`.
    void start_row(uint64_t row) {
        // Closing rows arrive in increasing order, so the heap top is always the next interval to
        // drop.
        while (!closing_.empty() && closing_.top().first <= row) {
            open_.erase(closing_.top().second);
            closing_.pop();
        }
    }

    // The column after the run of occupied columns that starts at `column`.
    uint64_t skip_occupied(uint64_t column, uint64_t limit) const {
        // Follows chains of adjacent intervals. With [0, 2) and [2, 3) open, column 0 moves to 2
        // and then to 3, and it stops at `limit`.
        while (column < limit) {
            auto it = open_.upper_bound(column);
            if (it == open_.begin())
                break;
            --it;
            if (it->second.end <= column)
                break;
            column = it->second.end;
        }
        return column;
    }

    // The cell occupying the leftmost slot of [from, until) in the current row.
    std::optional<size_t> first_occupant(uint64_t from, uint64_t until) const {
        // The intervals do not overlap, so the leftmost occupant is either the interval that
        // starts at or before `from` and reaches past it, or the first interval that starts inside
        // (from, until). The cell index is whatever the caller gave to place.
        auto it = open_.upper_bound(from);
        if (it != open_.begin()) {
            auto previous = std::prev(it);
            if (previous->second.end > from)
                return previous->second.cell;
        }
        if (it != open_.end() && it->first < until)
            return it->second.cell;
        return std::nullopt;
    }

    void place(uint64_t from, uint64_t until, uint64_t row_end, size_t cell) {
        // Callers place only after first_occupant found nothing at `from`, so no open interval
        // already starts here.
        open_[from] = Interval{until, cell};
        closing_.emplace(row_end, from);
    }

  private:
    struct Interval {
        uint64_t end;
        size_t cell;
    };
    std::map<uint64_t, Interval> open_;
    std::priority_queue<std::pair<uint64_t, uint64_t>, std::vector<std::pair<uint64_t, uint64_t>>,
                        std::greater<>>
        closing_;
};

// The rows of a table with the column count of its first row. The cells of a row are
// read when the layout reaches that row, so that reading stops where the layout does.
struct Layout {
    // Rows come from table_rows. The cells of row 0 are kept because they fix the column count.
    Kids rows;
    Kids first_row_cells;
    uint64_t columns = 0;
};

// Rows and the column count of the first row; nothing when there are no rows.
Expected<std::optional<Layout>, PdfError> table_layout(const pdf::Document& document,
                                                       const pdf::Dictionary& table,
                                                       const RoleMapIndex& roles,
                                                       const SafetyLimits& limits) {
    // The column count is the sum of the first row's ColSpans, for example 2 and 1 give 3. Each
    // step is checked against the limits with the table's full row count.
    Layout layout;
    auto rows = table_rows(document, table, roles, limits);
    DORV_TRY(rows);
    if (rows->empty())
        return std::optional<Layout>();
    layout.rows = std::move(*rows);
    auto cells = cells_of(document, layout.rows.front(), roles, limits);
    DORV_TRY(cells);
    layout.first_row_cells = std::move(*cells);
    for (const TableStructureKid& cell : layout.first_row_cells) {
        auto spans = table_cell_spans(document, *cell.dictionary, limits);
        DORV_TRY(spans);
        auto columns =
            checked_table_grid_columns(limits, layout.rows.size(), layout.columns, spans->second);
        DORV_TRY(columns);
        layout.columns = *columns;
    }
    return std::optional<Layout>(std::move(layout));
}

Expected<Kids, PdfError> row_cells(const pdf::Document& document, const Layout& layout,
                                   uint64_t row, const RoleMapIndex& roles,
                                   const SafetyLimits& limits) {
    // Row 0 reuses the cells read for the column count instead of resolving them a second time.
    if (row == 0)
        return layout.first_row_cells;
    return cells_of(document, layout.rows[row], roles, limits);
}

void add_identity_findings(std::vector<RuleFailure>& out, std::optional<PdfObjectId> first,
                           std::optional<PdfObjectId> second, const char* description) {
    // Orders the pair so the smaller id comes first; an absent id sorts before any present one.
    // Equal ids, including two absent ones, give a single finding.
    if (second < first)
        std::swap(first, second);
    out.push_back(RuleFailure{description, first});
    if (second != first)
        out.push_back(RuleFailure{description, second});
}

}  // namespace

Expected<std::vector<RuleFailure>, PdfError> table_cell_intersection_failures(
    const pdf::Document& document, const pdf::Dictionary& table, const RoleMapIndex& roles,
    const SafetyLimits& limits) {
    std::vector<RuleFailure> findings;
    auto layout = table_layout(document, table, roles, limits);
    DORV_TRY(layout);
    // A table with no rows, or whose first row has no width, gives no intersection findings.
    if (!*layout || (*layout)->columns == 0)
        return findings;
    const Layout& grid = **layout;
    const uint64_t rows = grid.rows.size();
    DORV_TRY(ensure_table_grid_dimensions(limits, rows, grid.columns));

    // The first pass reads every row and its spans, and grows grid_rows to fit RowSpans that reach
    // below the last row, checking the limits at each growth.
    std::vector<Kids> cells(rows);
    std::vector<std::vector<std::pair<uint64_t, uint64_t>>> spans(rows);
    uint64_t grid_rows = rows;
    for (uint64_t r = 0; r < rows; ++r) {
        auto read = row_cells(document, grid, r, roles, limits);
        DORV_TRY(read);
        cells[r] = std::move(*read);
        for (const TableStructureKid& cell : cells[r]) {
            auto cell_spans = table_cell_spans(document, *cell.dictionary, limits);
            DORV_TRY(cell_spans);
            spans[r].push_back(*cell_spans);
            if (cell_spans->first > kMax - r)
                return Unexpected(table_grid_limit(limits, kMax, grid.columns));
            if (r + cell_spans->first > grid_rows) {
                grid_rows = r + cell_spans->first;
                DORV_TRY(ensure_table_grid_dimensions(limits, grid_rows, grid.columns));
            }
        }
    }

    std::vector<std::optional<PdfObjectId>> identities;
    OpenCells open;
    for (uint64_t r = 0; r < rows; ++r) {
        // Cells that ended above row r no longer take part in placement.
        open.start_row(r);
        uint64_t cursor = 0;
        for (size_t i = 0; i < cells[r].size(); ++i) {
            const auto [row_span, column_span] = spans[r][i];
            // Placement starts at the first column that no open cell holds.
            cursor = open.skip_occupied(cursor, grid.columns);
            if (column_span > kMax - cursor)
                return Unexpected(table_grid_limit(limits, grid_rows, kMax));
            const uint64_t column_end = cursor + column_span;
            const uint64_t row_end = r + row_span;
            // grid_rows already covers every cell's RowSpan, so in practice only a cell reaching
            // past the first row's width leaves here. Such a layout gives no intersection findings
            // at all, not even ones found earlier.
            if (column_end > grid.columns || row_end > grid_rows)
                return std::vector<RuleFailure>{};
            const auto identity = cells[r][i].object_id;
            // The cursor slot itself is free, so an occupant lies inside the cell's remaining
            // columns. Only the first intersection is reported, naming both cells.
            if (auto occupant = open.first_occupant(cursor, column_end)) {
                add_identity_findings(findings, identities[*occupant], identity,
                                      "a table cell has an intersection with another table cell");
                return findings;
            }
            // The cell index passed here is the position in `identities`, which is how an occupant
            // is traced back to its object id.
            open.place(cursor, column_end, row_end, identities.size());
            identities.push_back(identity);
            cursor = column_end;
        }
    }
    return findings;
}

namespace {

// A placed cell with its /ID string, its /Headers strings and its /Scope name.
struct GridCell {
    PlacedCell placed;
    std::optional<std::string> id;
    std::vector<std::string> headers;
    std::optional<std::string> scope;
};

struct HeaderGrid {
    std::vector<GridCell> cells;  // in anchor order: row by row, left to right
    uint64_t rows = 0;
    uint64_t columns = 0;
};

Expected<void, PdfError> table_cell_metadata(const pdf::Document& document, GridCell& cell,
                                             const SafetyLimits& limits) {
    // /ID counts only when it resolves to a string.
    const pdf::Dictionary& dictionary = *cell.placed.kid.dictionary;
    auto id =
        object_resolution::resolved_entry(document, dictionary, "ID", limits.max_reference_depth);
    DORV_TRY(id);
    if (*id != nullptr && (*id)->is_string())
        cell.id = std::string((*id)->as_string());
    auto attributes = table_attribute_dictionaries(document, dictionary, limits);
    DORV_TRY(attributes);
    for (const pdf::Dictionary* attribute : *attributes) {
        auto headers = object_resolution::resolved_entry(document, *attribute, "Headers",
                                                         limits.max_reference_depth);
        DORV_TRY(headers);
        // Headers from every Table attribute dictionary are appended, duplicates included. Members
        // that are not strings are skipped, so a /Headers with no strings reads like no /Headers.
        if (*headers != nullptr && (*headers)->is_array()) {
            const pdf::Array& members = (*headers)->as_array();
            const uint64_t count = std::min<uint64_t>(members.size(), limits.max_object_count);
            for (uint64_t i = 0; i < count; ++i) {
                auto member = object_resolution::resolve_optional(document, members[i],
                                                                  limits.max_reference_depth);
                DORV_TRY(member);
                if (*member != nullptr && (*member)->is_string())
                    cell.headers.emplace_back((*member)->as_string());
            }
        }
        // The first Table attribute dictionary with a /Scope name wins.
        if (!cell.scope) {
            auto scope = object_resolution::resolved_name(document, *attribute, "Scope",
                                                          limits.max_reference_depth);
            DORV_TRY(scope);
            if (*scope)
                cell.scope = std::string(**scope);
        }
    }
    return {};
}

// The full grid of a table whose cells tile it exactly; nothing for any other layout.
Expected<std::optional<HeaderGrid>, PdfError> table_grid(const pdf::Document& document,
                                                         const pdf::Dictionary& table,
                                                         const RoleMapIndex& roles,
                                                         const SafetyLimits& limits) {
    auto layout = table_layout(document, table, roles, limits);
    DORV_TRY(layout);
    if (!*layout)
        return std::optional<HeaderGrid>();
    const Layout& grid = **layout;
    HeaderGrid result;
    // Unlike the intersection pass, the row count here is fixed to the table's rows, so a RowSpan
    // reaching below them rejects the grid.
    result.rows = grid.rows.size();
    result.columns = grid.columns;
    DORV_TRY(ensure_table_grid_dimensions(limits, result.rows, result.columns));

    OpenCells open;
    uint64_t covered = 0;  // within R x C, which passed the dimension checks
    for (uint64_t r = 0; r < result.rows; ++r) {
        open.start_row(r);
        uint64_t cursor = 0;
        bool placed_any = false;
        auto cells = row_cells(document, grid, r, roles, limits);
        DORV_TRY(cells);
        for (const TableStructureKid& kid : *cells) {
            auto spans = table_cell_spans(document, *kid.dictionary, limits);
            DORV_TRY(spans);
            const auto [row_span, column_span] = *spans;
            // Placement is the same cursor walk as in the intersection pass, but any overflow or
            // overlap yields no grid instead of a finding.
            cursor = open.skip_occupied(cursor, result.columns);
            if (column_span > kMax - cursor)
                return Unexpected(table_grid_limit(limits, result.rows, kMax));
            if (row_span > kMax - r)
                return Unexpected(table_grid_limit(limits, kMax, result.columns));
            const uint64_t column_end = cursor + column_span;
            const uint64_t row_end = r + row_span;
            if (column_end > result.columns || row_end > result.rows)
                return std::optional<HeaderGrid>();
            if (open.first_occupant(cursor, column_end))
                return std::optional<HeaderGrid>();
            GridCell cell;
            cell.placed = PlacedCell{kid, r, cursor, row_span, column_span};
            DORV_TRY(table_cell_metadata(document, cell, limits));
            open.place(cursor, column_end, row_end, result.cells.size());
            result.cells.push_back(std::move(cell));
            // Example: a 2 by 2 grid with A (RowSpan 2) and B in row 0 and C in row 1 covers 2 + 1
            // + 1 = 4, which equals 2 * 2.
            covered += row_span * column_span;
            cursor = column_end;
            placed_any = true;
        }
        // A row without any cells of its own rejects the grid, even when RowSpans from above cover
        // it.
        if (!placed_any && result.columns != 0)
            return std::optional<HeaderGrid>();
    }
    // The cells lie inside the grid and do not overlap, so they leave no slot empty
    // exactly when their areas add up to the grid's.
    if (covered != result.rows * result.columns)
        return std::optional<HeaderGrid>();
    return std::optional<HeaderGrid>(std::move(result));
}

bool scope_matches(const GridCell& cell, std::string_view expected) {
    // A scope of Both matches either direction.
    return cell.scope && (*cell.scope == expected || *cell.scope == "Both");
}

// For every cell, whether a header above (scope Column) or to the left (scope Row)
// connects to it. Columns are grouped into bands between consecutive cell edges: the
// columns of one band hold the same cell in every row, so scanning a band is scanning
// each of its columns. Two passes of dynamic programming over rows × bands replace
// the per-cell scans.
std::vector<bool> connected_headers(const HeaderGrid& grid) {
    const size_t count = grid.cells.size();
    std::vector<bool> connected(count, false);
    if (grid.rows == 0 || grid.columns == 0)
        return connected;
    // Edges 0 and the column count are always present, so there is at least one band when columns
    // is non-zero. Each cell edge is a member of `edges`, so band_of finds it exactly.
    std::vector<uint64_t> edges{0, grid.columns};
    for (const GridCell& cell : grid.cells) {
        edges.push_back(cell.placed.column);
        edges.push_back(cell.placed.column + cell.placed.column_span);
    }
    std::sort(edges.begin(), edges.end());
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
    const size_t bands = edges.size() - 1;
    auto band_of = [&](uint64_t column) {
        return static_cast<size_t>(std::lower_bound(edges.begin(), edges.end(), column) -
                                   edges.begin());
    };
    const size_t rows = static_cast<size_t>(grid.rows);
    // The grid tiles exactly, so every row and band slot receives the index of the cell that
    // covers it.
    std::vector<uint32_t> slots(rows * bands);
    std::vector<std::pair<size_t, size_t>> cell_bands(count);
    for (size_t k = 0; k < count; ++k) {
        const PlacedCell& placed = grid.cells[k].placed;
        const size_t first = band_of(placed.column);
        const size_t last = band_of(placed.column + placed.column_span);
        cell_bands[k] = {first, last};
        for (uint64_t r = placed.row; r < placed.row + placed.row_span; ++r) {
            for (size_t b = first; b < last; ++b)
                slots[r * bands + b] = static_cast<uint32_t>(k);
        }
    }
    auto is_header = [&](size_t k) { return grid.cells[k].placed.kid.standard_type == "TH"; };

    // Upward: above[b] holds whether the scan from the current row up in band b
    // connects; run[b] whether the header run ending at the row above contains a
    // Column-scoped header.
    std::vector<uint8_t> above(bands, 0);
    std::vector<uint8_t> run(bands, 0);
    size_t next_anchor = 0;
    for (size_t r = 0; r < rows; ++r) {
        if (r > 0) {
            for (size_t b = 0; b < bands; ++b) {
                const size_t k = slots[(r - 1) * bands + b];
                // A row of headers extends the run in that band. A non-header row ends the run but
                // keeps `above`, so the scan reaches past data cells to the nearest header run
                // above. Within that run, any Column or Both header makes it connect.
                if (is_header(k)) {
                    run[b] = scope_matches(grid.cells[k], "Column") || run[b];
                    above[b] = run[b];
                } else {
                    run[b] = 0;
                }
            }
        }
        // Cells are in anchor order, so the cells that start in row r are consecutive from
        // next_anchor.
        while (next_anchor < count && grid.cells[next_anchor].placed.row == r) {
            if (r > 0) {
                // Only the cell's anchor row looks upward, and one band with a connecting header
                // above is enough. Cells in row 0 never connect upward.
                for (size_t b = cell_bands[next_anchor].first; b < cell_bands[next_anchor].second;
                     ++b) {
                    if (above[b]) {
                        connected[next_anchor] = true;
                        break;
                    }
                }
            }
            ++next_anchor;
        }
    }

    // Leftward, row by row: left holds the result of scanning left from band b.
    for (size_t r = 0; r < rows; ++r) {
        uint8_t left = 0;
        uint8_t header_run = 0;
        for (size_t b = 0; b < bands; ++b) {
            const size_t k = slots[r * bands + b];
            // The test runs in every row the cell spans, at its first band, so a Row-scoped header
            // run to the left in any of those rows connects it. A cell starting at band 0 has
            // nothing to its left.
            if (cell_bands[k].first == b && b > 0 && left)
                connected[k] = true;
            if (is_header(k)) {
                header_run = scope_matches(grid.cells[k], "Row") || header_run;
                left = header_run;
            } else {
                header_run = 0;
            }
        }
    }
    return connected;
}

}  // namespace

Expected<std::pair<std::vector<RuleFailure>, std::vector<RuleFailure>>, PdfError>
table_header_failures(const pdf::Document& document, const pdf::Dictionary& table,
                      const RoleMapIndex& roles, const SafetyLimits& limits) {
    std::pair<std::vector<RuleFailure>, std::vector<RuleFailure>> result;
    auto grid = table_grid(document, table, roles, limits);
    DORV_TRY(grid);
    // A table whose cells do not tile a grid gives no header findings.
    if (!*grid)
        return result;
    const HeaderGrid& cells = **grid;
    std::set<std::string, std::less<>> identifiers;
    bool every_header_has_scope = true;
    for (const GridCell& cell : cells.cells) {
        if (cell.placed.kid.standard_type != "TH")
            continue;
        // Only TH cells with a non-empty /ID count as header identifiers.
        if (cell.id && !cell.id->empty())
            identifiers.insert(*cell.id);
        every_header_has_scope = every_header_has_scope && cell.scope.has_value();
    }
    // Also true when the table has no TH cells, and then no TD is reported.
    if (every_header_has_scope)
        return result;
    const std::vector<bool> connected = connected_headers(cells);
    for (size_t k = 0; k < cells.cells.size(); ++k) {
        const GridCell& cell = cells.cells[k];
        // The TD at the top-left slot is exempt.
        if (cell.placed.kid.standard_type != "TD" ||
            (cell.placed.row == 0 && cell.placed.column == 0))
            continue;
        const auto identity = cell.placed.kid.object_id;
        // A TD whose headers all name known TH identifiers passes even when it is not connected.
        // Example: Headers h1 and x with identifiers {h1} lists only x as unknown.
        if (!cell.headers.empty()) {
            std::string unknown;
            for (const std::string& header : cell.headers) {
                if (identifiers.contains(header))
                    continue;
                if (!unknown.empty())
                    unknown += ", ";
                // Header strings are made valid UTF-8 before they go into the message.
                unknown += unicode::to_valid_utf8(header);
            }
            if (!unknown.empty() && !connected[k]) {
                result.second.push_back(RuleFailure{"a TD references undefined header(s) " +
                                                        unknown +
                                                        " and its headers cannot be determined "
                                                        "algorithmically",
                                                    identity});
            }
        } else if (!connected[k]) {
            result.first.push_back(
                RuleFailure{"a TD has no /Headers attribute and its headers cannot be determined "
                            "algorithmically",
                            identity});
        }
    }
    return result;
}

Expected<bool, PdfError> table_section_contains_invalid_child(const pdf::Document& document,
                                                              const pdf::Dictionary& section,
                                                              const RoleMapIndex& roles,
                                                              const SafetyLimits& limits) {
    // An unresolved kid type is std::nullopt, which differs from TR, so it counts as an invalid
    // child.
    return any_direct_structure_kid(
        document, section, roles, limits,
        [](std::optional<std::string_view> kid) { return kid != "TR"; });
}

Expected<TableFindings, PdfError> inspect_table(const pdf::Document& document,
                                                const pdf::Dictionary& table,
                                                std::optional<PdfObjectId> object_id,
                                                const RoleMapIndex& roles,
                                                const SafetyLimits& limits) {
    TableFindings f;
    // Records the table's object id under `description` when the test says yes, and passes an
    // error on.
    auto flag = [&](Expected<bool, PdfError> test, std::vector<RuleFailure>& list,
                    const char* description) -> Expected<void, PdfError> {
        DORV_TRY(test);
        if (*test)
            list.push_back(RuleFailure{description, object_id});
        return {};
    };
    // The tests are wrapped in lambdas so that the loop below runs them in this order, and the
    // first error stops the rules after it.
    const std::pair<std::function<Expected<bool, PdfError>()>,
                    std::pair<std::vector<RuleFailure>*, const char*>>
        child_rules[] = {
            {[&] { return table_contains_invalid_child(document, table, roles, limits); },
             {&f.invalid_children,
              "a Table structure element contains a child other than TR, THead, TBody, TFoot, "
              "or Caption"}},
            {[&] {
                 return table_contains_multiple_children(document, table, roles, limits, "Caption");
             },
             {&f.multiple_captions,
              "a Table structure element contains more than one Caption child"}},
            {[&] {
                 return table_contains_caption_not_first_or_last(document, table, roles, limits);
             },
             {&f.caption_not_first_or_last,
              "a Table structure element contains a Caption child that is neither first nor "
              "last"}},
            {[&] {
                 return table_contains_multiple_children(document, table, roles, limits, "THead");
             },
             {&f.multiple_theads, "a Table structure element contains more than one THead child"}},
            {[&] {
                 return table_contains_multiple_children(document, table, roles, limits, "TFoot");
             },
             {&f.multiple_tfoots, "a Table structure element contains more than one TFoot child"}},
            {[&] {
                 return table_contains_child_without_other_child(document, table, roles, limits,
                                                                 "TFoot");
             },
             {&f.tfoot_without_tbody,
              "a Table structure element contains a TFoot child but no TBody child"}},
            {[&] {
                 return table_contains_child_without_other_child(document, table, roles, limits,
                                                                 "THead");
             },
             {&f.thead_without_tbody,
              "a Table structure element contains a THead child but no TBody child"}},
        };
    for (const auto& [test, target] : child_rules) {
        DORV_TRY(flag(test(), *target.first, target.second));
    }

    auto spans = table_grid_spans(document, table, roles, limits);
    DORV_TRY(spans);
    // An empty list never reads front() and counts as not differing. Example: row widths 2, 3
    // differ; 2, 2 do not.
    auto differ = [](const auto& values, auto value_of) {
        for (const auto& entry : values) {
            if (value_of(entry) != value_of(values.front()))
                return true;
        }
        return false;
    };
    // Compares the row ends of the column runs, so columns that end at different rows are flagged
    // once for the table.
    if (differ(spans->column_ends, [](const auto& run) { return run.second; })) {
        f.unequal_column_row_spans.push_back(RuleFailure{
            "a Table structure element has columns spanning different numbers of rows", object_id});
    }
    if (differ(spans->row_widths, [](uint64_t width) { return width; })) {
        f.unequal_row_column_spans.push_back(RuleFailure{
            "a Table structure element has rows spanning different numbers of columns", object_id});
    }

    // The intersection and header passes do their own layout; a resolution or limit error in
    // either fails the whole inspection.
    auto intersections = table_cell_intersection_failures(document, table, roles, limits);
    DORV_TRY(intersections);
    f.cell_intersections = std::move(*intersections);

    auto headers = table_header_failures(document, table, roles, limits);
    DORV_TRY(headers);
    f.undetermined_headers = std::move(headers->first);
    f.undefined_headers = std::move(headers->second);
    return f;
}

}  // namespace dorv::document_features
