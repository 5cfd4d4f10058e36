// The finding of an inspection: what a rule reports, with the object it is about, and
// the order that makes every list of findings deterministic. Inspection stages need
// only this of the report.
#pragma once

#include <compare>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "object_id.h"
#include "platform/base/saturating.h"

namespace dorv {

// One finding of an inspection; inspections build it directly.
struct RuleFailure {
    std::string description;
    std::optional<PdfObjectId> object_id;  // absent for direct objects and the document

    friend bool operator==(const RuleFailure&, const RuleFailure&) = default;
};

// The findings of one rule family folded as they arrive, keeping exactly what a report
// makes of them: the first finding, whether every finding equals it, and how many there
// are. A list that repeats one finding a million times costs what one finding does.
class FindingList {
  public:
    FindingList() = default;
    FindingList(std::initializer_list<RuleFailure> findings) {
        for (const RuleFailure& finding : findings)
            push_back(finding);
    }
    static FindingList of(std::span<const RuleFailure> findings) {
        FindingList list;
        for (const RuleFailure& finding : findings)
            list.push_back(finding);
        return list;
    }

    void push_back(RuleFailure finding) { add(std::move(finding), 1); }
    // `finding`, `times` times over.
    void add(RuleFailure finding, uint64_t times) {
        if (times == 0)
            return;
        if (!first_) {
            first_ = std::move(finding);
        } else if (uniform_ && !(finding == *first_)) {
            uniform_ = false;
        }
        count_ = saturating_add(count_, times);
    }
    // Every finding of `other`, in order, `times` times over.
    void append(const FindingList& other, uint64_t times = 1) {
        if (other.empty() || times == 0)
            return;
        add(*other.first_, saturating_mul(other.count_, times));
        uniform_ = uniform_ && other.uniform_;
    }

    bool empty() const { return count_ == 0; }
    uint64_t size() const { return count_; }
    const RuleFailure& front() const { return *first_; }
    // Every finding equals the first (true for an empty list).
    bool uniform() const { return uniform_; }
    // The first finding given a new description (the caller keeps its meaning).
    void set_front_description(std::string description) {
        first_->description = std::move(description);
    }

    friend bool operator==(const FindingList&, const FindingList&) = default;

  private:
    std::optional<RuleFailure> first_;
    bool uniform_ = true;
    uint64_t count_ = 0;
};

// Finding order: no identity first, then by object number and generation, then by the
// description's bytes (unsigned, a prefix first).
std::strong_ordering compare_findings(const RuleFailure& a, const RuleFailure& b);

// Strict weak order for sorting and for ordered sets of findings.
struct FindingOrder {
    bool operator()(const RuleFailure& a, const RuleFailure& b) const {
        return compare_findings(a, b) < 0;
    }
};

// Stable sort in finding order: equal findings keep their relative order.
void sort_findings(std::vector<RuleFailure>& findings);

}  // namespace dorv
