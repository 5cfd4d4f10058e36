// Our own reader of sfnt font programs (TrueType and OpenType): the table
// directory, table bytes by tag, the cmap encoding records and the glyph lookup of
// the cmap subtable formats 0, 2, 4, 6, 10, 12 and 13 (8 and 14 are recognised but
// map nothing). Every read is bounds-checked; nothing is copied: the views borrow
// the program bytes, which must outlive them.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace dorv::sfnt {

struct TableRecord {
    uint32_t tag = 0;
    uint32_t offset = 0;
    uint32_t length = 0;
};

// A four-character table tag as the 32-bit number the directory stores.
constexpr uint32_t tag(const char (&text)[5]) {
    return (uint32_t(uint8_t(text[0])) << 24) | (uint32_t(uint8_t(text[1])) << 16) |
           (uint32_t(uint8_t(text[2])) << 8) | uint32_t(uint8_t(text[3]));
}

class Font {
  public:
    // At least 12 bytes starting with the version 0x00010000, "true" or "OTTO";
    // otherwise nothing. A directory that does not fit in the data gives a font
    // without tables.
    static std::optional<Font> open(std::string_view data);

    // The bytes of the table when its record lies inside the data (the first record
    // of that tag).
    std::optional<std::string_view> table(uint32_t tag) const;
    const std::vector<TableRecord>& records() const { return records_; }

  private:
    std::string_view data_;
    std::vector<TableRecord> records_;
};

struct EncodingRecord {
    uint16_t platform_id = 0;
    uint16_t encoding_id = 0;
    uint32_t offset = 0;
};

// One readable cmap subtable.
struct Subtable {
    uint16_t format = 0;
    uint32_t offset = 0;  // from the start of the cmap table
};

class Cmap {
  public:
    // At least 4 bytes and, when numTables is not 0, every 8-byte encoding record
    // inside the data; otherwise nothing.
    static std::optional<Cmap> open(std::string_view data);

    const std::vector<EncodingRecord>& records() const { return records_; }
    std::string_view data() const { return data_; }

    // The subtable at `offset` when its header (format, and length where the
    // format has one) can be read and the format is one of 0, 2, 4, 6, 8, 10, 12,
    // 13, 14.
    std::optional<Subtable> subtable(uint32_t offset) const;

    // The glyph of `code` in the subtable; 0 for an unmapped code and for every read
    // outside the cmap data.
    uint32_t glyph(const Subtable& subtable, uint32_t code) const;

  private:
    std::string_view data_;
    std::vector<EncodingRecord> records_;
};

}  // namespace dorv::sfnt
