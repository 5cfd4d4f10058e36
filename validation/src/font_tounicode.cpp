#include "font_tounicode.h"

#include <algorithm>
#include <limits>

#include "font_cmap.h"

namespace dorv::font_embedding {

namespace {

bool is_high(uint32_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}
bool is_low(uint32_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}
bool is_reserved(uint32_t unit) {
    return unit == 0 || unit == 0xFEFF || unit == 0xFFFE;
}

uint32_t unit_at(std::string_view bytes, size_t offset) {
    return (uint32_t(uint8_t(bytes[offset])) << 8) | uint8_t(bytes[offset + 1]);
}

bool range_meets(uint32_t lo, uint32_t hi, uint32_t first, uint32_t last) {
    return lo <= last && hi >= first;
}

bool range_holds_reserved(uint32_t lo, uint32_t hi) {
    return range_meets(lo, hi, 0, 0) || range_meets(lo, hi, 0xFEFF, 0xFEFF) ||
           range_meets(lo, hi, 0xFFFE, 0xFFFE);
}

// The key of a code's group: its length and the bytes before its last four.
std::string group_key(std::string_view code) {
    std::string key(1, static_cast<char>(std::min<size_t>(code.size(), 255)));
    if (code.size() > 4)
        key.append(code.substr(0, code.size() - 4));
    // Lengths above 255 share the length byte; the prefix keeps them apart.
    if (code.size() > 255)
        key.append(std::to_string(code.size()));
    return key;
}

struct DestinationCheck {
    bool valid = true;
    bool reserved = false;
};

// Validity and reserved units of the destinations `base` + o for every offset o from
// o_first to o_last (at most 65,536 of them), without producing each one.
DestinationCheck check_destination_range(std::string_view base, uint32_t o_first, uint32_t o_last) {
    DestinationCheck check;
    const size_t n = base.size();
    if (n == 0 || n % 2 != 0)
        return {false, false};
    // The fixed units before the varying tail, and whether they end in an unpaired
    // high surrogate.
    const size_t tail = n == 2 ? 2 : 4;
    bool pending_high = false;
    for (size_t i = 0; i + tail < n; i += 2) {
        const uint32_t unit = unit_at(base, i);
        check.reserved |= is_reserved(unit);
        if (pending_high) {
            if (!is_low(unit))
                check.valid = false;
            pending_high = false;
        } else if (is_high(unit)) {
            pending_high = true;
        } else if (is_low(unit)) {
            check.valid = false;
        }
    }
    const uint32_t x = bytes_value(base);
    const uint64_t modulus = tail == 2 ? 0x10000u : 0x100000000u;
    const uint64_t w_first = (uint64_t{x} + o_first) & (modulus - 1);  // a power of two
    const uint64_t count = uint64_t{o_last} - o_first + 1;
    // The tail values form at most two linear runs (one wrap).
    std::pair<uint64_t, uint64_t> runs[2];
    size_t run_count = 0;
    if (w_first + count <= modulus) {
        runs[run_count++] = {w_first, w_first + count - 1};
    } else {
        runs[run_count++] = {w_first, modulus - 1};
        runs[run_count++] = {0, w_first + count - 1 - modulus};
    }
    for (size_t r = 0; r < run_count; ++r) {
        const auto [w0, w1] = runs[r];
        if (tail == 2) {
            const uint32_t lo = static_cast<uint32_t>(w0);
            const uint32_t hi = static_cast<uint32_t>(w1);
            check.valid &= !range_meets(lo, hi, 0xD800, 0xDFFF);
            check.reserved |= range_holds_reserved(lo, hi);
            continue;
        }
        for (uint64_t a = w0 >> 16; a <= (w1 >> 16); ++a) {
            const uint32_t b_lo = a == (w0 >> 16) ? uint32_t(w0 & 0xFFFF) : 0;
            const uint32_t b_hi = a == (w1 >> 16) ? uint32_t(w1 & 0xFFFF) : 0xFFFF;
            const uint32_t unit_a = static_cast<uint32_t>(a);
            check.reserved |= is_reserved(unit_a) || range_holds_reserved(b_lo, b_hi);
            bool b_must_be_low = false;
            if (pending_high) {
                if (!is_low(unit_a))
                    check.valid = false;
            } else if (is_high(unit_a)) {
                b_must_be_low = true;
            } else if (is_low(unit_a)) {
                check.valid = false;
            }
            if (b_must_be_low)
                check.valid &= b_lo >= 0xDC00 && b_hi <= 0xDFFF;
            else
                check.valid &= !range_meets(b_lo, b_hi, 0xD800, 0xDFFF);
        }
    }
    return check;
}

}  // namespace

std::string value_bytes(uint32_t value, size_t length) {
    std::string bytes(length, '\0');
    for (size_t i = 0; i < length && i < 4; ++i)
        bytes[length - 1 - i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    return bytes;
}

bool valid_unicode_bytes(std::string_view bytes) {
    if (bytes.empty() || bytes.size() % 2 != 0)
        return false;
    bool pending_high = false;
    for (size_t i = 0; i < bytes.size(); i += 2) {
        const uint32_t unit = unit_at(bytes, i);
        if (pending_high) {
            if (!is_low(unit))
                return false;
            pending_high = false;
        } else if (is_high(unit)) {
            pending_high = true;
        } else if (is_low(unit)) {
            return false;
        }
    }
    return !pending_high;
}

Expected<void, PdfError> add_unicode_cmap_mappings(uint64_t& total, uint64_t additional,
                                                   const SafetyLimits& limits) {
    total = additional > std::numeric_limits<uint64_t>::max() - total
                ? std::numeric_limits<uint64_t>::max()
                : total + additional;
    if (total > limits.max_unicode_cmap_mappings)
        return Unexpected(
            PdfError(PdfError::UnicodeCmapMappingLimit{total, limits.max_unicode_cmap_mappings}));
    return {};
}

std::optional<std::string> UnicodeCmap::offset_destination(std::string_view base, uint32_t offset) {
    std::string destination(base);
    const size_t tail = std::min<size_t>(base.size(), 4);
    const uint32_t value = bytes_value(base) + offset;  // a carry beyond the tail is dropped
    for (size_t i = 0; i < tail; ++i)
        destination[base.size() - 1 - i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    return destination;
}

Expected<std::optional<UnicodeCmap>, PdfError> UnicodeCmap::parse(std::string_view bytes,
                                                                  const SafetyLimits& limits) {
    using Result = std::optional<UnicodeCmap>;
    uint64_t total = 0;
    UnicodeCmap cmap;
    // Nearly every entry falls in the group of the one before it: a code of the same
    // length and the same bytes before its last four.
    Group* group = nullptr;
    size_t group_code_size = 0;
    std::string group_prefix;
    auto add_entry = [&](std::string_view code, uint32_t span, std::string_view destination) {
        const std::string_view prefix = code.substr(0, code.size() > 4 ? code.size() - 4 : 0);
        if (group == nullptr || code.size() != group_code_size || prefix != group_prefix) {
            group = &cmap.groups_[group_key(code)];
            group_code_size = code.size();
            group_prefix = prefix;
        }
        const uint32_t first = bytes_value(code);
        group->entries.push_back(
            {first, first + span, cmap.destinations_.size(), destination.size()});
        cmap.destinations_.append(destination);
    };
    // The bytes of an entry's fields, and the storage that holds them.
    std::string_view source;
    std::string_view high;
    std::string_view destination;
    std::string storage[3];
    // The tokens are read as they come: `current` is the one that may start a block
    // ("<count> beginbfchar" or "<count> beginbfrange"), `following` the one after it.
    CmapTokenReader reader(bytes);
    std::string_view current;
    std::string_view following;
    bool have_current = reader.next(current);
    while (have_current && reader.next(following)) {
        // The keyword first: most tokens start no block, and it is the cheaper test.
        const bool chars = following == "beginbfchar";
        const auto count =
            chars || following == "beginbfrange" ? parse_cmap_integer(current) : std::nullopt;
        if (!count) {
            current = following;
            continue;
        }
        // A block whose entries run past the last token makes the map unusable.
        const size_t width = chars ? 2 : 3;
        std::string_view* const fields[3] = {&source, chars ? &destination : &high, &destination};
        for (uint64_t e = 0; e < *count; ++e) {
            bool all_valid = true;
            // A range's destination may be an array of strings, one per code.
            bool array = false;
            for (size_t t = 0; t < width; ++t) {
                if (t == 2 && all_valid && reader.next_is_array_open()) {
                    array = true;
                    break;
                }
                bool valid = false;
                if (!reader.next_bytes(storage[t], *fields[t], valid))
                    return Result();
                all_valid &= valid;
            }
            if (!all_valid)
                return Result();
            if (chars) {
                DORV_TRY(add_unicode_cmap_mappings(total, 1, limits));
                add_entry(source, 0, destination);
                continue;
            }
            const std::string_view lo = source;
            const std::string_view hi = high;
            if (lo.size() != hi.size() || lo > hi)
                return Result();
            // Codes longer than four bytes step only in their last four: a range whose
            // bounds differ before those is not a range of this map.
            if (lo.size() > 4 && lo.compare(0, lo.size() - 4, hi, 0, hi.size() - 4) != 0)
                return Result();
            const uint32_t low_value = bytes_value(lo);
            const uint32_t high_value = bytes_value(hi);
            if (high_value < low_value || high_value - low_value > 65535)
                return Result();
            const uint32_t span = high_value - low_value;
            DORV_TRY(add_unicode_cmap_mappings(total, uint64_t{span} + 1, limits));
            if (!array) {
                add_entry(lo, span, destination);
                continue;
            }
            // Exactly one string per code of the range, then the closing bracket.
            for (uint32_t i = 0; i <= span; ++i) {
                bool valid = false;
                if (!reader.next_bytes(storage[2], destination, valid) || !valid)
                    return Result();
                add_entry(*offset_destination(lo, i), 0, destination);
            }
            std::string_view close;
            if (!reader.next(close) || close != "]")
                return Result();
        }
        have_current = reader.next(current);
    }
    if (cmap.groups_.empty())
        return Result();
    std::vector<IntervalWinner::Interval> intervals;
    for (auto& [group_key, built] : cmap.groups_) {
        intervals.clear();
        intervals.reserve(built.entries.size());
        // A later entry wins over an earlier one.
        for (size_t i = 0; i < built.entries.size(); ++i) {
            const Entry& entry = built.entries[i];
            intervals.push_back({entry.first, entry.last, std::numeric_limits<uint64_t>::max() - i,
                                 static_cast<uint32_t>(i)});
        }
        built.index = IntervalWinner(std::move(intervals));
    }
    if (!cmap.check_destinations())
        return Result();
    return Result(std::move(cmap));
}

bool UnicodeCmap::check_destinations() {
    for (const auto& [key, group] : groups_) {
        const auto& pieces = group.index.pieces();
        for (size_t p = 0; p < pieces.size(); ++p) {
            if (!pieces[p].id)
                continue;
            const Entry& entry = group.entries[*pieces[p].id];
            // A piece with an id always has a successor: the last piece closes the
            // partition without one.
            const uint64_t end = pieces[p + 1].start - 1;
            const uint32_t o_first = static_cast<uint32_t>(pieces[p].start - entry.first);
            const uint32_t o_last = static_cast<uint32_t>(end - entry.first);
            const auto check = check_destination_range(destination_of(entry), o_first, o_last);
            if (!check.valid)
                return false;
            has_reserved_values |= check.reserved;
        }
    }
    return true;
}

const UnicodeCmap::Entry* UnicodeCmap::entry_for(std::string_view code, uint32_t& value) const {
    if (code.empty())
        return nullptr;
    const auto group = groups_.find(group_key(code));
    if (group == groups_.end())
        return nullptr;
    value = bytes_value(code);
    const auto id = group->second.index.find(value);
    if (!id)
        return nullptr;
    return &group->second.entries[*id];
}

std::optional<std::string> UnicodeCmap::destination(std::string_view code) const {
    uint32_t value = 0;
    const Entry* entry = entry_for(code, value);
    if (entry == nullptr)
        return std::nullopt;
    return offset_destination(destination_of(*entry), value - entry->first);
}

bool UnicodeCmap::maps_usable(std::string_view code) const {
    uint32_t value = 0;
    return entry_for(code, value) != nullptr;
}

bool UnicodeCmap::maps_pua(std::string_view code) const {
    const auto destination = this->destination(code);
    if (!destination || !valid_unicode_bytes(*destination))
        return false;
    for (size_t i = 0; i < destination->size(); i += 2) {
        uint32_t cp = unit_at(*destination, i);
        if (is_high(cp)) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (unit_at(*destination, i + 2) - 0xDC00);
            i += 2;
        }
        if ((cp >= 0xE000 && cp <= 0xF8FF) || (cp >= 0xF0000 && cp <= 0xFFFFD) ||
            (cp >= 0x100000 && cp <= 0x10FFFD))
            return true;
    }
    return false;
}

}  // namespace dorv::font_embedding
