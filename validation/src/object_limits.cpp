#include "object_limits.h"

#include <cmath>

namespace dorv::object_limits {

void record_real(ObjectLimitsSummary& summary, double value, PdfObjectId id) {
    bool finite = std::isfinite(value);
    double magnitude = std::fabs(value);
    if (!finite || magnitude > kMaxRealPdfa1) summary.out_of_range_reals.push_back(id);
    if (!finite || magnitude > kMaxRealPdfa2) summary.out_of_range_reals_pdfa_2.push_back(id);
    if (finite && value != 0 && magnitude < kMinNormalRealPdfa2) {
        summary.underflow_reals_pdfa_2.push_back(id);
    }
}

void record_string_length(ObjectLimitsSummary& summary, uint64_t length, PdfObjectId id) {
    if (length > kMaxStringPdfa1) summary.overlong_strings.push_back(id);
    if (length > kMaxStringPdfa2) summary.overlong_strings_pdfa_2.push_back(id);
}

}  // namespace dorv::object_limits
