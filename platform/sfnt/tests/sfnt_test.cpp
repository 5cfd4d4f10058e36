/*
 * Checks the sfnt directory and cmap reader against byte strings built field by field and, when
 * the environment allows, against an external Python script. Bytes writes big-endian fields,
 * cmap_with wraps one subtable in a single-record cmap, and lookup opens that table and asks the
 * first record's subtable for one code. The oracle test has the script print the expected mapping
 * of every subtable and write a font copy. It then checks each record, each format, every printed
 * code and a sample of unprinted codes through Font, Cmap and glyph.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/sfnt/sfnt.h"

namespace dorv::sfnt {
namespace {

// Big-endian byte builder for hand-made tables.
struct Bytes {
    std::string data;
    // Keeps the low 8 bits; u16 and u32 chain it high part first, so u32(0x00010000) appends 00 01
    // 00 00.
    Bytes& u8(uint32_t v) {
        data.push_back(static_cast<char>(v));
        return *this;
    }
    Bytes& u16(uint32_t v) { return u8(v >> 8).u8(v); }
    Bytes& u32(uint32_t v) { return u16(v >> 16).u16(v); }
    Bytes& raw(std::string_view bytes) {
        data.append(bytes);
        return *this;
    }
};

// A cmap table with one (3,1) record pointing at `subtable`.
std::string cmap_with(const std::string& subtable, uint16_t platform = 3, uint16_t encoding = 1) {
    // Offset 12 is the 4-byte header plus the one 8-byte record, so the subtable starts right
    // after it; platform and encoding default to 3 and 1.
    return Bytes{}.u16(0).u16(1).u16(platform).u16(encoding).u32(12).raw(subtable).data;
}

// A failure to open the table or its first subtable is recorded and gives 0, so the remaining
// expectations still run.
uint32_t lookup(const std::string& table, uint32_t code) {
    const auto cmap = Cmap::open(table);
    EXPECT_TRUE(cmap);
    if (!cmap)
        return 0;
    const auto subtable = cmap->subtable(cmap->records()[0].offset);
    EXPECT_TRUE(subtable);
    return subtable ? cmap->glyph(*subtable, code) : 0;
}

TEST(SfntDirectory, OpenAndTables) {
    // The literal starts with a NUL byte, so the view it becomes is empty.
    EXPECT_FALSE(Font::open("\x00\x01\x00\x00"));                       // shorter than 12 bytes
    EXPECT_FALSE(Font::open(std::string("ttcf\0\1\0\0\0\0\0\1", 12)));  // a collection
    // Two tables declared, one record present: no tables at all.
    EXPECT_TRUE(
        Font::open(Bytes{}.u32(0x00010000).u16(2).u16(0).u16(0).u16(0).data)->records().empty());
    // 12 header bytes plus two 16-byte records end at 44, so head (offset 44, length 4) is exactly
    // abcd, while cmap claims 100 bytes from 40 in a 48-byte font.
    const std::string font = Bytes{}
                                 .u32(0x74727565)  // "true"
                                 .u16(2)
                                 .u16(0)
                                 .u16(0)
                                 .u16(0)
                                 .u32(tag("head"))
                                 .u32(0)
                                 .u32(44)
                                 .u32(4)
                                 .u32(tag("cmap"))
                                 .u32(0)
                                 .u32(40)
                                 .u32(100)
                                 .raw("abcd")
                                 .data;
    const auto opened = Font::open(font);
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->table(tag("head")), "abcd");
    EXPECT_FALSE(opened->table(tag("cmap")));  // lies outside the data
    EXPECT_FALSE(opened->table(tag("maxp")));
}

TEST(SfntCmap, EncodingRecordsMustFit) {
    EXPECT_FALSE(Cmap::open("\0\0"));
    // With an explicit length the four zero bytes are read: version 0, numTables 0, no records.
    EXPECT_TRUE(Cmap::open(std::string("\0\0\0\0", 4)));
    // numTables 5 with three records.
    Bytes three;
    three.u16(0).u16(5);
    for (int i = 0; i < 3; ++i)
        three.u16(3).u16(1).u32(0);
    // Five records need 4 + 5 × 8 = 44 bytes but only 28 are present, so open fails instead of
    // keeping the three that fit.
    EXPECT_FALSE(Cmap::open(three.data));
}

TEST(SfntCmap, HandMadeFormats) {
    Bytes format0;
    // Length 262 is the 6 header bytes plus the 256-entry array; 0x141 lies past the array.
    format0.u16(0).u16(262).u16(0);
    for (int i = 0; i < 256; ++i)
        format0.u8(i == 0x41 ? 7 : 0);
    EXPECT_EQ(lookup(cmap_with(format0.data), 0x41), 7u);
    EXPECT_EQ(lookup(cmap_with(format0.data), 0x141), 0u);

    // Format 4: segments [0x20, 0x22] by delta and [0x30, 0x31] through the glyph array.
    const std::string format4 = Bytes{}
                                    .u16(4)
                                    .u16(0)
                                    .u16(0)
                                    .u16(6)
                                    .u16(0)
                                    .u16(0)
                                    .u16(0)
                                    .u16(0x22)
                                    .u16(0x31)
                                    .u16(0xFFFF)
                                    .u16(0)
                                    .u16(0x20)
                                    .u16(0x30)
                                    .u16(0xFFFF)
                                    .u16(10)
                                    .u16(100)
                                    .u16(1)
                                    .u16(0)
                                    .u16(4)
                                    .u16(0)
                                    .u16(50)
                                    .u16(0)
                                    .data;
    // segCountX2 6 gives three segments; 0x21 is in the first, whose idRangeOffset 0 adds idDelta
    // 10.
    EXPECT_EQ(lookup(cmap_with(format4), 0x21), 0x21u + 10);
    // The idRangeOffset 4 for 0x30 counts from its own slot: 2 bytes reach the last idRangeOffset
    // and 2 more reach glyph array entry 0 (50), and delta 100 then gives 150.
    EXPECT_EQ(lookup(cmap_with(format4), 0x30), 150u);
    // Entry 1 is 0, and a 0 entry stays 0 without the delta.
    EXPECT_EQ(lookup(cmap_with(format4), 0x31), 0u);  // array entry 0
    EXPECT_EQ(lookup(cmap_with(format4), 0x25), 0u);
    EXPECT_EQ(lookup(cmap_with(format4), 0x10000), 0u);

    // firstCode 0x40 and entryCount 2: 0x41 is index 1, 0x42 is past the count and 0x3F is below
    // firstCode.
    const std::string format6 = Bytes{}.u16(6).u16(14).u16(0).u16(0x40).u16(2).u16(5).u16(6).data;
    EXPECT_EQ(lookup(cmap_with(format6), 0x41), 6u);
    EXPECT_EQ(lookup(cmap_with(format6), 0x42), 0u);
    EXPECT_EQ(lookup(cmap_with(format6), 0x3F), 0u);

    // A 16-bit format and reserved field come first, then 32-bit length, language, startCharCode
    // and numChars, then 16-bit glyphs: 0x10001 is index 1.
    const std::string format10 =
        Bytes{}.u16(10).u16(0).u32(24).u32(0).u32(0x10000).u32(2).u16(9).u16(8).data;
    EXPECT_EQ(lookup(cmap_with(format10), 0x10001), 8u);
    EXPECT_EQ(lookup(cmap_with(format10), 0x10002), 0u);

    const std::string format12 = Bytes{}
                                     .u16(12)
                                     .u16(0)
                                     .u32(40)
                                     .u32(0)
                                     .u32(2)
                                     .u32(0x41)
                                     .u32(0x42)
                                     .u32(3)
                                     .u32(0x10000)
                                     .u32(0x1004F)
                                     .u32(10)
                                     .data;
    // Groups of 12 bytes (start, end, start glyph) follow a 16-byte header; format 12 adds the
    // offset into the group, so 0x10001 gives 10 + 1.
    EXPECT_EQ(lookup(cmap_with(format12), 0x10001), 11u);
    EXPECT_EQ(lookup(cmap_with(format12), 0x42), 4u);
    EXPECT_EQ(lookup(cmap_with(format12), 0x43), 0u);
    std::string format13 = format12;
    // Byte 1 is the low byte of the format; as format 13, every code of a group maps to the
    // group's glyph.
    format13[1] = 13;
    EXPECT_EQ(lookup(cmap_with(format13), 0x10001), 10u);

    // A group count that runs past the data maps nothing.
    std::string truncated = format12;
    // Byte 15 is the low byte of numGroups: 9 groups need 108 bytes where only 24 follow, and then
    // not even 0x41 in the first group maps.
    truncated[15] = 9;
    EXPECT_EQ(lookup(cmap_with(truncated), 0x41), 0u);
    // A subtable offset outside the data cannot be read.
    const auto cmap = Cmap::open(Bytes{}.u16(0).u16(1).u16(3).u16(1).u32(999).data);
    ASSERT_TRUE(cmap);
    EXPECT_FALSE(cmap->subtable(999));
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Every subtable of real Debian fonts (and of copies with format 0, 2 and 13 subtables
// added by fontTools) maps every code as fontTools reads it.
TEST(SfntCmap, AgreesWithFontTools) {
    // When the variable is unset, the interpreter and the script are looked up relative to the
    // working directory.
    const char* root = std::getenv("DORV_SOURCE_DIR");
    const std::filesystem::path python =
        std::filesystem::path(root ? root : ".") / ".venv" / "bin" / "python";
    const std::filesystem::path oracle =
        std::filesystem::path(root ? root : ".") / "platform" / "sfnt" / "tests" / "cmap_oracle.py";
    const char* fonts[] = {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                           "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf"};
    if (!std::filesystem::exists(python) || !std::filesystem::exists(fonts[0]) ||
        !std::filesystem::exists(fonts[1]))
        GTEST_SKIP() << "needs .venv with fontTools and fonts-dejavu-core, fonts-liberation2";
    for (const char* font : fonts) {
        SCOPED_TRACE(font);
        // The process id keeps concurrent test runs from sharing one temporary copy.
        const auto copy = std::filesystem::temp_directory_path() /
                          ("dorv_sfnt_" + std::to_string(::getpid()) + ".ttf");
        // The script gets the font and the copy path; its stdout gives the expected mappings, and
        // the copy it leaves is what gets parsed.
        const std::string command =
            python.string() + " " + oracle.string() + " " + font + " " + copy.string();
        FILE* pipe = ::popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string output;
        char buffer[4096];
        while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
            output.append(buffer, n);
        // A non-zero exit status fails the test and prints what the script wrote.
        ASSERT_EQ(::pclose(pipe), 0) << output;
        const std::string data = read_file(copy);
        std::filesystem::remove(copy);

        struct Expected {
            uint16_t platform, encoding, format;
            std::map<uint32_t, uint32_t> glyphs;
        };
        std::vector<Expected> expected;
        std::istringstream lines(output);
        std::string kind;
        // T platform encoding format opens a subtable; any other token is followed by a code and a
        // glyph for the latest T.
        while (lines >> kind) {
            if (kind == "T") {
                Expected e{};
                lines >> e.platform >> e.encoding >> e.format;
                expected.push_back(e);
            } else {
                uint32_t code = 0, glyph = 0;
                lines >> code >> glyph;
                expected.back().glyphs[code] = glyph;
            }
        }
        const auto opened = Font::open(data);
        ASSERT_TRUE(opened);
        const auto table = opened->table(tag("cmap"));
        ASSERT_TRUE(table);
        const auto cmap = Cmap::open(*table);
        ASSERT_TRUE(cmap);
        ASSERT_EQ(cmap->records().size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            const EncodingRecord& record = cmap->records()[i];
            EXPECT_EQ(record.platform_id, expected[i].platform);
            EXPECT_EQ(record.encoding_id, expected[i].encoding);
            const auto subtable = cmap->subtable(record.offset);
            ASSERT_TRUE(subtable);
            EXPECT_EQ(subtable->format, expected[i].format);
            size_t mismatches = 0;
            for (const auto& [code, glyph] : expected[i].glyphs)
                mismatches += cmap->glyph(*subtable, code) != glyph;
            EXPECT_EQ(mismatches, 0u) << "subtable " << i << " format " << subtable->format;
            // Codes that fontTools leaves unmapped map to nothing here.
            size_t extra = 0;
            // Every seventh code below 0x30000, about 28,087 codes, must map to 0 when the oracle
            // omits it.
            for (uint32_t code = 0; code < 0x30000; code += 7) {
                if (!expected[i].glyphs.contains(code))
                    extra += cmap->glyph(*subtable, code) != 0;
            }
            EXPECT_EQ(extra, 0u) << "subtable " << i << " format " << subtable->format;
        }
    }
}

}  // namespace
}  // namespace dorv::sfnt
