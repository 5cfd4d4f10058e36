/*
 * Checks compiles_as_xpath against a table of valid and invalid texts, then at its bounds: bracket
 * nesting at and one past kMaxBracketDepth, and a sum grown to the length limit and just past it.
 */
#include "platform/xpath/xpath.h"

#include <gtest/gtest.h>

#include <string>

namespace dorv::xpath {
namespace {

TEST(XPath, Compiles) {
    struct Case {
        std::string text;
        bool valid;
    } cases[] = {
        {"/a/b[@c='1']", true},
        {"count(//x) > 2 and not(y)", true},
        {"'('", true},  // brackets inside literals do not count
        {"1 + 2 * 3", true},
        {"", false},
        {"a[", false},
        {"((1)", false},
        {"1 +", false},
        {"'unterminated", false},
        {"a b", false},
        {std::string("a\0b", 3), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(compiles_as_xpath(c.text), c.valid) << c.text;
    }
}

TEST(XPath, DepthAndLengthBounds) {
    auto nested = [](std::size_t n) {
        return std::string(n, '(') + "1" + std::string(n, ')');
    };
    EXPECT_TRUE(compiles_as_xpath(nested(kMaxBracketDepth)));
    EXPECT_FALSE(compiles_as_xpath(nested(kMaxBracketDepth + 1)));
    EXPECT_FALSE(compiles_as_xpath(std::string(200000, '(')));
    std::string sum = "1";
    // Each step adds two characters to an odd length, so the loop stops at 16383 for a limit of
    // 16384, and one more "+1" gives 16385.
    while (sum.size() + 2 <= kMaxExpressionLength) {
        sum += "+1";
    }
    EXPECT_TRUE(compiles_as_xpath(sum));
    EXPECT_FALSE(compiles_as_xpath(sum + "+1"));
}

}  // namespace
}  // namespace dorv::xpath
