// Context texts of the action and form walks, kept compactly: see ContextTrail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "finding.h"

namespace dorv {

// Context texts that grow along a walk ("outline item child sibling sibling /A
// /Next") kept as a tree of segments: a path is one node, appending a segment adds
// one node, and a run of equal segments is one node with a count. A walk over n
// items therefore keeps O(n) memory however long the texts it names would be.
//
// A list of findings shows only its first finding's text in a report; the others
// are counted. So the first finding of a list gets the full text and the others a
// compact one, which never equals a full text of another place: it either is the
// full text or holds "(" or "...", which no full context text contains.
class ContextTrail {
  public:
    using Id = std::size_t;

    // A path of one segment, the text it starts with.
    Id root(std::string text);
    // The path `parent` followed by a blank and `segment`.
    Id append(Id parent, std::string segment);

    std::string full(Id id) const;
    // Runs of equal segments as "segment (xN)"; a path of more than kCompactRuns runs
    // as its first segment, " ...", and its last kCompactTail runs.
    std::string compact(Id id) const;
    // The text of a finding about to join `list`: in full for the first finding.
    std::string text_for(const std::vector<RuleFailure>& list, Id id) const {
        return list.empty() ? full(id) : compact(id);
    }

    static constexpr std::size_t kCompactRuns = 16;
    static constexpr std::size_t kCompactTail = 8;

  private:
    static constexpr Id kNone = static_cast<Id>(-1);
    struct Node {
        Id parent = kNone;
        std::string segment;
        uint64_t count = 1;
        std::size_t runs = 0;  // nodes between this one and the root (the root: 0)
        Id root = kNone;
    };
    void append_run(std::string& out, const Node& node) const;

    std::vector<Node> nodes_;
};

}  // namespace dorv
