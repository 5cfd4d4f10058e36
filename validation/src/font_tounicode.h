// ToUnicode CMaps: the strict parser (any malformed mapping makes the map unusable)
// under the mapping cap, and the lookups the Unicode rules ask of shown codes.
//
// Ranges are kept as written, not expanded: a lookup finds the entry written last
// that covers the code (later entries replace earlier ones), exactly as if every
// range had been expanded into single mappings.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"
#include "font_intervals.h"
#include "platform/base/expected.h"
#include "safety_limits.h"

namespace dorv::font_embedding {

class UnicodeCmap {
  public:
    // Nothing when the text is not a usable ToUnicode map; the error only for
    // max_unicode_cmap_mappings.
    static Expected<std::optional<UnicodeCmap>, PdfError> parse(std::string_view bytes,
                                                                const SafetyLimits& limits);

    bool has_reserved_values = false;

    // The destination of a code; nothing when unmapped.
    std::optional<std::string> destination(std::string_view code) const;
    bool maps_usable(std::string_view code) const;
    // The destination holds a private-use character.
    bool maps_pua(std::string_view code) const;

  private:
    struct Entry {
        uint32_t first = 0;  // value of the last min(length, 4) bytes of the first code
        uint32_t last = 0;
        // The destination of the first code, in destinations_.
        size_t destination_at = 0;
        size_t destination_size = 0;
    };
    // Entries of one code length and one prefix (the bytes before the last four).
    struct Group {
        std::vector<Entry> entries;  // in the order written
        IntervalWinner index;
    };
    // Key: length byte followed by the prefix.
    std::map<std::string, Group> groups_;
    // Every entry's destination bytes, one after the other.
    std::string destinations_;

    std::string_view destination_of(const Entry& entry) const {
        return std::string_view(destinations_).substr(entry.destination_at, entry.destination_size);
    }

    static std::optional<std::string> offset_destination(std::string_view base, uint32_t offset);
    // The entry in effect for a code, and the code's value; nullptr when unmapped.
    const Entry* entry_for(std::string_view code, uint32_t& value) const;
    // Checks every destination still in effect; false when one is not valid UTF-16BE.
    bool check_destinations();
};

bool valid_unicode_bytes(std::string_view bytes);
Expected<void, PdfError> add_unicode_cmap_mappings(uint64_t& total, uint64_t additional,
                                                   const SafetyLimits& limits);
// The big-endian number of the last four bytes (all when fewer).
inline uint32_t bytes_value(std::string_view bytes) {
    const size_t start = bytes.size() > 4 ? bytes.size() - 4 : 0;
    uint32_t value = 0;
    for (size_t i = start; i < bytes.size(); ++i)
        value = (value << 8) | uint8_t(bytes[i]);
    return value;
}
std::string value_bytes(uint32_t value, size_t length);

}  // namespace dorv::font_embedding
