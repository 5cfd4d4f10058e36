// The lexical layer of PDF and of the PostScript-family syntaxes written in it
// (content streams, CMaps, Type 1 fonts): byte classes, and one scanner per kind
// of token. Every reader of PDF tokens builds on this file, so that white space,
// names, strings and numbers are read the same way everywhere.
//
// A scanner starts on the token's first byte, never fails and never reads past
// the caller's budget. It reports the token's span in the input (so the raw
// spelling is always at hand), its decoded form, and its defects: what was
// wrong with it and how it was read anyway. Whether a defect makes the token
// unusable is the caller's decision.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "platform/base/saturating.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace dorv::pdf::lex {

// ---------------------------------------------------------------------------
// Byte classes

// White space: NUL, TAB, LF, FF, CR and SPACE. Delimiters: ( ) < > [ ] { } / %.
// Every other byte is regular and belongs to a name, number or keyword.
enum class ByteClass : uint8_t { White, Delimiter, Regular };

namespace table {
struct ByteClasses {
    ByteClass of[256];
    constexpr ByteClasses() : of() {
        for (int b = 0; b < 256; ++b)
            of[b] = ByteClass::Regular;
        for (unsigned char b : {0, 9, 10, 12, 13, 32})
            of[b] = ByteClass::White;
        for (unsigned char b : {'(', ')', '<', '>', '[', ']', '{', '}', '/', '%'})
            of[b] = ByteClass::Delimiter;
    }
};
inline constexpr ByteClasses kByteClasses{};
}  // namespace table

constexpr ByteClass byte_class(unsigned char b) {
    return table::kByteClasses.of[b];
}
constexpr bool is_white(unsigned char b) {
    return byte_class(b) == ByteClass::White;
}
constexpr bool is_delimiter(unsigned char b) {
    return byte_class(b) == ByteClass::Delimiter;
}
constexpr bool is_regular(unsigned char b) {
    return byte_class(b) == ByteClass::Regular;
}
// White space or a delimiter: where a name, number or keyword ends.
constexpr bool is_boundary(unsigned char b) {
    return !is_regular(b);
}
// The bytes of an end-of-line marker.
constexpr bool is_eol(unsigned char b) {
    return b == '\r' || b == '\n';
}
constexpr bool is_digit(unsigned char b) {
    return b >= '0' && b <= '9';
}
// The value of a hexadecimal digit (either case), or -1.
constexpr int hex_value(unsigned char b) {
    if (b >= '0' && b <= '9')
        return b - '0';
    if (b >= 'a' && b <= 'f')
        return b - 'a' + 10;
    if (b >= 'A' && b <= 'F')
        return b - 'A' + 10;
    return -1;
}
constexpr bool is_hex_digit(unsigned char b) {
    return hex_value(b) >= 0;
}

// ---------------------------------------------------------------------------
// Results

// A half-open byte range of the input.
struct Span {
    size_t begin = 0;
    size_t end = 0;

    size_t size() const { return end - begin; }
    bool empty() const { return end == begin; }
    std::string_view in(std::string_view input) const { return input.substr(begin, end - begin); }
    friend bool operator==(const Span&, const Span&) = default;
};

// What was wrong with a token, and how it was read anyway.
enum class Defect : uint32_t {
    // A string ended at the end of the input without its closing delimiter.
    Unterminated = 1u << 0,
    // A hex string with an odd number of digits: the last one stands for its
    // high nibble.
    OddHexDigits = 1u << 1,
    // A hex string byte that is neither a hex digit nor white space: read as 0,
    // or the scan stopped there (StringOptions::stop_at_bad_hex_digit).
    BadHexDigit = 1u << 2,
    // A backslash in a literal string before a byte that is no escape: the
    // byte stands for itself.
    BadEscape = 1u << 3,
    // A '#' in a name without two hex digits after it: kept as written.
    BadNameEscape = 1u << 4,
    // A number beyond what its type holds: integers saturate, reals become
    // infinite.
    Overflow = 1u << 5,
    // Literal string parentheses nested to the caller's bound: the scan stopped.
    TooDeep = 1u << 6,
    // The caller's budget ran out inside the token: the scan stopped there.
    OverBudget = 1u << 7,
};

class Defects {
  public:
    constexpr Defects() = default;
    constexpr bool has(Defect d) const { return (bits_ & static_cast<uint32_t>(d)) != 0; }
    constexpr bool any() const { return bits_ != 0; }
    constexpr void add(Defect d) { bits_ |= static_cast<uint32_t>(d); }
    constexpr void add(Defects d) { bits_ |= d.bits_; }
    constexpr uint32_t bits() const { return bits_; }
    friend constexpr bool operator==(Defects, Defects) = default;

  private:
    uint32_t bits_ = 0;
};

// The bytes a caller lets the scanners read, shared by any number of scans
// (for example all the tokens of one stream). A scan reads at most what is
// left, stops with Defect::OverBudget when that cuts its token short, and is
// charged for every byte it read. Once exhausted, every scan reads nothing.
class Budget {
  public:
    explicit Budget(uint64_t bytes = std::numeric_limits<uint64_t>::max()) : remaining_(bytes) {}
    uint64_t remaining() const { return remaining_; }
    bool exhausted() const { return remaining_ == 0; }
    void charge(uint64_t bytes) { remaining_ = bytes >= remaining_ ? 0 : remaining_ - bytes; }

  private:
    uint64_t remaining_;
};

// The span, defects and (for hex strings) digit count of a scan whose decoded
// bytes went to the caller's string.
struct Scan {
    Span span;
    Defects defects;
    // Hex strings: the digit bytes written, bad ones included.
    uint64_t hex_digits = 0;
};

// ---------------------------------------------------------------------------
// Scanners. `pos` is the token's first byte; a scan at or beyond the end of
// the input reads nothing.

// The position after the white space at `pos`.
inline size_t skip_white(std::string_view input, size_t pos) {
    while (pos < input.size() && is_white(static_cast<unsigned char>(input[pos])))
        ++pos;
    return pos;
}
// The position after the white space and comments at `pos`.
size_t skip_white_and_comments(std::string_view input, size_t pos, Budget* budget = nullptr);

// A comment: from '%' to the end-of-line marker, which is not part of it.
Span scan_comment(std::string_view input, size_t pos, Budget* budget = nullptr);

// A run of regular bytes (a keyword, or a number's or name's spelling); empty
// when `pos` is not on a regular byte.
Scan scan_regular(std::string_view input, size_t pos, Budget* budget = nullptr);

// The bare digits from `pos` on, at most 18 of them (so that the value cannot
// overflow): where they stop, with their value in `value`.
inline size_t bare_digits(std::string_view input, size_t pos, int64_t& value) {
    constexpr size_t kMaxDigits = 18;
    const size_t stop = pos + kMaxDigits < input.size() ? pos + kMaxDigits : input.size();
    uint64_t v = 0;
    size_t p = pos;
    for (unsigned d; p < stop && (d = static_cast<unsigned char>(input[p]) - 0x30u) <= 9; ++p)
        v = v * 10 + d;
    value = static_cast<int64_t>(v);
    return p;
}

// The commonest token, an integer of at most 18 digits (which cannot overflow) ending
// at the end of the input or at a byte that is no regular one, read in one pass: its
// end, with its value in `value`; npos for any other token. Bare digits, as most
// integers are written, are read in place; any other spelling by the general reading.
size_t scan_short_integer_general(std::string_view input, size_t pos, int64_t& value);
inline size_t scan_short_integer(std::string_view input, size_t pos, int64_t& value) {
    int64_t v = 0;
    const size_t p = bare_digits(input, pos, v);
    if (p == pos || (p < input.size() && is_regular(static_cast<unsigned char>(input[p]))))
        return scan_short_integer_general(input, pos, value);
    value = v;
    return p;
}

// Where the run of ASCII letters and digits from `p` ends, read 16 bytes at a time
// while 16 are left before `end`; `p` itself where fewer are left.
inline size_t letters_and_digits_end(std::string_view input, size_t p, size_t end) {
#if defined(__SSE2__)
    while (p < end && end - p >= 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(input.data() + p));
        // Bytes from 0x80 on are negative, and so outside both signed ranges.
        const __m128i folded = _mm_or_si128(block, _mm_set1_epi8(0x20));
        const __m128i letter = _mm_and_si128(_mm_cmpgt_epi8(folded, _mm_set1_epi8('a' - 1)),
                                             _mm_cmplt_epi8(folded, _mm_set1_epi8('z' + 1)));
        const __m128i digit = _mm_and_si128(_mm_cmpgt_epi8(block, _mm_set1_epi8('0' - 1)),
                                            _mm_cmplt_epi8(block, _mm_set1_epi8('9' + 1)));
        const unsigned other =
            ~static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(letter, digit))) & 0xFFFFu;
        if (other != 0)
            return p + static_cast<size_t>(__builtin_ctz(other));
        p += 16;
    }
#else
    (void)input;
    (void)end;
#endif
    return p;
}

// The commonest names, a solidus at `pos` and letters and digits up to a byte that
// is no regular one, read in place: the position after the name, with `decoded`
// viewing its bytes; npos for any other name (scan_name_view reads every name).
inline size_t scan_plain_name(std::string_view input, size_t pos, std::string_view& decoded) {
    const size_t end = letters_and_digits_end(input, pos + 1, input.size());
    if (end == pos + 1 || end >= input.size() || is_regular(static_cast<unsigned char>(input[end])))
        return std::string_view::npos;
    decoded = input.substr(pos + 1, end - pos - 1);
    return end;
}

// True when `keyword` is at `pos` and ends there: no regular byte follows.
inline bool keyword_at(std::string_view input, size_t pos, std::string_view keyword) {
    if (pos > input.size() || input.size() - pos < keyword.size() ||
        input.compare(pos, keyword.size(), keyword) != 0) {
        return false;
    }
    const size_t end = pos + keyword.size();
    return end == input.size() || !is_regular(static_cast<unsigned char>(input[end]));
}

// A name at its '/': the bytes after the solidus with #xx escapes decoded into
// `bytes` (replaced). The span includes the solidus.
Scan scan_name(std::string_view input, size_t pos, std::string& bytes, Budget* budget = nullptr);
// scan_name without a copy: `decoded` views the name's bytes in the input when it has
// no escape (most names do), and otherwise `scratch`, which holds them decoded.
Scan scan_name_view(std::string_view input, size_t pos, std::string& scratch,
                    std::string_view& decoded, Budget* budget = nullptr);

struct StringOptions {
    // Literal strings: the scan stops (Defect::TooDeep) when an opening
    // parenthesis would nest this deep; the outer parentheses count as 1.
    uint64_t max_nesting = std::numeric_limits<uint64_t>::max();
    // Hex strings: stop at the first byte that is no hex digit (a reader that
    // refuses such strings need not read on).
    bool stop_at_bad_hex_digit = false;
};

// A literal string at its '(' decoded into `bytes` (replaced): escapes, and
// any end-of-line marker read as one LF. Octal escapes keep their low 8 bits.
Scan scan_literal_string(std::string_view input, size_t pos, std::string& bytes,
                         const StringOptions& options = {}, Budget* budget = nullptr);
// A hex string at its '<' decoded into `bytes` (replaced). White space is
// skipped; an odd last digit stands for its high nibble.
Scan scan_hex_string(std::string_view input, size_t pos, std::string& bytes,
                     const StringOptions& options = {}, Budget* budget = nullptr);

// The spelling of a PDF number at `pos`: the longest prefix
// [+-]? digits [. digits] (either digit run may be empty, not both).
struct NumberSpelling {
    Span span;
    bool negative = false;
    bool has_point = false;
    size_t digits = 0;  // digits on both sides of the point

    // At least one digit: the spelling is a number.
    bool valid() const { return digits > 0; }
};
NumberSpelling scan_number(std::string_view input, size_t pos, Budget* budget = nullptr);

// The value of an integer spelling ([+-]? digits), saturating at the 64-bit
// bounds; `overflow` (when given) tells whether it did.
int64_t integer_value(std::string_view spelling, bool* overflow = nullptr);
// The value of a real spelling ([+-]? digits [. digits]). Beyond the double
// range it is infinite (`overflow`); too small to represent it is zero.
double real_value(std::string_view spelling, bool* overflow = nullptr);
// A real as a 32-bit reader holds it: values from FLT_MAX plus half an ulp on
// become infinite (`overflow`), so range checks see them as out of range.
float to_float32(double value, bool* overflow = nullptr);

// Where the token that starts at `pos` ends, splitting text as PostScript does
// (CMaps and the other PostScript-family texts): a literal string after its
// balanced ')' (escapes skipped), a hex string after its '>', "<<" and ">>", each
// of '[', ']', '{', '}' and a stray ')' or '>' alone, a name as its solidus and
// the regular bytes after it, and any other run of regular bytes. Nothing is
// decoded; a string the input cuts short ends with the input. `pos` must be on
// a byte that is neither white space nor '%'.
inline size_t token_end(std::string_view input, size_t pos);
// The end of the literal string whose '(' is at `pos`: after its balanced ')', escapes
// skipped, as token_end finds it; npos when the input ends before the string closes.
size_t literal_string_end(std::string_view input, size_t pos);
// The end of the hex string whose '<' is at `pos`: after the first '>' following it;
// npos when there is none.
size_t hex_string_end(std::string_view input, size_t pos);
// token_end for a token that starts at a delimiter (in place: content streams split
// every token this way).
inline size_t delimited_token_end(std::string_view input, size_t pos) {
    const size_t n = input.size();
    if (pos >= n)
        return n;
    const char c = input[pos];
    switch (c) {
        case '(': {
            const size_t end = literal_string_end(input, pos);
            return end == std::string_view::npos ? n : end;
        }
        case '<': {
            if (pos + 1 < n && input[pos + 1] == '<')
                return pos + 2;
            const size_t end = hex_string_end(input, pos);
            return end == std::string_view::npos ? n : end;
        }
        case '>':
            return pos + 1 < n && input[pos + 1] == '>' ? pos + 2 : pos + 1;
        case '[':
        case ']':
        case '{':
        case '}':
        case ')':
            return pos + 1;
        default: {
            size_t p = c == '/' ? pos + 1 : pos;
            p = letters_and_digits_end(input, p, n);
            while (p < n && is_regular(static_cast<unsigned char>(input[p])))
                ++p;
            return p;
        }
    }
}
inline size_t token_end(std::string_view input, size_t pos) {
    // Keywords and numbers, the commonest tokens, in place.
    if (pos < input.size() && is_regular(static_cast<unsigned char>(input[pos]))) {
        size_t p = letters_and_digits_end(input, pos, input.size());
        while (p < input.size() && is_regular(static_cast<unsigned char>(input[p])))
            ++p;
        return p;
    }
    return delimited_token_end(input, pos);
}

// ---------------------------------------------------------------------------
// Object headers

// An object header `n g obj` at `pos`: the object number and the generation,
// each an integer spelling (an optional sign and digits, no point), then the
// keyword `obj` ending there, with white space and comments between the parts
// (at least one byte of them between the two numbers).
// The parts are read as far as they go: a part that is not there leaves its
// span and the spans of the parts after it empty. Whether a header is usable
// (signs, ranges, the spacing, what follows the keyword) is the caller's
// decision.
struct ObjectHeader {
    Span number;
    Span generation;
    Span keyword;
    // The integers' values, saturating at the 64-bit bounds.
    int64_t number_value = 0;
    int64_t generation_value = 0;

    // All three parts are there.
    bool complete() const { return !keyword.empty(); }
    // Both numbers are written as bare digits, without a sign.
    bool unsigned_numbers(std::string_view input) const {
        return !number.empty() && is_digit(static_cast<unsigned char>(input[number.begin])) &&
               !generation.empty() && is_digit(static_cast<unsigned char>(input[generation.begin]));
    }
};
ObjectHeader scan_object_header(std::string_view input, size_t pos);

// Where the header ends whose keyword `obj` is at `keyword_pos`, read
// backwards: the keyword ends there and has white space before it, then
// digits, white space and digits with no regular byte before them. The start
// of the object number, or npos when the bytes cannot be a header's. A fast
// way to find headers by their keyword; scan_object_header from the start
// confirms one.
size_t object_header_start(std::string_view input, size_t keyword_pos);

// ---------------------------------------------------------------------------
// Tokens

enum class TokenKind : uint8_t {
    End,            // the end of the input, or the budget ran out (Scanner::exhausted)
    Integer,        // integer, saturating at the 64-bit bounds
    Real,           // real, as a double (to_float32 for a 32-bit reader's view)
    Name,           // bytes: decoded, without the solidus
    LiteralString,  // bytes: decoded
    HexString,      // bytes: decoded
    ArrayOpen,      // [
    ArrayClose,     // ]
    DictOpen,       // <<
    DictClose,      // >>
    ProcOpen,       // {
    ProcClose,      // }
    Keyword,        // a run of regular bytes that is no number: operators, true, null, R...
    Stray,          // a delimiter that begins no token: ')' or a lone '>'
};

struct Token {
    TokenKind kind = TokenKind::End;
    Span span;
    std::string_view raw;  // the token as written
    Defects defects;
    int64_t integer = 0;  // Integer
    double real = 0;      // Real
    std::string bytes;    // Name and strings
    uint64_t hex_digits = 0;
};

// Reads tokens one after the other, skipping white space and comments.
class Scanner {
  public:
    explicit Scanner(std::string_view input, size_t pos = 0, Budget* budget = nullptr,
                     StringOptions options = {})
        : input_(input), pos_(pos), budget_(budget), options_(options) {}

    // The next token. At the end of the input, and when the budget ran out
    // before the token was complete, the token is End; exhausted() tells the
    // two apart.
    void next(Token& token);

    size_t pos() const { return pos_; }
    void seek(size_t pos) { pos_ = pos; }
    std::string_view input() const { return input_; }
    bool exhausted() const { return budget_ != nullptr && budget_->exhausted(); }

  private:
    std::string_view input_;
    size_t pos_;
    Budget* budget_;
    StringOptions options_;
};

}  // namespace dorv::pdf::lex
