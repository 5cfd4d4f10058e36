// The lexical layer: byte classes, each scanner's span, decoded bytes and
// defects, number values, the token scanner, and the caller's budget.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <string>
#include <vector>

#include "platform/pdf/lex.h"

namespace dorv::pdf::lex {
namespace {

// Folds a list of defects into the mask that Defects::bits reports. The tables below can then give
// expected defect sets as plain integers and compare them with a scan's defects in one check.
uint32_t bits(std::initializer_list<Defect> defects) {
    Defects d;
    for (Defect x : defects)
        d.add(x);
    return d.bits();
}

// Walks all 256 byte values. Each must fall in exactly one of the white, delimiter and regular
// classes, and the hex-digit test must agree with std::isxdigit.
TEST(PdfLex, ByteClasses) {
    int white = 0, delimiters = 0;
    for (int b = 0; b < 256; ++b) {
        const auto c = static_cast<unsigned char>(b);
        // The three class tests give bools, so their sum is 1 only when exactly one holds. The
        // byte value is printed on failure.
        EXPECT_EQ(is_white(c) + is_delimiter(c) + is_regular(c), 1) << b;
        white += is_white(c);
        delimiters += is_delimiter(c);
        EXPECT_EQ(is_hex_digit(c), std::isxdigit(b) != 0) << b;
    }
    // Six white bytes and ten delimiters leave 240 regular bytes.
    EXPECT_EQ(white, 6);
    EXPECT_EQ(delimiters, 10);
    // NUL, tab, line feed, form feed, carriage return and space are the six.
    for (unsigned char c : {0, 9, 10, 12, 13, 32})
        EXPECT_TRUE(is_white(c));
    EXPECT_FALSE(is_white(11));  // vertical tab is no PDF white space
    EXPECT_TRUE(is_regular('#'));
    // Bytes above 127 are regular, so they carry on names and keywords.
    EXPECT_TRUE(is_regular(0x80));
    EXPECT_EQ(hex_value('0'), 0);
    EXPECT_EQ(hex_value('a'), 10);
    EXPECT_EQ(hex_value('F'), 15);
    // Any byte that is not a hex digit gives -1, so one call both tests and converts.
    EXPECT_EQ(hex_value('g'), -1);
}

// Both helpers clamp at UINT64_MAX instead of wrapping. For example, (kMax / 2) * 3 would wrap to
// a small number but must come back as kMax, while a zero factor still gives zero.
TEST(PdfLex, SaturatingArithmetic) {
    constexpr uint64_t kMax = UINT64_MAX;
    EXPECT_EQ(saturating_add(1, 2), 3u);
    EXPECT_EQ(saturating_add(kMax, 1), kMax);
    EXPECT_EQ(saturating_add(kMax - 1, 1), kMax);
    EXPECT_EQ(saturating_mul(kMax / 2, 3), kMax);
    EXPECT_EQ(saturating_mul(0, kMax), 0u);
}

// One row of an expected reading: the input, the decoded bytes, where the span ends (it starts at
// 0 in every row) and the defect mask.
struct StringCase {
    std::string input;
    std::string bytes;
    size_t end;  // span end
    uint32_t defects;
};

TEST(PdfLex, LiteralStrings) {
    // Octal escapes take at most three digits, so \0053 is byte 5 followed by a literal 3. \777 is
    // 511, of which only the low eight bits, 255, are kept. CR LF and a lone CR both become LF,
    // while a backslash before an end of line drops both. An unknown escape keeps its letter and
    // flags BadEscape. An unclosed string keeps what it decoded and spans to the end of input,
    // dropping a trailing lone backslash.
    const StringCase cases[] = {
        {"(abc) rest", "abc", 5, 0},
        {"(a(b)c)", "a(b)c", 7, 0},
        {"(a\\(b)", "a(b", 6, 0},
        {"(\\n\\r\\t\\b\\f\\\\)", "\n\r\t\b\f\\", 14, 0},
        {"(\\101\\60\\0053)", "A0\0053", 14, 0},
        {"(\\777)", "\xFF", 6, 0},
        {"(\\q)", "q", 4, bits({Defect::BadEscape})},
        {"(a\r\nb\rc)", "a\nb\nc", 8, 0},
        {"(a\\\r\nb\\\nc)", "abc", 10, 0},
        {"(abc", "abc", 4, bits({Defect::Unterminated})},
        {"(abc\\", "abc", 5, bits({Defect::Unterminated})},
        {"((a)", "(a)", 4, bits({Defect::Unterminated})},
    };
    for (const auto& c : cases) {
        std::string bytes;
        const Scan s = scan_literal_string(c.input, 0, bytes);
        EXPECT_EQ(bytes, c.bytes) << c.input;
        EXPECT_EQ(s.span, (Span{0, c.end})) << c.input;
        EXPECT_EQ(s.defects.bits(), c.defects) << c.input;
    }
}

TEST(PdfLex, LiteralStringRunsEndAtEveryPlace) {
    // Plain runs are read many bytes at a time: each special spelling after runs of
    // every length up to a few blocks, and a budget ending the window in the run.
    const std::pair<std::string, std::string> specials[] = {
        {"\\n", "\n"}, {"\r\n", "\n"}, {"()", "()"}, {"\\)", ")"}, {"\\(", "("}};
    for (const auto& [spelling, decoded] : specials) {
        for (size_t k = 0; k < 40; ++k) {
            std::string run;
            for (size_t i = 0; i < k; ++i)
                run += static_cast<char>('a' + i % 26);
            const std::string tail(20, 'z');
            const std::string input = "(" + run + spelling + tail + ") x";
            SCOPED_TRACE(testing::Message() << spelling << " after " << k);
            std::string bytes;
            const Scan s = scan_literal_string(input, 0, bytes);
            EXPECT_EQ(bytes, run + decoded + tail);
            // The input ends in ") x", so size - 2 is just past the closing parenthesis: the span
            // takes the ')' but not the space after it.
            EXPECT_EQ(s.span.end, input.size() - 2);
            EXPECT_FALSE(s.defects.any());
            // A budget of k + 1 bytes covers the '(' and the plain run exactly, so the window ends
            // right before the special spelling.
            Budget budget(k + 1);
            const Scan cut = scan_literal_string(input, 0, bytes, {}, &budget);
            // bytes still held the full first reading, so this also shows the scan replaces its
            // output rather than appending to it.
            EXPECT_EQ(bytes, run);
            EXPECT_EQ(cut.span.end, k + 1);
            // Stopping inside the string because the window ran out is reported as OverBudget.
            EXPECT_TRUE(cut.defects.has(Defect::OverBudget));
        }
    }
}

TEST(PdfLex, LiteralStringNestingBound) {
    std::string bytes;
    // The outer parenthesis and the one before b fill both allowed levels, so the one before c
    // trips TooDeep.
    const Scan s = scan_literal_string("(a(b(c)))", 0, bytes, StringOptions{.max_nesting = 2});
    EXPECT_TRUE(s.defects.has(Defect::TooDeep));
    EXPECT_EQ(s.span.end, 4u);  // stopped on the third '('
    // Exactly two levels are within the bound and raise no defect.
    EXPECT_FALSE(
        scan_literal_string("(a(b))", 0, bytes, StringOptions{.max_nesting = 2}).defects.any());
}

TEST(PdfLex, HexStrings) {
    // White space between digits is skipped, and a lone final digit is padded with zero, so <4>
    // gives 0x40. A bad digit such as G keeps its place in the pair and counts as zero: <4G41>
    // reads 4G as 0x40 and 41 as 0x41, with only BadHexDigit set.
    const StringCase cases[] = {
        {"<414243>", "ABC", 8, 0},
        {"<41 42\n43>", "ABC", 10, 0},
        {"<>", "", 2, 0},
        {"<4>", "\x40", 3, bits({Defect::OddHexDigits})},
        {"<414>", "A\x40", 5, bits({Defect::OddHexDigits})},
        {"<4G41>", std::string("\x40\x41", 2), 6, bits({Defect::BadHexDigit})},
        {"<41", "A", 3, bits({Defect::Unterminated})},
    };
    for (const auto& c : cases) {
        std::string bytes;
        const Scan s = scan_hex_string(c.input, 0, bytes);
        EXPECT_EQ(bytes, c.bytes) << c.input;
        EXPECT_EQ(s.span, (Span{0, c.end})) << c.input;
        EXPECT_EQ(s.defects.bits(), c.defects) << c.input;
    }
    std::string bytes;
    // Once G is counted, <4 1 4G> holds four digit positions, which is what hex_digits reports.
    Scan s = scan_hex_string("<4 1 4G>", 0, bytes);
    EXPECT_EQ(s.hex_digits, 4u);  // bad digits are counted as written
    // With stop_at_bad_hex_digit the scan ends just past the G at offset 3, so the span is [0, 4)
    // and the trailing 2 and '>' are left unread.
    s = scan_hex_string("<41G2>", 0, bytes, StringOptions{.stop_at_bad_hex_digit = true});
    EXPECT_EQ(s.span.end, 4u);
    EXPECT_TRUE(s.defects.has(Defect::BadHexDigit));
}

TEST(PdfLex, Names) {
    // #xx decodes two hex digits into one byte. An escape that is short or not hex is kept as
    // written and flags BadNameEscape. A bare slash is an empty name. A delimiter such as '/', '('
    // or '%' ends the name and is left out of the span.
    const StringCase cases[] = {
        {"/Name", "Name", 5, 0},
        {"/A#20B", "A B", 6, 0},
        {"/#41#42 x", "AB", 7, 0},
        {"/A#2", "A#2", 4, bits({Defect::BadNameEscape})},
        {"/A#zz", "A#zz", 5, bits({Defect::BadNameEscape})},
        {"/", "", 1, 0},
        {"/a/b", "a", 2, 0},
        {"/a(b", "a", 2, 0},
        {"/a%c", "a", 2, 0},
    };
    for (const auto& c : cases) {
        std::string bytes;
        const Scan s = scan_name(c.input, 0, bytes);
        EXPECT_EQ(bytes, c.bytes) << c.input;
        EXPECT_EQ(s.span, (Span{0, c.end})) << c.input;
        EXPECT_EQ(s.defects.bits(), c.defects) << c.input;
        // The reading without a copy agrees, whatever the scratch held before.
        std::string scratch = "left over";
        std::string_view decoded;
        // decoded is a view rather than an owned string. Its contents, span and defects must match
        // scan_name's copy.
        const Scan v = scan_name_view(c.input, 0, scratch, decoded);
        EXPECT_EQ(decoded, c.bytes) << c.input;
        EXPECT_EQ(v.span, s.span) << c.input;
        EXPECT_EQ(v.defects, s.defects) << c.input;
    }
}

TEST(PdfLex, NamesEndAtEveryPlaceOfALongRun) {
    // Letters and digits are read many at a time where enough are left: every byte at
    // every place of a name, against the byte classes read one at a time, with and
    // without a budget that ends the window just before that byte.
    const std::string letters = "AbZz09qQ5";
    // Every byte except '#' is placed after runs of 0 to 39 letters and digits. A tail of mixed
    // bytes and a closing space follows, so any name is bounded.
    for (int b = 0; b < 256; ++b) {
        if (b == '#')
            continue;  // escapes have their own cases
        for (size_t k = 0; k < 40; ++k) {
            std::string input = "/";
            for (size_t i = 0; i < k; ++i)
                input += letters[i % letters.size()];
            input += static_cast<char>(b);
            input += "x.y_z-" + std::string(20, 'w') + " ";
            // The expected end comes from is_regular applied one byte at a time from offset 1. The
            // faster reading must reproduce it exactly.
            size_t expected = 1;
            while (is_regular(static_cast<unsigned char>(input[expected])))
                ++expected;
            SCOPED_TRACE(testing::Message() << "byte " << b << " after " << k);
            std::string scratch;
            std::string_view decoded;
            const Scan s = scan_name_view(input, 0, scratch, decoded);
            EXPECT_EQ(s.span.end, expected);
            EXPECT_EQ(decoded, input.substr(1, expected - 1));
            EXPECT_FALSE(s.defects.any());
            // The reading in place, where it takes the name, agrees.
            std::string_view plain;
            const size_t plain_end = scan_plain_name(input, 0, plain);
            // scan_plain_name must take the name only when it is a non-empty run of the letters
            // and digits above, ended by byte b. When b is regular the name runs on into the tail,
            // and when k is zero there is nothing to take; in both cases it returns npos.
            EXPECT_EQ(plain_end != std::string_view::npos, k > 0 && k + 1 == expected);
            if (plain_end != std::string_view::npos) {
                EXPECT_EQ(plain_end, s.span.end);
                EXPECT_EQ(plain, decoded);
            }
            // The window ends just before byte b. The cut is flagged OverBudget only when the name
            // would have gone on past it, that is, when b is regular.
            Budget budget(k + 1);
            const Scan cut = scan_name_view(input, 0, scratch, decoded, &budget);
            EXPECT_EQ(cut.span.end, k + 1);
            EXPECT_EQ(cut.defects.has(Defect::OverBudget), expected > k + 1);
        }
    }
}

TEST(PdfLex, ShortIntegersAgreeWithTheGeneralReading) {
    constexpr size_t kNone = std::string_view::npos;
    struct Case {
        std::string input;
        size_t end;  // kNone: left to the general reading
    };
    // The fast path reads an optional sign and at most 18 digits, and only when the next byte is
    // absent, white or a delimiter. A following letter, '.', '#', a 19th digit or a lone sign each
    // make it return npos, leaving the text to the general reading.
    const Case cases[] = {
        {"0", 1},
        {"-0 ", 2},
        {"+7]", 2},
        {"007/", 3},
        {"12(", 2},
        {"1234", 4},
        {"9876>", 4},
        {"12345", 5},
        {"12345 ", 5},
        {"1234a", kNone},
        {"1234.5", kNone},
        {"7 ", 1},
        {"07\t", 2},
        {"123456789012345678", 18},
        {"-123456789012345678", 19},
        {"1234567890123456789", kNone},
        {"99999999999999999999", kNone},
        {"12abc", kNone},
        {"1.5", kNone},
        {".5", kNone},
        {"-", kNone},
        {"+ 1", kNone},
        {"5#", kNone},
    };
    for (const auto& c : cases) {
        int64_t value = -1;
        const size_t end = scan_short_integer(c.input, 0, value);
        EXPECT_EQ(end, c.end) << c.input;
        Scanner scanner(c.input);
        Token t;
        scanner.next(t);
        // Where the fast path reads, the Scanner's token must carry the same value and span. Where
        // it declines, the token may be of any kind, so only an integer token is checked, against
        // integer_value of its raw spelling.
        if (end != kNone) {
            EXPECT_EQ(value, integer_value(c.input.substr(0, end))) << c.input;
            EXPECT_EQ(t.kind, TokenKind::Integer) << c.input;
            EXPECT_EQ(t.integer, value) << c.input;
            EXPECT_EQ(t.span, (Span{0, end})) << c.input;
        } else if (t.kind == TokenKind::Integer) {
            EXPECT_EQ(t.integer, integer_value(t.raw)) << c.input;
        }
    }
}

TEST(PdfLex, Numbers) {
    struct Case {
        std::string input;
        size_t end;
        bool valid;
        bool point;
    };
    // scan_number reads only the spelling: at most one sign and one point, stopping at the first
    // byte that cannot continue it. So "1.2.3" ends after "1.2", "--5" ends after one sign and is
    // not valid, and "." alone has a point but no digits.
    const Case cases[] = {
        {"12 ", 2, true, false},   {"-.5]", 3, true, true},  {"+5.", 3, true, true},
        {"1.2.3", 3, true, true},  {"--5", 1, false, false}, {".", 1, false, true},
        {"12abc", 2, true, false},
    };
    for (const auto& c : cases) {
        const NumberSpelling n = scan_number(c.input, 0);
        EXPECT_EQ(n.span.end, c.end) << c.input;
        EXPECT_EQ(n.valid(), c.valid) << c.input;
        EXPECT_EQ(n.has_point, c.point) << c.input;
    }

    // overflow starts true so that the false results below show integer_value clears it on success
    // rather than leaving it alone.
    bool overflow = true;
    EXPECT_EQ(integer_value("-0", &overflow), 0);
    EXPECT_FALSE(overflow);
    EXPECT_EQ(integer_value("9223372036854775807", &overflow), INT64_MAX);
    EXPECT_FALSE(overflow);
    // Out-of-range spellings clamp to the nearest int64 bound and set the flag. INT64_MIN itself
    // is reached without overflow, though its magnitude is one more than INT64_MAX.
    EXPECT_EQ(integer_value("99999999999999999999", &overflow), INT64_MAX);
    EXPECT_TRUE(overflow);
    EXPECT_EQ(integer_value("-9223372036854775808", &overflow), INT64_MIN);
    EXPECT_FALSE(overflow);
    EXPECT_EQ(integer_value("-99999999999999999999", &overflow), INT64_MIN);
    EXPECT_TRUE(overflow);

    EXPECT_EQ(real_value("-.5"), -0.5);
    EXPECT_EQ(real_value("5."), 5.0);
    // A 401-digit integer part is past double range and becomes infinity with the flag set.
    EXPECT_TRUE(std::isinf(real_value("1" + std::string(400, '0') + ".0", &overflow)));
    EXPECT_TRUE(overflow);
    // Too small to represent is zero, not infinity.
    EXPECT_EQ(real_value("0." + std::string(400, '0') + "1", &overflow), 0.0);
    EXPECT_FALSE(overflow);
    // The sign of a negative zero survives the conversion.
    EXPECT_TRUE(std::signbit(real_value("-0.0")));

    // to_float32 rounds to the nearest float. The largest float, given as a double, stays finite
    // without the flag, while -1e39 is past float range and becomes negative infinity with the
    // flag set.
    EXPECT_EQ(to_float32(0.1), 0.1f);
    EXPECT_EQ(to_float32(3.4028234663852886e38, &overflow), 3.40282347e+38f);
    EXPECT_FALSE(overflow);
    EXPECT_TRUE(std::isinf(to_float32(-1e39, &overflow)));
    EXPECT_TRUE(overflow);
    EXPECT_LT(to_float32(-1e39), 0);
}

TEST(PdfLex, SkipsWhiteSpaceAndComments) {
    // skip_white returns the offset of the first byte that is not white space, or the input size
    // if there is none.
    EXPECT_EQ(skip_white(" \t\r\n\f", 0), 5u);
    // NUL counts as white space, so the view is built with an explicit length to keep it. The skip
    // stops at 'x' at offset 1.
    EXPECT_EQ(skip_white(std::string_view("\0x", 2), 0), 1u);
    // A comment runs up to its CR or LF, which are then skipped as white space. The whole prefix
    // is passed, up to the final x at offset 11.
    EXPECT_EQ(skip_white_and_comments(" % c\r\n %x\n x", 0), 11u);
    EXPECT_EQ(skip_white_and_comments("%only", 0), 5u);
    // The comment's span stops before the CR.
    EXPECT_EQ(scan_comment("%abc\rx", 0), (Span{0, 4}));
    // keyword_at needs the keyword followed by the input end or a non-regular byte. So "obj<<" and
    // "obj" match, while "objx" and a shorter "ob" do not.
    EXPECT_TRUE(keyword_at("obj<<", 0, "obj"));
    EXPECT_TRUE(keyword_at("obj", 0, "obj"));
    EXPECT_FALSE(keyword_at("objx", 0, "obj"));
    EXPECT_FALSE(keyword_at("ob", 0, "obj"));
    // scan_regular stops at the delimiter ']'.
    EXPECT_EQ(scan_regular("true]", 0).span, (Span{0, 4}));
}

// Renders a token as a short label so whole token sequences compare as string vectors. Reals and
// keywords use their raw spelling, so their text is compared exactly rather than by value.
std::string describe(const Token& t) {
    switch (t.kind) {
        case TokenKind::End:
            return "end";
        case TokenKind::Integer:
            return "int:" + std::to_string(t.integer);
        case TokenKind::Real:
            return "real:" + std::string(t.raw);
        case TokenKind::Name:
            return "name:" + t.bytes;
        case TokenKind::LiteralString:
            return "str:" + t.bytes;
        case TokenKind::HexString:
            return "hex:" + t.bytes;
        case TokenKind::ArrayOpen:
            return "[";
        case TokenKind::ArrayClose:
            return "]";
        case TokenKind::DictOpen:
            return "<<";
        case TokenKind::DictClose:
            return ">>";
        case TokenKind::ProcOpen:
            return "{";
        case TokenKind::ProcClose:
            return "}";
        case TokenKind::Keyword:
            return "kw:" + std::string(t.raw);
        case TokenKind::Stray:
            return "stray:" + std::string(t.raw);
    }
    // Reached only for a kind value outside those listed.
    return "?";
}

// Runs the scanner up to its End token, which is included in the result. The guard of 100 steps
// keeps a scanner that never reports End from looping forever.
std::vector<std::string> tokens(std::string_view input, Budget* budget = nullptr) {
    std::vector<std::string> out;
    Scanner scanner(input, 0, budget);
    Token t;
    for (int guard = 0; guard < 100; ++guard) {
        scanner.next(t);
        out.push_back(describe(t));
        if (t.kind == TokenKind::End)
            break;
    }
    return out;
}

TEST(PdfLex, ScannerTokens) {
    using V = std::vector<std::string>;
    // Operators come back as keywords, and numbers split into integer and real tokens by whether
    // their spelling has a point.
    EXPECT_EQ(tokens("BT /F1 12 Tf 0 -1.5 Td (Hi) Tj ET"),
              (V{"kw:BT", "name:F1", "int:12", "kw:Tf", "int:0", "real:-1.5", "kw:Td", "str:Hi",
                 "kw:Tj", "kw:ET", "end"}));
    // The comment after ">>" is skipped without a token, and the hex string decodes to AB.
    EXPECT_EQ(tokens("<</A[1 2 R]>>%c\n<4142>"),
              (V{"<<", "name:A", "[", "int:1", "int:2", "kw:R", "]", ">>", "hex:AB", "end"}));
    // Spellings that are not PDF numbers, such as 1e5, 16#FF and 1.2.3, come back as keywords. A
    // lone ')' or '>' becomes a stray token instead of stopping the scan.
    EXPECT_EQ(tokens("{dup 1e5 16#FF} ) > 1.2.3"), (V{"{", "kw:dup", "kw:1e5", "kw:16#FF", "}",
                                                      "stray:)", "stray:>", "kw:1.2.3", "end"}));
    EXPECT_EQ(tokens(""), (V{"end"}));

    // An integer too large for int64 still yields an Integer token, clamped to INT64_MAX and
    // flagged Overflow. Its span starts after the two leading spaces, and raw keeps the full
    // spelling.
    Scanner scanner("  99999999999999999999 (ab", 0);
    Token t;
    scanner.next(t);
    EXPECT_EQ(t.kind, TokenKind::Integer);
    EXPECT_EQ(t.integer, INT64_MAX);
    EXPECT_TRUE(t.defects.has(Defect::Overflow));
    EXPECT_EQ(t.span, (Span{2, 22}));
    EXPECT_EQ(t.raw, "99999999999999999999");
    // The string left open at the end is still a LiteralString token, flagged Unterminated.
    scanner.next(t);
    EXPECT_EQ(t.kind, TokenKind::LiteralString);
    EXPECT_TRUE(t.defects.has(Defect::Unterminated));
}

// token_end splits text where the token scanner does, without decoding anything.
TEST(PdfLex, TokenEndsAgreeWithTheScanner) {
    // The texts mix nested and escaped strings, escaped names, stray delimiters and keyword-like
    // numbers, and some end in strings left open. This puts token_end on each kind of boundary.
    const std::string texts[] = {
        "<01><01><0420>",
        "1 beginbfrange<01><03>[<0041><0042><0043>]endbfrange",
        "/CIDSystemInfo<</Registry(Adobe)/Ordering(UCS)/Supplement 0>>def",
        "(a (b) \\) c)d (x\\\\)y (\r\n)",
        "{dup 1e5 16#FF} ) > 1.2.3 //A/B#20c [-1.5+2]",
        "<00 41><0041",
        "(open ( nested",
        "abcdefghijklmnopqrstuvwxyz0123456789_-.*'x/y%z\nw",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        Scanner scanner(text);
        Token t;
        // Each token's end is recomputed by token_end from that token's start alone.
        for (scanner.next(t); t.kind != TokenKind::End; scanner.next(t))
            EXPECT_EQ(token_end(text, t.span.begin), t.span.end) << t.raw;
    }
}

// A string's end, and whether it closes at all (token_end ends an open one with the
// input).
TEST(PdfLex, StringEnds) {
    // kOpen marks a string that never closes. The *_end helpers return npos for it, while
    // token_end ends it at the input size.
    constexpr size_t kOpen = std::string_view::npos;
    // A backslash pair is one escaped backslash, so the ')' after it closes the string at 5. A
    // single backslash before ')' escapes it and leaves the string open.
    const std::pair<std::string_view, size_t> literals[] = {
        {"(a) b", 3},  {"(a(b)c)d", 7},  {"(a\\)b)", 6},   {"(a\\\\)b", 5}, {"()", 2},
        {"(a", kOpen}, {"(a(b)", kOpen}, {"(a\\)", kOpen}, {"(a\\", kOpen}, {"(", kOpen},
    };
    for (const auto& [text, end] : literals) {
        EXPECT_EQ(literal_string_end(text, 0), end) << text;
        EXPECT_EQ(token_end(text, 0), end == kOpen ? text.size() : end) << text;
    }
    // The first '>' closes a hex string, so "<4 1>>" ends at 5 and the second '>' is not part of
    // it.
    const std::pair<std::string_view, size_t> hex[] = {
        {"<41> x", 4}, {"<>", 2}, {"<4 1>>", 5}, {"<41", kOpen}, {"<", kOpen},
    };
    for (const auto& [text, end] : hex) {
        EXPECT_EQ(hex_string_end(text, 0), end) << text;
        EXPECT_EQ(token_end(text, 0), end == kOpen ? text.size() : end) << text;
    }
}

// A header is complete only with two integers and an "obj" keyword not followed by a regular byte.
// Incomplete reads still report the numbers read before the scan gave up.
TEST(PdfLex, ObjectHeaders) {
    struct Case {
        std::string input;
        bool complete;
        int64_t number;
        int64_t generation;
        Span keyword;
    };
    // Comments and any white space may separate the parts, signs are accepted, and a number too
    // large clamps to INT64_MAX. "1 0 R" and "objx" fail on the keyword, and "1.0" fails because
    // the object number must be an integer.
    const std::vector<Case> cases = {
        {"12 0 obj", true, 12, 0, {5, 8}},
        {"12 0 obj\n", true, 12, 0, {5, 8}},
        {"7 65536 obj<<", true, 7, 65536, {8, 11}},
        {"1  0 obj", true, 1, 0, {5, 8}},
        {"1 0 \tobj", true, 1, 0, {5, 8}},
        {"123456789012345678 0 obj", true, 123456789012345678, 0, {21, 24}},
        {"1234567890123456789 12 obj", true, 1234567890123456789, 12, {23, 26}},
        {"1 0 ob", false, 1, 0, {}},
        {"1 0 ", false, 1, 0, {}},
        {"1 ", false, 1, 0, {}},
        {"1 %c\n 2\r\nobj<<", true, 1, 2, {9, 12}},
        {"1 0obj", true, 1, 0, {3, 6}},  // the spacing is the caller's to judge
        {"+1 -0 obj", true, 1, 0, {6, 9}},
        {"99999999999999999999 0 obj", true, INT64_MAX, 0, {23, 26}},
        {"1 0 objx", false, 1, 0, {}},
        {"1 0 R", false, 1, 0, {}},
        {"1+0 obj", false, 1, 0, {}},  // no separator between the numbers
        {"1.0 0 obj", false, 1, 0, {}},
        {"x 0 obj", false, 0, 0, {}},
        {"", false, 0, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        const ObjectHeader h = scan_object_header(c.input, 0);
        EXPECT_EQ(h.complete(), c.complete);
        EXPECT_EQ(h.number_value, c.number);
        EXPECT_EQ(h.generation_value, c.generation);
        EXPECT_EQ(h.keyword, c.keyword);
    }
    // unsigned_numbers is given the text again and looks at the number spellings. A '+' on the
    // generation makes it false.
    EXPECT_TRUE(scan_object_header("12 0 obj", 0).unsigned_numbers("12 0 obj"));
    EXPECT_EQ(scan_object_header("12 0 obj", 0).number, (Span{0, 2}));
    EXPECT_EQ(scan_object_header("12 0 obj", 0).generation, (Span{3, 4}));
    // Spans are offsets into the whole text, not from the start position: starting at 1, the
    // generation 34 sits at [4, 6).
    EXPECT_EQ(scan_object_header("x12 34 obj", 1).generation, (Span{4, 6}));
    EXPECT_FALSE(scan_object_header("1 +0 obj", 0).unsigned_numbers("1 +0 obj"));

    // Backwards from the keyword: digits, white space, digits, white space.
    const std::string text = "endobj\n12 0 obj x7 0 obj 3\t0\nobj 1 0 objx 1 0obj";
    // The keywords sit at offsets 12, 21 and 29. The first, "12 0 obj" after "endobj\n", starts at
    // 7.
    EXPECT_EQ(object_header_start(text, text.find("obj", 9)), 7u);
    // The digit 7 is preceded by the regular byte x, so no header starts there.
    EXPECT_EQ(object_header_start(text, text.find("obj", 18)), std::string::npos);  // x7
    // A tab and a line feed serve as the white space, giving the start 25 of the "3 0 obj" header.
    EXPECT_EQ(object_header_start(text, text.find("obj", 25)), 25u);
    // A keyword followed by a regular byte is rejected.
    EXPECT_EQ(object_header_start(text, text.find("objx")), std::string::npos);
    // The final "0obj" has no white space before the keyword, so it fails here even though
    // scan_object_header accepts "1 0obj".
    EXPECT_EQ(object_header_start(text, text.rfind("obj")), std::string::npos);
    EXPECT_EQ(object_header_start("0 obj", 2), std::string::npos);  // no generation
}

TEST(PdfLex, BudgetCutsTokensAndSaysSo) {
    // Enough for the first two tokens only: the third is cut, not misread.
    Budget budget(9);
    // Nine bytes cover "/Abc 123 " exactly, including the space that shows 123 has ended, so the
    // string starting at offset 9 has no room.
    Scanner scanner("/Abc 123 (long string)", 0, &budget);
    Token t;
    scanner.next(t);
    EXPECT_EQ(t.kind, TokenKind::Name);
    scanner.next(t);
    EXPECT_EQ(t.kind, TokenKind::Integer);
    scanner.next(t);
    // The cut is reported as an End token carrying OverBudget, and the scanner then reports itself
    // exhausted.
    EXPECT_EQ(t.kind, TokenKind::End);
    EXPECT_TRUE(t.defects.has(Defect::OverBudget));
    EXPECT_TRUE(scanner.exhausted());

    // A number cut by the budget is not read as a shorter number.
    Budget small(2);
    // With two bytes the window ends inside 12345, so no Integer 12 is produced. The scan gives
    // End with OverBudget instead.
    Scanner numbers("12345 ", 0, &small);
    numbers.next(t);
    EXPECT_EQ(t.kind, TokenKind::End);
    EXPECT_TRUE(t.defects.has(Defect::OverBudget));

    // The end of the input is not a cut.
    Budget exact(3);
    // The budget equals the input length, and a keyword that ends with the input is complete, so
    // End carries no defect.
    Scanner whole("abc", 0, &exact);
    whole.next(t);
    EXPECT_EQ(t.kind, TokenKind::Keyword);
    whole.next(t);
    EXPECT_EQ(t.kind, TokenKind::End);
    EXPECT_FALSE(t.defects.any());

    // Four bytes cover "(abc", so the string is cut by the window: OverBudget is set rather than
    // Unterminated, and the budget itself reports exhausted.
    Budget strings(4);
    std::string bytes;
    const Scan s = scan_literal_string("(abcdef)", 0, bytes, {}, &strings);
    EXPECT_TRUE(s.defects.has(Defect::OverBudget));
    EXPECT_FALSE(s.defects.has(Defect::Unterminated));
    EXPECT_TRUE(strings.exhausted());
}

}  // namespace
}  // namespace dorv::pdf::lex
