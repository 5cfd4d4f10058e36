// The implementation-limit findings of PDF/A: ranges of numbers, lengths of
// names and strings, sizes of arrays and dictionaries, number of objects.
#pragma once

#include <cstdint>
#include <vector>

#include "object_id.h"

namespace dorv {

// Each list holds one identity per offending value, in the order found, so an
// object is listed once for every offending value it holds. Findings in a
// trailer carry the identity 0 0.
struct ObjectLimitsSummary {
    std::vector<PdfObjectId> out_of_range_integers;      // outside the signed 32-bit range
    std::vector<PdfObjectId> out_of_range_reals;         // not finite or above 32767 (PDF/A-1)
    std::vector<PdfObjectId> out_of_range_reals_pdfa_2;  // not finite or above 3.403e38
    std::vector<PdfObjectId> underflow_reals_pdfa_2;     // non-zero, below 1.175e-38
    std::vector<PdfObjectId> overlong_strings;           // above 65535 bytes (PDF/A-1)
    std::vector<PdfObjectId> overlong_strings_pdfa_2;    // above 32767 bytes
    std::vector<PdfObjectId> overlong_names;             // above 127 bytes
    std::vector<PdfObjectId> oversized_arrays;           // above 8191 elements
    std::vector<PdfObjectId> oversized_dictionaries;     // above 4095 non-null entries
    bool too_many_indirect_objects = false;              // above 8388607 objects in use

    friend bool operator==(const ObjectLimitsSummary&, const ObjectLimitsSummary&) = default;
};

namespace object_limits {

inline constexpr int64_t kMinInteger = -2147483648LL;
inline constexpr int64_t kMaxInteger = 2147483647LL;
inline constexpr double kMaxRealPdfa1 = 32767.0;
inline constexpr double kMaxRealPdfa2 = 3.403e38;
inline constexpr double kMinNormalRealPdfa2 = 1.175e-38;
inline constexpr uint64_t kMaxStringPdfa1 = 65535;
inline constexpr uint64_t kMaxStringPdfa2 = 32767;
inline constexpr uint64_t kMaxName = 127;
inline constexpr uint64_t kMaxArray = 8191;
inline constexpr uint64_t kMaxDictionary = 4095;
inline constexpr uint64_t kMaxIndirectObjects = 8388607;

// Which limits one real breaks. A value that is not finite (NaN or an
// infinity, as a real beyond the float range reads) is out of range in both
// forms.
struct RealFindings {
    bool out_of_range = false;
    bool out_of_range_pdfa_2 = false;
    bool underflow_pdfa_2 = false;
};
RealFindings classify_real(double value);
// Records the findings of one real under `id`.
void record_real(ObjectLimitsSummary& summary, double value, PdfObjectId id);
void record_string_length(ObjectLimitsSummary& summary, uint64_t length, PdfObjectId id);

}  // namespace object_limits
}  // namespace dorv
