/*
 * Checks that names in each page's resources are valid UTF-8: a font's /BaseFont and the
 * colourants of Separation and DeviceN arrays. Each distinct page dictionary in the list is
 * visited once, and its nearest inherited /Resources is walked with an explicit stack that follows
 * references. One Walk serves all pages, so its visited set checks each indirect object once per
 * inspection and its stack is reused. Failures carry the nearest enclosing object id and are
 * sorted with repeats removed; any resolution error, or a depth past the limit, aborts the whole
 * inspection.
 */
#include "unicode_names.h"

#include <algorithm>
#include <unordered_set>

#include "object_resolution.h"
#include "platform/unicode/unicode.h"

namespace dorv::unicode_names {

namespace {

// One pending value: owner is the id of the nearest indirect object holding it, or of the page,
// and depth counts the steps from the resources value, with each reference adding one.
struct Frame {
    const pdf::Object* object;
    std::optional<PdfObjectId> owner;
    uint64_t depth;
};

struct Walk {
    const pdf::Document& document;
    const SafetyLimits& limits;
    // Shared by all pages, so an object reachable from two pages is walked only from the first.
    Visited visited;
    std::vector<RuleFailure> failures;
    std::vector<Frame> stack;  // reused from page to page
};

Expected<void, PdfError> check_name(Walk& walk, const pdf::Object* value,
                                    std::optional<PdfObjectId> owner, std::string_view context) {
    // An absent colourant adds nothing.
    if (value == nullptr)
        return {};
    auto resolved =
        object_resolution::resolve_optional(walk.document, *value, walk.limits.max_reference_depth);
    DORV_TRY(resolved);
    // A value that resolves to nothing, or to something other than a name, adds nothing.
    if (*resolved == nullptr || !(*resolved)->is_name())
        return {};
    if (!is_valid_utf8((*resolved)->as_name()))
        walk.failures.push_back({"a " + std::string(context) + " name is not valid UTF-8", owner});
    return {};
}

Expected<void, PdfError> check_color_space(Walk& walk, const pdf::Array& items,
                                           std::optional<PdfObjectId> owner) {
    // Every array met in the walk comes through here, so only arrays that start with a name are
    // treated as colour spaces.
    if (items.empty() || !items[0].is_name())
        return {};
    if (items[0].as_name() == "Separation")
        return check_name(walk, items.size() > 1 ? &items[1] : nullptr, owner,
                          "Separation colourant");
    if (items[0].as_name() != "DeviceN" || items.size() < 2)
        return {};
    auto names = object_resolution::resolve_optional(walk.document, items[1],
                                                     walk.limits.max_reference_depth);
    DORV_TRY(names);
    // DeviceN colourants are item 1, an array that may itself be a reference; each entry is
    // resolved and checked, and the first resolution error ends the check.
    if (*names == nullptr || !(*names)->is_array())
        return {};
    for (const pdf::Object& name : (*names)->as_array()) {
        auto checked = check_name(walk, &name, owner, "DeviceN colourant");
        DORV_TRY(checked);
    }
    return {};
}

// Whether the walk must visit a value: a scalar holds nothing to check, unless it lies
// beyond the depth bound, which its visit reports.
bool worth_visiting(const pdf::Object& value, uint64_t depth, const SafetyLimits& limits) {
    return depth > limits.max_reference_depth || value.is_ref() || value.is_array() ||
           value.dictionary_based() != nullptr;
}

// The walk over one page's resources. Hostile files nest values deeply, so the walk
// keeps its own stack; children are pushed in reverse so that they are visited in
// stored order, as a recursive walk would.
Expected<void, PdfError> walk_resources(Walk& walk, const pdf::Object& resources,
                                        std::optional<PdfObjectId> page) {
    std::vector<Frame>& stack = walk.stack;
    // The stack belongs to walk and is shared between pages, so it is cleared before each page.
    stack.clear();
    stack.push_back({&resources, page, 0});
    while (!stack.empty()) {
        const Frame frame = stack.back();
        stack.pop_back();
        // Depth is checked when a value is popped, so a value pushed one step past the limit ends
        // the walk with an error; e.g. with a limit of 2, a value at depth 3 fails.
        if (frame.depth > walk.limits.max_reference_depth)
            return Unexpected(PdfError(PdfError::ReferenceDepth{walk.limits.max_reference_depth}));
        const pdf::Object& object = *frame.object;
        const uint64_t next = frame.depth + 1;
        if (object.is_ref()) {
            // insert fails for a reference already seen on this page or an earlier one, which also
            // stops cycles.
            if (!walk.visited.insert(object.as_ref()))
                continue;
            auto target = object_resolution::resolve_optional(walk.document, object,
                                                              walk.limits.max_reference_depth);
            DORV_TRY(target);
            if (*target != nullptr)
                stack.push_back({*target, to_object_id(object.as_ref()), next});
            continue;
        }
        if (const pdf::Dictionary* dictionary = object.dictionary_based()) {
            auto type = object_resolution::resolved_name(walk.document, *dictionary, "Type",
                                                         walk.limits.max_reference_depth);
            DORV_TRY(type);
            // A dictionary whose resolved /Type is Font has its resolved /BaseFont checked, and
            // its entries are still walked afterwards.
            if (*type && **type == "Font") {
                auto base = object_resolution::resolved_name(walk.document, *dictionary, "BaseFont",
                                                             walk.limits.max_reference_depth);
                DORV_TRY(base);
                if (*base && !is_valid_utf8(**base))
                    walk.failures.push_back(
                        {"a font /BaseFont name is not valid UTF-8", frame.owner});
            }
            // Entries are pushed last to first so that the first entry is popped first.
            for (auto it = dictionary->end(); it != dictionary->begin();) {
                --it;
                if (worth_visiting(it->second, next, walk.limits))
                    stack.push_back({&it->second, frame.owner, next});
            }
            continue;
        }
        if (object.is_array()) {
            const pdf::Array& items = object.as_array();
            // Each array is tested as a colour space before its items are pushed, again in reverse
            // order.
            auto checked = check_color_space(walk, items, frame.owner);
            DORV_TRY(checked);
            for (auto it = items.rbegin(); it != items.rend(); ++it) {
                if (worth_visiting(*it, next, walk.limits))
                    stack.push_back({&*it, frame.owner, next});
            }
        }
    }
    return {};
}

// The nearest /Resources on the page or its ancestors, as written.
Expected<const pdf::Object*, PdfError> page_resources(const pdf::Document& document,
                                                      const pdf::Dictionary& page,
                                                      const SafetyLimits& limits) {
    // The callback accepts any value, so the first /Resources found going up the tree is taken,
    // whatever its type.
    auto found = object_resolution::walk_inherited(
        document, page, "Resources", limits.max_reference_depth,
        [](const pdf::Object& value) -> std::optional<const pdf::Object*> { return &value; });
    DORV_TRY(found);
    if (!*found)
        return static_cast<const pdf::Object*>(nullptr);
    auto resolved =
        object_resolution::resolve_optional(document, ***found, limits.max_reference_depth);
    DORV_TRY(resolved);
    // A missing /Resources, or one that is not a dictionary after resolution, leaves the page with
    // nothing to walk.
    if (*resolved == nullptr || !(*resolved)->is_dict())
        return static_cast<const pdf::Object*>(nullptr);
    return *resolved;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
    return unicode::is_valid_utf8(bytes);
}

Expected<UnicodeNameSummary, PdfError> inspect(const pdf::Document& document,
                                               std::span<const PageEntry> pages,
                                               const SafetyLimits& limits,
                                               model::InspectionNeed need) {
    UnicodeNameSummary summary;
    // An empty summary is returned without reading the document.
    if (need == model::InspectionNeed::NotApplicable)
        return summary;
    Walk walk{document, limits, {}, {}, {}};
    // A page the page tree lists again would find only what its first walk found (the
    // findings are made unique below), so it is walked once.
    std::unordered_set<const pdf::Dictionary*> walked_pages;
    for (const PageEntry& page : pages) {
        const pdf::Dictionary* dictionary = page.resolve(document);
        // Pages that do not resolve are skipped, and a page dictionary listed twice is recognised
        // by its address and walked once.
        if (dictionary == nullptr || !walked_pages.insert(dictionary).second)
            continue;
        auto resources = page_resources(document, *dictionary, limits);
        DORV_TRY(resources);
        if (*resources == nullptr)
            continue;
        // The page's object id becomes the owner of the direct values in its resources.
        auto walked = walk_resources(walk, **resources, page.object_id());
        DORV_TRY(walked);
    }
    // Sorting by object id and then by description brings equal failures together, e.g. two direct
    // font dictionaries on one page with the same bad /BaseFont, so unique keeps just one of them.
    std::stable_sort(walk.failures.begin(), walk.failures.end(),
                     [](const RuleFailure& a, const RuleFailure& b) {
                         if (a.object_id != b.object_id)
                             return a.object_id < b.object_id;
                         return a.description < b.description;
                     });
    walk.failures.erase(std::unique(walk.failures.begin(), walk.failures.end()),
                        walk.failures.end());
    summary.failures = std::move(walk.failures);
    return summary;
}

}  // namespace dorv::unicode_names
