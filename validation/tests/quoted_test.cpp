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

}  // namespace
}  // namespace dorv
