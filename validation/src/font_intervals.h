// Which of many overlapping intervals of 32-bit codes decides a code: built once from
// (first, last, priority) triples, answered by binary search. The CMap decoder asks
// for the first range in text order, the ToUnicode map for the last one written, so
// neither scans all of its ranges per code.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <queue>
#include <vector>

namespace dorv::font_embedding {

class IntervalWinner {
  public:
    struct Interval {
        uint32_t first = 0;
        uint32_t last = 0;
        // Smaller wins.
        uint64_t priority = 0;
        uint32_t id = 0;
    };
    // One piece of the partition: codes from `start` up to the next piece's start.
    struct Piece {
        uint64_t start = 0;
        std::optional<uint32_t> id;
    };

    IntervalWinner() = default;
    explicit IntervalWinner(std::vector<Interval> intervals) {
        // Maps list their ranges in order and apart more often than not: then each one
        // is its own winner, taken as it comes.
        if (build_disjoint(intervals.size(),
                           [&](size_t i) -> const Interval& { return intervals[i]; }))
            return;
        struct Event {
            uint64_t at;
            size_t index;
        };
        std::vector<Event> starts;
        starts.reserve(intervals.size());
        for (size_t i = 0; i < intervals.size(); ++i) {
            if (intervals[i].first <= intervals[i].last)
                starts.push_back({intervals[i].first, i});
        }
        const auto earlier = [](const Event& a, const Event& b) { return a.at < b.at; };
        // Maps list their ranges in order more often than not.
        if (!std::is_sorted(starts.begin(), starts.end(), earlier))
            std::sort(starts.begin(), starts.end(), earlier);
        if (build_disjoint(starts.size(),
                           [&](size_t i) -> const Interval& { return intervals[starts[i].index]; }))
            return;
        // Active intervals by priority; expired ones are dropped when they reach the top.
        auto worse = [&](size_t a, size_t b) {
            return intervals[a].priority > intervals[b].priority;
        };
        std::priority_queue<size_t, std::vector<size_t>, decltype(worse)> active(worse);
        // End points (one past `last`) still to come, to open a piece where the winner
        // may change.
        std::priority_queue<uint64_t, std::vector<uint64_t>, std::greater<>> ends;
        size_t next = 0;
        while (next < starts.size() || !ends.empty()) {
            uint64_t at = next < starts.size() ? starts[next].at : UINT64_MAX;
            if (!ends.empty())
                at = std::min(at, ends.top());
            while (!ends.empty() && ends.top() == at)
                ends.pop();
            while (next < starts.size() && starts[next].at == at) {
                active.push(starts[next].index);
                ends.push(uint64_t{intervals[starts[next].index].last} + 1);
                ++next;
            }
            while (!active.empty() && uint64_t{intervals[active.top()].last} < at)
                active.pop();
            std::optional<uint32_t> id;
            if (!active.empty())
                id = intervals[active.top()].id;
            add_piece(at, id);
        }
    }

    std::optional<uint32_t> find(uint32_t code) const {
        auto it = std::upper_bound(pieces_.begin(), pieces_.end(), uint64_t{code},
                                   [](uint64_t c, const Piece& p) { return c < p.start; });
        if (it == pieces_.begin())
            return std::nullopt;
        return std::prev(it)->id;
    }

    // The pieces in code order; a piece without id covers nothing.
    const std::vector<Piece>& pieces() const { return pieces_; }

  private:
    std::vector<Piece> pieces_;

    void add_piece(uint64_t start, std::optional<uint32_t> id) {
        if (pieces_.empty() || pieces_.back().id != id)
            pieces_.push_back({start, id});
    }

    // The common case of intervals that do not overlap (each its own winner), in one
    // pass over them in the order of their starts (`at(i)` is the i-th of `count`).
    // False, having built nothing, when two overlap or are out of order, or when one is
    // empty.
    template <typename At>
    bool build_disjoint(size_t count, const At& at) {
        uint64_t end = 0;  // one past the last interval so far
        for (size_t i = 0; i < count; ++i) {
            const Interval& interval = at(i);
            if ((i > 0 && interval.first < end) || interval.first > interval.last)
                return false;
            end = uint64_t{interval.last} + 1;
        }
        pieces_.reserve(2 * count);
        for (size_t i = 0; i < count; ++i) {
            const Interval& interval = at(i);
            if (i > 0 && end < interval.first)
                add_piece(end, std::nullopt);
            add_piece(interval.first, interval.id);
            end = uint64_t{interval.last} + 1;
        }
        if (count > 0)
            add_piece(end, std::nullopt);
        return true;
    }
};

}  // namespace dorv::font_embedding
