#include "unicode_names.h"

#include "platform/unicode/unicode.h"

namespace dorv::unicode_names {

bool is_valid_utf8(std::string_view bytes) { return unicode::is_valid_utf8(bytes); }

// Seam: the UTF-8 name walk is not written yet; the stage finds nothing.
Expected<UnicodeNameSummary, PdfError> inspect(const pdf::Document& /*document*/,
                                               std::span<const PageEntry> /*pages*/,
                                               const SafetyLimits& /*limits*/,
                                               model::InspectionNeed /*need*/) {
    return UnicodeNameSummary{};
}

}  // namespace dorv::unicode_names
