/*
 * Tests the JPEG 2000 header reader against byte strings built here. be32 and be16 write
 * big-endian fields, box wraps a body with its length and type, and ihdr and colr fill fixed
 * fields. jp2_file adds the signature, file type and jp2h boxes, and codestream builds an SOC
 * marker plus a SIZ segment. A table of cases compares gather_facts with the expected Facts.
 * Further tests check that parse_j2k_siz rejects segments too short for their components, and that
 * a million nested superboxes are walked without running out of stack.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/jp2/jp2.h"

namespace dorv::jp2 {
namespace {

std::string be32(uint32_t value) {
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
            static_cast<char>(value >> 8), static_cast<char>(value)};
}
std::string be16(uint16_t value) {
    return {static_cast<char>(value >> 8), static_cast<char>(value)};
}
// The length counts the 8-byte header, so the 14-byte ihdr body gives a 22-byte box.
std::string box(const std::string& type, const std::string& body) {
    return be32(static_cast<uint32_t>(8 + body.size())) + type + body;
}
// Image header: height, width, NC, BPC, C, UnkC, IPR.
std::string ihdr(uint16_t channels, uint8_t bpc) {
    return box("ihdr", be32(16) + be32(16) + be16(channels) + std::string(1, char(bpc)) +
                           std::string("\x07\x00\x00", 3));
}
// The body is METH, PREC 0, APPROX and EnumCS: 7 bytes, making a 15-byte box, just enough for
// EnumCS.
std::string colr(uint8_t method, uint8_t approx, uint32_t enum_cs) {
    return box("colr", std::string(1, char(method)) + std::string(1, '\0') +
                           std::string(1, char(approx)) + be32(enum_cs));
}
std::string jp2_file(const std::string& header_boxes, const std::string& codestream_box) {
    return box("jP  ", "\x0D\x0A\x87\x0A") + box("ftyp", "jp2 " + be32(0) + "jp2 ") +
           box("jp2h", header_boxes) + codestream_box;
}
std::string codestream(const std::vector<uint8_t>& ssiz) {
    // Lsiz counts from itself: 38 fixed bytes plus 3 per component, so three components give 47.
    const uint16_t lsiz = static_cast<uint16_t>(38 + 3 * ssiz.size());
    std::string out = "\xFF\x4F\xFF\x51" + be16(lsiz) + be16(0);
    // Xsiz and Ysiz are 64; the offsets and tile sizes are 0.
    for (int i = 0; i < 8; ++i)
        out += be32(i < 2 ? 64 : 0);
    out += be16(static_cast<uint16_t>(ssiz.size()));
    for (uint8_t s : ssiz)
        out += std::string(1, char(s)) + "\x01\x01";
    return out + "\xFF\x90";
}

struct BoxCase {
    const char* name;
    std::string data;
    Facts expected;
};

TEST(Jp2, GathersHeaderFacts) {
    // The box walk reads this body as boxes, and its first length field exceeds the body, so these
    // SIZ depths never appear.
    const std::string plain_cs = box("jp2c", codestream({7, 7, 7}));
    // Each Facts lists channels, depths, methods, the APPROX count and EnumCS, and BPC 7 means
    // depth 8. In "truncated ihdr" the box is 18 bytes, one short of 19. In "raw codestream
    // truncated", 44 bytes leave 42 after the marker for an Lsiz of 47.
    const std::vector<BoxCase> cases = {
        {"rgb", jp2_file(ihdr(3, 7) + colr(1, 0, 16), plain_cs), Facts{3, {8}, {1}, 0, 16}},
        {"two channels", jp2_file(ihdr(2, 7) + colr(1, 1, 17), plain_cs),
         Facts{2, {8}, {1}, 1, 17}},
        {"varying depth byte", jp2_file(ihdr(3, 0xFF), plain_cs), Facts{3, {128}, {}, 0, {}}},
        {"two colr", jp2_file(ihdr(1, 0) + colr(2, 0, 0) + colr(4, 1, 0), plain_cs),
         Facts{1, {1}, {2, 4}, 1, {}}},
        {"enumerated CIEJab", jp2_file(ihdr(3, 7) + colr(1, 0, 19), plain_cs),
         Facts{3, {8}, {1}, 0, 19}},
        // METH 1 without room for EnumCS: the method counts, the space does not.
        {"short colr", jp2_file(box("colr", std::string("\x01\x00\x00", 3)), ""),
         Facts{{}, {}, {1}, 0, {}}},
        // A codestream box of length 0 (to the end) ends the walk there.
        {"jp2c length 0", jp2_file(ihdr(4, 7), be32(0) + "jp2c" + codestream({7})) + ihdr(9, 7),
         Facts{4, {8}, {}, 0, {}}},
        // A length field below 8 stops the walk before the header box.
        {"box length 7", be32(7) + "jP  " + jp2_file(ihdr(3, 7), ""), Facts{}},
        {"box past the end", be32(400) + "jp2h" + ihdr(3, 7), Facts{}},
        {"truncated ihdr", jp2_file(box("ihdr", be32(16) + be32(16) + be16(3)), ""), Facts{}},
        {"raw codestream", codestream({7, 7, 7}), Facts{3, {8, 8, 8}, {}, 0, {}}},
        {"raw codestream mixed", codestream({7, 7, 15}), Facts{3, {8, 8, 16}, {}, 0, {}}},
        {"raw codestream truncated", codestream({7, 7, 7}).substr(0, 44), Facts{}},
        {"empty", "", Facts{}},
    };
    for (const BoxCase& c : cases) {
        // Labels a failure with the case that produced it.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(gather_facts(c.data), c.expected);
    }
}

TEST(Jp2, SizNeedsTheWholeSegment) {
    EXPECT_EQ(parse_j2k_siz(codestream({7, 11})), (SizInfo{2, {8, 12}}));
    // Lsiz too small to reach Csiz.
    std::string short_segment = codestream({7});
    // Lsiz 37 is one below the 38 bytes needed to reach Csiz.
    short_segment[4] = 0;
    short_segment[5] = 37;
    EXPECT_EQ(parse_j2k_siz(short_segment), std::nullopt);
    // Csiz claims more components than the segment holds.
    std::string overclaimed = codestream({7});
    // Byte 41 is the low byte of Csiz (marker at 2, Csiz at 40 and 41). With 2 components, the
    // second would start at 45, which is exactly segment_end.
    overclaimed[41] = 2;
    EXPECT_EQ(parse_j2k_siz(overclaimed), std::nullopt);
    // SOC alone holds no SIZ marker, so the result is nothing.
    EXPECT_EQ(parse_j2k_siz("\xFF\x4F"), std::nullopt);
}

TEST(Jp2, DeeplyNestedSuperboxesUseNoRecursion) {
    // A million nested header boxes, each holding the next: walked on the heap.
    constexpr size_t kLevels = 1'000'000;
    const std::string innermost = ihdr(3, 7);
    // Zeroed 8-byte headers are reserved for every level and then filled from the outside in.
    std::string data(kLevels * 8, '\0');
    data += innermost;
    for (size_t level = 0; level < kLevels; ++level) {
        // Each level runs to the end of the string: the outermost covers all of it, and the
        // innermost jp2h is 8 + 22 = 30 bytes.
        const uint32_t length = static_cast<uint32_t>(data.size() - level * 8);
        data.replace(level * 8, 8, be32(length) + "jp2h");
    }
    Facts facts;
    parse_jp2_boxes(data, facts);
    EXPECT_EQ(facts, (Facts{3, {8}, {}, 0, {}}));
}

}  // namespace
}  // namespace dorv::jp2
