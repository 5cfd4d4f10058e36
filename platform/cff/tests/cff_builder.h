// Writes small synthetic CFF programs for the tests: one font, Type 2
// charstrings, optional local subroutines, charset, encoding, and for a
// CID-keyed font an FDSelect and one Private DICT per Font DICT.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace dorv::cff::testing {

using ByteVector = std::vector<std::uint8_t>;

// Concatenates `more` onto `out`; every builder below assembles bytes with it.
inline void append(ByteVector& out, const ByteVector& more) {
    out.insert(out.end(), more.begin(), more.end());
}

// An INDEX of the items (offSize 4 whenever anything is there).
inline ByteVector index_of(const std::vector<ByteVector>& items) {
    // The count goes first, big-endian in two bytes. An empty INDEX is only these two bytes, with
    // no offSize or offsets, which is what `read_index` expects for count 0.
    ByteVector out{static_cast<std::uint8_t>(items.size() >> 8),
                   static_cast<std::uint8_t>(items.size())};
    if (items.empty())
        return out;
    // offSize is always 4, so the INDEX length depends only on item sizes and never on offset
    // values. `build_cff` relies on this when it measures the Top DICT INDEX before the real
    // offsets are known.
    out.push_back(4);
    // Offsets are 1-based and cumulative: items of sizes 2 and 1 give offsets 1, 3, 4. There is
    // one offset more than the item count.
    std::uint32_t offset = 1;
    auto put = [&](std::uint32_t v) {
        // Each offset is written big-endian in four bytes.
        for (int shift : {24, 16, 8, 0})
            out.push_back(static_cast<std::uint8_t>(v >> shift));
    };
    put(offset);
    for (const auto& item : items)
        put(offset += static_cast<std::uint32_t>(item.size()));
    for (const auto& item : items)
        append(out, item);
    return out;
}

// A DICT integer operand in its 5-byte form, so sizes do not depend on values.
inline ByteVector int5(std::int32_t v) {
    // The cast to unsigned keeps the two's complement bits, so -1 is written as 29 ff ff ff ff.
    const auto u = static_cast<std::uint32_t>(v);
    return {29, static_cast<std::uint8_t>(u >> 24), static_cast<std::uint8_t>(u >> 16),
            static_cast<std::uint8_t>(u >> 8), static_cast<std::uint8_t>(u)};
}

// A DICT real operand from its decimal text ("0.001", "-1.5E-3").
inline ByteVector real(const std::string& text) {
    // Byte 30 introduces a real. Digits become nibbles 0-9, '.' becomes a, a leading '-' becomes
    // e, "E" becomes b and "E-" becomes c; any other character is skipped.
    ByteVector out{30};
    std::vector<int> nibbles;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9')
            nibbles.push_back(c - '0');
        if (c == '.')
            nibbles.push_back(0xa);
        if (c == '-' && i == 0)
            nibbles.push_back(0xe);
        if (c == 'E') {
            if (i + 1 < text.size() && text[i + 1] == '-') {
                nibbles.push_back(0xc);
                ++i;
            } else {
                nibbles.push_back(0xb);
            }
        }
    }
    // An f nibble ends the number, and a second f pads an odd count to whole bytes. For example,
    // "0.001" gives the nibbles 0 a 0 0 1 f, which are written as 30 0a 00 1f.
    nibbles.push_back(0xf);
    if (nibbles.size() % 2)
        nibbles.push_back(0xf);
    for (std::size_t i = 0; i < nibbles.size(); i += 2) {
        out.push_back(static_cast<std::uint8_t>(nibbles[i] << 4 | nibbles[i + 1]));
    }
    return out;
}

// Codes 1200 and above follow the reader's two-byte key convention and are written as 12 followed
// by code - 1200. For example, 1207 becomes 12 7.
inline ByteVector op(std::uint16_t code) {
    if (code >= 1200)
        return {12, static_cast<std::uint8_t>(code - 1200)};
    return {static_cast<std::uint8_t>(code)};
}

// Type 2 charstring pieces.
inline ByteVector cs_int(int v) {
    // Values from -107 to 107 use the one-byte form v + 139. Others use 28 followed by a
    // big-endian 16-bit value, so 600 becomes 28 02 58; values outside int16 wrap.
    if (v >= -107 && v <= 107)
        return {static_cast<std::uint8_t>(v + 139)};
    const auto u = static_cast<std::uint16_t>(static_cast<std::int16_t>(v));
    return {28, static_cast<std::uint8_t>(u >> 8), static_cast<std::uint8_t>(u)};
}
inline ByteVector cs(std::initializer_list<ByteVector> parts) {
    ByteVector out;
    for (const auto& p : parts)
        append(out, p);
    return out;
}

// A Private DICT and its local subroutines; widths left unset are not written. `font_matrix_first`
// is only read for the entries of `CffSpec::fds`.
struct PrivateSpec {
    std::optional<double> default_width;
    std::optional<double> nominal_width;
    std::vector<ByteVector> subrs;
    std::optional<std::string> font_matrix_first;  // Font DICT FontMatrix [a 0 0 a 0 0]
};

// Describes one program for `build_cff`. `priv` is used only when `cid` is false; `fd_select` and
// `fds` are used only when it is true.
struct CffSpec {
    std::vector<ByteVector> charstrings;
    std::vector<ByteVector> global_subrs;
    std::vector<std::string> strings;
    PrivateSpec priv;
    // The predefined charset id is written as the charset offset itself; `predefined_encoding`
    // works the same way for the encoding.
    int predefined_charset = 0;  // used when `charset` is empty
    ByteVector charset;          // raw charset data
    int predefined_encoding = 0;
    ByteVector encoding;                           // raw encoding data
    std::optional<std::string> font_matrix_first;  // Top DICT FontMatrix [a 0 0 a 0 0]
    bool top_matrix_identity = false;              // Top DICT FontMatrix [1 0 0 1 0 0]
    bool cid = false;
    ByteVector fd_select;  // raw FDSelect data (CID-keyed)
    std::vector<PrivateSpec> fds;
};

// Writes the FontMatrix operands a 0 0 a 0 0 (139 encodes 0), then operator 1207.
inline ByteVector matrix(const std::string& a) {
    ByteVector out = real(a);
    for (int i = 0; i < 2; ++i)
        out.push_back(139);
    append(out, real(a));
    for (int i = 0; i < 2; ++i)
        out.push_back(139);
    append(out, op(1207));
    return out;
}

// Integral values use the fixed 5-byte integer. Other values go through "%.6g" text into a real,
// so 0.0005 is written as the real "0.0005".
inline ByteVector private_dict(const PrivateSpec& p) {
    ByteVector out;
    auto number = [&](double v) {
        if (v == static_cast<std::int32_t>(v)) {
            append(out, int5(static_cast<std::int32_t>(v)));
        } else {
            char text[64];
            std::snprintf(text, sizeof text, "%.6g", v);
            append(out, real(text));
        }
    };
    if (p.default_width) {
        number(*p.default_width);
        append(out, op(20));
    }
    if (p.nominal_width) {
        number(*p.nominal_width);
        append(out, op(21));
    }
    if (!p.subrs.empty()) {
        // The Subrs offset counts from the start of the Private DICT. The subroutines INDEX is
        // placed right after the dict, so the offset is the current size plus the 5-byte operand
        // and the 1-byte operator 19, which is the dict's final size.
        append(out, int5(static_cast<std::int32_t>(out.size() + 6)));
        append(out, op(19));
    }
    return out;
}

// Layout: header, Name INDEX, Top DICT INDEX, String INDEX and Global Subr INDEX. These are
// followed by a body holding the CharStrings INDEX, the raw charset and encoding, FDSelect, each
// Private DICT with its subroutines, and the FDArray.
inline ByteVector build_cff(const CffSpec& spec) {
    // Header: major 1, minor 0, header size 4, absolute offset size 4.
    const ByteVector header{1, 0, 4, 4};
    const ByteVector names = index_of({ByteVector{'T', 'e', 's', 't'}});
    std::vector<ByteVector> string_items;
    for (const auto& s : spec.strings)
        string_items.emplace_back(s.begin(), s.end());
    const ByteVector strings = index_of(string_items);
    const ByteVector gsubrs = index_of(spec.global_subrs);

    // Every offset is written with `int5`, so the Top DICT has the same length whatever offsets it
    // is given.
    auto top_dict = [&](std::int32_t charstrings, std::int32_t charset, std::int32_t encoding,
                        std::int32_t priv_size, std::int32_t priv_offset, std::int32_t fd_select,
                        std::int32_t fd_array) {
        ByteVector d;
        if (spec.cid) {
            append(d, cs({cs_int(1), cs_int(2), cs_int(0), op(1230)}));  // ROS (SIDs unused)
        }
        if (spec.font_matrix_first)
            append(d, matrix(*spec.font_matrix_first));
        if (spec.top_matrix_identity)
            append(d, matrix("1"));
        append(d, int5(charstrings));
        append(d, op(17));
        append(d, int5(charset));
        append(d, op(15));
        // A name-keyed font gets Encoding (16) and Private (18, size then offset). A CID-keyed
        // font gets FDSelect (1237) and FDArray (1236) instead, and has no Encoding.
        if (!spec.cid) {
            append(d, int5(encoding));
            append(d, op(16));
            append(d, int5(priv_size));
            append(d, int5(priv_offset));
            append(d, op(18));
        } else {
            append(d, int5(fd_select));
            append(d, op(1237));
            append(d, int5(fd_array));
            append(d, op(1236));
        }
        return d;
    };
    // Measuring with zero offsets gives the final Top DICT INDEX size, because both `int5` and
    // `index_of` are fixed-width. `at` is then the absolute offset where the body begins.
    const std::size_t top_size = index_of({top_dict(0, 0, 0, 0, 0, 0, 0)}).size();
    std::size_t at = header.size() + names.size() + top_size + strings.size() + gsubrs.size();

    ByteVector body;
    const auto charstrings_offset = static_cast<std::int32_t>(at);
    append(body, index_of(spec.charstrings));
    auto charset_offset = static_cast<std::int32_t>(spec.predefined_charset);
    if (!spec.charset.empty()) {
        charset_offset = static_cast<std::int32_t>(at + body.size());
        append(body, spec.charset);
    }
    auto encoding_offset = static_cast<std::int32_t>(spec.predefined_encoding);
    if (!spec.encoding.empty()) {
        encoding_offset = static_cast<std::int32_t>(at + body.size());
        append(body, spec.encoding);
    }
    // In a CID-keyed font the FDSelect data is placed even when it is empty, and its offset is
    // written anyway.
    std::int32_t fd_select_offset = 0;
    if (spec.cid) {
        fd_select_offset = static_cast<std::int32_t>(at + body.size());
        append(body, spec.fd_select);
    }
    // Private DICTs, each followed by its local subroutines.
    auto place_private = [&](const PrivateSpec& p) {
        // Returns the dict size and absolute offset that the Private operator needs. The
        // subroutines follow the dict directly, matching the Subrs offset written by
        // `private_dict`.
        const ByteVector dict = private_dict(p);
        const auto offset = static_cast<std::int32_t>(at + body.size());
        append(body, dict);
        if (!p.subrs.empty())
            append(body, index_of(p.subrs));
        return std::pair{static_cast<std::int32_t>(dict.size()), offset};
    };
    std::int32_t priv_size = 0, priv_offset = 0, fd_array_offset = 0;
    if (!spec.cid) {
        std::tie(priv_size, priv_offset) = place_private(spec.priv);
    } else {
        // Each Font DICT holds its optional FontMatrix and its own Private operator. The FDArray
        // is placed after all the Private DICTs it points to.
        std::vector<ByteVector> font_dicts;
        for (const auto& fd : spec.fds) {
            const auto [size, offset] = place_private(fd);
            ByteVector d;
            if (fd.font_matrix_first)
                append(d, matrix(*fd.font_matrix_first));
            append(d, int5(size));
            append(d, int5(offset));
            append(d, op(18));
            font_dicts.push_back(d);
        }
        fd_array_offset = static_cast<std::int32_t>(at + body.size());
        append(body, index_of(font_dicts));
    }
    // The Top DICT is built again with the real offsets. It has the length measured earlier, so
    // none of the offsets move.
    ByteVector out = header;
    append(out, names);
    append(out, index_of({top_dict(charstrings_offset, charset_offset, encoding_offset, priv_size,
                                   priv_offset, fd_select_offset, fd_array_offset)}));
    append(out, strings);
    append(out, gsubrs);
    append(out, body);
    return out;
}

}  // namespace dorv::cff::testing
