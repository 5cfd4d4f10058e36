#include "context_trail.h"

#include <algorithm>

namespace dorv {

ContextTrail::Id ContextTrail::root(std::string text) {
    nodes_.push_back(Node{kNone, std::move(text), 1, 0, nodes_.size()});
    return nodes_.size() - 1;
}

ContextTrail::Id ContextTrail::append(Id parent, std::string segment) {
    const Node& above = nodes_[parent];
    if (above.parent != kNone && above.segment == segment) {
        const uint64_t count = above.count == UINT64_MAX ? UINT64_MAX : above.count + 1;
        nodes_.push_back(Node{above.parent, std::move(segment), count, above.runs, above.root});
    } else {
        nodes_.push_back(Node{parent, std::move(segment), 1, above.runs + 1, above.root});
    }
    return nodes_.size() - 1;
}

void ContextTrail::append_run(std::string& out, const Node& node, bool counted) const {
    if (counted) {
        out += ' ';
        out += node.segment;
        if (node.count > 1) {
            out += " (x" + std::to_string(node.count) + ")";
        }
        return;
    }
    for (uint64_t i = 0; i < node.count; ++i) {
        out += ' ';
        out += node.segment;
    }
}

std::string ContextTrail::full(Id id) const {
    std::vector<const Node*> chain;
    chain.reserve(nodes_[id].runs + 1);
    for (Id at = id; at != kNone; at = nodes_[at].parent) {
        chain.push_back(&nodes_[at]);
    }
    std::reverse(chain.begin(), chain.end());
    std::size_t size = 0;
    for (const Node* node : chain) {
        size += (node->segment.size() + 1) * node->count;
    }
    std::string out;
    out.reserve(size);
    out += chain.front()->segment;
    for (std::size_t i = 1; i < chain.size(); ++i) {
        append_run(out, *chain[i], false);
    }
    return out;
}

std::string ContextTrail::compact(Id id) const {
    const Node& last = nodes_[id];
    const bool cut = last.runs > kCompactRuns;
    std::vector<const Node*> tail;
    Id at = id;
    while (nodes_[at].parent != kNone && (!cut || tail.size() < kCompactTail)) {
        tail.push_back(&nodes_[at]);
        at = nodes_[at].parent;
    }
    std::string out = nodes_[last.root].segment;
    if (cut) {
        out += " ...";
    }
    for (auto it = tail.rbegin(); it != tail.rend(); ++it) {
        append_run(out, **it, true);
    }
    return out;
}

}  // namespace dorv
