// The finding of an inspection: what a rule reports, with the object it is about, and
// the order that makes every list of findings deterministic. Inspection stages need
// only this of the report.
#pragma once

#include <compare>
#include <optional>
#include <string>
#include <vector>

#include "object_id.h"

namespace dorv {

// One finding of an inspection; inspections build it directly.
struct RuleFailure {
    std::string description;
    std::optional<PdfObjectId> object_id;  // absent for direct objects and the document

    friend bool operator==(const RuleFailure&, const RuleFailure&) = default;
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
