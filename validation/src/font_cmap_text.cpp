/*
 * Implements the number and byte-string forms of CMap text and the list forms of the three token
 * readers. Each list function drains its reader into string_views that point into `bytes`, so the
 * input must outlive the returned vector. Every number form goes through one unsigned parser that
 * takes a single leading '+', rejects an empty digit run and fails on overflow instead of
 * wrapping. bounded_cmap_entry_count caps a block's declared count by the tokens actually present.
 */
#include "font_cmap_text.h"

#include <algorithm>
#include <limits>

#include "platform/pdf/lex.h"

namespace dorv::font_embedding {

namespace {

// The standard unsigned parse of a number in `base`: one optional leading '+', then
// at least one digit, no overflow.
template <typename T>
std::optional<T> parse_unsigned(std::string_view text, int base) {
    // A lone "+" leaves an empty text, which the next check rejects.
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty())
        return std::nullopt;
    T value = 0;
    for (unsigned char c : text) {
        const int digit =
            base == 16 ? pdf::lex::hex_value(c) : (pdf::lex::is_digit(c) ? c - '0' : -1);
        if (digit < 0)
            return std::nullopt;
        // value * base + digit without overflow (no division per digit).
        if (__builtin_mul_overflow(value, T(base), &value) ||
            __builtin_add_overflow(value, T(digit), &value))
            return std::nullopt;
    }
    return value;
}

}  // namespace

std::optional<uint64_t> cmap_block_count(std::string_view token) {
    // The explicit digit check is stricter than parse_unsigned: "+3" parses as a number but is not
    // a block count.
    if (token.empty() ||
        !std::all_of(token.begin(), token.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return parse_unsigned<uint64_t>(token, 10);
}

std::vector<std::string_view> raw_cmap_tokens(std::string_view bytes) {
    std::vector<std::string_view> tokens;
    RawCmapTokenReader reader(bytes);
    for (std::string_view token; reader.next(token);)
        tokens.push_back(token);
    return tokens;
}

std::vector<std::string_view> cmap_words(std::string_view bytes) {
    std::vector<std::string_view> tokens;
    CmapWordReader reader(bytes);
    for (std::string_view token; reader.next(token);)
        tokens.push_back(token);
    return tokens;
}

std::vector<std::string_view> cmap_tokens(std::string_view bytes) {
    std::vector<std::string_view> tokens;
    // A capacity guess of one token per eight bytes; it does not limit the count.
    tokens.reserve(bytes.size() / 8);
    CmapTokenReader reader(bytes);
    std::string_view token;
    while (reader.next(token))
        tokens.push_back(token);
    return tokens;
}

std::optional<CmapCode> parse_cmap_code(std::string_view token) {
    // Sizes 4 to 10 with both brackets leave 2 to 8 digits, so a code is 1 to 4 bytes: "<0041>"
    // gives length 2 and value 0x41. A '+' right after '<' is skipped by the parser but still
    // counts toward the length.
    if (token.size() < 4 || token.size() > 10 || token.size() % 2 != 0 || token.front() != '<' ||
        token.back() != '>')
        return std::nullopt;
    const std::string_view digits = token.substr(1, token.size() - 2);
    const auto value = parse_unsigned<uint32_t>(digits, 16);
    if (!value)
        return std::nullopt;
    return CmapCode{static_cast<uint8_t>(digits.size() / 2), *value};
}

std::optional<uint32_t> parse_cmap_hex(std::string_view token) {
    const auto code = parse_cmap_code(token);
    if (!code)
        return std::nullopt;
    // The length is dropped, so "<41>" and "<0041>" both yield 0x41.
    return code->second;
}

std::optional<uint32_t> parse_cmap_integer(std::string_view token) {
    return parse_unsigned<uint32_t>(token, 10);
}

bool parse_cmap_bytes_into(std::string_view token, std::string& bytes) {
    if (token.size() < 4 || token.size() % 2 != 0 || token.front() != '<' || token.back() != '>')
        return false;
    // One byte per digit pair: "<0A0B>" has size 6 and gives 2 bytes.
    bytes.resize(token.size() / 2 - 1);
    for (size_t i = 1, out = 0; i + 1 < token.size(); i += 2, ++out) {
        // Each pair is read as a number of its own, so "+5" is the byte 5.
        const unsigned char high = token[i];
        const int low = pdf::lex::hex_value(static_cast<unsigned char>(token[i + 1]));
        // The '+' is accepted only as a pair's high digit: "<+5>" gives the byte 5, while "<5+>"
        // fails.
        const int high_value = high == '+' ? 0 : pdf::lex::hex_value(high);
        if (high_value < 0 || low < 0)
            return false;
        bytes[out] = static_cast<char>(high_value * 16 + low);
    }
    return true;
}

std::optional<std::string> parse_cmap_bytes(std::string_view token) {
    std::string bytes;
    if (!parse_cmap_bytes_into(token, bytes))
        return std::nullopt;
    return bytes;
}

// The entries that fit are (tokens - entries_start) / entry_width: a declared 100 with 10 tokens,
// start 4 and width 3 gives min(100, 2) = 2. A zero width or a start past the end gives 0, which
// also keeps the division defined.
size_t bounded_cmap_entry_count(uint64_t declared, size_t tokens, size_t entries_start,
                                size_t entry_width) {
    if (entries_start >= tokens || entry_width == 0)
        return 0;
    return static_cast<size_t>(
        std::min<uint64_t>(declared, (tokens - entries_start) / entry_width));
}

}  // namespace dorv::font_embedding
