/*
 * Table-driven tests pin the text conversions used in reports. decode_text_string picks UTF-16BE,
 * UTF-8 or PDFDocEncoding from the leading bytes and returns UTF-8. report_object_text renders
 * each kind of pdf::Object, format_real prints floats, and signature widens bytes to characters.
 * Each row pairs an input with the exact UTF-8 string expected, so a changed mapping shows up as
 * one failing row.
 */
#include "text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dorv::model {
namespace {

using namespace std::string_literals;

// Only a full FE FF or EF BB BF prefix switches the decoding. A shorter prefix such as FE alone or
// EF BB, or the reversed FF FE, stays in PDFDocEncoding and keeps those bytes as U+00FE, U+00EF
// and so on. Bad input never fails: each bad unit becomes U+FFFD. For example, FE FF D8 3D 00
// gives two replacements, one for the unpaired high surrogate and one for the odd trailing byte.
TEST(DecodeTextStringTest, EncodingsChosenByLeadingBytes) {
    struct Case {
        std::string bytes;
        std::string text;  // UTF-8
    };
    // Rows built with the s suffix keep embedded NUL bytes, which a plain literal would cut off;
    // FE FF 00 00 must decode to a one-character string holding NUL, not to an empty one.
    const std::vector<Case> cases = {
        // UTF-16BE
        {"\xFE\xFF\x00\x41"s, "A"},
        {"\xFE\xFF"s, ""},
        {"\xFE\xFF\x00"s, "\uFFFD"},
        {"\xFE\xFF\x00\x41\x00"s, "A\uFFFD"},
        {"\xFE\xFF\xD8\x00"s, "\uFFFD"},                      // lone high surrogate
        {"\xFE\xFF\xDC\x00\x00\x42"s, "\uFFFDB"},             // lone low surrogate
        {"\xFE\xFF\xD8\x3D\xDE\x00"s, "\U0001F600"},          // a pair
        {"\xFE\xFF\xD8\x3D\xD8\x3D\xDE\x00"s, "\uFFFD\U0001F600"},
        {"\xFE\xFF\xD8\x3D\x00"s, "\uFFFD\uFFFD"},            // high, then the odd byte
        {"\xFE\xFF\x00\x00"s, "\0"s},
        // UTF-8 after its byte order mark
        {"\xEF\xBB\xBF\x41"s, "A"},
        {"\xEF\xBB\xBF\xC3\xA9"s, "\u00E9"},
        {"\xEF\xBB\xBF\xC3"s, "\uFFFD"},
        {"\xEF\xBB\xBF\xE2\x82x"s, "\uFFFDx"},                // truncated: one replacement
        {"\xEF\xBB\xBF\xFF\xFE"s, "\uFFFD\uFFFD"},
        {"\xEF\xBB\xBF\xED\xA0\x80"s, "\uFFFD\uFFFD\uFFFD"},  // encoded surrogate
        // PDFDocEncoding
        {"\xFF\xFE\x41\x00"s, "\u00FF\u00FEA\0"s},
        {"\xFE"s, "\u00FE"},
        {"\xEF\xBB"s, "\u00EF\u00BB"},
        {"\x80"s, "\u2022"},
        {"\x93\x94"s, "\uFB01\uFB02"},
        {"\x9E"s, "\u017E"},
        {"\x9F"s, "\uFFFD"},
        {"\x7F"s, "\uFFFD"},
        {"\xA0"s, "\u20AC"},
        {"\xAD"s, "\u00AD"},
        {"\x18\x1F"s, "\u02D8\u02DC"},
        {"\x01\x0B\x17"s, "\x01\x0B\x17"s},
        {"caf\xE9"s, "caf\u00E9"},
    };
    for (const auto& c : cases) {
        // PrintToString shows the input bytes escaped, so a failing row can be found without
        // counting through the table.
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        EXPECT_EQ(decode_text_string(c.bytes), c.text);
    }
}

// Scalars print their value and references print as number, generation and R. Names get a leading
// slash with invalid bytes replaced, strings go through decode_text_string, and arrays recurse
// with ", " separators. Dictionaries and streams report only a size: for the stream, 5 counts the
// bytes of hello, not its two dictionary entries.
TEST(ReportObjectTextTest, EveryKind) {
    pdf::Dictionary dict;
    dict.set("A", pdf::Object::integer(1));
    dict.set("B", pdf::Object::null());
    // Two levels of nesting, including an empty inner array, check that the recursion brackets and
    // separates each level.
    pdf::Array nested = {pdf::Object::integer(1),
                         pdf::Object::array({pdf::Object::name("x"), pdf::Object::array({})})};
    struct Case {
        pdf::Object object;
        std::string text;
    };
    const std::vector<Case> cases = {
        {pdf::Object::null(), "null"},
        {pdf::Object::integer(-7), "-7"},
        {pdf::Object::integer(INT64_MIN), "-9223372036854775808"},
        {pdf::Object::reference({4, 0}), "4 0 R"},
        {pdf::Object::name("A\xFF"), "/A\uFFFD"},
        {pdf::Object::string("\xFE\xFF\x00\x41\x00\x00"s), "A\0"s},
        {pdf::Object::array({}), "[]"},
        {pdf::Object::array(nested), "[1, [/x, []]]"},
        {pdf::Object::dictionary(dict), "dictionary(size = 2)"},
        {pdf::Object::stream(pdf::Stream(dict, "hello")), "stream(size = 5)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(report_object_text(c.object), c.text);
    }
    // The boolean text is the same for true and false, so only its shape is checked: 37 characters
    // with an '@' at index 26.
    std::string t = report_object_text(pdf::Object::boolean(true));
    EXPECT_EQ(t, report_object_text(pdf::Object::boolean(false)));
    EXPECT_EQ(t.size(), 37u);
    EXPECT_EQ(t.find('@'), 26u);
}

// Reals get six decimal places, then trailing zeros are trimmed while one digit after the point is
// kept. For example, 123456.789f is stored as 123456.7890625 and prints as 123456.789062, while
// 0.0000001f rounds to 0.000000 and trims to 0.0. Large values print every integer digit, as the
// FLT_MAX row shows.
TEST(ReportObjectTextTest, RealsToSixDecimals) {
    struct Case {
        float value;
        std::string text;
    };
    const std::vector<Case> cases = {
        {1.5f, "1.5"},
        {2.0f, "2.0"},
        {-0.25f, "-0.25"},
        {0.1f, "0.1"},
        {0.0000001f, "0.0"},
        {0.0f, "0.0"},
        {1e-6f, "0.000001"},
        {0.0000005f, "0.0"},  // the float nearest 5e-7 lies just below it
        {123456.789f, "123456.789062"},
        {16777216.0f, "16777216.0"},
        {3.4028235e38f, "340282346638528859811704183484516925440.0"},
        {-1.0f / 3.0f, "-0.333333"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(report_object_text(pdf::Object::real(c.value)), c.text);
    }
    // Non-finite values skip the decimal form: infinity prints as inf and NaN as NaN.
    EXPECT_EQ(format_real(std::numeric_limits<float>::infinity()), "inf");
    EXPECT_EQ(format_real(std::numeric_limits<float>::quiet_NaN()), "NaN");
}

// Each byte becomes the code point of the same value, so E9 turns into U+00E9 (two UTF-8 bytes)
// and a NUL byte is kept.
TEST(SignatureTest, BytesAsLatin1Characters) {
    EXPECT_EQ(signature("RGB "), "RGB ");
    EXPECT_EQ(signature("\xE9\x00"s), "\u00E9\0"s);
}

}  // namespace
}  // namespace dorv::model
