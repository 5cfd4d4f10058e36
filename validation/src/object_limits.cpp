/*
 * Checks single reals and string lengths against the PDF/A-1 and PDF/A-2 limits, appending the
 * identity of the object holding the value to each matching list of the summary.
 */
#include "object_limits.h"

#include <cmath>

namespace dorv::object_limits {

RealFindings classify_real(double value) {
    const bool finite = std::isfinite(value);
    const double magnitude = std::fabs(value);
    // Magnitudes are compared, so both signs count: -40000 breaks PDF/A-1 but not PDF/A-2. Zero is
    // never an underflow, and the finiteness test comes first because NaN fails every comparison.
    return RealFindings{!finite || magnitude > kMaxRealPdfa1, !finite || magnitude > kMaxRealPdfa2,
                        finite && value != 0 && magnitude < kMinNormalRealPdfa2};
}

// One real can land in several lists: 1e39 goes into both range lists.
void record_real(ObjectLimitsSummary& summary, double value, PdfObjectId id) {
    const RealFindings findings = classify_real(value);
    if (findings.out_of_range)
        summary.out_of_range_reals.push_back(id);
    if (findings.out_of_range_pdfa_2)
        summary.out_of_range_reals_pdfa_2.push_back(id);
    if (findings.underflow_pdfa_2)
        summary.underflow_reals_pdfa_2.push_back(id);
}

// The test is strictly greater-than: exactly 32767 bytes passes both limits, while 40000 bytes is
// listed only for PDF/A-2.
void record_string_length(ObjectLimitsSummary& summary, uint64_t length, PdfObjectId id) {
    if (length > kMaxStringPdfa1)
        summary.overlong_strings.push_back(id);
    if (length > kMaxStringPdfa2)
        summary.overlong_strings_pdfa_2.push_back(id);
}

}  // namespace dorv::object_limits
