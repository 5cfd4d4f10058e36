/*
 * Reads what a Type 3 font and its glyph procedures declare. A procedure's width comes from
 * splitting its start into at most seven whitespace-separated tokens, finding d0 or d1 in its
 * fixed position, and parsing the first token with a strict number grammar. Glyph names come from
 * the font's simple encoding, looked up once per distinct shown byte and returned sorted without
 * repeats. An error while reading the encoding is passed back to the caller.
 */
#include "type3_glyphs.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <vector>

#include "font_encodings.h"
#include "platform/unicode/unicode.h"

namespace dorv::type3_glyphs {

namespace {

// The usual decimal floating-point grammar, and inf, infinity and nan in any case.
std::optional<double> parse_width_token(std::string_view token) {
    // Tokens that are empty or not valid UTF-8 are rejected before any parsing.
    if (unicode::to_valid_utf8(token) != token || token.empty())
        return std::nullopt;
    std::string_view body = token;
    bool negative = false;
    // The sign is taken off here and applied at the end, since from_chars does not accept a
    // leading plus.
    if (body.front() == '+' || body.front() == '-') {
        negative = body.front() == '-';
        body.remove_prefix(1);
    }
    std::string lower;
    for (char c : body)
        lower.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
    if (lower == "inf" || lower == "infinity")
        return negative ? -HUGE_VAL : HUGE_VAL;
    if (lower == "nan")
        return std::nan("");
    // Digits with an optional point (at least one digit), then an optional exponent.
    size_t i = 0, digits = 0;
    while (i < body.size() && body[i] >= '0' && body[i] <= '9')
        ++i, ++digits;
    if (i < body.size() && body[i] == '.') {
        ++i;
        while (i < body.size() && body[i] >= '0' && body[i] <= '9')
            ++i, ++digits;
    }
    // A lone point or an empty body has no digits and is rejected.
    if (digits == 0)
        return std::nullopt;
    if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
        size_t j = i + 1;
        if (j < body.size() && (body[j] == '+' || body[j] == '-'))
            ++j;
        const size_t exponent_digits = j;
        while (j < body.size() && body[j] >= '0' && body[j] <= '9')
            ++j;
        // An exponent marker needs at least one digit, so 1e and 1e+ are rejected.
        if (j == exponent_digits)
            return std::nullopt;
        i = j;
    }
    // Any leftover character, such as a second point, rejects the token.
    if (i != body.size())
        return std::nullopt;
    double value = 0;
    std::string text(body);
    // A body such as .5 gets a leading zero so that the text starts with a digit.
    if (!text.empty() && text.front() == '.')
        text.insert(text.begin(), '0');
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // When the result is out of range, a minus sign after the exponent marker means underflow and
    // gives 0, and anything else gives infinity: 1e-400 gives 0 and 1e400 gives infinity, before
    // the sign is applied.
    if (ec == std::errc::result_out_of_range) {
        const bool tiny = text.find_first_of("eE") != std::string::npos &&
                          text.find("-", text.find_first_of("eE")) != std::string::npos;
        value = tiny ? 0.0 : HUGE_VAL;
    } else if (ec != std::errc()) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

}  // namespace

std::optional<double> glyph_width(std::string_view text) {
    // The first seven tokens of the procedure; comments run to the end of their line.
    std::vector<std::string_view> tokens;
    size_t pos = 0;
    // Splitting stops at seven tokens, the length of the d1 form.
    while (pos < text.size() && tokens.size() < 7) {
        const char c = text[pos];
        if (c == '%') {
            while (pos < text.size() && text[pos] != '\n' && text[pos] != '\r')
                ++pos;
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r') {
            ++pos;
            continue;
        }
        const size_t begin = pos;
        // A percent sign ends a token, so 500%x yields the token 500 followed by a comment.
        while (pos < text.size() && text[pos] != ' ' && text[pos] != '\t' && text[pos] != '\n' &&
               text[pos] != '\f' && text[pos] != '\r' && text[pos] != '%')
            ++pos;
        tokens.push_back(text.substr(begin, pos - begin));
    }
    // The operator is found by its position: "500 0 d0" gives the tokens 500, 0 and d0, and so a
    // width of 500.
    const bool d0 = tokens.size() >= 3 && tokens[2] == "d0";
    const bool d1 = tokens.size() == 7 && tokens[6] == "d1";
    if (!d0 && !d1)
        return std::nullopt;
    return parse_width_token(tokens[0]);
}

Expected<std::vector<std::string>, PdfError> glyph_names(const pdf::Document& document,
                                                         const pdf::Dictionary& font,
                                                         std::string_view shown_bytes,
                                                         const SafetyLimits& limits) {
    DORV_TRY_ASSIGN(encoding, font_embedding::simple_font_encoding(document, font, limits));
    // seen stops any byte code from being looked up twice.
    bool seen[256] = {};
    std::vector<std::string> names;
    for (unsigned char byte : shown_bytes) {
        if (seen[byte])
            continue;
        seen[byte] = true;
        // Codes the encoding gives no name add nothing.
        if (auto name = encoding.glyph_name(byte))
            names.push_back(std::move(*name));
    }
    // Distinct codes can map to the same name, so the list is sorted and repeats are removed.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

}  // namespace dorv::type3_glyphs
