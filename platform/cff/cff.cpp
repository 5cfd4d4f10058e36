/*
 * Parses a CFF font held in one byte span without copying it. Font::open walks the header and the
 * Name, Top DICT, String and Global Subr INDEXes in order, then records the CharStrings INDEX and
 * the optional FDSelect and FDArray offsets as positions into the same bytes. Charsets, encodings,
 * font matrices and Private DICTs are decoded from those positions when asked for, and Private
 * DICTs are cached per font-DICT slot in privates_. Font::evaluate runs a glyph's Type 2
 * charstring through an Interpreter that sends outline segments to a CharstringSink, resolves
 * biased subroutine numbers, and for an accented endchar runs the base and accent glyphs found
 * through the charset. Reads go through fits or read_be, which give nullopt past the end instead
 * of indexing out of range.
 */
#include "platform/cff/cff.h"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <tuple>

#include "platform/cff/tables.h"

namespace dorv::cff {
namespace {

// Checks pos first and then compares n with the room left, so pos + n is never formed and cannot
// wrap; with size 10 and pos 8, n 2 fits and n 3 does not.
bool fits(Bytes bytes, std::size_t pos, std::size_t n) {
    return pos <= bytes.size() && n <= bytes.size() - pos;
}

// Big-endian unsigned of n bytes (n <= 4); the caller has checked `fits`.
std::uint32_t be(Bytes bytes, std::size_t pos, std::size_t n) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < n; ++i)
        v = (v << 8) | bytes[pos + i];
    return v;
}

std::optional<std::uint32_t> read_be(Bytes bytes, std::size_t pos, std::size_t n) {
    if (!fits(bytes, pos, n))
        return std::nullopt;
    return be(bytes, pos, n);
}

std::int32_t as_signed32(std::uint32_t v) {
    return static_cast<std::int32_t>(v);  // two's complement since C++20
}

// Truncation toward zero into a signed 64-bit integer, saturating; NaN gives 0.
std::int64_t truncate_saturating(double v) {
    if (std::isnan(v))
        return 0;
    // The bound is 2 to the 63rd; a double at or beyond either bound would overflow the cast, so
    // it is clamped to the int64 extremes instead.
    if (v >= 9.2233720368547758e18)
        return std::numeric_limits<std::int64_t>::max();
    if (v <= -9.2233720368547758e18)
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(v);
}

std::optional<std::pair<double, std::size_t>> read_real(Bytes bytes) {
    // bytes[0] is 30; nibbles follow, high nibble first, up to the f nibble.
    std::string text;
    // A d nibble marks the number invalid but scanning goes on, so the returned length still
    // reaches the terminating f nibble and read_dict stays in step.
    bool valid = true;
    for (std::size_t i = 1; i < bytes.size(); ++i) {
        for (int shift : {4, 0}) {
            const int nibble = (bytes[i] >> shift) & 0x0f;
            if (nibble <= 9) {
                text.push_back(static_cast<char>('0' + nibble));
            } else if (nibble == 0x0a) {
                text.push_back('.');
            } else if (nibble == 0x0b) {
                text.push_back('E');
            } else if (nibble == 0x0c) {
                // The c nibble expands to two characters so the text stays in from_chars' syntax:
                // nibbles 1, a, 5, c, 3, f give "1.5E-3" and the value 0.0015.
                text += "E-";
            } else if (nibble == 0x0e) {
                text.push_back('-');
            } else if (nibble == 0x0d) {
                valid = false;
            } else {  // 0x0f ends the number
                double value = 0;
                // An f nibble with nothing before it, or a number marked invalid, yields 0 while
                // the bytes are still consumed.
                if (valid && !text.empty()) {
                    const char* first = text.data();
                    const char* last = text.data() + text.size();
                    const auto [ptr, ec] = std::from_chars(first, last, value);
                    if (ec == std::errc::result_out_of_range) {
                        // from_chars leaves the value alone: an exponent too large
                        // or too small saturates as the decimal number would.
                        const bool negative = text.front() == '-';
                        // Any negative exponent is taken as underflow and any other out-of-range
                        // text as overflow, giving 0 or infinity with the sign of the mantissa.
                        const bool tiny = text.find("E-") != std::string::npos;
                        value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
                        if (negative)
                            value = -value;
                    } else if (ec != std::errc() || ptr != last) {
                        // Text that from_chars leaves partly unread, such as one with two decimal
                        // points, also yields 0.
                        value = 0;
                    }
                }
                // The length counts byte 30 and every byte up to the one holding the f nibble;
                // bytes 30 and 0x1f give the value 1 and length 2.
                return std::pair{value, i + 1};
            }
        }
    }
    // Without an f nibble before the span ends this is not a number, and read_dict then treats
    // byte 30 as an operator.
    return std::nullopt;
}

// A Type 2 charstring operand (28, 32 to 255) and its length.
std::optional<std::pair<double, std::size_t>> read_charstring_number(Bytes bytes, std::size_t pos) {
    // Callers pass pos inside the span, so only the bytes after b0 need checking.
    const std::uint8_t b0 = bytes[pos];
    // One-byte operands cover -107 to 107: byte 32 gives -107 and byte 246 gives 107.
    if (b0 >= 32 && b0 <= 246)
        return std::pair{static_cast<double>(b0) - 139, std::size_t{1}};
    if (b0 >= 247 && b0 <= 254) {
        if (!fits(bytes, pos + 1, 1))
            return std::nullopt;
        const double w = bytes[pos + 1];
        // Bytes 247 to 250 give 108 to 1131 and 251 to 254 give -108 to -1131; for example 254
        // followed by 255 gives -(3 * 256) - 255 - 108 = -1131.
        const double v = b0 <= 250 ? (b0 - 247) * 256.0 + w + 108 : -(b0 - 251) * 256.0 - w - 108;
        return std::pair{v, std::size_t{2}};
    }
    if (b0 == 28) {
        if (!fits(bytes, pos + 1, 2))
            return std::nullopt;
        // Byte 28 is followed by a big-endian signed 16-bit integer, so 0xffff gives -1.
        const auto v = static_cast<std::int16_t>(static_cast<std::uint16_t>(be(bytes, pos + 1, 2)));
        return std::pair{static_cast<double>(v), std::size_t{3}};
    }
    if (b0 == 255) {
        if (!fits(bytes, pos + 1, 4))
            return std::nullopt;
        // Byte 255 carries a 16.16 fixed-point value: 0x00018000 gives 1.5.
        return std::pair{as_signed32(be(bytes, pos + 1, 4)) / 65536.0, std::size_t{5}};
    }
    // Bytes 0 to 27 and 29 to 31 are not operands here; read_number handles 29 and 30 itself
    // before calling this.
    return std::nullopt;
}

// Charstring subroutine numbers are stored minus this bias, chosen by the INDEX count: with 1239
// subroutines operand -107 selects subroutine 0, with 1240 it takes operand -1131.
int subr_bias(std::size_t count) {
    if (count < 1240)
        return 107;
    if (count < 33900)
        return 1131;
    return 32768;
}

}  // namespace

std::optional<Range> Index::item(Bytes bytes, std::size_t i) const {
    if (i >= count)
        return std::nullopt;
    // Item i spans from its offset to the next one; the offset array holds count + 1 entries, so i
    // + 1 is always within it for i < count.
    const auto a = read_be(bytes, offsets + i * off_size, off_size);
    const auto b = read_be(bytes, offsets + (i + 1) * off_size, off_size);
    if (!a || !b)
        return std::nullopt;
    // Offsets are 1-based from data, which read_index places one byte before the object data, so
    // offset 1 is the first data byte.
    return Range{data + *a, data + *b};
}

std::optional<Index> read_index(Bytes bytes, std::size_t offset) {
    const auto count = read_be(bytes, offset, 2);
    if (!count)
        return std::nullopt;
    Index index;
    index.count = *count;
    // An empty INDEX is only its 2-byte count, with no offset size or offsets.
    if (*count == 0) {
        index.end = offset + 2;
        return index;
    }
    const auto off_size = read_be(bytes, offset + 2, 1);
    if (!off_size || *off_size < 1 || *off_size > 4)
        return std::nullopt;
    index.off_size = *off_size;
    index.offsets = offset + 3;
    // The count comes from two bytes and off_size is at most 4, so the product stays small; count
    // 3 with off_size 1 takes 4 bytes.
    const std::size_t array_size = (index.count + 1) * index.off_size;
    if (!fits(bytes, index.offsets, array_size))
        return std::nullopt;
    index.data = index.offsets + array_size - 1;
    std::uint32_t previous = be(bytes, index.offsets, index.off_size);
    // A zero first offset is rejected, and the loop rejects zeros and decreasing offsets, so each
    // item's begin never exceeds its end and the last offset bounds all items.
    if (previous == 0)
        return std::nullopt;
    for (std::size_t i = 1; i <= index.count; ++i) {
        const std::uint32_t v = be(bytes, index.offsets + i * index.off_size, index.off_size);
        if (v == 0 || v < previous)
            return std::nullopt;
        previous = v;
    }
    // With offsets 1, 2, 4, 7 and off_size 1, data is offset + 6 and end is offset + 13: 3 header
    // bytes, 4 offset bytes and 6 data bytes; the next structure starts there.
    index.end = index.data + previous;
    if (index.end > bytes.size())
        return std::nullopt;
    return index;
}

std::optional<std::pair<double, std::size_t>> read_number(Bytes bytes) {
    if (bytes.empty())
        return std::nullopt;
    const std::uint8_t b0 = bytes[0];
    // Byte 30 is a real and 29 a 32-bit integer; 28 and bytes from 32 up use the charstring
    // operand forms.
    if (b0 == 30)
        return read_real(bytes);
    if (b0 == 29) {
        if (!fits(bytes, 1, 4))
            return std::nullopt;
        return std::pair{static_cast<double>(as_signed32(be(bytes, 1, 4))), std::size_t{5}};
    }
    if (b0 == 28 || b0 >= 32)
        return read_charstring_number(bytes, 0);
    // Remaining bytes are operators, left to the caller.
    return std::nullopt;
}

Dict read_dict(Bytes bytes) {
    Dict dict;
    std::vector<double> operands;
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        // Numbers accumulate until an operator, which takes every operand gathered since the
        // previous operator.
        if (const auto number = read_number(bytes.subspan(pos))) {
            operands.push_back(number->first);
            pos += number->second;
            continue;
        }
        // A number cut short by the end of the span, such as 29 with fewer than four bytes after
        // it, is not parsed, so its first byte is taken as an operator.
        std::uint16_t op = bytes[pos];
        // Operator 12 is a two-byte escape keyed as 1200 plus its second byte, so 12 followed by 7
        // becomes 1207.
        if (op == 12) {
            // A lone 12 at the very end stops parsing, dropping any operands still pending.
            if (pos + 1 >= bytes.size())
                break;
            op = static_cast<std::uint16_t>(1200 + bytes[pos + 1]);
            pos += 2;
        } else {
            pos += 1;
        }
        // A repeated operator replaces its earlier operands; clearing after the move gives the
        // moved-from vector a known empty state.
        dict.insert_or_assign(op, std::move(operands));
        operands.clear();
    }
    return dict;
}

std::optional<std::size_t> dict_offset(const Dict& dict, std::uint16_t op) {
    const auto it = dict.find(op);
    if (it == dict.end() || it->second.empty())
        return std::nullopt;
    // Only the first operand counts, truncated toward zero so 12.9 gives 12; a negative value
    // gives nullopt.
    const std::int64_t v = truncate_saturating(it->second.front());
    if (v < 0)
        return std::nullopt;
    return static_cast<std::size_t>(v);
}

std::optional<std::uint8_t> fd_select(Bytes bytes, std::size_t offset, std::uint16_t glyph) {
    const auto format = read_be(bytes, offset, 1);
    if (!format)
        return std::nullopt;
    if (*format == 0) {
        // Format 0 is one FD byte per glyph after the format byte, so glyph 5 is read at offset +
        // 6.
        const auto fd = read_be(bytes, offset + 1 + glyph, 1);
        if (!fd)
            return std::nullopt;
        return static_cast<std::uint8_t>(*fd);
    }
    if (*format != 3)
        return std::nullopt;
    // Format 3 has a 2-byte range count, then 3-byte records of first glyph and FD, then a 2-byte
    // sentinel.
    const auto ranges = read_be(bytes, offset + 1, 2);
    if (!ranges || *ranges == 0)
        return std::nullopt;
    for (std::size_t i = 0; i < *ranges; ++i) {
        const std::size_t record = offset + 3 + i * 3;
        const auto first = read_be(bytes, record, 2);
        const auto fd = read_be(bytes, record + 2, 1);
        // For the last record this reads the sentinel, so every range is bounded above.
        const auto next = read_be(bytes, record + 3, 2);  // next range's first, or the sentinel
        if (!first || !fd || !next)
            return std::nullopt;
        // With ranges (0, FD 0) and (10, FD 1) and sentinel 20, glyph 12 gives FD 1 and glyph 20
        // gives nullopt.
        if (glyph >= *first && glyph < *next)
            return static_cast<std::uint8_t>(*fd);
    }
    return std::nullopt;
}

std::optional<std::string_view> standard_string(std::uint16_t sid) {
    if (sid >= kStandardStringCount)
        return std::nullopt;
    // Strings with higher SIDs live in a font's String INDEX; Font::string_for_sid covers those.
    return kStandardStrings[sid];
}

std::optional<Font> Font::open(Bytes bytes) {
    // Byte 0 is the major version and must be 1; byte 2 is the header size, where the Name INDEX
    // begins.
    if (bytes.size() < 4 || bytes[0] != 1)
        return std::nullopt;
    Font font;
    font.bytes_ = bytes;
    const auto names = read_index(bytes, bytes[2]);
    if (!names)
        return std::nullopt;
    // The INDEXes lie back to back, each starting at the end of the one before.
    const auto tops = read_index(bytes, names->end);
    if (!tops || tops->count == 0)
        return std::nullopt;
    // Only the Top DICT at item 0 is read.
    const auto top = tops->item(bytes, 0);
    if (!top)
        return std::nullopt;
    font.top_ = read_dict(bytes.subspan(top->begin, top->end - top->begin));
    const auto strings = read_index(bytes, tops->end);
    if (!strings)
        return std::nullopt;
    font.strings_ = *strings;
    const auto global_subrs = read_index(bytes, strings->end);
    if (!global_subrs)
        return std::nullopt;
    font.global_subrs_ = *global_subrs;
    // 1206 is the charstring type operator; a declared type other than 2 is rejected, and no
    // declaration is accepted.
    if (const auto type = font.top_.find(1206);
        type != font.top_.end() && !type->second.empty() && type->second.front() != 2) {
        return std::nullopt;
    }
    // Operator 17 gives the CharStrings offset, without which no glyph can be evaluated.
    const auto charstrings_offset = dict_offset(font.top_, 17);
    if (!charstrings_offset)
        return std::nullopt;
    const auto charstrings = read_index(bytes, *charstrings_offset);
    if (!charstrings)
        return std::nullopt;
    font.charstrings_ = *charstrings;
    // FDSelect (1237) and FDArray (1236) are optional; an FDArray INDEX that fails to parse leaves
    // fd_array_ empty instead of failing open.
    font.fd_select_ = dict_offset(font.top_, 1237);
    if (const auto fd_array = dict_offset(font.top_, 1236))
        font.fd_array_ = read_index(bytes, *fd_array);
    return font;
}

std::optional<std::vector<std::uint16_t>> Font::charset() const {
    const std::size_t n = glyph_count();
    // Offsets 0, 1 and 2 name the predefined ISOAdobe, Expert and ExpertSubset charsets; an absent
    // charset operator counts as 0.
    const std::size_t offset = dict_offset(top_, 15).value_or(0);
    std::vector<std::uint16_t> ids;
    if (offset <= 2) {
        // A CID-keyed font gets nullopt for these offsets.
        if (is_cid_keyed())
            return std::nullopt;
        // Predefined charsets cover their own glyphs only; later glyphs have no SID.
        if (offset == 0) {
            // ISOAdobe maps glyph g to SID g, up to the smaller of the glyph count and the table
            // size.
            for (std::size_t g = 0; g < n && g < kIsoAdobeCharsetSize; ++g) {
                ids.push_back(static_cast<std::uint16_t>(g));
            }
        } else {
            const auto* table = offset == 1 ? kExpertCharset.data() : kExpertSubsetCharset.data();
            const std::size_t size = offset == 1 ? kExpertCharsetSize : kExpertSubsetCharsetSize;
            ids.assign(table, table + std::min(n, size));
        }
        return ids;
    }
    const auto format = read_be(bytes_, offset, 1);
    if (!format || n == 0)
        return std::nullopt;
    ids.reserve(n);
    // Glyph 0 is not stored in the table: its ID is 0 and the table begins with glyph 1, which is
    // why a font with no glyphs gives nullopt.
    ids.push_back(0);
    std::size_t pos = offset + 1;
    if (*format == 0) {
        // Format 0 is one 2-byte ID per glyph after glyph 0.
        for (std::size_t g = 1; g < n; ++g, pos += 2) {
            const auto sid = read_be(bytes_, pos, 2);
            if (!sid)
                return std::nullopt;
            ids.push_back(static_cast<std::uint16_t>(*sid));
        }
        return ids;
    }
    if (*format != 1 && *format != 2)
        return std::nullopt;
    // Formats 1 and 2 are ranges of a first ID and a count left of 1 or 2 bytes; a range covers
    // left + 1 IDs, so first 100 with left 2 gives 100, 101, 102.
    const std::size_t left_size = *format == 1 ? 1 : 2;
    // Each range pushes at least one ID, so the loop ends; a range running past the glyph count is
    // cut short by the inner condition.
    while (ids.size() < n) {
        const auto first = read_be(bytes_, pos, 2);
        const auto left = read_be(bytes_, pos + 2, left_size);
        if (!first || !left)
            return std::nullopt;
        pos += 2 + left_size;
        for (std::uint32_t j = 0; j <= *left && ids.size() < n; ++j) {
            // A range that would pass 65535 is rejected instead of wrapping.
            if (*first + j > 0xffff)
                return std::nullopt;
            ids.push_back(static_cast<std::uint16_t>(*first + j));
        }
    }
    return ids;
}

std::optional<std::string_view> Font::string_for_sid(std::uint16_t sid) const {
    // SIDs below kStandardStringCount name standard strings; higher ones index the String INDEX
    // from zero, so SID kStandardStringCount is its item 0.
    if (sid < kStandardStringCount)
        return kStandardStrings[sid];
    const auto range = strings_.item(bytes_, sid - kStandardStringCount);
    if (!range)
        return std::nullopt;
    // The view points into the font's bytes and is valid only as long as they are.
    return std::string_view(reinterpret_cast<const char*>(bytes_.data()) + range->begin,
                            range->end - range->begin);
}

Font::Encoding Font::encoding() const {
    Encoding result;
    // Each early return below gives result as constructed, without the kind or glyphs set further
    // down.
    if (is_cid_keyed())
        return result;
    const std::size_t offset = dict_offset(top_, 16).value_or(0);
    // Offsets 0 and 1 select the predefined Standard and Expert encodings; anything larger is the
    // offset of a custom table.
    if (offset == 0) {
        result.kind = EncodingKind::Standard;
        return result;
    }
    if (offset == 1) {
        result.kind = EncodingKind::Expert;
        return result;
    }
    const auto format = read_be(bytes_, offset, 1);
    if (!format)
        return result;
    std::size_t pos = offset + 1;
    const auto count = read_be(bytes_, pos, 1);
    if (!count)
        return result;
    pos += 1;
    std::map<std::uint8_t, std::uint16_t> glyphs;
    // The high bit of the format flags supplements, so only the low 7 bits pick the layout; format
    // 0 lists one code per glyph, so codes 65, 66 map to glyphs 1 and 2.
    if ((*format & 0x7f) == 0) {
        for (std::uint32_t i = 0; i < *count; ++i, ++pos) {
            const auto code = read_be(bytes_, pos, 1);
            if (!code)
                return result;
            // emplace keeps the first glyph for a code listed twice.
            glyphs.emplace(static_cast<std::uint8_t>(*code), static_cast<std::uint16_t>(i + 1));
        }
    } else if ((*format & 0x7f) == 1) {
        // Format 1 ranges number glyphs consecutively from 1 across all ranges: (65, left 1) and
        // (97, left 0) map 65, 66 and 97 to glyphs 1, 2 and 3.
        std::uint32_t glyph = 1;
        for (std::uint32_t i = 0; i < *count; ++i, pos += 2) {
            const auto first = read_be(bytes_, pos, 1);
            const auto left = read_be(bytes_, pos + 1, 1);
            if (!first || !left)
                return result;
            for (std::uint32_t j = 0; j <= *left; ++j, ++glyph) {
                // A range running past code 255 is cut there; break skips the loop increment, so
                // the cut codes use up no glyph numbers.
                if (*first + j > 255)
                    break;
                glyphs.emplace(static_cast<std::uint8_t>(*first + j),
                               static_cast<std::uint16_t>(glyph));
            }
        }
    } else {
        return result;
    }
    // Supplements are 3-byte code and SID pairs after either format's data; they map extra codes
    // to SIDs, not to glyph numbers.
    if (*format & 0x80) {
        const auto supplements = read_be(bytes_, pos, 1);
        if (!supplements)
            return result;
        pos += 1;
        for (std::uint32_t i = 0; i < *supplements; ++i, pos += 3) {
            const auto code = read_be(bytes_, pos, 1);
            const auto sid = read_be(bytes_, pos + 1, 2);
            if (!code || !sid)
                return result;
            result.supplements.emplace(static_cast<std::uint8_t>(*code),
                                       static_cast<std::uint16_t>(*sid));
        }
    }
    // Custom is set only after all data has been read.
    result.kind = EncodingKind::Custom;
    result.glyphs = std::move(glyphs);
    return result;
}

std::optional<std::uint8_t> Font::fd_index(std::uint16_t glyph) const {
    // Without FDSelect every glyph uses FD 0.
    if (!fd_select_)
        return std::uint8_t{0};
    return fd_select(bytes_, *fd_select_, glyph);
}

namespace {

std::optional<FontMatrix> matrix_of(const Dict& dict) {
    const auto it = dict.find(1207);
    // 1207 is the FontMatrix operator; missing trailing operands read as 0, so a lone 0.001 gives
    // (0.001, 0, 0, 0, 0, 0).
    if (it == dict.end() || it->second.empty())
        return std::nullopt;
    const std::vector<double>& v = it->second;
    auto element = [&](std::size_t i) { return i < v.size() ? v[i] : 0.0; };
    return FontMatrix{element(0), element(1), element(2), element(3), element(4), element(5)};
}

}  // namespace

std::optional<FontMatrix> Font::font_matrix() const {
    return matrix_of(top_);
}

std::optional<FontMatrix> Font::fd_font_matrix(std::uint8_t fd) const {
    if (!fd_array_)
        return std::nullopt;
    // The font DICT for fd is parsed again on each call.
    const auto range = fd_array_->item(bytes_, fd);
    if (!range)
        return std::nullopt;
    return matrix_of(read_dict(bytes_.subspan(range->begin, range->end - range->begin)));
}

std::optional<double> Font::font_matrix_scale() const {
    const auto matrix = font_matrix();
    // The scale is the matrix's first element alone.
    return matrix ? std::optional<double>(matrix->a) : std::nullopt;
}

std::optional<double> Font::fd_font_matrix_scale(std::uint8_t fd) const {
    const auto matrix = fd_font_matrix(fd);
    return matrix ? std::optional<double>(matrix->a) : std::nullopt;
}

std::optional<Font::Private> Font::private_from(const Dict& dict) const {
    const auto it = dict.find(18);
    // Operator 18 holds the Private DICT's size, then its offset; both must be non-negative and
    // the span must lie inside the bytes.
    if (it == dict.end() || it->second.size() < 2)
        return std::nullopt;
    const std::int64_t size = truncate_saturating(it->second[0]);
    const std::int64_t offset = truncate_saturating(it->second[1]);
    if (size < 0 || offset < 0)
        return std::nullopt;
    if (!fits(bytes_, static_cast<std::size_t>(offset), static_cast<std::size_t>(size))) {
        return std::nullopt;
    }
    const Dict priv =
        read_dict(bytes_.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(size)));
    Private result;
    // Operators 20 and 21 supply the default and nominal widths when present; otherwise Private's
    // own initial values stand.
    if (const auto w = priv.find(20); w != priv.end() && !w->second.empty()) {
        result.default_width = w->second.front();
    }
    if (const auto w = priv.find(21); w != priv.end() && !w->second.empty()) {
        result.nominal_width = w->second.front();
    }
    if (const auto subrs = dict_offset(priv, 19)) {
        // Local subroutines sit relative to the Private DICT.
        if (*subrs <= bytes_.size() - static_cast<std::size_t>(offset)) {
            result.subrs = read_index(bytes_, static_cast<std::size_t>(offset) + *subrs);
        }
    }
    return result;
}

std::optional<Font::Private> Font::private_for(std::uint16_t glyph) const {
    std::size_t slot = kTopPrivate;
    // FD selection applies only with an FDArray and either FDSelect or a CID-keyed Top DICT;
    // otherwise the Top DICT's Private is used.
    if (fd_array_ && (fd_select_ || is_cid_keyed())) {
        const auto fd = fd_index(glyph);
        if (!fd)
            return std::nullopt;
        slot = *fd;
    }
    // The cache is sized on first use; a slot is an FD index or kTopPrivate.
    if (privates_.empty())
        privates_.resize(kTopPrivate + 1);
    auto& cached = privates_[slot];
    // A slot is read on first request and reused afterwards.
    if (!cached)
        cached = read_private(slot);
    return *cached;
}

std::optional<Font::Private> Font::read_private(std::size_t slot) const {
    if (slot == kTopPrivate)
        return private_from(top_);
    // private_for picks a slot other than kTopPrivate only when fd_array_ is set, so dereferencing
    // it here holds.
    const auto range = fd_array_->item(bytes_, slot);
    if (!range)
        return std::nullopt;
    return private_from(read_dict(bytes_.subspan(range->begin, range->end - range->begin)));
}

namespace {

// One evaluation of a glyph's charstring (and of its seac components).
class Interpreter {
  public:
    // Holds references to the subroutine INDEXes and the sink, so it must not outlive them;
    // evaluate builds one for each charstring it runs.
    Interpreter(Bytes bytes, const Index& global_subrs, const std::optional<Index>& local_subrs,
                CharstringSink& sink)
        : bytes_(bytes), global_(global_subrs), local_(local_subrs), sink_(sink) {}

    // Runs one charstring; the outline is shifted by (dx, dy). Returns whether the
    // charstring ended well; `seac` is filled when it ended with an accent call.
    struct Seac {
        double adx, ady;
        int base, accent;
    };
    bool run(Range charstring, double dx, double dy, double nominal, std::optional<Seac>& seac);

    // nominalWidthX plus the width operand, when the charstring carried one.
    std::optional<double> width() const { return width_; }

  private:
    bool push(double v) {
        // The stack is capped at kMaxStack entries; an overflowing push fails the whole
        // charstring.
        if (sp_ >= kMaxStack)
            return false;
        stack_[sp_++] = v;
        return true;
    }
    // The first stack-clearing operator decides the width.
    void take_width(bool has_width, double nominal) {
        // Only the first stack-clearing operator can carry a width, as an extra leading operand:
        // nominal 500 with stack 20, 100, 0 at rmoveto gives width 520 and leaves 100, 0.
        if (width_seen_)
            return;
        width_seen_ = true;
        if (has_width && sp_ > 0) {
            width_ = nominal + stack_[0];
            for (std::size_t i = 1; i < sp_; ++i)
                stack_[i - 1] = stack_[i];
            --sp_;
        }
    }
    void move(double dx, double dy) {
        // Starting a new subpath closes the one still open.
        if (open_)
            sink_.close_path();
        x_ += dx;
        y_ += dy;
        // Positions are kept relative to the charstring's own origin, and the offset ox_, oy_ is
        // added only when reporting to the sink.
        sink_.move_to(x_ + ox_, y_ + oy_);
        open_ = true;
    }
    void line(double dx, double dy) {
        x_ += dx;
        y_ += dy;
        sink_.line_to(x_ + ox_, y_ + oy_);
    }
    void curve(double dx1, double dy1, double dx2, double dy2, double dx3, double dy3) {
        // Each control point is relative to the one before: from (0, 0) the deltas (10, 0), (10,
        // 10), (0, 10) give points (10, 0), (20, 10), (20, 20).
        const double x1 = x_ + dx1, y1 = y_ + dy1;
        const double x2 = x1 + dx2, y2 = y1 + dy2;
        x_ = x2 + dx3;
        y_ = y2 + dy3;
        sink_.curve_to(x1 + ox_, y1 + oy_, x2 + ox_, y2 + oy_, x_ + ox_, y_ + oy_);
    }
    bool escape(std::uint8_t op);
    bool path_operator(std::uint8_t op);

    Bytes bytes_;
    const Index& global_;
    const std::optional<Index>& local_;
    CharstringSink& sink_;
    std::array<double, kMaxStack> stack_{};
    std::size_t sp_ = 0;
    // Storage for put and get; indexes outside 0 to 31 fail.
    std::array<double, 32> transient_{};
    double x_ = 0, y_ = 0, ox_ = 0, oy_ = 0;
    // Whether a subpath has been started and not yet closed.
    bool open_ = false;
    bool width_seen_ = false;
    std::optional<double> width_;
    // Stem hints counted so far, which fixes how many mask bytes hintmask and cntrmask skip.
    std::size_t stems_ = 0;
    // Counted over every run call on this interpreter, limited by kMaxCharstringOperations.
    std::size_t operations_ = 0;
};

bool Interpreter::path_operator(std::uint8_t op) {
    const double* a = stack_.data();
    const std::size_t n = sp_;
    std::size_t i = 0;
    switch (op) {
        case 5:  // rlineto
            // Operands are taken in pairs; an odd trailing operand is ignored.
            for (; i + 2 <= n; i += 2)
                line(a[i], a[i + 1]);
            return true;
        case 6:  // hlineto
        case 7:  // vlineto
            // Direction alternates per operand: hlineto 10 20 30 draws right 10, up 20, right 30.
            for (bool horizontal = op == 6; i < n; ++i, horizontal = !horizontal) {
                horizontal ? line(a[i], 0) : line(0, a[i]);
            }
            return true;
        case 8:  // rrcurveto
            for (; i + 6 <= n; i += 6)
                curve(a[i], a[i + 1], a[i + 2], a[i + 3], a[i + 4], a[i + 5]);
            return true;
        case 24:  // rcurveline
            if (n < 8)
                return false;
            // Curves take six operands at a time while two remain for the final line; with 8
            // operands that is one curve then a line, and with 9 the last operand is ignored.
            for (; i + 6 <= n - 2; i += 6) {
                curve(a[i], a[i + 1], a[i + 2], a[i + 3], a[i + 4], a[i + 5]);
            }
            line(a[i], a[i + 1]);
            return true;
        case 25:  // rlinecurve
            if (n < 8)
                return false;
            // Lines take pairs while six operands remain for the final curve; with 8 operands that
            // is one line then a curve.
            for (; i + 2 <= n - 6; i += 2)
                line(a[i], a[i + 1]);
            curve(a[i], a[i + 1], a[i + 2], a[i + 3], a[i + 4], a[i + 5]);
            return true;
        case 26: {  // vvcurveto
            double d1 = 0;
            // An odd count gives an extra first operand, used as the first curve's dx1 (vvcurveto)
            // or dy1 (hhcurveto); d1 then resets to 0.
            if (n % 2 == 1)
                d1 = a[i++];
            for (; i + 4 <= n; i += 4, d1 = 0)
                curve(d1, a[i], a[i + 1], a[i + 2], 0, a[i + 3]);
            return true;
        }
        case 27: {  // hhcurveto
            double d1 = 0;
            if (n % 2 == 1)
                d1 = a[i++];
            for (; i + 4 <= n; i += 4, d1 = 0)
                curve(a[i], d1, a[i + 1], a[i + 2], a[i + 3], 0);
            return true;
        }
        case 30:  // vhcurveto
        case 31:  // hvcurveto
            // vhcurveto starts vertical and hvcurveto horizontal, and each four-operand group
            // flips the direction.
            for (bool horizontal = op == 31; i + 4 <= n; i += 4, horizontal = !horizontal) {
                // Only the last group can have exactly five operands left, and its fifth becomes
                // the final delta across the main direction.
                const double last = (n - i == 5) ? a[i + 4] : 0;
                if (horizontal) {
                    curve(a[i], 0, a[i + 1], a[i + 2], last, a[i + 3]);
                } else {
                    curve(0, a[i], a[i + 1], a[i + 2], a[i + 3], last);
                }
            }
            return true;
        default:
            // Every operator byte that run does not handle itself ends here, and false makes run
            // fail.
            return false;
    }
}

bool Interpreter::escape(std::uint8_t op) {
    double* a = stack_.data();
    const std::size_t n = sp_;
    auto need = [&](std::size_t k) { return n >= k; };
    switch (op) {
        case 0:  // dotsection (obsolete): ignored
            // dotsection only clears the stack.
            sp_ = 0;
            return true;
        case 3:  // and
            if (!need(2))
                return false;
            // Logical results are 1 or 0, and the two operands become one.
            a[n - 2] = (a[n - 2] != 0 && a[n - 1] != 0) ? 1 : 0;
            --sp_;
            return true;
        case 4:  // or
            if (!need(2))
                return false;
            a[n - 2] = (a[n - 2] != 0 || a[n - 1] != 0) ? 1 : 0;
            --sp_;
            return true;
        case 5:  // not
            if (!need(1))
                return false;
            a[n - 1] = a[n - 1] == 0 ? 1 : 0;
            return true;
        case 9:  // abs
            if (!need(1))
                return false;
            a[n - 1] = std::fabs(a[n - 1]);
            return true;
        case 10:  // add
        case 11:  // sub
        case 12:  // div
        case 24:  // mul
        case 15:  // eq
            if (!need(2))
                return false;
            if (op == 10)
                a[n - 2] += a[n - 1];
            if (op == 11)
                a[n - 2] -= a[n - 1];
            if (op == 12) {
                // Division by zero fails the charstring instead of producing infinity.
                if (a[n - 1] == 0)
                    return false;
                a[n - 2] /= a[n - 1];
            }
            if (op == 24)
                a[n - 2] *= a[n - 1];
            if (op == 15)
                a[n - 2] = a[n - 2] == a[n - 1] ? 1 : 0;
            --sp_;
            return true;
        case 14:  // neg
            if (!need(1))
                return false;
            a[n - 1] = -a[n - 1];
            return true;
        case 26:  // sqrt
            if (!need(1) || a[n - 1] < 0)
                return false;
            a[n - 1] = std::sqrt(a[n - 1]);
            return true;
        case 18:  // drop
            if (!need(1))
                return false;
            --sp_;
            return true;
        case 20: {  // put
            if (!need(2))
                return false;
            // put stores the value below the index into transient_ slot k and pops both.
            const std::int64_t k = truncate_saturating(a[n - 1]);
            if (k < 0 || k >= static_cast<std::int64_t>(transient_.size()))
                return false;
            transient_[static_cast<std::size_t>(k)] = a[n - 2];
            sp_ -= 2;
            return true;
        }
        case 21: {  // get
            if (!need(1))
                return false;
            const std::int64_t k = truncate_saturating(a[n - 1]);
            if (k < 0 || k >= static_cast<std::int64_t>(transient_.size()))
                return false;
            a[n - 1] = transient_[static_cast<std::size_t>(k)];
            return true;
        }
        case 22:  // ifelse
            if (!need(4))
                return false;
            // s1 s2 v1 v2 ifelse leaves s1 when v1 <= v2 and s2 otherwise: 7 8 1 2 gives 7.
            a[n - 4] = a[n - 2] <= a[n - 1] ? a[n - 4] : a[n - 3];
            sp_ -= 3;
            return true;
        case 27:  // dup
            if (!need(1))
                return false;
            // dup goes through push, so it fails at the stack cap.
            return push(a[n - 1]);
        case 28:  // exch
            if (!need(2))
                return false;
            std::swap(a[n - 2], a[n - 1]);
            return true;
        case 29: {  // index
            if (!need(1))
                return false;
            // Index k replaces the top with the element k below it, and a negative k acts as 0: 1
            // 2 3 1 index gives 1 2 3 2.
            std::int64_t k = truncate_saturating(a[n - 1]);
            if (k < 0)
                k = 0;
            if (static_cast<std::size_t>(k) + 1 >= n)
                return false;
            a[n - 1] = a[n - 2 - static_cast<std::size_t>(k)];
            return true;
        }
        case 30: {  // roll
            if (!need(2))
                return false;
            // The count elements below the two operands rotate toward the top by shift: 1 2 3 3 1
            // roll gives 3 1 2, and shift -1 on three elements acts as 2.
            const std::int64_t count = truncate_saturating(a[n - 2]);
            const std::int64_t shift = truncate_saturating(a[n - 1]);
            sp_ -= 2;
            if (count < 0 || static_cast<std::size_t>(count) > sp_)
                return false;
            if (count == 0)
                return true;
            const std::size_t base = sp_ - static_cast<std::size_t>(count);
            std::int64_t j = shift % count;
            if (j < 0)
                j += count;
            // The rotated order is built in a separate array because source and destination
            // overlap.
            std::array<double, kMaxStack> copy{};
            for (std::int64_t k = 0; k < count; ++k)
                copy[static_cast<std::size_t>((k + j) % count)] =
                    a[base + static_cast<std::size_t>(k)];
            for (std::int64_t k = 0; k < count; ++k)
                a[base + static_cast<std::size_t>(k)] = copy[static_cast<std::size_t>(k)];
            return true;
        }
        case 34:  // hflex
            if (n != 7)
                return false;
            // The second curve's dy2 of -a[2] undoes the first curve's, so hflex ends at its
            // starting y.
            curve(a[0], 0, a[1], a[2], a[3], 0);
            curve(a[4], 0, a[5], -a[2], a[6], 0);
            sp_ = 0;
            return true;
        case 35:  // flex
            if (n != 13)
                return false;
            curve(a[0], a[1], a[2], a[3], a[4], a[5]);
            curve(a[6], a[7], a[8], a[9], a[10], a[11]);
            sp_ = 0;
            return true;
        case 36:  // hflex1
            if (n != 9)
                return false;
            curve(a[0], a[1], a[2], a[3], a[4], 0);
            // The last dy cancels the vertical motion of the first curve and the second curve's
            // middle delta, so hflex1 ends at its starting y.
            curve(a[5], 0, a[6], a[7], a[8], -(a[1] + a[3] + a[7]));
            sp_ = 0;
            return true;
        case 37: {  // flex1
            if (n != 11)
                return false;
            // dx and dy sum the first five deltas; the last operand goes along the larger axis and
            // the other axis returns to its start, so with a larger dx the glyph ends at the
            // starting y.
            const double dx = a[0] + a[2] + a[4] + a[6] + a[8];
            const double dy = a[1] + a[3] + a[5] + a[7] + a[9];
            curve(a[0], a[1], a[2], a[3], a[4], a[5]);
            if (std::fabs(dx) > std::fabs(dy)) {
                curve(a[6], a[7], a[8], a[9], a[10], -dy);
            } else {
                curve(a[6], a[7], a[8], a[9], -dx, a[10]);
            }
            sp_ = 0;
            return true;
        }
        default:
            return false;  // random and the reserved operators
    }
}

bool Interpreter::run(Range charstring, double dx, double dy, double nominal,
                      std::optional<Seac>& seac) {
    struct Frame {
        Range range;
        std::size_t pos;
    };
    // Frame 0 is the charstring and each subroutine call adds one frame, up to kMaxSubrNesting.
    std::array<Frame, kMaxSubrNesting + 1> frames{};
    std::size_t depth = 0;
    // Position, stack and stems are reset per call so an accent run starts at its own origin;
    // width_seen_, width_ and operations_ persist across calls.
    frames[0] = {charstring, charstring.begin};
    ox_ = dx;
    oy_ = dy;
    x_ = y_ = 0;
    open_ = false;
    sp_ = 0;
    stems_ = 0;
    while (true) {
        Frame& frame = frames[depth];
        if (frame.pos >= frame.range.end) {
            if (depth == 0)
                break;  // a charstring that stops without endchar ends the glyph
            --depth;    // a subroutine that runs off its end returns
            continue;
        }
        // Numbers and operators both count, including those inside subroutines, which bounds the
        // work of subroutines that call each other in loops.
        if (++operations_ > kMaxCharstringOperations)
            return false;
        const std::uint8_t b0 = bytes_[frame.pos];
        if (b0 >= 32 || b0 == 28) {
            // Limiting the span to the current range keeps a number from being read past the end
            // of its charstring or subroutine.
            const auto number = read_charstring_number(bytes_.first(frame.range.end), frame.pos);
            if (!number || !push(number->first))
                return false;
            frame.pos += number->second;
            continue;
        }
        frame.pos += 1;
        switch (b0) {
            case 1:   // hstem
            case 3:   // vstem
            case 18:  // hstemhm
            case 23:  // vstemhm
                // An odd operand count means a leading width; each remaining pair is one stem.
                take_width(sp_ % 2 == 1, nominal);
                stems_ += sp_ / 2;
                sp_ = 0;
                break;
            case 19:  // hintmask
            case 20:  // cntrmask
                take_width(sp_ % 2 == 1, nominal);
                stems_ += sp_ / 2;  // operands in front are an implicit vstem
                sp_ = 0;
                // Mask bytes follow the operator, one bit per stem rounded up to whole bytes, so 9
                // stems skip 2 bytes.
                frame.pos += (stems_ + 7) / 8;
                if (frame.pos > frame.range.end)
                    return false;
                break;
            case 21:  // rmoveto
                // More than two operands means the first is a width.
                take_width(sp_ > 2, nominal);
                if (sp_ < 2)
                    return false;
                move(stack_[sp_ - 2], stack_[sp_ - 1]);
                sp_ = 0;
                break;
            case 22:  // hmoveto
            case 4:   // vmoveto
                take_width(sp_ > 1, nominal);
                if (sp_ < 1)
                    return false;
                b0 == 22 ? move(stack_[sp_ - 1], 0) : move(0, stack_[sp_ - 1]);
                sp_ = 0;
                break;
            case 14:  // endchar
                // endchar carries a width with 1 or 5 operands; with 5, take_width removes the
                // width and the remaining 4 still request accent composition.
                take_width(sp_ == 1 || sp_ == 5, nominal);
                if (open_)
                    sink_.close_path();
                open_ = false;
                if (sp_ == 4) {
                    const auto base = truncate_saturating(stack_[2]);
                    const auto accent = truncate_saturating(stack_[3]);
                    // Base and accent are character codes used to index kStandardEncoding, so they
                    // must lie in 0 to 255.
                    if (base < 0 || base > 255 || accent < 0 || accent > 255)
                        return false;
                    seac = Seac{stack_[0], stack_[1], static_cast<int>(base),
                                static_cast<int>(accent)};
                }
                return true;
            case 10:    // callsubr
            case 29: {  // callgsubr
                if (sp_ == 0)
                    return false;
                // callsubr uses the local subroutines and fails when the Private has none;
                // callgsubr uses the global ones.
                const Index* subrs = b0 == 10 ? (local_ ? &*local_ : nullptr) : &global_;
                if (subrs == nullptr)
                    return false;
                // With 200 local subroutines the bias is 107, so operand -107 calls subroutine 0.
                const std::int64_t k = truncate_saturating(stack_[--sp_]) + subr_bias(subrs->count);
                if (k < 0 || static_cast<std::size_t>(k) >= subrs->count)
                    return false;
                const auto range = subrs->item(bytes_, static_cast<std::size_t>(k));
                // Nesting is checked before a frame is added.
                if (!range || depth >= kMaxSubrNesting)
                    return false;
                frames[++depth] = {*range, range->begin};
                break;
            }
            case 11:  // return
                // A return at top level fails.
                if (depth == 0)
                    return false;
                --depth;
                break;
            case 12: {  // escape
                if (frame.pos >= frame.range.end)
                    return false;
                const std::uint8_t op = bytes_[frame.pos++];
                if (!escape(op))
                    return false;
                break;
            }
            default:
                if (!path_operator(b0))
                    return false;
                // A successful path operator consumes the whole stack.
                sp_ = 0;
                break;
        }
    }
    // A charstring that ends without endchar still closes its last subpath.
    if (open_)
        sink_.close_path();
    return true;
}

}  // namespace

// The advance is the charstring's width, or the Private's default width when it carries none.
// Segments already sent to the sink stay there when a later step fails and nullopt is returned.
std::optional<double> Font::evaluate(std::uint16_t glyph, CharstringSink& sink) const {
    const auto range = charstrings_.item(bytes_, glyph);
    const auto priv = private_for(glyph);
    if (!range || !priv)
        return std::nullopt;
    Interpreter interpreter(bytes_, global_subrs_, priv->subrs, sink);
    std::optional<Interpreter::Seac> seac;
    if (!interpreter.run(*range, 0, 0, priv->nominal_width, seac))
        return std::nullopt;
    const double advance = interpreter.width().value_or(priv->default_width);
    if (seac) {
        if (is_cid_keyed())
            return std::nullopt;
        const auto ids = charset();
        if (!ids)
            return std::nullopt;
        auto glyph_of = [&](int code) -> std::optional<std::uint16_t> {
            // A code maps to a SID through the standard encoding, then the charset is searched for
            // the first glyph with that SID; SID 0 leaves the code unmapped.
            const std::uint16_t sid = kStandardEncoding[static_cast<std::size_t>(code)];
            if (sid == 0)
                return std::nullopt;
            for (std::size_t g = 0; g < ids->size(); ++g) {
                if ((*ids)[g] == sid)
                    return static_cast<std::uint16_t>(g);
            }
            return std::nullopt;
        };
        const auto base = glyph_of(seac->base);
        const auto accent = glyph_of(seac->accent);
        if (!base || !accent)
            return std::nullopt;
        for (const auto& [component, dx, dy] :
             {std::tuple{*base, 0.0, 0.0}, std::tuple{*accent, seac->adx, seac->ady}}) {
            const auto component_range = charstrings_.item(bytes_, component);
            const auto component_private = private_for(component);
            if (!component_range || !component_private)
                return std::nullopt;
            // Each component gets its own interpreter, Private and operation count, and its width
            // is not used: only the outer glyph's advance is returned.
            Interpreter part(bytes_, global_subrs_, component_private->subrs, sink);
            std::optional<Interpreter::Seac> nested;
            // A component that itself ends in an accent call fails the glyph, so composition goes
            // only one level deep.
            if (!part.run(*component_range, dx, dy, component_private->nominal_width, nested) ||
                nested) {
                return std::nullopt;
            }
        }
    }
    return advance;
}

}  // namespace dorv::cff
