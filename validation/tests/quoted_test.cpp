// The quoted forms of texts, lists and optional texts in messages.
#include "quoted.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace dorv {
namespace {

TEST(QuotedTest, EscapesQuotesBackslashesAndControlCharacters) {
    const struct {
        std::string text;
        std::string expected;
    } cases[] = {
        {"b", "\"b\""},
        {"", "\"\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {std::string("\0\t\r\n", 4), "\"\\0\\t\\r\\n\""},
        {"\x01\x1f\x7f", "\"\\u{1}\\u{1f}\\u{7f}\""},
        {"\xC2\x85", "\"\\u{85}\""},         // a C1 control character
        {"caf\xC3\xA9", "\"caf\xC3\xA9\""},  // printable UTF-8 stays
        {"\xFF", "\"\xEF\xBF\xBD\""},        // invalid UTF-8 becomes U+FFFD
    };
    for (const auto& c : cases)
        EXPECT_EQ(validation::quoted_text(c.text), c.expected) << c.text;
    EXPECT_EQ(validation::quoted_list({}), "[]");
    EXPECT_EQ(validation::quoted_list({"2", "3"}), "[\"2\", \"3\"]");
    EXPECT_EQ(validation::quoted_optional(std::nullopt), "None");
    EXPECT_EQ(validation::quoted_optional("b"), "Some(\"b\")");
}

// The three escape sets, on the characters where they part.
TEST(QuotedTest, EachQuotingKeepsItsOwnEscapeSet) {
    const struct {
        std::string text;
        std::string as_text, as_xml_name, for_repr;
    } cases[] = {
        {"a\"\\\n", "\"a\\\"\\\\\\n\"", "\"a\\\"\\\\\\n\"", "\"a\\\"\\\\\\n\""},
        {"\x7f", "\"\\u{7f}\"", "\"\\u{7f}\"", "\"\\u{7f}\""},
        // A C1 control character.
        {"\xC2\x85", "\"\\u{85}\"", "\"\xC2\x85\"", "\"\\u{85}\""},
        // No-break space (a separator) and zero-width space (a format character).
        {"\xC2\xA0\xE2\x80\x8B", "\"\xC2\xA0\xE2\x80\x8B\"", "\"\xC2\xA0\xE2\x80\x8B\"",
         "\"\\u{a0}\\u{200b}\""},
        // A sequence cut short: U+FFFD per byte, an escape per maximal subpart, U+FFFD per
        // maximal subpart.
        {"\xE2\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\"", "\"\\u{fffd}\"", "\"\xEF\xBF\xBD\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(validation::quoted_text(c.text), c.as_text) << c.text;
        EXPECT_EQ(validation::quoted_xml_name(c.text), c.as_xml_name) << c.text;
        EXPECT_EQ(validation::quoted_for_repr(c.text), c.for_repr) << c.text;
    }
}

}  // namespace
}  // namespace dorv
