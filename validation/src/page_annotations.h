// The page-by-page annotation iteration and the helpers that the annotation stage and
// the Widget checks of the form stage share: rectangles and the crop-box test, and the
// structure element of an annotation with its standard type.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "error.h"
#include "object_id.h"
#include "page_tree.h"
#include "platform/base/expected.h"
#include "platform/pdf/document.h"
#include "platform/pdf/object.h"
#include "safety_limits.h"

namespace dorv::content_support {

// One annotation handed out by the iteration: its position in /Annots (from 0), the
// page number (from 1), the page, the resolved annotation object and its identity
// (none for a dictionary written inline in /Annots).
using PageAnnotationVisitor = std::function<Expected<void, PdfError>(
    std::size_t index, std::size_t page_number, const pdf::Dictionary& page,
    const pdf::Object& annotation, std::optional<PdfObjectId> object_id)>;

// Every entry of every page's /Annots, in page order and array order. A referenced
// annotation already in `inspected` is skipped (it is added on its first visit);
// dangling references are skipped. Pages that do not resolve still count. An /Annots
// array met again (one page listed twice in the page tree) visits only its inline
// entries again; more than 2^20 such visits is TooManyObjects with that bound.
Expected<void, PdfError> for_each_page_annotation(const pdf::Document& document,
                                                  std::span<const PageEntry> pages,
                                                  const SafetyLimits& limits,
                                                  std::set<PdfObjectId>& inspected,
                                                  const PageAnnotationVisitor& visit);

}  // namespace dorv::content_support

namespace dorv::annotations {

using Rectangle = std::array<double, 4>;

// An array of exactly four direct numbers; nothing for every other value.
std::optional<Rectangle> rectangle(const pdf::Object& value);
// The key looked up directly, resolved, and read with `rectangle`.
Expected<std::optional<Rectangle>, PdfError> resolved_rectangle(const pdf::Document& document,
                                                                const pdf::Dictionary& dictionary,
                                                                std::string_view key,
                                                                const SafetyLimits& limits);
// (lower x, lower y, upper x, upper y).
Rectangle normalized_rectangle(const Rectangle& rectangle);

// The crop box (else the media box) of each page, looked up once per page along the
// /Parent chain; the crop-box test of every annotation on the page reads it.
class PageBoxes {
  public:
    // `pages`, the page list, must outlive the instance: an annotation that several pages
    // list is tested against the box of each of them.
    PageBoxes(const pdf::Document& document, const SafetyLimits& limits,
              std::span<const PageEntry> pages)
        : document_(document), limits_(limits), pages_(pages) {}

    // Whether the annotation's /Rect reaches beyond the page's box on any side; false
    // without a readable /Rect or box. Touching the border is inside. An annotation
    // object (`object_id`) that other pages list as well is outside only when it is
    // outside the box of every page that lists it, so that the answer does not depend
    // on which of them comes first; only this page's box can fail the test. An inline
    // annotation belongs to its page alone.
    Expected<bool, PdfError> annotation_is_outside(std::size_t page_number,
                                                   const pdf::Dictionary& page,
                                                   const pdf::Dictionary& annotation,
                                                   std::optional<PdfObjectId> object_id);

  private:
    // The box value found (crop box first), read as a rectangle: none when neither key
    // is found, an empty inner optional when the found value is no rectangle.
    using Box = std::optional<std::optional<Rectangle>>;
    Expected<Box, PdfError> page_box(const pdf::Dictionary& page) const;
    // The referenced annotations inside the box of some page that lists them, collected
    // in one pass over the pages the first time an annotation is outside its own page.
    const std::unordered_set<PdfObjectId>& inside_some_page();

    const pdf::Document& document_;
    const SafetyLimits& limits_;
    std::span<const PageEntry> pages_;
    std::unordered_map<std::size_t, Expected<Box, PdfError>> boxes_;
    std::optional<std::unordered_set<PdfObjectId>> inside_some_page_;
};

// One inheritable key looked up along /Parent chains (as object_resolution::
// walk_inherited does) for many dictionaries that share their ancestors, such as the
// Widgets of one field tree: the answer is the found value resolved (nothing when not
// found or dangling). When max_reference_depth is too large for any chain of the
// document to reach, only a cycle can fail a lookup, and the answer is the same from
// every dictionary on a chain; every /Parent identity a lookup passes then keeps it, so
// n lookups along one chain cost O(n + chain) instead of O(n * chain).
class InheritedValues {
  public:
    InheritedValues(const pdf::Document& document, const SafetyLimits& limits,
                    std::string_view key);

    Expected<const pdf::Object*, PdfError> find(const pdf::Dictionary& start);

    // Above the nesting depth of any direct object the reader builds: a chain visits at
    // most this many dictionaries per indirect object.
    static constexpr uint64_t kMaxDirectNesting = 1024;

  private:
    Expected<const pdf::Object*, PdfError> resolved(const pdf::Object& value) const;

    const pdf::Document& document_;
    const SafetyLimits& limits_;
    std::string key_;
    bool memoised_ = false;
    std::unordered_map<PdfObjectId, Expected<const pdf::Object*, PdfError>> answers_;
};

// The structure element of an annotation (its /StructParent through the structure
// tree's parent tree) and the standard type of such an element. The catalog, the
// parent tree and the role map are read once per instance: the parent tree is walked
// once, in the order of a single lookup, and every key's first entry is kept, together
// with the error that ends the walk, if any; a lookup gives what a walk for that key
// alone would give (the entry when it comes before the error, else the error).
class StructureLookup {
  public:
    StructureLookup(const pdf::Document& document, const SafetyLimits& limits,
                    uint64_t hard_step_bound = kMaxParentTreeSteps)
        : document_(document), limits_(limits), hard_step_bound_(hard_step_bound) {}

    // Nothing without /StructParent, a catalog, /StructTreeRoot, /ParentTree or an
    // entry; the entry must resolve to a dictionary.
    Expected<const pdf::Dictionary*, PdfError> structure_element(const pdf::Dictionary& annotation);

    // "Link", "Form" or "Annot" when the element's /S (a direct name) is one of them or
    // the role map leads to one; nothing otherwise.
    Expected<std::optional<std::string_view>, PdfError> standard_type(
        const pdf::Dictionary* element);

    // Upper bound on parent-tree nodes walked, whatever max_object_count says: a tree
    // that shares subtrees is walked once per path, so without it a small file could
    // describe an exponential walk.
    static constexpr uint64_t kMaxParentTreeSteps = 10'000'000;

  private:
    struct ParentTree {
        std::map<int64_t, const pdf::Object*> entries;  // first entry of each key
        std::optional<PdfError> error;                  // what ended the walk
    };
    Expected<const pdf::Dictionary*, PdfError> structure_tree_root();
    Expected<const ParentTree*, PdfError> parent_tree();
    Expected<void, PdfError> index_parent_tree(const pdf::Dictionary& root, ParentTree& tree) const;
    Expected<std::optional<std::string_view>, PdfError> role_mapped(std::string_view name);

    const pdf::Document& document_;
    const SafetyLimits& limits_;
    uint64_t hard_step_bound_;
    std::optional<Expected<const pdf::Dictionary*, PdfError>> tree_root_;
    std::optional<Expected<const ParentTree*, PdfError>> parent_tree_state_;
    ParentTree parent_tree_;
    std::optional<Expected<const pdf::Dictionary*, PdfError>> role_map_;
    std::map<std::string, std::optional<std::string_view>, std::less<>> role_answers_;
};

}  // namespace dorv::annotations
