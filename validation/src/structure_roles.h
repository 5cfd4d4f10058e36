// Role-map resolution for one structure walk: every key's chain is analysed once, in
// time linear in the map, so that resolving a type costs one lookup however long its
// chain is. Results are those of following the chain step by step under the same
// step budget.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "object_resolution.h"
#include "structure_tree.h"

namespace dorv::document_features {

class RoleMapIndex {
  public:
    RoleMapIndex(const RoleMap& mappings, uint64_t max_steps);

    // As resolved_standard_type(source, mappings, max_steps).
    std::optional<std::string_view> resolved(std::string_view source) const;
    // As resolves_to_standard_type(source, mappings, max_steps).
    bool resolves(std::string_view source) const;

    const RoleMap& mappings() const { return mappings_; }
    uint64_t max_steps() const { return max_steps_; }

  private:
    enum class Kind : uint8_t { Standard, DeadEnd, Cycle };
    struct Chain {
        Kind kind = Kind::Cycle;
        // Standard: iterations until the standard type is met; DeadEnd: lookups until
        // the missing entry.
        uint64_t distance = 0;
        std::string_view standard;  // Standard only
    };

    const RoleMap& mappings_;
    uint64_t max_steps_;
    std::unordered_map<std::string_view, Chain> chains_;  // non-standard keys only
};

// The structure kids of an element, in /K order: the first max_object_count members
// of a /K array (or the single /K object), each resolved, keeping dictionaries with a
// direct name /S. `predicate` sees each kid's resolved type (possibly none) and may
// keep state; the first kid it answers yes for ends the scan with yes. Resolution
// errors pass on.
template <typename Predicate>
Expected<bool, PdfError> any_direct_structure_kid(const pdf::Document& document,
                                                  const pdf::Dictionary& dictionary,
                                                  const RoleMapIndex& roles,
                                                  const SafetyLimits& limits,
                                                  Predicate&& predicate) {
    const pdf::Object* kids = dictionary.find("K");
    if (kids == nullptr)
        return false;
    auto resolved =
        object_resolution::resolve_optional(document, *kids, limits.max_reference_depth);
    DORV_TRY(resolved);
    if (*resolved == nullptr)
        return false;
    auto visit = [&](const pdf::Object& kid) -> Expected<bool, PdfError> {
        auto target =
            object_resolution::resolve_optional(document, kid, limits.max_reference_depth);
        DORV_TRY(target);
        if (*target == nullptr || !(*target)->is_dict())
            return false;
        const pdf::Object* type = (*target)->as_dict().find("S");
        if (type == nullptr || !type->is_name())
            return false;
        return predicate(roles.resolved(type->as_name()));
    };
    if (!(*resolved)->is_array())
        return visit(**resolved);
    const pdf::Array& members = (*resolved)->as_array();
    const uint64_t count = std::min<uint64_t>(members.size(), limits.max_object_count);
    for (uint64_t i = 0; i < count; ++i) {
        auto answer = visit(members[i]);
        if (!answer || *answer)
            return answer;
    }
    return false;
}

}  // namespace dorv::document_features
