/*
 * Records context paths as a tree of nodes in one vector, where an id is the node's index. A path
 * starts at a root and grows by appending segments. A segment equal to its parent's joins the
 * parent's run: it gets a new node with the same parent and a higher count. full writes out every
 * repeat, while compact writes each run once with its count, keeping only the last runs of a long
 * path.
 */
#include "context_trail.h"

#include <array>
#include <charconv>

namespace dorv {

ContextTrail::Id ContextTrail::root(std::string text) {
    nodes_.push_back(Node{kNone, std::move(text), 1, 0, nodes_.size()});
    return nodes_.size() - 1;
}

ContextTrail::Id ContextTrail::append(Id parent, std::string segment) {
    const Node& above = nodes_[parent];
    // A root is never merged. Example: root A, then B, B, B gives three nodes with counts 1, 2 and
    // 3, all under A, and runs stays 1.
    if (above.parent != kNone && above.segment == segment) {
        const uint64_t count = above.count == UINT64_MAX ? UINT64_MAX : above.count + 1;
        nodes_.push_back(Node{above.parent, std::move(segment), count, above.runs, above.root});
    } else {
        nodes_.push_back(Node{parent, std::move(segment), 1, above.runs + 1, above.root});
    }
    return nodes_.size() - 1;
}

void ContextTrail::append_run(std::string& out, const Node& node) const {
    out += ' ';
    out += node.segment;
    if (node.count > 1) {
        // Twenty digits hold the largest uint64_t count.
        char digits[20];
        const auto written = std::to_chars(digits, digits + sizeof digits, node.count);
        out += " (x";
        out.append(digits, written.ptr);
        out += ')';
    }
}

std::string ContextTrail::full(Id id) const {
    // Measured first, then filled from its end while the parents are followed.
    std::size_t size = 0;
    Id at = id;
    // Each repeat of a run adds its segment and one blank.
    for (; nodes_[at].parent != kNone; at = nodes_[at].parent) {
        size += (nodes_[at].segment.size() + 1) * nodes_[at].count;
    }
    const std::string& first = nodes_[at].segment;
    std::string out(size + first.size(), ' ');
    std::size_t end = out.size();
    for (at = id; nodes_[at].parent != kNone; at = nodes_[at].parent) {
        const std::string& segment = nodes_[at].segment;
        for (uint64_t i = 0; i < nodes_[at].count; ++i) {
            end -= segment.size();
            segment.copy(out.data() + end, segment.size());
            --end;  // the blank before the segment
        }
    }
    first.copy(out.data(), first.size());
    return out;
}

std::string ContextTrail::compact(Id id) const {
    const Node& last = nodes_[id];
    const bool cut = last.runs > kCompactRuns;
    // A path that is not cut has at most kCompactRuns runs after its root.
    std::array<const Node*, kCompactRuns> tail;
    std::size_t taken = 0;
    // The reservation allows four bytes for " ...", and per run a blank, " (x", up to twenty
    // digits and ")".
    std::size_t size = nodes_[last.root].segment.size() + 4;
    Id at = id;
    // Runs are gathered newest first and then written out in reverse order.
    while (nodes_[at].parent != kNone && taken < (cut ? kCompactTail : kCompactRuns)) {
        tail[taken++] = &nodes_[at];
        size += nodes_[at].segment.size() + 25;
        at = nodes_[at].parent;
    }
    std::string out;
    out.reserve(size);
    out += nodes_[last.root].segment;
    if (cut) {
        out += " ...";
    }
    while (taken > 0) {
        append_run(out, *tail[--taken]);
    }
    return out;
}

}  // namespace dorv
