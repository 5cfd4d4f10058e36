// The page list: the leaves of the page tree in document order.
#pragma once

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "error.h"
#include "object_id.h"
#include "platform/base/expected.h"
#include "platform/pdf/document.h"
#include "platform/pdf/object.h"
#include "safety_limits.h"

namespace dorv {

// One page of the page tree: a page object reached through a reference, or a
// page dictionary written inline in a /Kids array (held as an owned copy).
class PageEntry {
  public:
    static PageEntry indirect(PdfObjectId id) { return PageEntry(id); }
    static PageEntry direct(pdf::Dictionary dictionary) { return PageEntry(std::move(dictionary)); }

    bool is_indirect() const { return std::holds_alternative<PdfObjectId>(entry_); }
    // The identity of an indirect page; nothing for a direct one.
    std::optional<PdfObjectId> object_id() const {
        if (const auto* id = std::get_if<PdfObjectId>(&entry_))
            return *id;
        return std::nullopt;
    }
    // A direct page's dictionary; for an indirect page the object stored under
    // its identity when that object is a Dictionary (no chain is followed).
    const pdf::Dictionary* resolve(const pdf::Document& document) const;

  private:
    explicit PageEntry(PdfObjectId id) : entry_(id) {}
    explicit PageEntry(pdf::Dictionary dictionary) : entry_(std::move(dictionary)) {}
    std::variant<PdfObjectId, pdf::Dictionary> entry_;
};

}  // namespace dorv

namespace dorv::page_tree {

// A hard bound on page-tree nodes walked in one collection, whatever
// max_object_count says: a page tree that shares subtrees is walked once per
// path, so without it a small file could describe 2^n pages.
inline constexpr uint64_t kMaxPageTreeSteps = 10'000'000;

// The Page nodes of the tree under the catalog's /Pages, in pre-order, left to
// right. Nodes at depth max_reference_depth, a node that is its own ancestor
// (ReferenceDepth), more nodes than max_object_count (TooManyObjects) and a
// node that is neither Page nor Pages (UnexpectedObject) end the walk with an
// error; missing or non-dictionary kids are skipped. More nodes than
// `hard_step_bound` end it as well, as TooManyObjects with that bound.
Expected<std::vector<PageEntry>, PdfError> collect_pages(
    const pdf::Document& document, const pdf::Dictionary& catalog, const SafetyLimits& limits,
    uint64_t hard_step_bound = kMaxPageTreeSteps);

}  // namespace dorv::page_tree
