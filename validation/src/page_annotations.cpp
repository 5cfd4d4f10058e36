/*
 * Walks the annotations listed in each page's /Annots, decides whether an annotation's /Rect
 * reaches beyond its page's crop or media box, resolves inherited attributes along /Parent chains,
 * and maps annotations to structure elements through the structure tree's parent tree and role
 * map. for_each_page_annotation hands each referenced annotation to a visitor once. PageBoxes,
 * InheritedValues and StructureLookup fill their caches lazily on first use, several of them
 * storing errors as well as answers, so a repeated query returns the first result. All reads go
 * through object_resolution, with depth, object-count and step limits bounding the chains and
 * trees followed.
 */
#include "page_annotations.h"

#include <bit>
#include <set>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "catalog.h"
#include "object_resolution.h"

namespace dorv::content_support {

namespace {

// Inline annotations met again in a shared /Annots array, under any limits: each is a
// finding of its own per page, so a page listed 2^n times would ask for 2^n of each.
constexpr uint64_t kMaxInlineAnnotationsAgain = uint64_t{1} << 20;

}  // namespace

Expected<void, PdfError> for_each_page_annotation(const pdf::Document& document,
                                                  std::span<const PageEntry> pages,
                                                  const SafetyLimits& limits,
                                                  std::set<PdfObjectId>& inspected,
                                                  const PageAnnotationVisitor& visit) {
    const uint64_t depth = limits.max_reference_depth;
    // The /Annots arrays walked so far, with the positions of their inline entries. Once
    // an array has been walked, every reference in it is in `inspected`, so a page that
    // holds the same array again (a page tree that lists one page many times) has only
    // its inline entries left to visit, and those count against a bound.
    std::unordered_map<const pdf::Array*, std::vector<std::size_t>> walked;
    // Counts revisited inline entries over all repeated arrays together, e.g. an array with 4
    // inline entries shared by 2^18 + 2 pages fails on the first entry of the last page.
    uint64_t inline_again = 0;
    for (std::size_t position = 0; position < pages.size(); ++position) {
        // Page numbers are 1-based positions in `pages`; a page that does not resolve still uses
        // up its number.
        const std::size_t page_number = position + 1;
        const pdf::Dictionary* page = pages[position].resolve(document);
        if (page == nullptr) {
            continue;
        }
        const pdf::Object* annots_value = page->find("Annots");
        if (annots_value == nullptr) {
            continue;
        }
        DORV_TRY_ASSIGN(annots,
                        object_resolution::resolve_optional(document, *annots_value, depth));
        // An /Annots that is absent, missing, Null or not an array means no annotations on that
        // page, not an error.
        if (annots == nullptr || !annots->is_array()) {
            continue;
        }
        const pdf::Array& entries = annots->as_array();
        // A repeat of an already walked array visits only its recorded inline positions, with no
        // identity: its references all went into `inspected` on the first walk and were handled
        // then.
        if (const auto found = walked.find(&entries); found != walked.end()) {
            for (const std::size_t index : found->second) {
                if (++inline_again > kMaxInlineAnnotationsAgain) {
                    return Unexpected(PdfError(
                        PdfError::TooManyObjects{inline_again, kMaxInlineAnnotationsAgain}));
                }
                DORV_TRY_ASSIGN(annotation, object_resolution::resolve_optional(
                                                document, entries[index], depth));
                if (annotation != nullptr)
                    DORV_TRY(visit(index, page_number, *page, *annotation, std::nullopt));
            }
            continue;
        }
        // operator[] creates the record for this array now, and inline positions are appended to
        // it in array order as they are met.
        std::vector<std::size_t>& inline_entries = walked[&entries];
        for (std::size_t index = 0; index < entries.size(); ++index) {
            const pdf::Object& entry = entries[index];
            std::optional<PdfObjectId> id;
            if (entry.is_ref()) {
                id = to_object_id(entry.as_ref());
                // `inspected` belongs to the caller and may already hold identities from earlier
                // calls; a reference found in it is skipped before being resolved, on this and
                // every later page.
                if (!inspected.insert(*id).second) {
                    continue;
                }
            } else {
                inline_entries.push_back(index);
            }
            DORV_TRY_ASSIGN(annotation,
                            object_resolution::resolve_optional(document, entry, depth));
            // A reference to an absent object is skipped, but its identity stays in `inspected`,
            // so it is not tried again on later pages.
            if (annotation == nullptr) {
                continue;
            }
            // The visitor gets the resolved object, of whatever kind, with its position in
            // /Annots, the 1-based page number and, for a referenced entry, its identity; any
            // visitor error ends the whole walk.
            DORV_TRY(visit(index, page_number, *page, *annotation, id));
        }
    }
    return {};
}

}  // namespace dorv::content_support

namespace dorv::annotations {

// Exactly four numeric elements are required, and they are read as written rather than resolved.
std::optional<Rectangle> rectangle(const pdf::Object& value) {
    if (!value.is_array()) {
        return std::nullopt;
    }
    const pdf::Array& elements = value.as_array();
    if (elements.size() != 4) {
        return std::nullopt;
    }
    Rectangle out{};
    for (std::size_t i = 0; i < 4; ++i) {
        if (!elements[i].is_number()) {
            return std::nullopt;
        }
        out[i] = elements[i].as_number();
    }
    return out;
}

// An absent key, a missing target and a value that is not a four-number array all give nothing;
// only a reference-depth error is returned.
Expected<std::optional<Rectangle>, PdfError> resolved_rectangle(const pdf::Document& document,
                                                                const pdf::Dictionary& dictionary,
                                                                std::string_view key,
                                                                const SafetyLimits& limits) {
    const pdf::Object* value = dictionary.find(key);
    if (value == nullptr) {
        return std::optional<Rectangle>();
    }
    DORV_TRY_ASSIGN(resolved, object_resolution::resolve_optional(document, *value,
                                                                  limits.max_reference_depth));
    if (resolved == nullptr) {
        return std::optional<Rectangle>();
    }
    return rectangle(*resolved);
}

// Orders each coordinate pair, e.g. [10 20 0 5] becomes [0 5 10 20], so indices 0 and 1 are the
// lower-left corner and 2 and 3 the upper-right one.
Rectangle normalized_rectangle(const Rectangle& r) {
    return {std::min(r[0], r[2]), std::min(r[1], r[3]), std::max(r[0], r[2]), std::max(r[1], r[3])};
}

Expected<PageBoxes::Box, PdfError> PageBoxes::page_box(const pdf::Dictionary& page) const {
    const uint64_t depth = limits_.max_reference_depth;
    // A missing target reads as not found, so that key yields nothing from walk_inherited and the
    // /MediaBox result is used instead.
    const auto resolve_value =
        [&](const pdf::Object& value) -> Expected<std::optional<const pdf::Object*>, PdfError> {
        DORV_TRY_ASSIGN(resolved, object_resolution::resolve_optional(document_, value, depth));
        if (resolved == nullptr) {
            return std::optional<const pdf::Object*>();
        }
        return std::optional<const pdf::Object*>(resolved);
    };
    // Both lookups always run, crop box first: either may fail.
    DORV_TRY_ASSIGN(crop_box, object_resolution::walk_inherited(document_, page, "CropBox", depth,
                                                                resolve_value));
    DORV_TRY_ASSIGN(media_box, object_resolution::walk_inherited(document_, page, "MediaBox", depth,
                                                                 resolve_value));
    // A /CropBox found on the chain wins even when its value is not a rectangle (Null included):
    // the result is then a box entry without a rectangle, and /MediaBox is not consulted; with
    // neither key the outer Box is empty.
    const std::optional<const pdf::Object*>& found = crop_box ? crop_box : media_box;
    if (!found) {
        return Box();
    }
    return Box(rectangle(**found));
}

namespace {

// Whether the normalised rectangle reaches beyond the normalised box on any side.
bool reaches_beyond(const Rectangle& rect, const Rectangle& box) {
    // The comparisons are strict, so a rectangle on the box edge is inside, e.g. rect [0 0 612
    // 792] in box [0 0 612 792] does not reach beyond.
    return rect[0] < box[0] || rect[1] < box[1] || rect[2] > box[2] || rect[3] > box[3];
}

}  // namespace

Expected<bool, PdfError> PageBoxes::annotation_is_outside(std::size_t page_number,
                                                          const pdf::Dictionary& page,
                                                          const pdf::Dictionary& annotation,
                                                          std::optional<PdfObjectId> object_id) {
    // An annotation without a readable /Rect is never outside.
    DORV_TRY_ASSIGN(rect, resolved_rectangle(document_, annotation, "Rect", limits_));
    if (!rect) {
        return false;
    }
    // Boxes are cached by page number together with any lookup error, so every annotation on a
    // page whose box lookup failed returns that same error, and a page number must always come
    // with the same page.
    auto cached = boxes_.find(page_number);
    if (cached == boxes_.end()) {
        cached = boxes_.emplace(page_number, page_box(page)).first;
    }
    if (!cached->second) {
        return Unexpected(cached->second.error());
    }
    const Box& box = *cached->second;
    // No box entry, or one that is not a rectangle, means nothing on the page is outside.
    if (!box || !*box) {
        return false;
    }
    if (!reaches_beyond(normalized_rectangle(*rect), normalized_rectangle(**box))) {
        return false;
    }
    // An inline annotation beyond its page box is outside; a referenced one only when
    // inside_some_page found no page holding it that either lacks a box or contains its /Rect, so
    // an annotation shared by several pages must lie beyond all of them.
    return !object_id || !inside_some_page().contains(*object_id);
}

// Built on the first call and kept afterwards, from pages_ in order; every error met while
// building is skipped over, so a failure can only leave identities out of the set.
const std::unordered_set<PdfObjectId>& PageBoxes::inside_some_page() {
    if (inside_some_page_) {
        return *inside_some_page_;
    }
    std::unordered_set<PdfObjectId>& inside = inside_some_page_.emplace();
    const uint64_t depth = limits_.max_reference_depth;
    // The normalised box of a page, none when it has no readable box (everything is
    // inside it), or nothing at all when looking it up fails: such a page adds nothing
    // here, and fails the test of its own annotations when they are inspected.
    using Limit = std::optional<std::optional<Rectangle>>;
    const auto limit_of = [&](const pdf::Dictionary& page) -> Limit {
        auto box = page_box(page);
        if (!box) {
            return Limit();
        }
        if (!*box || !**box) {
            return Limit(std::optional<Rectangle>());
        }
        return Limit(normalized_rectangle(***box));
    };
    // A page that the page tree lists many times has its box looked up once, and an
    // /Annots array is walked once per distinct box of the pages that hold it, so each
    // listing of an annotation costs at most one set lookup and one /Rect read.
    std::unordered_map<PdfObjectId, Limit> page_limits;
    using Walk = std::tuple<const pdf::Array*, bool, std::array<uint64_t, 4>>;
    std::set<Walk> walked;
    for (const PageEntry& entry : pages_) {
        const pdf::Dictionary* page = entry.resolve(document_);
        if (page == nullptr) {
            continue;
        }
        const pdf::Object* annots_value = page->find("Annots");
        if (annots_value == nullptr) {
            continue;
        }
        auto annots = object_resolution::resolve_optional(document_, *annots_value, depth);
        if (!annots || *annots == nullptr || !(*annots)->is_array()) {
            continue;
        }
        // Pages with an identity share one cached limit, while a page entry without one has its
        // limit computed each time it is met.
        Limit limit;
        if (const std::optional<PdfObjectId> page_id = entry.object_id()) {
            auto [known, fresh] = page_limits.try_emplace(*page_id);
            if (fresh) {
                known->second = limit_of(*page);
            }
            limit = known->second;
        } else {
            limit = limit_of(*page);
        }
        // A failed box lookup skips the page entirely, so it contributes no identities.
        if (!limit) {
            continue;
        }
        const std::optional<Rectangle>& box = *limit;
        // The key is the array plus the exact box, whose coordinates enter as bit patterns so
        // std::set can order them without floating-point comparison; two pages holding the same
        // array with bitwise-equal boxes walk it once.
        Walk walk{&(*annots)->as_array(), box.has_value(), {}};
        if (box) {
            for (std::size_t i = 0; i < 4; ++i) {
                std::get<2>(walk)[i] = std::bit_cast<uint64_t>((*box)[i]);
            }
        }
        if (!walked.insert(walk).second) {
            continue;
        }
        const pdf::Array& entries = (*annots)->as_array();
        for (std::size_t index = 0; index < entries.size(); ++index) {
            const pdf::Object& value = entries[index];
            // Inline annotations have no identity to record, and annotation_is_outside decides
            // them from their own page alone.
            if (!value.is_ref()) {
                continue;
            }
            const PdfObjectId id = to_object_id(value.as_ref());
            // An identity already inside some page needs no further reading.
            if (inside.contains(id)) {
                continue;
            }
            // A page without a readable box contains everything, so each referenced annotation on
            // it is inside.
            if (!box) {
                inside.insert(id);
                continue;
            }
            auto annotation = object_resolution::resolve_optional(document_, value, depth);
            // An annotation that fails to resolve, is missing or is not a plain dictionary is left
            // out of the set, as is one whose /Rect read fails.
            if (!annotation || *annotation == nullptr || !(*annotation)->is_dict()) {
                continue;
            }
            auto rect = resolved_rectangle(document_, (*annotation)->as_dict(), "Rect", limits_);
            if (!rect) {
                continue;
            }
            // A missing /Rect counts as inside, matching annotation_is_outside, which never
            // reports such an annotation as outside.
            if (!*rect || !reaches_beyond(normalized_rectangle(**rect), *box)) {
                inside.insert(id);
            }
        }
    }
    return inside;
}

InheritedValues::InheritedValues(const pdf::Document& document, const SafetyLimits& limits,
                                 std::string_view key)
    : document_(document), limits_(limits), key_(key) {
    const uint64_t objects = document.object_count();
    // Memoisation is on only when the depth limit divided by kMaxDirectNesting exceeds the object
    // count plus one; the memoised walk in find counts no /Parent steps against the depth limit
    // and stops only at a chain end, a cached identity, a repeated identity, a failed resolution
    // or a found key.
    memoised_ = limits.max_reference_depth / kMaxDirectNesting > objects + 1;
}

Expected<const pdf::Object*, PdfError> InheritedValues::resolved(const pdf::Object& value) const {
    return object_resolution::resolve_optional(document_, value, limits_.max_reference_depth);
}

Expected<const pdf::Object*, PdfError> InheritedValues::find(const pdf::Dictionary& start) {
    const uint64_t depth = limits_.max_reference_depth;
    // Without memoisation each query is a full walk_inherited whose visitor resolves the found
    // value; a key found nowhere on the chain gives nullptr.
    if (!memoised_) {
        DORV_TRY_ASSIGN(found, object_resolution::walk_inherited(
                                   document_, start, key_, depth,
                                   [&](const pdf::Object& value) { return resolved(value); }));
        return found;
    }
    // The walk of walk_inherited, recording the /Parent identities it passes.
    if (const pdf::Object* value = start.find(key_)) {
        // The start's own value is returned without caching: answers_ is keyed by /Parent
        // identities, and the start is met here without one.
        return resolved(*value);
    }
    // `path` holds the referenced /Parent identities passed, in order; each has the same answer as
    // this walk, the value found from that ancestor upward, so all are cached with it at the end.
    std::vector<PdfObjectId> path;
    Visited visited;
    const pdf::Dictionary* current = &start;
    Expected<const pdf::Object*, PdfError> answer = static_cast<const pdf::Object*>(nullptr);
    while (true) {
        const pdf::Object* parent = current->find("Parent");
        if (parent == nullptr) {
            break;
        }
        // A /Parent written as a direct dictionary has no identity, so it is neither cached nor
        // checked for repetition.
        if (parent->is_ref()) {
            const PdfObjectId id = to_object_id(parent->as_ref());
            // A cached identity ends the walk with its stored answer, value or error alike, e.g.
            // once one leaf's walk has passed pages P and T, a sibling leaf whose /Parent is P
            // stops after a single lookup.
            if (const auto known = answers_.find(id); known != answers_.end()) {
                answer = known->second;
                break;
            }
            // Meeting an identity again is a /Parent cycle and yields ReferenceDepth, which is
            // then cached for every identity on the path as well.
            if (!visited.insert(id)) {
                answer = Unexpected(PdfError(PdfError::ReferenceDepth{depth}));
                break;
            }
            path.push_back(id);
        }
        auto next = object_resolution::resolve_optional(document_, *parent, depth);
        if (!next) {
            answer = Unexpected(std::move(next).error());
            break;
        }
        // A missing target, or a /Parent that is neither a dictionary nor a stream, ends the chain
        // without a value.
        current = *next == nullptr ? nullptr : object_resolution::dictionary_based(**next);
        if (current == nullptr) {
            break;
        }
        if (const pdf::Object* value = current->find(key_)) {
            answer = resolved(*value);
            break;
        }
    }
    for (const PdfObjectId& id : path) {
        answers_.emplace(id, answer);
    }
    return answer;
}

// The root is computed once, error included, and every later call returns the stored result.
Expected<const pdf::Dictionary*, PdfError> StructureLookup::structure_tree_root() {
    if (!tree_root_) {
        tree_root_ = [&]() -> Expected<const pdf::Dictionary*, PdfError> {
            DORV_TRY_ASSIGN(catalog, catalog::resolve_catalog(document_, limits_));
            if (!catalog) {
                return static_cast<const pdf::Dictionary*>(nullptr);
            }
            const pdf::Object* value = catalog->dictionary->find("StructTreeRoot");
            if (value == nullptr) {
                return static_cast<const pdf::Dictionary*>(nullptr);
            }
            DORV_TRY_ASSIGN(root, object_resolution::resolve_optional(document_, *value,
                                                                      limits_.max_reference_depth));
            // A /StructTreeRoot that does not resolve to a dictionary or stream reads as no
            // structure tree.
            return root == nullptr ? nullptr : object_resolution::dictionary_based(*root);
        }();
    }
    return *tree_root_;
}

// Walks the number tree depth-first on an explicit stack, so the tree's depth does not grow the
// call stack; node depth is bounded by the reference-depth limit, entered nodes by
// max_object_count, and entered nodes plus examined kids together by hard_step_bound_.
Expected<void, PdfError> StructureLookup::index_parent_tree(const pdf::Dictionary& root,
                                                            ParentTree& tree) const {
    const uint64_t max_depth = limits_.max_reference_depth;
    const uint64_t max_steps = limits_.max_object_count;
    struct Frame {
        const pdf::Array* kids = nullptr;
        std::size_t next = 0;
        uint64_t depth = 0;
        std::optional<PdfObjectId> id;  // removed from the ancestors when the frame ends
    };
    std::vector<Frame> stack;
    std::set<PdfObjectId> ancestors;
    std::set<PdfObjectId> scanned;  // nodes whose /Nums are indexed already
    uint64_t steps = 0;
    uint64_t work = 0;

    const auto enter = [&](const pdf::Dictionary& node, uint64_t depth,
                           std::optional<PdfObjectId> id) -> Expected<void, PdfError> {
        // The root enters at depth 0, so with a limit of 2 a node at depth 3 is refused.
        if (depth > max_depth) {
            return Unexpected(PdfError(PdfError::ReferenceDepth{max_depth}));
        }
        ++steps;
        if (steps > max_steps) {
            return Unexpected(PdfError(PdfError::TooManyObjects{steps, max_steps}));
        }
        if (++work > hard_step_bound_) {
            return Unexpected(PdfError(PdfError::TooManyObjects{work, hard_step_bound_}));
        }
        if (const pdf::Object* nums_value = node.find("Nums")) {
            DORV_TRY_ASSIGN(nums,
                            object_resolution::resolve_optional(document_, *nums_value, max_depth));
            // A node met again on another path adds no first entries: its pairs were
            // read on the first visit.
            const bool fresh = !id || scanned.insert(*id).second;
            if (fresh && nums != nullptr && nums->is_array()) {
                const pdf::Array& pairs = nums->as_array();
                // Pairs are read as written: a trailing unpaired element is ignored, a key that is
                // not an integer is skipped, and the value is stored unresolved as a pointer into
                // the pairs array.
                for (std::size_t i = 0; i + 1 < pairs.size(); i += 2) {
                    if (pairs[i].is_int()) {
                        // emplace leaves an existing key untouched, so the first pair met for a
                        // number wins over later ones.
                        tree.entries.emplace(pairs[i].as_int(), &pairs[i + 1]);
                    }
                }
            }
        }
        Frame frame{nullptr, 0, depth, id};
        if (const pdf::Object* kids_value = node.find("Kids")) {
            DORV_TRY_ASSIGN(kids,
                            object_resolution::resolve_optional(document_, *kids_value, max_depth));
            if (kids != nullptr && kids->is_array()) {
                frame.kids = &kids->as_array();
            }
        }
        // The frame is pushed even for a node without /Kids, so its identity leaves the ancestors
        // set when the frame is popped.
        stack.push_back(frame);
        return {};
    };

    DORV_TRY(enter(root, 0, std::nullopt));
    while (!stack.empty()) {
        Frame& top = stack.back();
        // A finished frame leaves the ancestors set, so a node reached again on another branch is
        // re-entered without error; only a node already on the current path is a cycle.
        if (top.kids == nullptr || top.next >= top.kids->size()) {
            if (top.id) {
                ancestors.erase(*top.id);
            }
            stack.pop_back();
            continue;
        }
        const pdf::Object& kid_value = (*top.kids)[top.next++];
        // The depth is copied because enter pushes onto the stack, which can move the frame that
        // `top` refers to.
        const uint64_t depth = top.depth;
        if (++work > hard_step_bound_) {
            return Unexpected(PdfError(PdfError::TooManyObjects{work, hard_step_bound_}));
        }
        DORV_TRY_ASSIGN(kid, object_resolution::resolve_optional(document_, kid_value, max_depth));
        // Only referenced kids that resolve to plain dictionaries are entered; inline kids, stream
        // kids and missing targets are skipped without error.
        if (kid == nullptr || !kid->is_dict() || !kid_value.is_ref()) {
            continue;
        }
        const PdfObjectId id = to_object_id(kid_value.as_ref());
        if (!ancestors.insert(id).second) {
            return Unexpected(PdfError(PdfError::ReferenceDepth{max_depth}));
        }
        DORV_TRY(enter(kid->as_dict(), depth + 1, id));
    }
    return {};
}

Expected<const StructureLookup::ParentTree*, PdfError> StructureLookup::parent_tree() {
    if (!parent_tree_state_) {
        parent_tree_state_ = [&]() -> Expected<const ParentTree*, PdfError> {
            DORV_TRY_ASSIGN(tree_root, structure_tree_root());
            if (tree_root == nullptr) {
                return static_cast<const ParentTree*>(nullptr);
            }
            const pdf::Object* value = tree_root->find("ParentTree");
            if (value == nullptr) {
                return static_cast<const ParentTree*>(nullptr);
            }
            DORV_TRY_ASSIGN(resolved, object_resolution::resolve_optional(
                                          document_, *value, limits_.max_reference_depth));
            const pdf::Dictionary* node =
                resolved == nullptr ? nullptr : object_resolution::dictionary_based(*resolved);
            if (node == nullptr) {
                return static_cast<const ParentTree*>(nullptr);
            }
            // A failed index keeps the entries read before the failure and records the error
            // beside them, so the lookup itself still succeeds.
            if (auto indexed = index_parent_tree(*node, parent_tree_); !indexed) {
                parent_tree_.error = std::move(indexed).error();
            }
            return &parent_tree_;
        }();
    }
    return *parent_tree_state_;
}

Expected<const pdf::Dictionary*, PdfError> StructureLookup::structure_element(
    const pdf::Dictionary& annotation) {
    const uint64_t depth = limits_.max_reference_depth;
    DORV_TRY_ASSIGN(
        key, object_resolution::resolved_integer(document_, annotation, "StructParent", depth));
    if (!key) {
        return static_cast<const pdf::Dictionary*>(nullptr);
    }
    DORV_TRY_ASSIGN(tree, parent_tree());
    if (tree == nullptr) {
        return static_cast<const pdf::Dictionary*>(nullptr);
    }
    // A number missing from a partly read tree is an error, since its pair may lie in the part
    // never read, whereas a number that was found is used even then.
    const auto found = tree->entries.find(*key);
    if (found == tree->entries.end()) {
        if (tree->error) {
            return Unexpected(*tree->error);
        }
        return static_cast<const pdf::Dictionary*>(nullptr);
    }
    // The stored value is resolved only now; a missing target or a value that is not a plain
    // dictionary reads as no element.
    DORV_TRY_ASSIGN(element, object_resolution::resolve_optional(document_, *found->second, depth));
    if (element == nullptr || !element->is_dict()) {
        return static_cast<const pdf::Dictionary*>(nullptr);
    }
    return &element->as_dict();
}

namespace {

bool is_annotation_type(std::string_view name) {
    return name == "Link" || name == "Form" || name == "Annot";
}

// Returns views of literals, not of `name`, so the result never refers to the caller's storage;
// role_mapped caches these results.
std::optional<std::string_view> annotation_type(std::string_view name) {
    if (name == "Link")
        return std::string_view("Link");
    if (name == "Form")
        return std::string_view("Form");
    if (name == "Annot")
        return std::string_view("Annot");
    return std::nullopt;
}

}  // namespace

Expected<std::optional<std::string_view>, PdfError> StructureLookup::role_mapped(
    std::string_view start) {
    // Answers are cached under the starting name only, and intermediate names on a chain get no
    // entry of their own; an error is returned without any entry being stored.
    if (const auto cached = role_answers_.find(start); cached != role_answers_.end()) {
        return cached->second;
    }
    // The role map lookup runs once, and a failure is stored and returned on every later call.
    if (!role_map_) {
        role_map_ = [&]() -> Expected<const pdf::Dictionary*, PdfError> {
            DORV_TRY_ASSIGN(tree_root, structure_tree_root());
            if (tree_root == nullptr) {
                return static_cast<const pdf::Dictionary*>(nullptr);
            }
            const pdf::Object* value = tree_root->find("RoleMap");
            if (value == nullptr) {
                return static_cast<const pdf::Dictionary*>(nullptr);
            }
            DORV_TRY_ASSIGN(resolved, object_resolution::resolve_optional(
                                          document_, *value, limits_.max_reference_depth));
            return resolved == nullptr ? nullptr : object_resolution::dictionary_based(*resolved);
        }();
    }
    if (!*role_map_) {
        return Unexpected(role_map_->error());
    }
    const pdf::Dictionary* role_map = **role_map_;
    std::optional<std::string_view> answer;
    // Without a role map every name maps to nothing, the three types included; standard_type
    // checks those three first.
    if (role_map != nullptr) {
        // A name met again means a cycle that never reaches one of the three types: the
        // answer is nothing, as it is once the step budget runs out.
        std::set<std::string_view> met;
        std::string_view current = start;
        // E.g. /MyLink mapped to /Link: step 0 records MyLink and reads Link, and step 1 finds an
        // annotation type; /A to /B to /A stops at step 2 when A is met again; a max_object_count
        // of 0 leaves every answer empty.
        for (uint64_t step = 0; step < limits_.max_object_count; ++step) {
            if (is_annotation_type(current)) {
                answer = annotation_type(current);
                break;
            }
            if (!met.insert(current).second) {
                break;
            }
            const pdf::Object* value = role_map->find(current);
            if (value == nullptr) {
                break;
            }
            DORV_TRY_ASSIGN(resolved, object_resolution::resolve_optional(
                                          document_, *value, limits_.max_reference_depth));
            // A mapping to a value other than a name, or through a reference to a missing object,
            // ends the chain with nothing.
            if (resolved == nullptr || !resolved->is_name()) {
                break;
            }
            current = resolved->as_name();
        }
    }
    role_answers_.emplace(std::string(start), answer);
    return answer;
}

Expected<std::optional<std::string_view>, PdfError> StructureLookup::standard_type(
    const pdf::Dictionary* element) {
    if (element == nullptr) {
        return std::optional<std::string_view>();
    }
    // /S is read as written, so a reference to a name is not followed and gives no type.
    const pdf::Object* type = element->find("S");
    if (type == nullptr || !type->is_name()) {
        return std::optional<std::string_view>();
    }
    if (auto direct = annotation_type(type->as_name())) {
        return direct;
    }
    return role_mapped(type->as_name());
}

}  // namespace dorv::annotations
