// The logical-structure walk: the structure tree root, its role map, every structure
// element reached through /K and the tagging and table rules applied to each. The
// document-features stage runs it once per validation and moves its findings into
// DocumentFeatureSummary.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "document_features.h"
#include "error.h"
#include "finding.h"
#include "inspection_plan.h"
#include "object_id.h"
#include "platform/base/expected.h"
#include "platform/pdf/document.h"
#include "platform/pdf/object.h"
#include "safety_limits.h"

namespace dorv {

// /RoleMap entries whose value is a name: source structure type to target type, both
// as raw name bytes.
using RoleMap = std::map<std::string, std::string, std::less<>>;

struct RoleMapSummary {
    RoleMap mappings;
    bool has_cycle = false;           // following the mappings from some key revisits a type
    bool has_standard_remap = false;  // a standard type is mapped to a different type

    friend bool operator==(const RoleMapSummary&, const RoleMapSummary&) = default;
};

struct StructureTreeSummary : StructureFindings {
    std::optional<PdfObjectId> root_object_id;
    bool present = false;  // the catalog has a non-null /StructTreeRoot
    bool valid = false;    // ... that resolves to a dictionary
    bool role_map_has_cycle = false;
    bool has_unmapped_type = false;
    bool role_map_has_standard_remap = false;

    // The state of the walk, beside the findings it hands on.
    // The first Note met with each /ID, and the /ID values already reported as shared.
    std::map<std::string, std::optional<PdfObjectId>> note_id_owners;
    std::set<std::string> duplicate_note_ids;
    std::optional<uint8_t> last_heading_level;  // of the last H1 to H6 in walk order
    // Every element resolving to H; moved to heading_elements_with_h_in_presence_of_hn
    // when some H1 to H6 exists.
    std::vector<RuleFailure> h_heading_elements;
    bool uses_hn = false;
    std::set<std::string> structure_types;  // every /S met, as written

    friend bool operator==(const StructureTreeSummary&, const StructureTreeSummary&) = default;
};

}  // namespace dorv

namespace dorv::document_features {

// The structure walk from the catalog's /StructTreeRoot. Errors: ReferenceDepth (a /K
// nesting deeper than max_reference_depth, an element that is its own ancestor, an
// unresolvable reference chain), TooManyObjects (more than max_object_count /K
// values), TableSpanLimit and TableGridLimit from the table rules. A shared subtree that
// recorded nothing but its steps is replayed from its first walk unless
// `replay_shared_subtrees` is false (tests compare the two); in the walks of shared
// subtrees again, more than 2^20 /K values is TooManyObjects with that bound, under any
// limits.
Expected<StructureTreeSummary, PdfError> inspect_structure_tree(const pdf::Document& document,
                                                                const pdf::Dictionary& catalog,
                                                                const SafetyLimits& limits,
                                                                model::FeatureDemand demand,
                                                                bool replay_shared_subtrees = true);

// The role map of the structure tree root; never fails (an unreadable map or entry is
// absent). At most max_object_count entries are read.
RoleMapSummary inspect_role_map(const pdf::Document& document, const pdf::Object& value,
                                const SafetyLimits& limits);

// The literal cycle rule of the role map, computed in time linear in the map: from a
// key whose chain has tail length t and cycle length c, a cycle is reported when
// t + c < max_steps (any cycle when max_steps is 0).
bool role_map_has_cycle(const RoleMap& mappings, uint64_t max_steps);

// One of the 49 standard structure types of PDF 1.7 (exact bytes).
bool is_standard_structure_type(std::string_view value);

// `source` followed through the role map, at most `max_steps` times, to the first
// standard type; a standard type gives itself. The result points into static storage.
std::optional<std::string_view> resolved_standard_type(std::string_view source,
                                                       const RoleMap& mappings, uint64_t max_steps);

// Standard, or max_steps 0, or the chain neither reaches a missing entry within
// max_steps lookups (a type on a cycle counts as resolved).
bool resolves_to_standard_type(std::string_view source, const RoleMap& mappings,
                               uint64_t max_steps);

// The structure kids of an element whose type resolves: (dictionary, standard type)
// in /K order; more than max_table_grid_rows of them is TableGridLimit.
Expected<std::vector<std::pair<const pdf::Dictionary*, std::string_view>>, PdfError>
direct_structure_kids(const pdf::Document& document, const pdf::Dictionary& dictionary,
                      const RoleMap& mappings, const SafetyLimits& limits);

// Every indirect reference in `values`, searching nested arrays as stored (on a heap
// stack, so any nesting depth is safe). Nothing is resolved.
void collect_object_references(std::span<const pdf::Object> values, std::set<PdfObjectId>& ids);

// 1 to 6 for "H1" to "H6".
std::optional<uint8_t> heading_level(std::optional<std::string_view> type);

}  // namespace dorv::document_features
