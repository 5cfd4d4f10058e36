/*
 * Checks IccHeader::parse and its four PDF/A conformance tests on synthetic ICC headers built by
 * icc_bytes. Parse needs at least 20 bytes and yields the class, colour space and version that the
 * conformance tests judge.
 */
#include "icc_header.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dorv::icc_header {
namespace {

using namespace std::string_literals;

// Writes the major version at byte 8 and the raw minor byte at 9, then the class at 12 and the
// space at 16; the substr restores `size` when a short buffer grew.
std::string icc_bytes(uint8_t major, uint8_t minor_byte, const std::string& device_class,
                      const std::string& space, std::size_t size = 128) {
    std::string bytes(size, '\0');
    bytes[8] = static_cast<char>(major);
    bytes[9] = static_cast<char>(minor_byte);
    bytes.replace(12, 4, device_class);
    bytes.replace(16, 4, space);
    return bytes.substr(0, size);
}

// 19 bytes are rejected and 20 suffice. The minor version is the high nibble of byte 9 (0x10 gives
// 1, 0xF3 gives 15). The non-ASCII class byte 0xE9 comes back as the UTF-8 character U+00E9.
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

// Version 2 RGB display profiles pass all four tests, version 4 passes only the PDF/A-2 ones, and
// version 5 passes none. Lab, GRAY and the spac class pass as input but not as output intents. The
// link class, a NUL in the space and a non-ASCII class fail everything, while major version 0
// passes all.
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

}  // namespace
}  // namespace dorv::icc_header
