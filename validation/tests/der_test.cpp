// The DER element reader that walks the outer layers of signatures.
#include "der.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace dorv::der {
namespace {

using namespace std::string_literals;

TEST(DerReaderTest, ElementHeaders) {
    struct Case {
        std::string bytes;
        std::size_t offset;
        std::optional<DerElement> element;
    };
    const std::vector<Case> cases = {
        {"\x30\x02\x05\x00"s, 0, DerElement{0x30, 2, 4}},
        {"\x30\x00"s, 0, DerElement{0x30, 2, 2}},
        {"\x30\x03\x05\x00"s, 0, std::nullopt},  // content past the bytes
        {"\x30"s, 0, std::nullopt},              // no length byte
        {"\x30\x80\x00\x00"s, 0, std::nullopt},  // indefinite form
        {"\x30\x85\x00\x00\x00\x00\x01\x00"s, 0, std::nullopt},
        {"\x30\x81\x02\xAA\xBB"s, 0, DerElement{0x30, 3, 5}},
        {"\x30\x82\x00\x01\xAA"s, 0, DerElement{0x30, 4, 5}},
        {"\x30\x84\x00\x00\x00\x01\xAA"s, 0, DerElement{0x30, 6, 7}},
        {"\x30\x84\xFF\xFF\xFF\xFF\xAA"s, 0, std::nullopt},
        {"\x30\x82\x00"s, 0, std::nullopt},  // length bytes missing
        {"\x00\x04\x01\x00"s, 2, DerElement{0x01, 4, 4}},
        {"\x00\x04\x01\x00"s, 3, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        EXPECT_EQ(der_tlv(c.bytes, c.offset), c.element);
    }
}

TEST(DerReaderTest, Children) {
    using Children = std::vector<std::pair<std::size_t, std::size_t>>;
    std::string bytes = "\x30\x06\x02\x01\x05\x04\x01\x41\xFF"s;
    EXPECT_EQ(der_children(bytes, 2, 8), (Children{{2, 5}, {5, 8}}));
    EXPECT_EQ(der_children(bytes, 2, 2), Children{});
    EXPECT_FALSE(der_children(bytes, 3, 2));
    EXPECT_FALSE(der_children(bytes, 2, 7));  // the second element runs past the end
    EXPECT_FALSE(der_children(bytes, 2, 9));  // a trailing byte that is no element
}

}  // namespace
}  // namespace dorv::der
