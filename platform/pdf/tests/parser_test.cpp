// Lexer and object parser: one table of inputs and their parsed form.
#include <gtest/gtest.h>

#include "platform/pdf/parser.h"
#include "testing/pdf_files.h"

namespace dorv::pdf {
namespace {

using testing::render;

struct ParseCase {
    std::string input;
    std::string expected;  // render() of the result, or "ERROR"
};

std::string parse_text(const std::string& input) {
    // The lexer reads straight from the input; nothing else is set up, so each call parses exactly
    // one object starting at the first byte.
    detail::Lexer lexer(input);
    auto r = detail::parse_object(lexer, nullptr);
    // Any failure collapses to the single text "ERROR", so the tables compare successes by
    // rendering and failures only by the fact that they failed.
    return r ? render(*r) : "ERROR";
}

TEST(PdfParser, ParsesObjects) {
    // Only the first object is read and the rest of the input is ignored, which is why "/a/b"
    // gives "/a" and "1 0" gives "1" when no R follows. A number must still end at a delimiter, so
    // "12abc" fails instead of stopping after 12.
    const ParseCase cases[] = {
        // Integers, saturating beyond 64 bits.
        {"12", "12"},
        {"+5", "5"},
        {"-0", "0"},
        {"9223372036854775807", "9223372036854775807"},
        {"99999999999999999999", "9223372036854775807"},
        {"123456789012345678", "123456789012345678"},
        {"-1234567890123456789", "-1234567890123456789"},
        {"12abc", "ERROR"},
        {"-99999999999999999999", "-9223372036854775808"},
        // Reals, held as 32-bit floats; no exponent form in PDF.
        {"1.5", "1.5f"},
        {".5", "0.5f"},
        {"-.5", "-0.5f"},
        {"5.", "5f"},
        {"0.1", "0.100000001f"},
        // Beyond the 32-bit range: infinity, so range checks see it.
        {"1" + std::string(60, '0') + ".0", "inff"},
        {"-1" + std::string(39, '0') + ".0", "-inff"},
        {"1" + std::string(400, '0') + ".0", "inff"},
        {"340282346638528859811704183484516925440.0", "3.40282347e+38f"},
        // Too small for a double: zero, not infinity.
        {"0." + std::string(400, '0') + "1", "0f"},
        {"-0." + std::string(400, '0') + "1", "-0f"},
        {"1e5", "ERROR"},
        {"1.2.3", "ERROR"},
        {"--5", "ERROR"},
        // Names: #xx decoded, a bad escape kept.
        {"/Name", "/Name"},
        {"/A#20B", "/A B"},
        {"/#41#42", "/AB"},
        {"/A#2", "/A#2"},
        {"/A#zz", "/A#zz"},
        {"/", "/"},
        {"/a/b", "/a"},
        {"/LongerThanFourteenBytes", "/LongerThanFourteenBytes"},
        {"<</A#20B 1 /C#41 /D#45>>", "<</A B 1 /CA /DE >>"},
        // Literal strings: escapes, nesting, line ends.
        {"(abc)", "(abc)"},
        {"[(longer than fourteen bytes)(x)]", "[(longer than fourteen bytes) (x)]"},
        {"(a(b)c)", "(a(b)c)"},
        {"(a\\(b)", "(a(b)"},
        {"(\\n\\r\\t\\b\\f)", "(\\x0A\\x0D\\x09\\x08\\x0C)"},
        {"(\\101\\60\\0053)", "(A0\\x053)"},
        {"(\\777)", "(\\xFF)"},
        {"(a\\\nb)", "(ab)"},
        {"(a\\\r\nb)", "(ab)"},
        {"(a\r\nb\rc)", "(a\\x0Ab\\x0Ac)"},
        {"(\\q)", "(q)"},
        {"(abc", "ERROR"},
        // Hex strings: whitespace ignored, odd digit padded.
        {"<41 42>", "(AB)"},
        {"<414>", "(A@)"},
        {"<>", "()"},
        {"<4G>", "ERROR"},
        {"<41", "ERROR"},
        // Keywords and references.
        {"true", "true"},
        {"[true/A]", "[true /A]"},
        {"false", "false"},
        {"null", "null"},
        {"1 0 R", "1 0 R"},
        {"1 0", "1"},
        {"-1 0 R", "-1"},
        {"foo", "ERROR"},
        // Containers.
        {"[1 0 R 2 /A (s) [null]]", "[1 0 R 2 /A (s) [null]]"},
        {"[1 2 3 R]", "[1 2 3 R]"},
        {"<</A 1 /B [2 0 R]>>", "<</A 1 /B [2 0 R] >>"},
        {"<</A 1 /B 2 /A 3>>", "<</A 3 /B 2 >>"},
        {"<</Ab 1 /Cb 2 /Ab 3 /Cb 4 /ab 5>>", "<</Ab 3 /Cb 4 /ab 5 >>"},
        {"<</Ab 1 /Cb 2 /bA 3>>", "<</Ab 1 /Cb 2 /bA 3 >>"},
        {"<</A null>>", "<</A null >>"},
        {"<</A 5 0 R>>", "<</A 5 0 R >>"},
        {"%comment\n[1%c\n2]", "[1 2]"},
        {"[1 2", "ERROR"},
        {"[1 2>>", "ERROR"},
        {"<</A>>", "ERROR"},
        {"<<1 2>>", "ERROR"},
        {"]", "ERROR"},
        {"[R]", "ERROR"},
        {"[1.0 0 R]", "ERROR"},
        {"[4294967296 0 R]", "ERROR"},
        {"[1 65536 R]", "ERROR"},
        {"{", "ERROR"},
        {"", "ERROR"},
    };
    for (const auto& c : cases) {
        // Printing the input lets a failing row be found without counting table entries.
        EXPECT_EQ(parse_text(c.input), c.expected) << "input: " << c.input;
    }
}

TEST(PdfParser, EscapedKeysSurviveTheTokensAfterThem) {
    // Each escaped key is followed by a nested dictionary, a string, a second key or an array. A
    // key whose decoded text changed while later tokens were read would render differently from
    // the expected plain spelling.
    EXPECT_EQ(parse_text("<</A#20B <</C#20D (str) /E#20F /G#20H>> /I#20J [/K#20L]>>"),
              "<</A B <</C D (str) /E F /G H >> /I J [/K L] >>");
    // Nested deeper than any parse on this thread before, so that the open
    // containers move while their keys wait.
    for (size_t depth : {300, 450}) {
        std::string escaped, plain;
        for (size_t i = 0; i < depth; ++i) {
            // Each level opens one dictionary with two escaped keys; the second key's value is the
            // next level, or 1 at the innermost.
            escaped += "<</K#41 (x) /K#42 ";
            plain += "<</KA (x) /KB ";
        }
        // Every level needs its own ">>", hence two '>' per level; depth 300 ends with 600 of
        // them.
        escaped += "1" + std::string(depth * 2, '>');
        plain += "1" + std::string(depth * 2, '>');
        const std::string parsed = parse_text(escaped);
        EXPECT_NE(parsed, "ERROR");
        // The plain input spells the same keys already decoded, so equal renderings show that no
        // escaped key was lost or altered at any depth.
        EXPECT_EQ(parsed, parse_text(plain));
    }
}

TEST(PdfParser, BoundsNestingDepth) {
    const size_t limit = detail::kMaxNesting;
    auto nested = [](size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    // Exactly kMaxNesting open arrays is still accepted; one more is rejected, which pins the
    // bound to an inclusive limit.
    EXPECT_NE(parse_text(nested(limit)), "ERROR");
    EXPECT_EQ(parse_text(nested(limit + 1)), "ERROR");
    // Far beyond the limit: a parse failure, not a stack overflow.
    EXPECT_EQ(parse_text(std::string(1000000, '[')), "ERROR");
    // Each "<<" pair opens a dictionary, so this reaches half the run of '<' in depth, far past
    // the limit; it must fail cleanly rather than recurse.
    EXPECT_EQ(parse_text(std::string(100000, '<') + std::string(100000, '>')), "ERROR");
    // The bound is told from a syntax fault by the error's kind, also when the object
    // would have been malformed further on.
    using Kind = detail::ParseError::Kind;
    const std::pair<std::string, Kind> kinds[] = {
        {nested(limit + 1), Kind::NestingLimit},
        {std::string(limit + 1, '[') + "1 R", Kind::NestingLimit},
        {std::string(limit, '[') + "1 R", Kind::Syntax},
        {"<</A>>", Kind::Syntax},
    };
    for (const auto& [input, kind] : kinds) {
        detail::Lexer lexer(input);
        auto r = detail::parse_object(lexer, nullptr);
        // The message streams the input's size, because the deep inputs are too long to print.
        ASSERT_FALSE(r) << input.size();
        EXPECT_EQ(r.error().kind, kind) << r.error().text;
    }
}

TEST(PdfParser, ParsesIndirectObjectsAndStreams) {
    struct Case {
        std::string input;
        std::string expected;
    };
    const Case cases[] = {
        {"1 0 obj 5 endobj", "5"},
        {"  7 2 obj\n(x)\nendobj", "(x)"},
        {"1 0 obj 5", "5"},  // a missing endobj is left to the syntax checks
        {"1 0 obj << /Length 3 >>\nstream\nabc\nendstream\nendobj", "<</Length 3 >>stream(abc)"},
        {"1 0 obj << /Length 3 >>\nstream\r\nabc\r\nendstream endobj", "<</Length 3 >>stream(abc)"},
        // Wrong or missing /Length: the data runs to endstream, less one EOL.
        {"1 0 obj << /Length 99 >>\nstream\nabc\r\nendstream\nendobj",
         "<</Length 99 >>stream(abc)"},
        {"1 0 obj << /Length 1 >>\nstream\nabc\nendstream\nendobj", "<</Length 1 >>stream(abc)"},
        {"1 0 obj << >>\nstream\nab\n\nendstream\nendobj", "<<>>stream(ab\\x0A)"},
        {"1 0 obj << /Length -4 >>\nstream\nabendstream\nendobj", "<</Length -4 >>stream(ab)"},
        // /Length exact although `endstream` appears inside the data.
        {"1 0 obj << /Length 13 >>\nstream\nx endstream y\nendstream\nendobj",
         "<</Length 13 >>stream(x endstream y)"},
        {"1 0 obj << /Length 3 >>\nstream\nabc", "ERROR"},
        {"1 0 obj [1 2", "ERROR"},
        {"1 obj 5 endobj", "ERROR"},
        {"x 0 obj 5 endobj", "ERROR"},
    };
    for (const auto& c : cases) {
        // The offset is 0 and the options are default, with no limit or pre-read header.
        auto r = detail::parse_indirect_object(c.input, 0, {});
        EXPECT_EQ(r ? render(r->object) : "ERROR", c.expected) << "input: " << c.input;
        // A header the caller read already gives the same, whatever the limit.
        detail::Lexer header(c.input);
        const auto h = detail::parse_object_header(header);
        // Inputs whose header does not parse, such as "x 0 obj", have no header to hand over, so
        // the comparison is skipped.
        if (!h)
            continue;
        // The limits sit one byte before, at and one byte after the header's end, plus the whole
        // input. A supplied header must behave like a freshly read one even when the limit cuts
        // into or just past it.
        for (size_t limit : {header.pos() - 1, header.pos(), header.pos() + 1, c.input.size()}) {
            detail::ParseIndirectOptions plain;
            plain.limit = limit;
            detail::ParseIndirectOptions known = plain;
            // The header is handed over with the lexer position just after it, so the call can
            // resume from there instead of rereading.
            known.header = detail::ReadHeader{*h, header.pos()};
            auto a = detail::parse_indirect_object(c.input, 0, plain);
            auto b = detail::parse_indirect_object(c.input, 0, known);
            EXPECT_EQ(a ? render(a->object) : a.error().text,
                      b ? render(b->object) : b.error().text)
                << "input: " << c.input << " limit " << limit;
            // The end position must match too; a failure counts as 0 on both sides.
            EXPECT_EQ(a ? a->end : 0, b ? b->end : 0) << "input: " << c.input;
        }
    }
    auto r =
        detail::parse_indirect_object("xx 3 0 obj << /Length 2 >>\nstream\nab\nendstream", 3, {});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->ref, (ObjectRef{3, 0}));
    // The offset counts from the start of the whole input, not from 3. "xx " is 3 bytes, "3 0 obj
    // " brings it to 11, the dictionary to 26, then "\n" gives 27, "stream" 33 and its "\n" 34.
    EXPECT_EQ(r->object.as_stream().data_offset, std::optional<uint64_t>(34));
}

TEST(PdfObject, DictionaryOrderLookupAndType) {
    Dictionary d;
    d.set("Type", Object::name("Font"));
    d.set("Z", Object::null());
    // Setting an existing key replaces its value but keeps its first position, so "Type" still
    // comes before "Z".
    d.set("Type", Object::name("XObject"));
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(d.begin()->first, "Type");
    EXPECT_EQ(d.find("Type")->as_name(), "XObject");
    EXPECT_TRUE(d.contains("Z"));
    // Lookup is case-sensitive: "z" does not find "Z".
    EXPECT_EQ(d.find("z"), nullptr);
    EXPECT_EQ(d.type_name(), std::optional<std::string_view>("XObject"));

    // Many keys: the hash index must agree with insertion order and updates.
    Dictionary big;
    for (int i = 0; i < 100; ++i)
        big.set("K" + std::to_string(i), Object::integer(i));
    // Updating K5 and erasing K7 exercise both index paths. K5 stays at position 5 because the
    // erased key lies after it.
    big.set("K5", Object::integer(-5));
    big.erase("K7");
    EXPECT_EQ(big.size(), 99u);
    EXPECT_EQ(big.find("K5")->as_int(), -5);
    EXPECT_EQ(big.find("K7"), nullptr);
    EXPECT_EQ(big.find("K99")->as_int(), 99);
    // The copy must carry a working index and the same order, checked by lookup and by position.
    Dictionary copy = big;
    EXPECT_EQ(copy.find("K42")->as_int(), 42);
    EXPECT_EQ(std::next(copy.begin(), 5)->first, "K5");

    struct TypeCase {
        std::string dict;
        std::optional<std::string> type;
    };
    // The type comes only from a /Type that is a name. Otherwise a /Linearized key supplies
    // "Linearized", and a name /Type takes precedence over /Linearized.
    const TypeCase types[] = {
        {"<</Type /Page>>", "Page"},
        {"<</Type (Page)>>", std::nullopt},
        {"<</Type 4 0 R>>", std::nullopt},
        {"<</Linearized 1>>", "Linearized"},
        {"<</Type 4 0 R /Linearized 1>>", "Linearized"},
        {"<</Type /XRef /Linearized 1>>", "XRef"},
        {"<<>>", std::nullopt},
    };
    for (const auto& c : types) {
        detail::Lexer lx(c.dict);
        auto o = detail::parse_object(lx, nullptr);
        ASSERT_TRUE(o);
        auto t = o->as_dict().type_name();
        EXPECT_EQ(t ? std::optional<std::string>(std::string(*t)) : std::nullopt, c.type) << c.dict;
    }
}

TEST(PdfObject, TakingTheDictionaryLeavesSharersAlone) {
    Dictionary d;
    d.set("Type", Object::name("Page"));
    d.set("Kids", Object::array({Object::integer(1)}));
    Object only = Object::dictionary(d);
    // The object holds the only reference, so its dictionary can be moved out, leaving the object
    // null.
    Dictionary taken = std::move(only).take_dictionary();
    EXPECT_TRUE(only.is_null());
    EXPECT_EQ(taken, d);

    Object shared = Object::dictionary(d);
    const Object other = shared;
    // While another object shares the payload, taking yields an equal dictionary and the sharer
    // still sees the original contents.
    EXPECT_EQ(std::move(shared).take_dictionary(), d);
    EXPECT_EQ(other.as_dict(), d);

    // Taking from an object of another kind yields an empty dictionary rather than failing.
    EXPECT_TRUE(Object::integer(3).take_dictionary().empty());
}

TEST(PdfObject, EqualityByKindAndValue) {
    // Kind takes part in equality: integer 1 and real 1.0 differ, as do a name and a string with
    // the same text.
    EXPECT_NE(Object::integer(1), Object::real(1.0f));
    EXPECT_EQ(Object::integer(1), Object::integer(1));
    EXPECT_NE(Object::name("A"), Object::string("A"));
    EXPECT_EQ(Object::reference({1, 0}), Object::reference({1, 0}));
    EXPECT_NE(Object::reference({1, 0}), Object::reference({1, 1}));
    EXPECT_EQ(Object::null(), Object());
    EXPECT_EQ(Object::array({Object::integer(1)}), Object::array({Object::integer(1)}));
    // Copies share their payload.
    Object s = Object::string(std::string(1 << 20, 'x'));
    Object t = s;
    EXPECT_EQ(s.as_string().data(), t.as_string().data());
    // Accessors of another kind give empty values.
    EXPECT_EQ(s.as_int(), 0);
    EXPECT_TRUE(s.as_dict().empty());
    EXPECT_EQ(s.dictionary_based(), nullptr);
}

}  // namespace
}  // namespace dorv::pdf
