#include "icc_header.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "der.h"

namespace dorv {
namespace {

using namespace std::string_literals;

std::string icc_bytes(uint8_t major, uint8_t minor_byte, const std::string& device_class,
                      const std::string& space, std::size_t size = 128) {
    std::string bytes(size, '\0');
    bytes[8] = static_cast<char>(major);
    bytes[9] = static_cast<char>(minor_byte);
    bytes.replace(12, 4, device_class);
    bytes.replace(16, 4, space);
    return bytes.substr(0, size);
}

TEST(IccHeaderTest, ParseFields) {
    EXPECT_FALSE(IccHeader::parse(std::string(19, 'x')));
    auto header = IccHeader::parse(icc_bytes(2, 0x10, "mntr", "RGB ", 20));
    ASSERT_TRUE(header);
    EXPECT_EQ(header->device_class, "mntr");
    EXPECT_EQ(header->color_space, "RGB ");
    EXPECT_EQ(header->version_major, 2);
    EXPECT_EQ(header->version_minor, 1);
    auto high = IccHeader::parse(icc_bytes(4, 0xF3, "mn\xE9r", "RGB "));
    EXPECT_EQ(high->version_minor, 15);
    EXPECT_EQ(high->device_class, "mn\u00E9r");
}

TEST(IccHeaderTest, ProfileTests) {
    struct Case {
        uint8_t major;
        std::string device_class;
        std::string space;
        bool input1, input2, output1, output2;
    };
    const std::vector<Case> cases = {
        {2, "mntr", "RGB ", true, true, true, true},
        {4, "mntr", "RGB ", false, true, false, true},
        {5, "prtr", "CMYK", false, false, false, false},
        {2, "mntr", "Lab ", true, true, false, false},
        {2, "scnr", "GRAY", true, true, false, false},
        {2, "spac", "RGB ", true, true, false, false},
        {2, "link", "RGB ", false, false, false, false},
        {2, "mntr", "RGB\0"s, false, false, false, false},
        {2, "mn\xE9r", "RGB ", false, false, false, false},
        {0, "prtr", "GRAY", true, true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.device_class + "/" + c.space + " v" + std::to_string(c.major));
        auto h = IccHeader::parse(icc_bytes(c.major, 0x20, c.device_class, c.space));
        ASSERT_TRUE(h);
        EXPECT_EQ(h->conforms_to_pdfa_1_input_profile(), c.input1);
        EXPECT_EQ(h->conforms_to_pdfa_2_input_profile(), c.input2);
        EXPECT_EQ(h->conforms_to_pdfa_1_output_intent(), c.output1);
        EXPECT_EQ(h->conforms_to_pdfa_2_output_intent(), c.output2);
    }
}

TEST(DerReaderTest, ElementHeaders) {
    using stream_safety::der_tlv;
    using stream_safety::DerElement;
    struct Case {
        std::string bytes;
        std::size_t offset;
        std::optional<DerElement> element;
    };
    const std::vector<Case> cases = {
        {"\x30\x02\x05\x00"s, 0, DerElement{0x30, 2, 4}},
        {"\x30\x00"s, 0, DerElement{0x30, 2, 2}},
        {"\x30\x03\x05\x00"s, 0, std::nullopt},         // content past the bytes
        {"\x30"s, 0, std::nullopt},                     // no length byte
        {"\x30\x80\x00\x00"s, 0, std::nullopt},         // indefinite form
        {"\x30\x85\x00\x00\x00\x00\x01\x00"s, 0, std::nullopt},
        {"\x30\x81\x02\xAA\xBB"s, 0, DerElement{0x30, 3, 5}},
        {"\x30\x82\x00\x01\xAA"s, 0, DerElement{0x30, 4, 5}},
        {"\x30\x84\x00\x00\x00\x01\xAA"s, 0, DerElement{0x30, 6, 7}},
        {"\x30\x84\xFF\xFF\xFF\xFF\xAA"s, 0, std::nullopt},
        {"\x30\x82\x00"s, 0, std::nullopt},             // length bytes missing
        {"\x00\x04\x01\x00"s, 2, DerElement{0x01, 4, 4}},
        {"\x00\x04\x01\x00"s, 3, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        EXPECT_EQ(der_tlv(c.bytes, c.offset), c.element);
    }
}

TEST(DerReaderTest, Children) {
    using stream_safety::der_children;
    using Children = std::vector<std::pair<std::size_t, std::size_t>>;
    std::string bytes = "\x30\x06\x02\x01\x05\x04\x01\x41\xFF"s;
    EXPECT_EQ(der_children(bytes, 2, 8), (Children{{2, 5}, {5, 8}}));
    EXPECT_EQ(der_children(bytes, 2, 2), Children{});
    EXPECT_FALSE(der_children(bytes, 3, 2));
    EXPECT_FALSE(der_children(bytes, 2, 7));   // the second element runs past the end
    EXPECT_FALSE(der_children(bytes, 2, 9));   // a trailing byte that is no element
}

}  // namespace
}  // namespace dorv
