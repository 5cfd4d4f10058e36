/*
 * Exercises UnicodeCmap, the parser for ToUnicode CMap text, through its parse entry point and the
 * lookups destination, maps_usable and maps_pua. parse returns an Expected whose error reports a
 * broken safety limit; its value is an optional that is empty when the text parsed but gives no
 * usable map. The local parse helper turns any error into a test failure, so most tests look only
 * at the optional. The cases cover bfchar and bfrange syntax, ranges read as numbers, array
 * destinations, later entries replacing earlier ones, UTF-16BE validity of destinations, the
 * mapping limit and the free byte helpers.
 */
#include <gtest/gtest.h>

#include <string>

#include "font_tounicode.h"

namespace dorv::font_embedding {
namespace {

// Each int becomes one char, so values above 127 still land as the same raw byte; this lets tests
// write codes such as 0xFF or embedded zero bytes that a string literal would cut short.
std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values)
        out.push_back(static_cast<char>(v));
    return out;
}

// Fails the current test if parsing returned an error, such as a broken limit, and hands back the
// inner optional, which is empty when the text gave no usable map.
std::optional<UnicodeCmap> parse(const std::string& text, SafetyLimits limits = {}) {
    auto parsed = UnicodeCmap::parse(text, limits);
    EXPECT_TRUE(parsed);
    return parsed ? std::move(*parsed) : std::nullopt;
}

// Each case states whether the map is usable and, if so, whether it is flagged for reserved
// values. U+0000 and a FEFF unit at an even byte offset set the flag, but <00FEFF00> holds FEFF
// only across a unit boundary. Lone or reversed surrogates, odd hex digits, fewer entries than
// declared and a text with no mappings at all each leave the map unusable.
TEST(ToUnicode, MappingsAndReservedValues) {
    struct Case {
        const char* text;
        bool usable;
        bool reserved;
    };
    // A range adds each code's offset from its start to the destination: <0000>..<D7BE> from
    // 0x0041 ends at 0xD7FF and is usable, where one more code would reach 0xD800. <D800DC00> plus
    // 0x3FF is D800DFFF, still a valid pair, but plus 0x400 gives D800E000. <20>..<22> from FFFD
    // yields FFFD, FFFE and FFFF, usable but reserved.
    const Case cases[] = {
        {"1 beginbfchar <01> <0041> endbfchar", true, false},
        {"1 beginbfchar <01> <0000> endbfchar", true, true},
        {"1 beginbfchar <01> <FEFF0041> endbfchar", true, true},
        {"1 beginbfchar <01> <0041FEFF> endbfchar", true, true},
        {"1 beginbfchar <01> <00FEFF00> endbfchar", true, false},  // odd offset only
        {"1 beginbfchar <01> <D800> endbfchar", false, false},
        {"1 beginbfchar <01> <D83DDE00> endbfchar", true, false},
        {"1 beginbfchar <01> <DE00> endbfchar", false, false},
        {"1 beginbfchar <01> <041> endbfchar", false, false},
        {"2 beginbfchar <01> <0041> endbfchar", false, false},  // declares two, holds one
        {"1 beginbfchar <01>", false, false},
        {"1 beginbfchar <01><0041> endbfchar", true, false},  // two tokens
        {"1 beginbfchar <01> %<0042>\n<0041> endbfchar", true, false},
        {"1 beginbfchar <+1> <0041> endbfchar", true, false},
        {"x 0 beginbfchar 1 beginbfchar <01> <0041> endbfchar", true, false},
        {"1 beginbfrange <01> <02> [<0041> <0042>] endbfrange", true, false},
        {"1 beginbfrange <02> <01> <0041> endbfrange", false, false},
        {"1 beginbfrange <01> <0002> <0041> endbfrange", false, false},
        {"1 beginbfrange <0000> <FFFF> <0041> endbfrange", false, false},  // reaches D800
        {"1 beginbfrange <0000> <FFFF> <00010000> endbfrange", false, false},
        {"1 beginbfrange <0000> <D7BE> <0041> endbfrange", true, false},
        {"1 beginbfrange <0000> <03FF> <D800DC00> endbfrange", true, false},
        {"1 beginbfrange <0000> <0400> <D800DC00> endbfrange", false, false},
        {"1 beginbfrange <00000000> <00010000> <0041> endbfrange", false, false},
        {"1 beginbfrange <20> <22> <FFFD> endbfrange", true, true},  // FFFD FFFE FFFF
        {"1 beginbfrange <20> <22> <D7FE> endbfrange", false, false},
        // The lone surrogate is replaced by a later mapping: still usable.
        {"1 beginbfrange <20> <22> <D7FE> endbfrange 1 beginbfchar <22> <0041> endbfchar", true,
         false},
        {"1 begincodespacerange <00> <FF> endcodespacerange", false, false},
        {"", false, false},
    };
    for (const Case& c : cases) {
        // Puts the CMap text into every failure message from this iteration.
        SCOPED_TRACE(c.text);
        const auto cmap = parse(c.text);
        EXPECT_EQ(cmap.has_value(), c.usable);
        if (cmap) {
            EXPECT_EQ(cmap->has_reserved_values, c.reserved);
        }
    }
}

// Bounds and destinations are read as numbers, with carries. Code 0x0100 in <00FF>..<0101> is
// offset 1, so the destination 0066 0066 becomes 0066 0067, "fg". Code 0x31 is offset 1 from <30>,
// so the trailing 0x0069 of 0066 0066 0069 becomes 0x006A, giving "ffj".
TEST(ToUnicode, RangesCountAsNumbers) {
    const auto cmap = parse(
        "2 beginbfrange <20> <22> <0041> <00FF> <0101> <00660066> endbfrange\n"
        "1 beginbfrange <30> <31> <006600660069> endbfrange\n"
        "1 beginbfrange <0102030405> <0102030407> <0061> endbfrange\n");
    ASSERT_TRUE(cmap);
    EXPECT_EQ(cmap->destination("\x21"), bytes({0, 'B'}));
    EXPECT_EQ(cmap->destination("\x22"), bytes({0, 'C'}));
    EXPECT_EQ(cmap->destination(bytes({1, 0})), bytes({0, 'f', 0, 'g'}));
    EXPECT_EQ(cmap->destination("\x31"), bytes({0, 'f', 0, 'f', 0, 'j'}));
    // The five-byte code 01 02 03 04 06 is offset 1 from its range start, so 0x0061 becomes
    // 0x0062, "b".
    EXPECT_EQ(cmap->destination(bytes({1, 2, 3, 4, 6})), bytes({0, 'b'}));
    // 0x23 is one past the range end <22>, so it has no mapping.
    EXPECT_FALSE(cmap->maps_usable("\x23"));
    EXPECT_FALSE(cmap->maps_usable(bytes({0, 0x21})));  // same value, other length
    // Codes longer than four bytes whose bounds differ before the last four.
    EXPECT_FALSE(parse("1 beginbfrange <00FFFFFFFF> <0100000000> <0041> endbfrange"));
}

// Entries written without blanks (as Ghostscript writes them) and ranges whose
// destination is an array of strings, one per code; every broken section still makes
// the whole map unusable.
TEST(ToUnicode, DelimitedEntriesAndArrayDestinations) {
    using Mapped = std::map<std::string, std::string>;
    struct Case {
        const char* name;
        const char* text;
        std::optional<Mapped> mapped;  // none: the map is unusable
    };
    const Case cases[] = {
        {"bfrange without blanks", "1 beginbfrange\n<01><01><0420>\nendbfrange",
         Mapped{{"\x01", bytes({0x04, 0x20})}}},
        {"bfchar without blanks", "2 beginbfchar\n<01><0041>\n<02><0042>\nendbfchar",
         Mapped{{"\x01", bytes({0, 'A'})}, {"\x02", bytes({0, 'B'})}}},
        {"block keywords against the entries", "1 beginbfchar<03><0043>endbfchar",
         Mapped{{"\x03", bytes({0, 'C'})}}},
        {"array destination", "1 beginbfrange <01> <03> [<0041> <0042> <0043>] endbfrange",
         Mapped{{"\x01", bytes({0, 'A'})}, {"\x02", bytes({0, 'B'})}, {"\x03", bytes({0, 'C'})}}},
        {"array without blanks", "1 beginbfrange<01><02>[<0041><00660069>]endbfrange",
         Mapped{{"\x01", bytes({0, 'A'})}, {"\x02", bytes({0, 'f', 0, 'i'})}}},
        {"array over a carry", "1 beginbfrange <00FF> <0100> [<0041> <D83DDE00>] endbfrange",
         Mapped{{bytes({0, 0xFF}), bytes({0, 'A'})},
                {bytes({1, 0}), bytes({0xD8, 0x3D, 0xDE, 0x00})}}},
        {"array then a plain range",
         "2 beginbfrange <01> <01> [<0041>] <02> <03> <0061> endbfrange",
         Mapped{{"\x01", bytes({0, 'A'})}, {"\x02", bytes({0, 'a'})}, {"\x03", bytes({0, 'b'})}}},
        // Controls.
        {"odd-length code", "1 beginbfchar <1><0041> endbfchar", std::nullopt},
        {"fewer entries than declared", "2 beginbfchar <01><0041> endbfchar", std::nullopt},
        {"reversed range", "1 beginbfrange <02><01><0041> endbfrange", std::nullopt},
        {"lone surrogate", "1 beginbfchar <01><D800> endbfchar", std::nullopt},
        {"array too short", "1 beginbfrange <01> <03> [<0041> <0042>] endbfrange", std::nullopt},
        {"array too long", "1 beginbfrange <01> <02> [<0041> <0042> <0043>] endbfrange",
         std::nullopt},
        {"array holding a name", "1 beginbfrange <01> <03> [<0041> /B <0043>] endbfrange",
         std::nullopt},
        {"array holding a number", "1 beginbfrange <01> <02> [<0041> 66] endbfrange", std::nullopt},
        {"array holding an odd string", "1 beginbfrange <01> <02> [<0041> <042>] endbfrange",
         std::nullopt},
        {"array holding a lone surrogate", "1 beginbfrange <01> <02> [<0041> <DC00>] endbfrange",
         std::nullopt},
        {"array not closed", "1 beginbfrange <01> <02> [<0041> <0042> endbfrange", std::nullopt},
        {"array over reversed bounds", "1 beginbfrange <02> <01> [<0041> <0042>] endbfrange",
         std::nullopt},
        {"array as a bfchar destination", "1 beginbfchar <01> [<0041>] endbfchar", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto cmap = parse(c.text);
        // ASSERT stops the whole test at the first case whose usability differs from the expected
        // one, and only usable maps go on to be looked up.
        ASSERT_EQ(cmap.has_value(), c.mapped.has_value());
        if (!cmap)
            continue;
        for (const auto& [code, destination] : *c.mapped)
            EXPECT_EQ(cmap->destination(code), destination);
        // None of the cases maps code 0x04, so maps_usable must stay false for it in every usable
        // map.
        EXPECT_FALSE(cmap->maps_usable("\x04"));
    }
    // Each string of an array counts as one mapping, charged before any is read.
    SafetyLimits limits;
    // With a limit of 2, the three-string array fails with UnicodeCmapMappingLimit{3, 2}, the
    // count reached and the limit. The two-string array sits exactly at the limit and parses.
    limits.max_unicode_cmap_mappings = 2;
    const auto over =
        UnicodeCmap::parse("1 beginbfrange <01> <03> [<0041> <0042> <0043>] endbfrange", limits);
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error(), PdfError(PdfError::UnicodeCmapMappingLimit{3, 2}));
    const auto at =
        UnicodeCmap::parse("1 beginbfrange <01> <02> [<0041> <0042>] endbfrange", limits);
    ASSERT_TRUE(at);
    // The outer check shows no limit error; the inner optional must also hold a map.
    EXPECT_TRUE(*at);
}

// Later sections replace earlier ones code by code. The first text uses a five-digit destination,
// and that one entry makes the whole map unusable.
TEST(ToUnicode, LaterEntriesReplaceEarlierOnes) {
    const auto cmap = parse(
        "1 beginbfrange <00> <FF> <0041> endbfrange\n"
        "1 beginbfchar <10> <E000> endbfchar\n"
        "1 beginbfrange <0F> <11> <0061> endbfrange\n"
        "1 beginbfchar <0F> <F0000> endbfchar\n");
    EXPECT_FALSE(cmap);  // an odd destination is never valid UTF-16BE
    // In the fixed text, code 0x05 keeps the first range, 0x0041 + 5 = 0x0046. Code 0x10 is
    // replaced by U+E000, and 0x12 by the pair DB80 DC00, both private use. Code 0x13 still comes
    // from the first range (0x0054), and the two-byte code 01 00 has no mapping at all.
    const auto fixed = parse(
        "1 beginbfrange <00> <FF> <0041> endbfrange\n"
        "1 beginbfchar <10> <E000> endbfchar\n"
        "1 beginbfrange <11> <12> <0061> endbfrange\n"
        "1 beginbfchar <12> <DB80DC00> endbfchar\n");
    ASSERT_TRUE(fixed);
    EXPECT_EQ(fixed->destination("\x05"), bytes({0, 0x46}));
    EXPECT_TRUE(fixed->maps_pua("\x10"));
    EXPECT_EQ(fixed->destination("\x11"), bytes({0, 'a'}));
    EXPECT_TRUE(fixed->maps_pua("\x12"));  // U+F0000
    EXPECT_FALSE(fixed->maps_pua("\x13"));
    EXPECT_FALSE(fixed->maps_pua(bytes({1, 0})));
}

// Mappings count across sections. <00>..<0A> is 11 codes against a limit of 10 and fails with {11,
// 10}. <00>..<09> is exactly 10 and passes. One bfchar after it brings the total back to 11.
// SafetyLimits::unlimited() accepts the 11-code range.
TEST(ToUnicode, MappingLimit) {
    SafetyLimits limits;
    limits.max_unicode_cmap_mappings = 10;
    const auto over = UnicodeCmap::parse("1 beginbfrange <00> <0A> <0041> endbfrange", limits);
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error(), PdfError(PdfError::UnicodeCmapMappingLimit{11, 10}));
    const auto at = UnicodeCmap::parse("1 beginbfrange <00> <09> <0041> endbfrange", limits);
    ASSERT_TRUE(at);
    EXPECT_TRUE(*at);
    const auto after = UnicodeCmap::parse(
        "1 beginbfrange <00> <09> <0041> endbfrange 1 beginbfchar <20> <0041> endbfchar", limits);
    ASSERT_FALSE(after);
    EXPECT_EQ(after.error(), PdfError(PdfError::UnicodeCmapMappingLimit{11, 10}));
    EXPECT_TRUE(UnicodeCmap::parse("1 beginbfrange <00> <0A> <0041> endbfrange",
                                   SafetyLimits::unlimited()));
}

TEST(ToUnicode, FullRangesStayCompact) {
    // Fifteen full two-byte ranges: 983,040 mappings under the default limit, kept as
    // fifteen entries. Every full range reaches a lone surrogate, so the map is unusable;
    // ranges short of the surrogates are usable.
    std::string full;
    std::string usable;
    // Each pass adds one range per leading byte from 0x00 to 0x0E; for example, i = 14 gives
    // <0E0000> <0EFFFF>. That is 65,536 codes times 15 ranges.
    for (int i = 0; i < 15; ++i) {
        // 96 bytes hold the longest formatted line together with its terminator.
        char line[96];
        std::snprintf(line, sizeof line, "1 beginbfrange <%02X0000> <%02XFFFF> <0041> endbfrange\n",
                      i, i);
        full += line;
        std::snprintf(line, sizeof line, "1 beginbfrange <%02X0000> <%02XD000> <0041> endbfrange\n",
                      i, i);
        usable += line;
    }
    EXPECT_FALSE(parse(full));
    const auto cmap = parse(usable);
    ASSERT_TRUE(cmap);
    // Code 0E 10 00 is 0x1000 past <0E0000>, so the destination is 0x0041 + 0x1000 = 0x1041.
    EXPECT_EQ(cmap->destination(bytes({14, 0x10, 0})), bytes({0x10, 0x41}));
}

TEST(ToUnicode, ByteHelpers) {
    // bytes_value keeps only the last four bytes of a longer code, 0x02030405 from five bytes.
    // value_bytes writes big-endian bytes padded with leading zeros to the width given.
    // valid_unicode_bytes rejects an empty string and a lone high surrogate.
    EXPECT_EQ(bytes_value(bytes({1, 2, 3, 4, 5})), 0x02030405u);
    EXPECT_EQ(bytes_value(bytes({1, 2})), 0x0102u);
    EXPECT_EQ(value_bytes(0x0102, 3), bytes({0, 1, 2}));
    EXPECT_TRUE(valid_unicode_bytes(bytes({0xD8, 0x3D, 0xDE, 0x00})));
    EXPECT_FALSE(valid_unicode_bytes(""));
    EXPECT_FALSE(valid_unicode_bytes(bytes({0xD8, 0x3D})));
}

}  // namespace
}  // namespace dorv::font_embedding
