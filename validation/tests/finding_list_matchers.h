// Comparing folded finding lists with the full lists a test expects: what a fold keeps
// (the first description, how many, whether all are equal) must match the full list.
#pragma once

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "finding.h"

namespace dorv::testing_support {

struct FoldedDescriptions {
    std::string first;
    uint64_t count = 0;
    bool uniform = true;

    friend bool operator==(const FoldedDescriptions& folded,
                           const std::vector<std::string>& expected) {
        if (folded.count != expected.size())
            return false;
        if (expected.empty())
            return true;
        const bool uniform =
            std::all_of(expected.begin(), expected.end(),
                        [&](const std::string& d) { return d == expected.front(); });
        return folded.first == expected.front() && folded.uniform == uniform;
    }
    friend std::ostream& operator<<(std::ostream& out, const FoldedDescriptions& folded) {
        return out << "{first: \"" << folded.first << "\", count: " << folded.count
                   << (folded.uniform ? ", all equal}" : ", not all equal}");
    }
};

inline FoldedDescriptions descriptions(const FindingList& list) {
    if (list.empty())
        return {};
    return {list.front().description, list.size(), list.uniform()};
}

}  // namespace dorv::testing_support
