#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <vector>

#include "font_intervals.h"

namespace dorv::font_embedding {
namespace {

using Interval = IntervalWinner::Interval;

// The winner of `code` by the definition: the covering interval of smallest priority.
std::optional<uint32_t> brute_force(const std::vector<Interval>& intervals, uint32_t code) {
    std::optional<uint32_t> id;
    uint64_t best = UINT64_MAX;
    for (const Interval& interval : intervals) {
        if (interval.first <= code && code <= interval.last && interval.priority < best) {
            best = interval.priority;
            id = interval.id;
        }
    }
    return id;
}

TEST(IntervalWinnerTest, Pieces) {
    struct Case {
        std::vector<Interval> intervals;
        std::vector<std::pair<uint64_t, std::optional<uint32_t>>> pieces;
    };
    const std::vector<Case> cases = {
        // Disjoint, with a gap, out of order.
        {{{10, 12, 0, 0}, {0, 5, 1, 1}}, {{0, 1}, {6, {}}, {10, 0}, {13, {}}}},
        // Adjacent.
        {{{0, 5, 0, 0}, {6, 8, 1, 1}}, {{0, 0}, {6, 1}, {9, {}}}},
        // Adjacent with the same id: one piece.
        {{{0, 5, 0, 7}, {6, 8, 1, 7}}, {{0, 7}, {9, {}}}},
        // Overlapping: the smaller priority wins inside.
        {{{0, 10, 1, 0}, {5, 6, 0, 1}}, {{0, 0}, {5, 1}, {7, 0}, {11, {}}}},
        // Overlapping: the larger priority loses where it overlaps.
        {{{0, 10, 0, 0}, {5, 12, 1, 1}}, {{0, 0}, {11, 1}, {13, {}}}},
        // An empty interval is ignored; the top of the code space ends past 32 bits.
        {{{9, 3, 0, 0}, {0xFFFFFFF0u, 0xFFFFFFFFu, 1, 1}}, {{0xFFFFFFF0u, 1}, {1ull << 32, {}}}},
        {{}, {}},
        // In order, with an empty interval among them: still ignored.
        {{{0, 5, 0, 0}, {9, 3, 1, 1}, {6, 8, 2, 2}}, {{0, 0}, {6, 2}, {9, {}}}},
        // In order but touching: the same code in both.
        {{{0, 5, 1, 0}, {5, 8, 0, 1}}, {{0, 0}, {5, 1}, {9, {}}}},
    };
    for (size_t c = 0; c < cases.size(); ++c) {
        const IntervalWinner winner(cases[c].intervals);
        const auto& pieces = winner.pieces();
        ASSERT_EQ(pieces.size(), cases[c].pieces.size()) << "case " << c;
        for (size_t p = 0; p < pieces.size(); ++p) {
            EXPECT_EQ(pieces[p].start, cases[c].pieces[p].first) << "case " << c << " piece " << p;
            EXPECT_EQ(pieces[p].id, cases[c].pieces[p].second) << "case " << c << " piece " << p;
        }
    }
}

// Random sets, disjoint and overlapping, answer every code as the definition does.
TEST(IntervalWinnerTest, AgreesWithTheDefinition) {
    std::mt19937 random(7);
    for (int round = 0; round < 400; ++round) {
        const bool disjoint = round % 2 == 0;
        std::vector<Interval> intervals;
        uint32_t next_free = random() % 4;
        const size_t count = random() % 12;
        for (size_t i = 0; i < count; ++i) {
            uint32_t first = 0;
            uint32_t last = 0;
            if (disjoint) {
                first = next_free + random() % 3;
                last = first + random() % 5;
                next_free = last + 1;
            } else {
                first = random() % 60;
                last = first + random() % 10;
            }
            intervals.push_back({first, last, random() % 8, static_cast<uint32_t>(i)});
        }
        if (!disjoint) {
            // Priorities must be distinct for a single winner.
            for (size_t i = 0; i < intervals.size(); ++i)
                intervals[i].priority = intervals[i].priority * 16 + i;
        }
        std::shuffle(intervals.begin(), intervals.end(), random);
        const IntervalWinner winner(intervals);
        for (uint32_t code = 0; code < 80; ++code)
            EXPECT_EQ(winner.find(code), brute_force(intervals, code))
                << "round " << round << " code " << code;
    }
}

// Disjoint sets listed in order (the common shape of a map) answer as the definition does.
TEST(IntervalWinnerTest, InOrderSetsAgreeWithTheDefinition) {
    std::mt19937 random(11);
    for (int round = 0; round < 200; ++round) {
        std::vector<Interval> intervals;
        uint32_t next_free = random() % 4;
        const size_t count = random() % 12;
        for (size_t i = 0; i < count; ++i) {
            const uint32_t first = next_free + random() % 3;
            const uint32_t last = first + random() % 5;
            next_free = last + 1;
            intervals.push_back({first, last, random() % 8, static_cast<uint32_t>(i % 3)});
        }
        const IntervalWinner winner(intervals);
        for (uint32_t code = 0; code < 80; ++code)
            EXPECT_EQ(winner.find(code), brute_force(intervals, code))
                << "round " << round << " code " << code;
    }
}

}  // namespace
}  // namespace dorv::font_embedding
