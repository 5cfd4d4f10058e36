/*
 * Spot checks of the ICU-backed character data, of UTF-8 repair against hand-worked byte
 * sequences, and of white-space trimming.
 */
#include "platform/unicode/unicode.h"

#include <gtest/gtest.h>

namespace dorv::unicode {
namespace {

TEST(Unicode, CharacterData) {
    EXPECT_EQ(general_category(U'A'), "Lu");
    EXPECT_EQ(general_category(U'\u0663'), "Nd");
    EXPECT_EQ(decimal_digit_value(U'\u0663'), 3);
    EXPECT_EQ(decimal_digit_value(U'\u00B2'), std::nullopt);  // superscript two is No
    EXPECT_TRUE(is_white_space(U'\u3000'));
    EXPECT_TRUE(is_white_space(U'\u0085'));
    EXPECT_FALSE(is_white_space(U'\u200B'));
    // The simple mapping of U+0130 gives plain i, one code point; the full upper mapping below
    // turns ß into two letters.
    EXPECT_EQ(simple_lower(U'\u0130'), U'i');
    EXPECT_EQ(to_upper_full("stra\xC3\x9F" "e"), "STRASSE");
}

TEST(Unicode, Utf8Repair) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"plain", "plain"},
        {"\xC3\xA9", "\xC3\xA9"},
        {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
        {"\xE2\x82", "\xEF\xBF\xBD"},  // truncated: one per maximal subpart
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
    };
    // Each repaired output must also pass is_valid_utf8, which ties the two functions together.
    for (const auto& c : cases) {
        EXPECT_EQ(to_valid_utf8(c.in), c.out) << c.in;
        EXPECT_TRUE(is_valid_utf8(to_valid_utf8(c.in)));
    }
}

TEST(Unicode, TrimWhiteSpace) {
    // The leading E3 80 80 is U+3000, a White_Space character, as are the space, tab and newline.
    EXPECT_EQ(trim_white_space("\xE3\x80\x80 1b\t\n"), "1b");
    EXPECT_EQ(trim_white_space(" \t "), "");
    EXPECT_EQ(trim_white_space("a b"), "a b");
}

}  // namespace
}  // namespace dorv::unicode
