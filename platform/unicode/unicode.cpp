/*
 * Wraps ICU character properties and case mapping, and does UTF-8 decoding, validation, repair and
 * encoding by hand. decode_utf8 is the shared step: is_valid_utf8 stops at its first invalid
 * result, to_valid_utf8 and trim_white_space walk text with it, and map_case repairs its input
 * with to_valid_utf8 before handing it to ICU. append_utf8 encodes one code point and is how
 * repair writes U+FFFD.
 */
#include "platform/unicode/unicode.h"

#include <unicode/uchar.h>
#include <unicode/ucasemap.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <cstring>
#include <memory>

namespace dorv::unicode {

// Unassigned code points, and any ICU category not listed, fall to the default Cn.
std::string_view general_category(char32_t cp) {
    switch (u_charType(static_cast<UChar32>(cp))) {
        case U_UPPERCASE_LETTER: return "Lu";
        case U_LOWERCASE_LETTER: return "Ll";
        case U_TITLECASE_LETTER: return "Lt";
        case U_MODIFIER_LETTER: return "Lm";
        case U_OTHER_LETTER: return "Lo";
        case U_NON_SPACING_MARK: return "Mn";
        case U_ENCLOSING_MARK: return "Me";
        case U_COMBINING_SPACING_MARK: return "Mc";
        case U_DECIMAL_DIGIT_NUMBER: return "Nd";
        case U_LETTER_NUMBER: return "Nl";
        case U_OTHER_NUMBER: return "No";
        case U_SPACE_SEPARATOR: return "Zs";
        case U_LINE_SEPARATOR: return "Zl";
        case U_PARAGRAPH_SEPARATOR: return "Zp";
        case U_CONTROL_CHAR: return "Cc";
        case U_FORMAT_CHAR: return "Cf";
        case U_PRIVATE_USE_CHAR: return "Co";
        case U_SURROGATE: return "Cs";
        case U_DASH_PUNCTUATION: return "Pd";
        case U_START_PUNCTUATION: return "Ps";
        case U_END_PUNCTUATION: return "Pe";
        case U_CONNECTOR_PUNCTUATION: return "Pc";
        case U_OTHER_PUNCTUATION: return "Po";
        case U_MATH_SYMBOL: return "Sm";
        case U_CURRENCY_SYMBOL: return "Sc";
        case U_MODIFIER_SYMBOL: return "Sk";
        case U_OTHER_SYMBOL: return "So";
        case U_INITIAL_PUNCTUATION: return "Pi";
        case U_FINAL_PUNCTUATION: return "Pf";
        default: return "Cn";
    }
}

bool is_white_space(char32_t cp) {
    return u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_WHITE_SPACE) != 0;
}

std::optional<int> decimal_digit_value(char32_t cp) {
    // The category check comes first, so characters with a digit value but another category, such
    // as superscript two (No), give none; the range check then drops ICU's negative result.
    if (u_charType(static_cast<UChar32>(cp)) != U_DECIMAL_DIGIT_NUMBER) {
        return std::nullopt;
    }
    int v = u_charDigitValue(static_cast<UChar32>(cp));
    if (v < 0 || v > 9) {
        return std::nullopt;
    }
    return v;
}

char32_t simple_lower(char32_t cp) {
    return static_cast<char32_t>(u_tolower(static_cast<UChar32>(cp)));
}

char32_t simple_upper(char32_t cp) {
    return static_cast<char32_t>(u_toupper(static_cast<UChar32>(cp)));
}

namespace {

struct CaseMapDeleter {
    void operator()(UCaseMap* m) const { ucasemap_close(m); }
};

// Runs an ICU UTF-8 case mapping fn into a buffer, retrying once with the exact size ICU reports
// on overflow. On any ICU failure it returns the repaired input unmapped.
template <typename Fn>
std::string map_case(std::string_view utf8, Fn fn) {
    std::string input = to_valid_utf8(utf8);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UCaseMap, CaseMapDeleter> map(ucasemap_open("", 0, &status));
    if (U_FAILURE(status)) {
        return input;
    }
    // First guess: three output bytes per input byte plus slack; when ICU needs more it still
    // returns the required length in n.
    std::string out(input.size() * 3 + 16, '\0');
    status = U_ZERO_ERROR;
    int32_t n = fn(map.get(), out.data(), static_cast<int32_t>(out.size()), input.data(),
                   static_cast<int32_t>(input.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        out.assign(static_cast<std::size_t>(n), '\0');
        status = U_ZERO_ERROR;
        n = fn(map.get(), out.data(), static_cast<int32_t>(out.size()), input.data(),
               static_cast<int32_t>(input.size()), &status);
    }
    if (U_FAILURE(status)) {
        return input;
    }
    out.resize(static_cast<std::size_t>(n));
    return out;
}

}  // namespace

std::string to_lower_full(std::string_view utf8) { return map_case(utf8, ucasemap_utf8ToLower); }

std::string to_upper_full(std::string_view utf8) { return map_case(utf8, ucasemap_utf8ToUpper); }

Decoded decode_utf8(std::string_view text, std::size_t pos) {
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    const std::size_t n = text.size();
    uint8_t b0 = s[pos];
    if (b0 < 0x80) {
        return {b0, 1, true};
    }
    std::size_t len;
    char32_t cp;
    // lo and hi bound the second byte only: after E0 it must be at least A0 (no overlong forms),
    // after ED at most 9F (no surrogates), after F0 at least 90 and after F4 at most 8F (nothing
    // above U+10FFFF).
    uint8_t lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        cp = b0 & 0x0F;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        cp = b0 & 0x07;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        // C0, C1, F5 to FF and lone continuation bytes 80 to BF are rejected here, consuming one
        // byte.
        return {0xFFFD, 1, false};
    }
    for (std::size_t i = 1; i < len; ++i) {
        if (pos + i >= n) {
            // The length i covers the lead and the continuation bytes accepted so far, one maximal
            // subpart: E2 82 at the end of the text gives length 2, so one U+FFFD replaces both
            // bytes.
            return {0xFFFD, i, false};
        }
        uint8_t b = s[pos + i];
        uint8_t l = (i == 1) ? lo : 0x80;
        uint8_t h = (i == 1) ? hi : 0xBF;
        if (b < l || b > h) {
            return {0xFFFD, i, false};
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    return {cp, len, true};
}

bool is_valid_utf8(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        // Runs of ASCII, most of any real text, eight bytes at a time.
        std::uint64_t word = 0;
        // The memcpy reads eight bytes at any alignment; when no byte has its high bit set, all
        // eight are ASCII.
        if (text.size() - pos >= sizeof word) {
            std::memcpy(&word, text.data() + pos, sizeof word);
            if ((word & 0x8080808080808080ULL) == 0) {
                pos += sizeof word;
                continue;
            }
        }
        if (static_cast<unsigned char>(text[pos]) < 0x80) {
            ++pos;
            continue;
        }
        Decoded d = decode_utf8(text, pos);
        if (!d.valid) {
            return false;
        }
        pos += d.length;
    }
    return true;
}

void append_utf8(std::string& out, char32_t cp) {
    // Out-of-range values and surrogates are written as U+FFFD. Example, U+00E9: C0 | (E9 >> 6) =
    // C3, then 80 | 29 = A9.
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        cp = 0xFFFD;
    }
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::string to_valid_utf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        Decoded d = decode_utf8(text, pos);
        if (d.valid) {
            // Valid sequences are copied byte for byte; an invalid subpart of any length becomes
            // one three-byte U+FFFD.
            out.append(text.substr(pos, d.length));
        } else {
            append_utf8(out, 0xFFFD);
        }
        pos += d.length;
    }
    return out;
}

std::string_view trim_white_space(std::string_view utf8) {
    std::size_t start = 0;
    // Invalid bytes count as non-white, so they stop the leading scan and are kept.
    while (start < utf8.size()) {
        Decoded d = decode_utf8(utf8, start);
        if (!d.valid || !is_white_space(d.cp)) break;
        start += d.length;
    }
    std::size_t end = start;
    std::size_t pos = start;
    while (pos < utf8.size()) {
        Decoded d = decode_utf8(utf8, pos);
        pos += d.length;
        // end trails the last non-white character, so trailing white space is left out; an
        // all-white text keeps end == start and gives an empty view. For "a b", end moves past b
        // and the inner space stays.
        if (!d.valid || !is_white_space(d.cp)) end = pos;
    }
    return utf8.substr(start, end - start);
}

}  // namespace dorv::unicode
