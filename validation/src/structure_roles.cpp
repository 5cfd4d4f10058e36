#include "structure_roles.h"

#include <algorithm>
#include <array>
#include <limits>

namespace dorv::document_features {
namespace {

constexpr std::array<std::string_view, 49> kStandardTypes = {
    "Document", "Part",    "Art",   "Sect",      "Div",     "BlockQuote", "Caption",
    "TOC",      "TOCI",    "Index", "NonStruct", "Private", "P",          "H",
    "H1",       "H2",      "H3",    "H4",        "H5",      "H6",         "L",
    "LI",       "Lbl",     "LBody", "Table",     "TR",      "TH",         "TD",
    "THead",    "TBody",   "TFoot", "Span",      "Quote",   "Note",       "Reference",
    "BibEntry", "Code",    "Link",  "Annot",     "Ruby",    "RB",         "RT",
    "RP",       "Warichu", "WT",    "WP",        "Figure",  "Formula",    "Form"};

// The standard type equal to `value`, as a view of static storage.
std::optional<std::string_view> standard_type(std::string_view value) {
    for (std::string_view type : kStandardTypes) {
        if (type == value)
            return type;
    }
    return std::nullopt;
}

}  // namespace

bool is_standard_structure_type(std::string_view value) {
    return standard_type(value).has_value();
}

// A chain that has made more lookups than the map has entries without ending has
// revisited a key and loops for ever, so the budget is cut there without changing
// the result.
std::optional<std::string_view> resolved_standard_type(std::string_view source,
                                                       const RoleMap& mappings,
                                                       uint64_t max_steps) {
    const uint64_t budget = std::min<uint64_t>(max_steps, mappings.size() + 1);
    std::string_view current = source;
    for (uint64_t step = 0; step < budget; ++step) {
        if (auto standard = standard_type(current))
            return standard;
        const auto found = mappings.find(current);
        if (found == mappings.end())
            return std::nullopt;
        current = found->second;
    }
    return std::nullopt;
}

bool resolves_to_standard_type(std::string_view source, const RoleMap& mappings,
                               uint64_t max_steps) {
    if (is_standard_structure_type(source) || max_steps == 0)
        return true;
    const uint64_t budget = std::min<uint64_t>(max_steps, mappings.size() + 1);
    std::string_view current = source;
    for (uint64_t lookup = 0; lookup < budget; ++lookup) {
        const auto found = mappings.find(current);
        if (found == mappings.end())
            return false;
        current = found->second;
        if (is_standard_structure_type(current))
            return true;
    }
    return true;
}

bool role_map_has_cycle(const RoleMap& mappings, uint64_t max_steps) {
    // The map as a functional graph over its keys: next[i] is the key the target of
    // key i names, or none. For each key, tail (steps to its cycle) and cycle length.
    constexpr size_t kNone = std::numeric_limits<size_t>::max();
    std::vector<std::string_view> keys;
    keys.reserve(mappings.size());
    std::unordered_map<std::string_view, size_t> position;
    position.reserve(mappings.size());
    for (const auto& [key, target] : mappings) {
        position.emplace(key, keys.size());
        keys.push_back(key);
    }
    std::vector<size_t> next(keys.size(), kNone);
    size_t index = 0;
    for (const auto& [key, target] : mappings) {
        if (auto found = position.find(target); found != position.end())
            next[index] = found->second;
        ++index;
    }

    enum : uint8_t { kUnseen, kOnPath, kDone };
    std::vector<uint8_t> state(keys.size(), kUnseen);
    std::vector<uint64_t> tail(keys.size(), 0);
    std::vector<uint64_t> cycle(keys.size(), 0);  // 0: the chain ends without a cycle
    std::vector<size_t> path;
    std::vector<size_t> path_position(keys.size(), 0);
    for (size_t start = 0; start < keys.size(); ++start) {
        if (state[start] != kUnseen)
            continue;
        path.clear();
        size_t node = start;
        while (node != kNone && state[node] == kUnseen) {
            state[node] = kOnPath;
            path_position[node] = path.size();
            path.push_back(node);
            node = next[node];
        }
        size_t settled = path.size();  // nodes before this index get tail/cycle below
        if (node != kNone && state[node] == kOnPath) {
            const size_t first = path_position[node];
            const uint64_t length = path.size() - first;
            for (size_t i = first; i < path.size(); ++i) {
                tail[path[i]] = 0;
                cycle[path[i]] = length;
                state[path[i]] = kDone;
            }
            settled = first;
        }
        for (size_t i = settled; i-- > 0;) {
            const size_t current = path[i];
            const size_t successor = next[current];
            if (successor != kNone && cycle[successor] != 0) {
                tail[current] = tail[successor] + 1;
                cycle[current] = cycle[successor];
            }
            state[current] = kDone;
        }
    }
    for (size_t i = 0; i < keys.size(); ++i) {
        if (cycle[i] == 0)
            continue;
        // The literal walk inserts the repeated type at step tail + cycle, which it
        // reaches only while that step is below the budget (no budget when it is 0).
        if (max_steps == 0 || tail[i] + cycle[i] < max_steps)
            return true;
    }
    return false;
}

RoleMapIndex::RoleMapIndex(const RoleMap& mappings, uint64_t max_steps)
    : mappings_(mappings), max_steps_(max_steps) {
    chains_.reserve(mappings.size());
    std::vector<std::string_view> path;
    for (const auto& [key, target] : mappings) {
        if (is_standard_structure_type(key) || chains_.contains(key))
            continue;
        // Follow the chain over non-standard keys not yet analysed.
        path.clear();
        std::unordered_map<std::string_view, size_t> on_path;
        std::string_view node = key;
        Chain end;  // what the node after the path resolves to
        bool cycle_found = false;
        size_t cycle_start = 0;
        while (true) {
            if (auto standard = standard_type(node)) {
                end = Chain{Kind::Standard, 0, *standard};
                break;
            }
            if (auto known = chains_.find(node); known != chains_.end()) {
                end = known->second;
                break;
            }
            if (auto seen = on_path.find(node); seen != on_path.end()) {
                cycle_found = true;
                cycle_start = seen->second;
                break;
            }
            const auto found = mappings.find(node);
            if (found == mappings.end()) {
                // A non-standard type without an entry: its own lookup fails.
                end = Chain{Kind::DeadEnd, 0, {}};
                break;
            }
            on_path.emplace(found->first, path.size());
            path.push_back(found->first);
            node = found->second;
        }
        size_t settled = path.size();
        if (cycle_found) {
            for (size_t i = cycle_start; i < path.size(); ++i)
                chains_[path[i]] = Chain{Kind::Cycle, 0, {}};
            settled = cycle_start;
            end = Chain{Kind::Cycle, 0, {}};
        }
        // An unmapped non-standard end fails at its own lookup: one lookup for it.
        Chain carried = end;
        if (!cycle_found && end.kind == Kind::DeadEnd && !chains_.contains(node))
            carried.distance = 1;
        for (size_t i = settled; i-- > 0;) {
            if (carried.kind != Kind::Cycle)
                ++carried.distance;
            chains_[path[i]] = carried;
        }
    }
}

std::optional<std::string_view> RoleMapIndex::resolved(std::string_view source) const {
    if (auto standard = standard_type(source))
        return max_steps_ >= 1 ? standard : std::nullopt;
    const auto found = chains_.find(source);
    if (found == chains_.end())
        return std::nullopt;
    const Chain& chain = found->second;
    if (chain.kind == Kind::Standard && chain.distance < max_steps_)
        return chain.standard;
    return std::nullopt;
}

bool RoleMapIndex::resolves(std::string_view source) const {
    if (max_steps_ == 0 || is_standard_structure_type(source))
        return true;
    const auto found = chains_.find(source);
    if (found == chains_.end())
        return false;  // its first lookup fails
    const Chain& chain = found->second;
    return !(chain.kind == Kind::DeadEnd && chain.distance <= max_steps_);
}

}  // namespace dorv::document_features
