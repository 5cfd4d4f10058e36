/*
 * Reads sfnt font data without reading past its end: Font::open parses the table directory,
 * Font::table returns a table's bytes by tag, Cmap::open parses the cmap encoding records,
 * Cmap::subtable checks a subtable's format and minimum size, and Cmap::glyph passes a character
 * code to the lookup for that format. Every read goes through Reader, so malformed data gives
 * nullopt or glyph 0 rather than an out-of-range read. Font and Cmap keep string_views, so the
 * caller's buffer must outlive them.
 */
#include "platform/sfnt/sfnt.h"

namespace dorv::sfnt {

namespace {

// Big-endian reads that report a read outside the data instead of performing it.
struct Reader {
    std::string_view data;

    bool has(uint64_t offset, uint64_t size) const {
        // Testing the offset first and then comparing against the remaining length keeps offset
        // plus size from overflowing: with 10 bytes, offset 8 and size 4 fail because 4 > 2.
        return offset <= data.size() && size <= data.size() - offset;
    }
    std::optional<uint16_t> u16(uint64_t offset) const {
        if (!has(offset, 2))
            return std::nullopt;
        // Each char is cast to uint8_t before shifting so that bytes of 0x80 and above do not
        // sign-extend.
        return static_cast<uint16_t>((uint8_t(data[offset]) << 8) | uint8_t(data[offset + 1]));
    }
    std::optional<uint32_t> u32(uint64_t offset) const {
        if (!has(offset, 4))
            return std::nullopt;
        return (uint32_t(uint8_t(data[offset])) << 24) |
               (uint32_t(uint8_t(data[offset + 1])) << 16) |
               (uint32_t(uint8_t(data[offset + 2])) << 8) | uint32_t(uint8_t(data[offset + 3]));
    }
    std::optional<uint8_t> u8(uint64_t offset) const {
        if (!has(offset, 1))
            return std::nullopt;
        return uint8_t(data[offset]);
    }
};

uint32_t glyph_format0(const Reader& r, uint64_t base, uint32_t code) {
    if (code > 255)
        return 0;
    // The 256 one-byte glyph ids follow the 6-byte header, so code 65 reads base + 71.
    return r.u8(base + 6 + code).value_or(0);
}

uint32_t glyph_format2(const Reader& r, uint64_t base, uint32_t code) {
    if (code > 0xFFFF)
        return 0;
    const uint32_t high = code >> 8;
    const uint32_t low = code & 0xFF;
    // Masking the key with 0xFFF8 makes it a multiple of the 8-byte subheader size. One-byte codes
    // keep subheader 0 and look up the code itself.
    uint32_t subheader_offset = 0;  // bytes after the 512-byte key array
    uint32_t byte = code;
    if (code > 255) {
        const auto key = r.u16(base + 6 + 2 * uint64_t{high});
        if (!key)
            return 0;
        subheader_offset = *key & 0xFFF8u;
        // A high byte that selects subheader 0 is a one-byte code of its own, so no
        // two-byte code starts with it.
        if (subheader_offset == 0)
            return 0;
        // For code 0x8141 the key at base + 6 + 2 * 0x81 picks the subheader, and 0x41 is looked
        // up within it.
        byte = low;
    }
    const uint64_t subheader = base + 6 + 512 + subheader_offset;
    const auto first_code = r.u16(subheader);
    const auto entry_count = r.u16(subheader + 2);
    const auto id_delta = r.u16(subheader + 4);
    const auto id_range_offset = r.u16(subheader + 6);
    if (!first_code || !entry_count || !id_delta || !id_range_offset)
        return 0;
    // Ranges that would run past 0x10000 are rejected as well as codes outside the range.
    if (byte < *first_code || uint32_t{*first_code} + *entry_count > 0xFFFF + 1u ||
        byte >= uint32_t{*first_code} + *entry_count)
        return 0;
    // The range offset counts from the idRangeOffset field itself, which sits at subheader + 6.
    const uint64_t position = subheader + 6 + *id_range_offset + 2 * uint64_t(byte - *first_code);
    const auto value = r.u16(position);
    if (!value || *value == 0)
        return 0;
    return (uint32_t{*value} + *id_delta) & 0xFFFF;
}

uint32_t glyph_format4(const Reader& r, uint64_t base, uint32_t code) {
    if (code > 0xFFFF)
        return 0;
    const auto seg_count_x2 = r.u16(base + 6);
    if (!seg_count_x2)
        return 0;
    const uint32_t segments = *seg_count_x2 / 2;
    const uint64_t end_codes = base + 14;
    // The 2 extra bytes skip the reserved pad after the end codes. With 3 segments, end codes are
    // at 14..19, start codes at 22..27, deltas at 28..33 and range offsets at 34..39.
    const uint64_t start_codes = end_codes + 2 * uint64_t{segments} + 2;
    const uint64_t deltas = start_codes + 2 * uint64_t{segments};
    const uint64_t range_offsets = deltas + 2 * uint64_t{segments};
    // This one check covers all four arrays and the pad, so the unchecked dereferences in the
    // search below stay inside the data.
    if (!r.has(end_codes, 8 * uint64_t{segments} + 2))
        return 0;
    // The first segment whose end code is at or above the code (end codes ascend).
    uint32_t lo = 0;
    uint32_t hi = segments;
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (*r.u16(end_codes + 2 * uint64_t{mid}) < code)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo == segments)
        return 0;
    const uint16_t start = *r.u16(start_codes + 2 * uint64_t{lo});
    if (code < start)
        return 0;
    const uint16_t delta = *r.u16(deltas + 2 * uint64_t{lo});
    const uint16_t range_offset = *r.u16(range_offsets + 2 * uint64_t{lo});
    if (range_offset == 0)
        return (code + delta) & 0xFFFF;
    const uint64_t position =
        range_offsets + 2 * uint64_t{lo} + range_offset + 2 * uint64_t(code - start);
    const auto value = r.u16(position);
    if (!value || *value == 0)
        return 0;
    return (uint32_t{*value} + delta) & 0xFFFF;
}

uint32_t glyph_format6(const Reader& r, uint64_t base, uint32_t code) {
    const auto first = r.u16(base + 6);
    const auto count = r.u16(base + 8);
    // Testing code >= first before subtracting keeps code - first from wrapping, and a count of 0
    // rejects every code.
    if (!first || !count || code < *first || code - *first >= *count)
        return 0;
    return r.u16(base + 10 + 2 * uint64_t(code - *first)).value_or(0);
}

uint32_t glyph_format10(const Reader& r, uint64_t base, uint32_t code) {
    const auto start = r.u32(base + 12);
    const auto count = r.u32(base + 16);
    if (!start || !count || code < *start || code - *start >= *count)
        return 0;
    // Start and count are 32-bit here, but the glyph ids that follow at offset 20 are 16-bit.
    return r.u16(base + 20 + 2 * uint64_t(code - *start)).value_or(0);
}

// Formats 12 and 13: sequential or constant groups of 12 bytes from offset 16.
uint32_t glyph_groups(const Reader& r, uint64_t base, uint32_t code, bool constant) {
    const auto count = r.u32(base + 12);
    // All groups are bounds-checked together; each group holds a start code, an end code and a
    // glyph id.
    if (!count || !r.has(base + 16, 12 * uint64_t{*count}))
        return 0;
    uint64_t lo = 0;
    uint64_t hi = *count;
    while (lo < hi) {
        const uint64_t mid = lo + (hi - lo) / 2;
        // Finds the first group whose end code, at offset 4, is at or above the code.
        if (*r.u32(base + 16 + 12 * mid + 4) < code)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo == *count)
        return 0;
    const uint64_t group = base + 16 + 12 * lo;
    const uint32_t start = *r.u32(group);
    if (code < start)
        return 0;
    const uint32_t glyph = *r.u32(group + 8);
    // A sequential group (format 12) adds the code's distance from the group start. A constant
    // group (format 13) maps every code in the group to one glyph.
    return constant ? glyph : glyph + (code - start);
}

}  // namespace

std::optional<Font> Font::open(std::string_view data) {
    const Reader r{data};
    const auto version = r.u32(0);
    // The 12-byte header holds the version, and the table count at offset 4. Once the size check
    // passes, the unchecked read of the count is in range.
    if (data.size() < 12 || !version ||
        (*version != 0x00010000u && *version != tag("true") && *version != tag("OTTO")))
        return std::nullopt;
    Font font;
    font.data_ = data;
    const uint16_t count = *r.u16(4);
    // If the directory is truncated, the font is still returned, but with no records, so table()
    // finds nothing.
    if (!r.has(12, 16 * uint64_t{count}))
        return font;
    font.records_.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t at = 12 + 16 * uint64_t{i};
        // Each 16-byte record holds a tag, a checksum (not read), an offset and a length.
        font.records_.push_back({*r.u32(at), *r.u32(at + 8), *r.u32(at + 12)});
    }
    return font;
}

std::optional<std::string_view> Font::table(uint32_t wanted) const {
    const Reader r{data_};
    for (const TableRecord& record : records_) {
        if (record.tag != wanted)
            continue;
        // Only the first record with the wanted tag is considered; if it points outside the data,
        // the result is nullopt and no later record is tried.
        if (!r.has(record.offset, record.length))
            return std::nullopt;
        return data_.substr(record.offset, record.length);
    }
    return std::nullopt;
}

std::optional<Cmap> Cmap::open(std::string_view data) {
    const Reader r{data};
    const auto count = r.u16(2);
    if (data.size() < 4 || !count)
        return std::nullopt;
    if (*count != 0 && !r.has(4, 8 * uint64_t{*count}))
        return std::nullopt;
    Cmap cmap;
    cmap.data_ = data;
    cmap.records_.reserve(*count);
    for (uint32_t i = 0; i < *count; ++i) {
        const uint64_t at = 4 + 8 * uint64_t{i};
        // Each 8-byte record holds a platform id, an encoding id and a 32-bit subtable offset.
        cmap.records_.push_back({*r.u16(at), *r.u16(at + 2), *r.u32(at + 4)});
    }
    return cmap;
}

std::optional<Subtable> Cmap::subtable(uint32_t offset) const {
    const Reader r{data_};
    const auto format = r.u16(offset);
    if (!format)
        return std::nullopt;
    switch (*format) {
        case 0:
            if (!r.has(offset, 6 + 256))
                return std::nullopt;
            break;
        case 2:
        case 4:
        case 6:
            if (!r.has(offset, 6))
                return std::nullopt;
            break;
        // Formats 8 and 14 pass this check, but Cmap::glyph maps every code through them to 0.
        case 8:
        case 10:
        case 12:
        case 13:
            if (!r.has(offset, 16))
                return std::nullopt;
            break;
        case 14:
            if (!r.has(offset, 10))
                return std::nullopt;
            break;
        default:
            return std::nullopt;
    }
    return Subtable{*format, offset};
}

uint32_t Cmap::glyph(const Subtable& subtable, uint32_t code) const {
    const Reader r{data_};
    const uint64_t base = subtable.offset;
    // Glyph 0 is the result for unmapped codes, for unsupported formats and for data that would be
    // read out of range.
    switch (subtable.format) {
        case 0:
            return glyph_format0(r, base, code);
        case 2:
            return glyph_format2(r, base, code);
        case 4:
            return glyph_format4(r, base, code);
        case 6:
            return glyph_format6(r, base, code);
        case 10:
            return glyph_format10(r, base, code);
        case 12:
            return glyph_groups(r, base, code, false);
        case 13:
            return glyph_groups(r, base, code, true);
        default:
            return 0;
    }
}

}  // namespace dorv::sfnt
