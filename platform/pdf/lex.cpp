/*
 * Splits PDF bytes into tokens: free functions scan one kind of token each (white space and
 * comments, regular runs, names, literal and hex strings, numbers, object headers) and return a
 * span into the input with any defects, and Scanner::next dispatches on a token's first byte to
 * pick one of them. The scanners that take an optional Budget clip their window to what it has
 * left, charge the bytes they consume, and report OverBudget when the clip, not the end of the
 * input, cut a token short. Scanner::next skips white space first; a regular run that is wholly a
 * number spelling is then read again as an Integer or Real. The string-end and object-header
 * helpers read the whole input and charge no budget.
 */
#include "platform/pdf/lex.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace dorv::pdf::lex {

namespace {

// Where a scan from `pos` must stop: the end of the input, or earlier when the
// budget has less left.
size_t window_end(std::string_view input, size_t pos, const Budget* budget) {
    // Example: a 100-byte input, pos 40 and 25 left in the budget gives a window ending at 65;
    // with 80 left (more than the 60 bytes remaining) it is the whole input.
    if (budget == nullptr || pos >= input.size())
        return input.size();
    const uint64_t room = input.size() - pos;
    return budget->remaining() < room ? pos + static_cast<size_t>(budget->remaining())
                                      : input.size();
}

void charge(Budget* budget, size_t from, size_t to) {
    // Only forward progress is charged; a scan that consumed nothing costs nothing.
    if (budget != nullptr && to > from)
        budget->charge(to - from);
}

// A regular-byte token that ran to the window end was cut short when the
// next byte (beyond the budget) would have continued it.
bool cut_regular(std::string_view input, size_t end) {
    // At the real end of the input nothing was cut, so no defect follows.
    return end < input.size() && is_regular(static_cast<unsigned char>(input[end]));
}

// A delimited token that reached the window end without its closing byte.
Defect open_end(std::string_view input, size_t end) {
    // Reaching the real end is Unterminated; stopping at the budget edge with input still beyond
    // it is OverBudget.
    return end < input.size() ? Defect::OverBudget : Defect::Unterminated;
}

unsigned char at(std::string_view input, size_t i) {
    return static_cast<unsigned char>(input[i]);
}

// The bytes a literal string reads specially: parentheses, escapes and CR.
struct LiteralStringSpecial {
    // One flag per byte value; `of()` starts every entry false before the four are set.
    bool of[256];
    constexpr LiteralStringSpecial() : of() {
        for (unsigned char b : {'(', ')', '\\', '\r'})
            of[b] = true;
    }
};
constexpr LiteralStringSpecial kLiteralStringSpecial{};

// The first byte from `p` on, before `end`, that a literal string reads specially, or
// `end`; 16 bytes at a time while 16 are left.
size_t literal_run_end(std::string_view input, size_t p, size_t end) {
#if defined(__SSE2__)
    const __m128i open = _mm_set1_epi8('(');
    const __m128i close = _mm_set1_epi8(')');
    const __m128i escape = _mm_set1_epi8('\\');
    const __m128i cr = _mm_set1_epi8('\r');
    // Each 16-byte block is compared against the four special bytes at once; the movemask has one
    // bit per matching byte, so its lowest set bit is the first hit, e.g. mask 0b1000 returns p +
    // 3.
    while (p < end && end - p >= 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(input.data() + p));
        const __m128i hits =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, open), _mm_cmpeq_epi8(block, close)),
                         _mm_or_si128(_mm_cmpeq_epi8(block, escape), _mm_cmpeq_epi8(block, cr)));
        if (const int mask = _mm_movemask_epi8(hits); mask != 0)
            return p + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
        p += 16;
    }
#endif
    // Finishes the tail of fewer than 16 bytes, or the whole range where SSE2 is absent.
    while (p < end && !kLiteralStringSpecial.of[at(input, p)])
        ++p;
    return p;
}

// The bytes of a name after its solidus: 0 for those that end it (white space and
// delimiters), kEscape for '#', kRegular for the rest.
struct NameBytes {
    // The two kinds are distinct bits, so or-ing them over a run in scan_name_view tells in one
    // pass whether any '#' occurred.
    static constexpr uint8_t kRegular = 1;
    static constexpr uint8_t kEscape = 2;
    uint8_t of[256];
    constexpr NameBytes() : of() {
        for (int b = 0; b < 256; ++b)
            of[b] = is_regular(static_cast<unsigned char>(b)) ? kRegular : 0;
        of[static_cast<unsigned char>('#')] = kEscape;
    }
};
constexpr NameBytes kNameBytes{};

// Integers of up to this many digits cannot overflow 64 bits.
constexpr size_t kShortIntegerDigits = 18;

// scan_short_integer within a window that ends at `end`: a token the window cuts
// short is no short integer.
size_t short_integer(std::string_view input, size_t pos, size_t end, int64_t& value) {
    size_t p = pos;
    const bool negative = p < end && input[p] == '-';
    if (p < end && (input[p] == '+' || input[p] == '-'))
        ++p;
    const size_t digits = p;
    // One digit more than a short integer has is enough to tell it is none.
    const size_t stop = std::min(end, digits + kShortIntegerDigits + 1);
    uint64_t v = 0;
    while (p < stop && is_digit(at(input, p))) {
        v = v * 10 + static_cast<uint64_t>(input[p] - '0');
        ++p;
    }
    if (p == digits || p - digits > kShortIntegerDigits)
        return std::string_view::npos;
    // Inside the window a following regular byte means a longer token, e.g. "12.5" stops at '.'
    // and is rejected; at a window edge short of the input's end the token may continue beyond the
    // budget, so it is rejected too.
    if (p < end ? is_regular(at(input, p)) : p < input.size())
        return std::string_view::npos;
    // v is at most 10^18 - 1 here, so the negation cannot overflow.
    value = negative ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
    return p;
}

}  // namespace

// A comment is skipped up to its end-of-line byte, which the next pass of the loop then meets;
// only the bytes actually skipped are charged.
size_t skip_white_and_comments(std::string_view input, size_t pos, Budget* budget) {
    const size_t start = pos;
    const size_t end = window_end(input, pos, budget);
    while (pos < end) {
        const unsigned char c = at(input, pos);
        if (is_white(c)) {
            ++pos;
        } else if (c == '%') {
            while (pos < end && !is_eol(at(input, pos)))
                ++pos;
        } else {
            break;
        }
    }
    charge(budget, start, pos);
    return pos;
}

Span scan_comment(std::string_view input, size_t pos, Budget* budget) {
    // When pos holds no '%', the span is empty and nothing is charged; a comment's span never
    // includes its end-of-line byte.
    const size_t end = window_end(input, pos, budget);
    size_t p = pos;
    if (p < end && input[p] == '%') {
        while (p < end && !is_eol(at(input, p)))
            ++p;
    }
    charge(budget, pos, p);
    return Span{pos, p};
}

Scan scan_regular(std::string_view input, size_t pos, Budget* budget) {
    const size_t end = window_end(input, pos, budget);
    size_t p = pos;
    while (p < end && is_regular(at(input, p)))
        ++p;
    Scan s;
    s.span = Span{pos, p};
    // OverBudget needs three things: a non-empty run, that reached the window edge, with the next
    // byte beyond it regular.
    if (p == end && p > pos && cut_regular(input, end))
        s.defects.add(Defect::OverBudget);
    charge(budget, pos, p);
    return s;
}

size_t scan_short_integer_general(std::string_view input, size_t pos, int64_t& value) {
    return short_integer(input, pos, input.size(), value);
}

// The decoded view points either into the input (no escape) or into `bytes` itself (the scratch
// was used), so copying is needed only in the first case.
Scan scan_name(std::string_view input, size_t pos, std::string& bytes, Budget* budget) {
    std::string_view decoded;
    const Scan s = scan_name_view(input, pos, bytes, decoded, budget);
    if (decoded.data() != bytes.data())
        bytes.assign(decoded);
    return s;
}

Scan scan_name_view(std::string_view input, size_t pos, std::string& scratch,
                    std::string_view& decoded, Budget* budget) {
    Scan s;
    const size_t end = window_end(input, pos, budget);
    // An empty window at pos is OverBudget when input remains and a bare empty span at the end of
    // the input.
    if (pos >= end) {
        if (pos < input.size())
            s.defects.add(Defect::OverBudget);
        s.span = Span{pos, pos};
        decoded = {};
        return s;
    }
    const size_t begin = pos + 1;  // after the solidus
    // Letters and digits are regular and no escape: most names are nothing else.
    size_t p = letters_and_digits_end(input, begin, end);
    uint8_t seen = 0;
    // Past the letters and digits the loop runs on over any other regular bytes until one that
    // ends the name, recording in `seen` which kinds it met.
    for (uint8_t k; p < end && (k = kNameBytes.of[at(input, p)]) != 0; ++p)
        seen |= k;
    const size_t run_end = p;
    // Most names have no escape: their bytes are the spelling, read in place.
    if ((seen & NameBytes::kEscape) == 0) {
        decoded = input.substr(begin, run_end - begin);
    } else {
        // `seen` held kEscape, so this '#' lies before run_end; the bytes before it are copied as
        // they are.
        const size_t first = input.find('#', begin);
        scratch.assign(input.data() + begin, first - begin);
        for (p = first; p < run_end;) {
            const char c = input[p];
            if (c == '#') {
                // An escape needs two hex digits inside the window; "#41" adds byte 0x41 and skips
                // three bytes.
                if (p + 2 < end) {
                    const int high = hex_value(at(input, p + 1));
                    const int low = hex_value(at(input, p + 2));
                    if (high >= 0 && low >= 0) {
                        scratch.push_back(static_cast<char>((high << 4) | low));
                        p += 3;
                        continue;
                    }
                }
                // A '#' without two hex digits after it stays as a literal '#', and decoding
                // resumes at the byte after it.
                s.defects.add(Defect::BadNameEscape);
            }
            scratch.push_back(c);
            ++p;
        }
        decoded = scratch;
    }
    if (run_end == end && cut_regular(input, end))
        s.defects.add(Defect::OverBudget);
    s.span = Span{pos, run_end};
    // The charge covers the solidus as well as the name's bytes.
    charge(budget, pos, run_end);
    return s;
}

// pos must hold the '('; depth counts open parentheses, the nested ones are kept in `bytes` and
// only the outermost pair is dropped, and the span ends just after the closing one.
Scan scan_literal_string(std::string_view input, size_t pos, std::string& bytes,
                         const StringOptions& options, Budget* budget) {
    bytes.clear();
    Scan s;
    const size_t end = window_end(input, pos, budget);
    size_t p = pos + 1;  // the opening parenthesis
    uint64_t depth = 1;
    for (;;) {
        if (p >= end) {
            s.defects.add(open_end(input, end));
            // When pos itself is at or past the window end, p starts beyond it and is pulled back
            // so the span stays inside the window.
            p = std::min(p, end);
            break;
        }
        const char c = input[p];
        if (c == '(') {
            // The outer parenthesis counts as one level: with max_nesting 2, "(a(b(" fails at the
            // third '(', which is left unconsumed.
            if (depth == options.max_nesting) {
                s.defects.add(Defect::TooDeep);
                break;
            }
            ++depth;
            bytes.push_back(c);
            ++p;
        } else if (c == ')') {
            ++p;
            if (--depth == 0)
                break;
            bytes.push_back(c);
        } else if (c == '\r') {
            // An end-of-line marker inside a string reads as one LF.
            ++p;
            if (p < end && input[p] == '\n')
                ++p;
            bytes.push_back('\n');
        } else if (c == '\\') {
            ++p;
            if (p >= end) {
                s.defects.add(open_end(input, end));
                break;
            }
            const char e = input[p++];
            switch (e) {
                case 'n':
                    bytes.push_back('\n');
                    break;
                case 'r':
                    bytes.push_back('\r');
                    break;
                case 't':
                    bytes.push_back('\t');
                    break;
                case 'b':
                    bytes.push_back('\b');
                    break;
                case 'f':
                    bytes.push_back('\f');
                    break;
                // A backslash before CR, LF or CRLF is a line continuation and adds no byte.
                case '\r':  // a line continuation
                    if (p < end && input[p] == '\n')
                        ++p;
                    break;
                case '\n':
                    break;
                case '(':
                case ')':
                case '\\':
                    bytes.push_back(e);
                    break;
                default:
                    // Up to three octal digits form one byte, masked to 8 bits: "\101" gives 65
                    // and "\777" (511) gives 255.
                    if (e >= '0' && e <= '7') {
                        unsigned v = static_cast<unsigned>(e - '0');
                        for (int k = 0; k < 2 && p < end && input[p] >= '0' && input[p] <= '7';
                             ++k) {
                            v = v * 8 + static_cast<unsigned>(input[p++] - '0');
                        }
                        bytes.push_back(static_cast<char>(v & 0xFF));
                    } else {
                        // An unknown escape drops the backslash and keeps the byte after it.
                        s.defects.add(Defect::BadEscape);
                        bytes.push_back(e);
                    }
            }
        } else {
            // A run of bytes that stand for themselves, appended at once.
            const size_t run_end = literal_run_end(input, p + 1, end);
            bytes.append(input.data() + p, run_end - p);
            p = run_end;
        }
    }
    s.span = Span{pos, p};
    charge(budget, pos, p);
    return s;
}

// pos must hold the '<'; white space between digits is ignored, and each pair of digits makes one
// byte.
Scan scan_hex_string(std::string_view input, size_t pos, std::string& bytes,
                     const StringOptions& options, Budget* budget) {
    bytes.clear();
    Scan s;
    const size_t end = window_end(input, pos, budget);
    size_t p = pos + 1;  // '<'
    int high = -1;
    for (;;) {
        if (p >= end) {
            s.defects.add(open_end(input, end));
            p = std::min(p, end);
            break;
        }
        const unsigned char c = at(input, p++);
        if (c == '>')
            break;
        if (is_white(c))
            continue;
        int v = hex_value(c);
        if (v < 0) {
            s.defects.add(Defect::BadHexDigit);
            // When the scan goes on, a bad digit counts as digit 0 and is counted in hex_digits;
            // when it stops, the bad byte is already inside the span.
            if (options.stop_at_bad_hex_digit)
                break;
            v = 0;
        }
        ++s.hex_digits;
        if (high < 0) {
            high = v;
        } else {
            bytes.push_back(static_cast<char>((high << 4) | v));
            high = -1;
        }
    }
    // An odd count pads the last digit with zero: "<ABC>" gives 0xAB 0xC0 plus OddHexDigits.
    if (high >= 0) {
        bytes.push_back(static_cast<char>(high << 4));
        s.defects.add(Defect::OddHexDigits);
    }
    s.span = Span{pos, p};
    charge(budget, pos, p);
    return s;
}

// Reads an optional sign, then digits with at most one point; a second point ends the spelling,
// and whether any digit was found is left to the caller through the digit count.
NumberSpelling scan_number(std::string_view input, size_t pos, Budget* budget) {
    NumberSpelling n;
    const size_t end = window_end(input, pos, budget);
    size_t p = pos;
    if (p < end && (input[p] == '+' || input[p] == '-'))
        n.negative = input[p++] == '-';
    for (; p < end; ++p) {
        const char c = input[p];
        if (c >= '0' && c <= '9') {
            ++n.digits;
        } else if (c == '.' && !n.has_point) {
            n.has_point = true;
        } else {
            break;
        }
    }
    n.span = Span{pos, p};
    charge(budget, pos, p);
    return n;
}

// The same rules as scan_literal_string without decoding, budget or nesting limit: an escaped byte
// is skipped whatever it is, so "\)" never closes. Returns the offset just after the closing
// parenthesis, or npos.
size_t literal_string_end(std::string_view input, size_t pos) {
    const size_t n = input.size();
    uint64_t depth = 1;
    size_t p = pos + 1;
    while (p < n) {
        p = literal_run_end(input, p, n);
        if (p >= n)
            break;
        const char d = input[p++];
        if (d == '\\') {
            if (p < n)
                ++p;
        } else if (d == '(') {
            ++depth;
        } else if (d == ')' && --depth == 0) {
            return p;
        }
    }
    return std::string_view::npos;
}

size_t hex_string_end(std::string_view input, size_t pos) {
    // Only the first '>' after the opening '<' counts; what lies between is not checked.
    const size_t close = input.find('>', pos + 1);
    return close == std::string_view::npos ? close : close + 1;
}

// Expects an optional sign followed by decimal digits, and saturates at the int64_t limit of the
// sign; empty input gives 0.
int64_t integer_value(std::string_view s, bool* overflow) {
    size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        negative = s[i++] == '-';
    const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
    uint64_t v = 0;
    bool saturated = false;
    for (; i < s.size(); ++i) {
        const uint64_t d = static_cast<uint64_t>(s[i] - '0');
        // Keeps v * 10 + d within the limit: with v 922337203685477580, d 7 passes and gives
        // INT64_MAX, while d 8 saturates.
        if (v > (limit - d) / 10) {
            v = limit;
            saturated = true;
            break;
        }
        v = v * 10 + d;
    }
    if (overflow != nullptr)
        *overflow = saturated;
    // A magnitude of 2^63 cannot be negated as int64_t, so the minimum is returned directly.
    if (negative)
        return v == (uint64_t{1} << 63) ? std::numeric_limits<int64_t>::min()
                                        : -static_cast<int64_t>(v);
    return static_cast<int64_t>(v);
}

double real_value(std::string_view s, bool* overflow) {
    bool negative = false;
    // The sign is stripped here because std::from_chars does not accept a leading '+'.
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    double magnitude = 0;
    bool infinite = false;
    const auto r =
        std::from_chars(s.data(), s.data() + s.size(), magnitude, std::chars_format::fixed);
    // Out of range with a non-zero digit before the point overflows to infinity and sets the flag;
    // otherwise the value underflowed and reads as zero without the flag.
    if (r.ec == std::errc::result_out_of_range) {
        // Too large (a non-zero digit before the point) or too small to represent.
        const std::string_view whole = s.substr(0, s.find('.'));
        infinite = whole.find_first_not_of('0') != std::string_view::npos;
        magnitude = infinite ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (r.ec != std::errc()) {
        // Any other parse failure, such as a spelling with no digits, reads as zero.
        magnitude = 0;
    }
    if (overflow != nullptr)
        *overflow = infinite;
    return negative ? -magnitude : magnitude;
}

float to_float32(double value, bool* overflow) {
    // From FLT_MAX plus half an ulp on, rounding to float gives infinity.
    constexpr double kFloatOverflow = 3.4028235677973366e38;
    const double magnitude = std::fabs(value);
    // Converting a double beyond float's range is undefined, so such magnitudes become infinity
    // explicitly; the sign is applied afterwards so negative values and negative zero keep it.
    const float f = magnitude >= kFloatOverflow ? std::numeric_limits<float>::infinity()
                                                : static_cast<float>(magnitude);
    if (overflow != nullptr)
        *overflow = std::isinf(f);
    return std::signbit(value) ? -f : f;
}

namespace {

// An integer spelling at `pos`: an optional sign and at least one digit.
Span integer_spelling(std::string_view input, size_t pos) {
    // A sign with no digit after it gives an empty span at pos, which the callers treat as no
    // number.
    size_t p = pos;
    if (p < input.size() && (input[p] == '+' || input[p] == '-'))
        ++p;
    const size_t digits = p;
    while (p < input.size() && is_digit(at(input, p)))
        ++p;
    return p == digits ? Span{pos, pos} : Span{pos, p};
}

}  // namespace

namespace {

// A header as most are written, `n g obj` in bare digits with one space after each
// number, read in one pass into `h`; false for any other spelling.
bool plain_object_header(std::string_view input, size_t pos, ObjectHeader& h) {
    // A number of more than 18 digits, which might saturate, fails the test for the
    // space after it and takes the general reading.
    const size_t number_end = bare_digits(input, pos, h.number_value);
    // Exactly one space must follow each number; any other separation, such as a newline, takes
    // the general reading in scan_object_header.
    if (number_end == pos || number_end >= input.size() || input[number_end] != ' ')
        return false;
    const size_t generation = number_end + 1;
    const size_t generation_end = bare_digits(input, generation, h.generation_value);
    if (generation_end == generation || generation_end >= input.size() ||
        input[generation_end] != ' ' || !keyword_at(input, generation_end + 1, "obj")) {
        return false;
    }
    h.number = Span{pos, number_end};
    h.generation = Span{generation, generation_end};
    h.keyword = Span{generation_end + 1, generation_end + 4};
    return true;
}

}  // namespace

// The fast form is tried first; the general one accepts signs, white space and comments between
// the parts. A part that is absent leaves that field and all later ones at their defaults, so the
// caller checks which spans are set; values saturate silently.
ObjectHeader scan_object_header(std::string_view input, size_t pos) {
    if (ObjectHeader plain; plain_object_header(input, pos, plain))
        return plain;
    ObjectHeader h;
    const Span number = integer_spelling(input, pos);
    if (number.empty())
        return h;
    h.number = number;
    h.number_value = integer_value(number.in(input));
    const size_t after_number = skip_white_and_comments(input, number.end);
    const Span generation =
        after_number == number.end ? Span{} : integer_spelling(input, after_number);
    if (generation.empty())
        return h;
    h.generation = generation;
    h.generation_value = integer_value(generation.in(input));
    const size_t keyword = skip_white_and_comments(input, generation.end);
    if (keyword_at(input, keyword, "obj"))
        h.keyword = Span{keyword, keyword + 3};
    return h;
}

// Walks back from an "obj" keyword over white space, generation digits, white space and number
// digits, returning where the number starts or npos; signs and comments are not accepted. Example:
// in "x 12 0 obj", keyword 7 gives 2.
size_t object_header_start(std::string_view input, size_t keyword_pos) {
    constexpr size_t kNone = std::string_view::npos;
    auto regular_at = [&](size_t i) { return i < input.size() && is_regular(at(input, i)); };
    if (!keyword_at(input, keyword_pos, "obj") || keyword_pos == 0 ||
        !is_white(at(input, keyword_pos - 1))) {
        return kNone;
    }
    size_t i = keyword_pos;
    while (i > 0 && is_white(at(input, i - 1)))
        --i;
    const size_t generation_end = i;
    while (i > 0 && is_digit(at(input, i - 1)))
        --i;
    // A generation at the very start of the input has no room for a number before it.
    if (i == generation_end || i == 0 || !is_white(at(input, i - 1)))
        return kNone;
    while (i > 0 && is_white(at(input, i - 1)))
        --i;
    const size_t number_end = i;
    while (i > 0 && is_digit(at(input, i - 1)))
        --i;
    // The number must begin the input or follow a byte that is not regular, so "x12 0 obj" is
    // rejected.
    if (i == number_end || (i > 0 && regular_at(i - 1)))
        return kNone;
    return i;
}

void Scanner::next(Token& t) {
    // Skipping white space first means budget exhaustion is checked only after that white space
    // was charged.
    pos_ = skip_white_and_comments(input_, pos_, budget_);
    // Every field is reset so nothing from the previous token leaks; `bytes` is rewritten only by
    // the string and name scanners.
    t.defects = Defects();
    t.integer = 0;
    t.real = 0;
    t.hex_digits = 0;
    t.span = Span{pos_, pos_};
    t.raw = {};
    // Running out of input ends without a defect, unlike running out of budget below.
    if (pos_ >= input_.size()) {
        t.kind = TokenKind::End;
        return;
    }
    if (exhausted()) {
        t.kind = TokenKind::End;
        t.defects.add(Defect::OverBudget);
        return;
    }
    const size_t start = pos_;
    // For tokens of a known length; when the budget cannot cover it, the length is still charged,
    // pos_ does not move and the token is End with OverBudget.
    auto fixed = [&](TokenKind kind, size_t length) {
        if (budget_ != nullptr && budget_->remaining() < length) {
            budget_->charge(length);
            t.kind = TokenKind::End;
            t.defects.add(Defect::OverBudget);
            return;
        }
        charge(budget_, 0, length);
        pos_ += length;
        t.kind = kind;
    };
    // An OverBudget scan becomes End, but pos_ still moves past the bytes the scan read.
    auto finish_scan = [&](TokenKind kind, const Scan& s) {
        t.defects = s.defects;
        t.hex_digits = s.hex_digits;
        pos_ = s.span.end;
        t.kind = s.defects.has(Defect::OverBudget) ? TokenKind::End : kind;
    };
    const char c = input_[pos_];
    // Tells "<<" and ">>" from a hex string's '<' and a lone '>'.
    const bool doubled = pos_ + 1 < input_.size() && input_[pos_ + 1] == c;
    switch (c) {
        case '(':
            finish_scan(TokenKind::LiteralString,
                        scan_literal_string(input_, pos_, t.bytes, options_, budget_));
            break;
        case '<':
            if (doubled) {
                fixed(TokenKind::DictOpen, 2);
            } else {
                finish_scan(TokenKind::HexString,
                            scan_hex_string(input_, pos_, t.bytes, options_, budget_));
            }
            break;
        case '>':
            // A lone '>', like a lone ')', has no token of its own and is Stray.
            fixed(doubled ? TokenKind::DictClose : TokenKind::Stray, doubled ? 2 : 1);
            break;
        case '[':
            fixed(TokenKind::ArrayOpen, 1);
            break;
        case ']':
            fixed(TokenKind::ArrayClose, 1);
            break;
        case '{':
            fixed(TokenKind::ProcOpen, 1);
            break;
        case '}':
            fixed(TokenKind::ProcClose, 1);
            break;
        case ')':
            fixed(TokenKind::Stray, 1);
            break;
        case '/':
            finish_scan(TokenKind::Name, scan_name(input_, pos_, t.bytes, budget_));
            break;
        // Tries the bare-integer fast path, then reads a regular run as a Keyword and turns it
        // into a number when the whole run is one: "12" is Integer at once, "1.5" becomes Real,
        // "12abc" stays Keyword, and a 20-digit run becomes a saturated Integer with Overflow.
        default: {
            // With the whole rest of the input in the window, bare digits are read in place.
            const size_t window = window_end(input_, start, budget_);
            if (const size_t e = window == input_.size()
                                     ? scan_short_integer(input_, start, t.integer)
                                     : short_integer(input_, start, window, t.integer);
                e != std::string_view::npos) {
                // The fast path charges here because the integer helpers charge nothing
                // themselves.
                charge(budget_, start, e);
                pos_ = e;
                t.kind = TokenKind::Integer;
                break;
            }
            const Scan run = scan_regular(input_, pos_, budget_);
            finish_scan(TokenKind::Keyword, run);
            // A run cut by the budget is already End and is not read as a number.
            if (t.kind != TokenKind::Keyword)
                break;
            const char first = input_[start];
            if (!is_digit(static_cast<unsigned char>(first)) && first != '+' && first != '-' &&
                first != '.') {
                break;  // no number starts so
            }
            // Read without the budget because the run was already charged by scan_regular.
            const NumberSpelling n = scan_number(input_, start);
            if (n.valid() && n.span.end == run.span.end) {
                const std::string_view spelling = n.span.in(input_);
                bool overflow = false;
                if (n.has_point) {
                    t.kind = TokenKind::Real;
                    t.real = real_value(spelling, &overflow);
                } else {
                    t.kind = TokenKind::Integer;
                    t.integer = integer_value(spelling, &overflow);
                }
                if (overflow)
                    t.defects.add(Defect::Overflow);
            }
        }
    }
    // The span and raw text run from the token's first byte to the new pos_, so an End token's
    // span is empty or covers only what was read.
    t.span = Span{start, pos_};
    t.raw = t.span.in(input_);
}

}  // namespace dorv::pdf::lex
