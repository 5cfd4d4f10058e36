/*
 * Collects the page list by walking the page tree under the catalog's /Pages with an explicit
 * stack instead of recursion. collect_pages builds one Collector. Its run walks the root, then
 * keeps walking the next kid of the top Frame, so a Pages node's kids are finished before its
 * later siblings start. walk applies the depth limit, both step bounds and the cycle test.
 * walk_node resolves the node, appends a Page to pages_, or pushes a Frame for a Pages node with
 * non-empty /Kids. A referenced Pages node stays in ancestors_ while its frame lives, so only a
 * node that reaches itself fails; a subtree shared by siblings is walked again.
 */
#include "page_tree.h"

#include <algorithm>
#include <unordered_set>

#include "object_resolution.h"

namespace dorv {

// A direct entry returns its own copy. An indirect one is looked up once by identity with
// document.find. A missing object, or one that is not a Dictionary (a stored reference included),
// gives null rather than an error.
const pdf::Dictionary* PageEntry::resolve(const pdf::Document& document) const {
    if (const auto* direct = std::get_if<pdf::Dictionary>(&entry_))
        return direct;
    const pdf::Object* object = document.find(to_object_ref(std::get<PdfObjectId>(entry_)));
    if (object == nullptr || !object->is_dict())
        return nullptr;
    return &object->as_dict();
}

}  // namespace dorv

namespace dorv::page_tree {

namespace {

constexpr std::string_view kBadNodeType = "page tree node has a missing or unrecognized /Type";

// A Pages node whose kids are being walked. The walk keeps these on an
// explicit stack, so a tree as deep as the limits allow cannot exhaust the
// call stack.
struct Frame {
    const pdf::Array* kids;
    size_t next = 0;
    uint64_t depth;                 // depth of the Pages node itself
    std::optional<PdfObjectId> id;  // on the ancestor path while the frame lives
};

class Collector {
  public:
    Collector(const pdf::Document& document, const SafetyLimits& limits, uint64_t hard_step_bound)
        : document_(document), limits_(limits), hard_step_bound_(hard_step_bound) {}

    // Example: root Pages with /Kids [A, P3], where A is a Pages node with /Kids [P1, P2], gives
    // P1, P2, P3. Walking A pushes its frame on top, so the loop finishes A's kids before it
    // returns to the root's frame for P3.
    Expected<std::vector<PageEntry>, PdfError> run(const pdf::Object& root) {
        if (auto error = walk(root, 0))
            return Unexpected(std::move(*error));
        while (!stack_.empty()) {
            Frame& frame = stack_.back();
            if (frame.next == frame.kids->size()) {
                // Popping a referenced Pages node takes it off the ancestor path. A later sibling
                // that references the same node then walks it again instead of failing as a cycle.
                if (frame.id)
                    ancestors_.erase(*frame.id);
                stack_.pop_back();
                continue;
            }
            const pdf::Object& kid = (*frame.kids)[frame.next++];
            // `walk` may push a frame and invalidate `frame`.
            const uint64_t kid_depth = frame.depth + 1;
            if (auto error = walk(kid, kid_depth))
                return Unexpected(std::move(*error));
        }
        return std::move(pages_);
    }

  private:
    // One node as written: counts a step, then handles the node, pushing a
    // frame for a Pages node with kids.
    std::optional<PdfError> walk(const pdf::Object& node, uint64_t depth) {
        if (depth >= limits_.max_reference_depth) {
            return PdfError(PdfError::ReferenceDepth{limits_.max_reference_depth});
        }
        // Every node met counts, including direct kids that are not dictionaries and each repeat
        // of a shared subtree. max_object_count is tested first, so when both bounds are passed
        // the error names that limit.
        ++steps_;
        if (steps_ > limits_.max_object_count) {
            return PdfError(PdfError::TooManyObjects{steps_, limits_.max_object_count});
        }
        if (steps_ > hard_step_bound_) {
            return PdfError(PdfError::TooManyObjects{steps_, hard_step_bound_});
        }
        if (!node.is_ref())
            return walk_node(node, std::nullopt, depth);
        const PdfObjectId id = to_object_id(node.as_ref());
        // A reference already on the path from the root is a cycle. It is reported as
        // ReferenceDepth with the configured limit, the same error as a tree that is too deep.
        if (!ancestors_.insert(id).second) {
            return PdfError(PdfError::ReferenceDepth{limits_.max_reference_depth});
        }
        // Comparing the stack size before and after tells whether walk_node pushed a frame. A
        // Page, a dangling reference, or a Pages node with empty or missing kids leaves the size
        // unchanged, so the identity leaves the path at once.
        const size_t frames = stack_.size();
        auto error = walk_node(node, id, depth);
        // A Pages node that pushed a frame stays on the ancestor path until
        // its kids are done.
        if (stack_.size() == frames)
            ancestors_.erase(id);
        return error;
    }

    std::optional<PdfError> walk_node(const pdf::Object& node, std::optional<PdfObjectId> id,
                                      uint64_t depth) {
        const pdf::Object* resolved = &node;
        if (id) {
            auto target =
                object_resolution::resolve_optional(document_, node, limits_.max_reference_depth);
            if (!target)
                return std::move(target).error();
            if (*target == nullptr)
                return std::nullopt;
            resolved = *target;
        }
        if (!resolved->is_dict())
            return std::nullopt;
        const pdf::Dictionary& dictionary = resolved->as_dict();
        const std::optional<std::string_view> type = dictionary.type_name();
        if (type == "Page") {
            pages_.push_back(id ? PageEntry::indirect(*id) : PageEntry::direct(dictionary));
            return std::nullopt;
        }
        if (type != "Pages")
            return PdfError(PdfError::UnexpectedObject{std::string(kBadNodeType)});
        // /Kids may itself be a reference. A missing, dangling or non-array /Kids, or an empty
        // array, makes this Pages node add no pages and push no frame.
        const pdf::Object* kids = dictionary.find("Kids");
        if (kids == nullptr)
            return std::nullopt;
        auto kids_resolved =
            object_resolution::resolve_optional(document_, *kids, limits_.max_reference_depth);
        if (!kids_resolved)
            return std::move(kids_resolved).error();
        if (*kids_resolved == nullptr || !(*kids_resolved)->is_array())
            return std::nullopt;
        if ((*kids_resolved)->as_array().empty())
            return std::nullopt;
        stack_.push_back(Frame{&(*kids_resolved)->as_array(), 0, depth, id});
        return std::nullopt;
    }

    const pdf::Document& document_;
    const SafetyLimits& limits_;
    const uint64_t hard_step_bound_;
    std::vector<PageEntry> pages_;
    std::unordered_set<PdfObjectId> ancestors_;
    std::vector<Frame> stack_;
    uint64_t steps_ = 0;
};

}  // namespace

// A catalog without /Pages gives an empty list, not an error. /Pages may be a reference or a
// direct dictionary, and it is walked at depth 0.
Expected<std::vector<PageEntry>, PdfError> collect_pages(const pdf::Document& document,
                                                         const pdf::Dictionary& catalog,
                                                         const SafetyLimits& limits,
                                                         uint64_t hard_step_bound) {
    const pdf::Object* pages = catalog.find("Pages");
    if (pages == nullptr)
        return std::vector<PageEntry>();
    return Collector(document, limits, hard_step_bound).run(*pages);
}

}  // namespace dorv::page_tree
