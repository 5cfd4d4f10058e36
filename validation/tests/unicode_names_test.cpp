#include <gtest/gtest.h>

#include <string>

#include "unicode_names.h"

namespace dorv {
namespace {

TEST(UnicodeNamesUtf8, StrictDecoding) {
    struct Case {
        std::string bytes;
        bool valid;
    };
    const Case cases[] = {
        {"", true},
        {"Helvetica", true},
        {"\xC3\xA9", true},              // é
        {"\xF0\x9F\x98\x80", true},      // U+1F600
        {"\xF4\x8F\xBF\xBF", true},      // U+10FFFF
        {"\xC0\x80", false},             // overlong NUL
        {"\xE0\x80\xAF", false},         // overlong three-byte form
        {"\xF0\x80\x80\xAF", false},     // overlong four-byte form
        {"\xED\xA0\x80", false},         // surrogate U+D800
        {"\xF4\x90\x80\x80", false},     // above U+10FFFF
        {"\xE2\x82", false},             // truncated at the end
        {"\xC3\x28", false},             // bad continuation byte
        {"\x80", false},                 // lone continuation byte
        {"\xFF", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(unicode_names::is_valid_utf8(c.bytes), c.valid) << testing::PrintToString(c.bytes);
    }
}

}  // namespace
}  // namespace dorv
