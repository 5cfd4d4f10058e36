/*
 * Checks CMap handling from raw text to CIDs. cmap_tokens, or the incremental CmapTokenReader,
 * splits the text into tokens, and parse_cmap turns the begin/end blocks into code spaces and into
 * character, range and notdef maps. CmapDecoder::parsed then uses those maps to split byte strings
 * into codes and decode them to CIDs. parse_cmap_with_predefined_bases and parse_cmap_with_bases
 * first merge in a base named by usecmap, taken from the predefined store. resolve_cmap_decoder
 * picks a decoder for a PDF /Encoding object, and the probe functions answer single questions from
 * the text without a full parse.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "font_cmap.h"
#include "predefined_cmaps.h"
#include "testing/pdf_files.h"

namespace dorv::font_embedding {
namespace {

using Cids = std::vector<uint16_t>;
using Codes = std::vector<std::string>;

// Builds one counted block by replacing the first five characters of keyword, which must begin
// with "begin", with "end": block("begincidchar", "<41> 7", 1) gives "1 begincidchar\n<41>
// 7\nendcidchar\n". The count is written as given, so a test can declare more entries than it
// supplies.
std::string block(std::string_view keyword, std::string_view entries, int count) {
    std::string end(keyword);
    end.replace(0, 5, "end");
    return std::to_string(count) + " " + std::string(keyword) + "\n" + std::string(entries) + "\n" +
           end + "\n";
}

TEST(PredefinedCmaps, EveryRowOfTheStore) {
    // One expected fact sheet per stored CMap: ordering, supplement, writing mode and usecmap
    // base, where an empty base means none.
    struct Row {
        const char* name;
        const char* ordering;
        int supplement;
        int wmode;
        const char* base;
    };
    // Most vertical CMaps name their horizontal counterpart as base. CNS-EUC-V has none, however,
    // and some horizontal ones, such as ETenms-B5-H and UniJIS-UCS2-HW-H, do have a base.
    const Row rows[] = {
        {"83pv-RKSJ-H", "Japan1", 1, 0, ""},
        {"90ms-RKSJ-H", "Japan1", 2, 0, ""},
        {"90ms-RKSJ-V", "Japan1", 2, 1, "90ms-RKSJ-H"},
        {"90msp-RKSJ-H", "Japan1", 2, 0, ""},
        {"90msp-RKSJ-V", "Japan1", 2, 1, "90msp-RKSJ-H"},
        {"90pv-RKSJ-H", "Japan1", 1, 0, ""},
        {"90pv-RKSJ-V", "Japan1", 1, 1, "90pv-RKSJ-H"},
        {"Add-RKSJ-H", "Japan1", 1, 0, ""},
        {"Add-RKSJ-V", "Japan1", 1, 1, "Add-RKSJ-H"},
        {"Adobe-CNS1-0", "CNS1", 0, 0, ""},
        {"Adobe-CNS1-1", "CNS1", 1, 0, ""},
        {"Adobe-CNS1-2", "CNS1", 2, 0, ""},
        {"Adobe-CNS1-3", "CNS1", 3, 0, ""},
        {"Adobe-CNS1-4", "CNS1", 4, 0, ""},
        {"Adobe-CNS1-5", "CNS1", 5, 0, ""},
        {"Adobe-CNS1-6", "CNS1", 6, 0, ""},
        {"Adobe-CNS1-7", "CNS1", 7, 0, ""},
        {"Adobe-CNS1-UCS2", "Adobe_CNS1_UCS2", 7, 0, ""},
        {"Adobe-GB1-0", "GB1", 0, 0, ""},
        {"Adobe-GB1-1", "GB1", 1, 0, ""},
        {"Adobe-GB1-2", "GB1", 2, 0, ""},
        {"Adobe-GB1-3", "GB1", 3, 0, ""},
        {"Adobe-GB1-4", "GB1", 4, 0, ""},
        {"Adobe-GB1-5", "GB1", 5, 0, ""},
        {"Adobe-GB1-6", "GB1", 6, 0, ""},
        {"Adobe-GB1-UCS2", "Adobe_GB1_UCS2", 5, 0, ""},
        {"Adobe-Japan1-0", "Japan1", 0, 0, ""},
        {"Adobe-Japan1-1", "Japan1", 1, 0, ""},
        {"Adobe-Japan1-2", "Japan1", 2, 0, ""},
        {"Adobe-Japan1-3", "Japan1", 3, 0, ""},
        {"Adobe-Japan1-4", "Japan1", 4, 0, ""},
        {"Adobe-Japan1-5", "Japan1", 5, 0, ""},
        {"Adobe-Japan1-6", "Japan1", 6, 0, ""},
        {"Adobe-Japan1-7", "Japan1", 7, 0, ""},
        {"Adobe-Japan1-UCS2", "Adobe_Japan1_UCS2", 7, 0, ""},
        {"Adobe-Japan2-0", "Japan2", 0, 0, ""},
        {"Adobe-KR-0", "KR", 0, 0, ""},
        {"Adobe-KR-1", "KR", 1, 0, ""},
        {"Adobe-KR-2", "KR", 2, 0, ""},
        {"Adobe-KR-3", "KR", 3, 0, ""},
        {"Adobe-KR-4", "KR", 4, 0, ""},
        {"Adobe-KR-5", "KR", 5, 0, ""},
        {"Adobe-KR-6", "KR", 6, 0, ""},
        {"Adobe-KR-7", "KR", 7, 0, ""},
        {"Adobe-KR-8", "KR", 8, 0, ""},
        {"Adobe-KR-9", "KR", 9, 0, ""},
        {"Adobe-KR-UCS2", "Adobe_KR_UCS2", 9, 0, ""},
        {"Adobe-Korea1-0", "Korea1", 0, 0, ""},
        {"Adobe-Korea1-1", "Korea1", 1, 0, ""},
        {"Adobe-Korea1-2", "Korea1", 2, 0, ""},
        {"Adobe-Korea1-UCS2", "Adobe_Korea1_UCS2", 2, 0, ""},
        {"B5pc-H", "CNS1", 0, 0, ""},
        {"B5pc-V", "CNS1", 0, 1, "B5pc-H"},
        {"CNS-EUC-H", "CNS1", 0, 0, ""},
        {"CNS-EUC-V", "CNS1", 0, 1, ""},
        {"ETen-B5-H", "CNS1", 0, 0, ""},
        {"ETen-B5-V", "CNS1", 0, 1, "ETen-B5-H"},
        {"ETenms-B5-H", "CNS1", 0, 0, "ETen-B5-H"},
        {"ETenms-B5-V", "CNS1", 0, 1, "ETenms-B5-H"},
        {"EUC-H", "Japan1", 1, 0, ""},
        {"EUC-V", "Japan1", 1, 1, "EUC-H"},
        {"Ext-RKSJ-H", "Japan1", 2, 0, ""},
        {"Ext-RKSJ-V", "Japan1", 2, 1, "Ext-RKSJ-H"},
        {"GB-EUC-H", "GB1", 0, 0, ""},
        {"GB-EUC-V", "GB1", 0, 1, "GB-EUC-H"},
        {"GB-H", "GB1", 0, 0, ""},
        {"GB-V", "GB1", 0, 1, "GB-H"},
        {"GBK-EUC-H", "GB1", 2, 0, ""},
        {"GBK-EUC-V", "GB1", 2, 1, "GBK-EUC-H"},
        {"GBK2K-H", "GB1", 6, 0, ""},
        {"GBK2K-V", "GB1", 6, 1, "GBK2K-H"},
        {"GBKp-EUC-H", "GB1", 2, 0, ""},
        {"GBKp-EUC-V", "GB1", 2, 1, "GBKp-EUC-H"},
        {"GBT-EUC-H", "GB1", 1, 0, ""},
        {"GBT-EUC-V", "GB1", 1, 1, "GBT-EUC-H"},
        {"GBT-H", "GB1", 1, 0, ""},
        {"GBT-V", "GB1", 1, 1, "GBT-H"},
        {"GBTpc-EUC-H", "GB1", 1, 0, ""},
        {"GBTpc-EUC-V", "GB1", 1, 1, "GBTpc-EUC-H"},
        {"GBpc-EUC-H", "GB1", 0, 0, ""},
        {"GBpc-EUC-V", "GB1", 0, 1, "GBpc-EUC-H"},
        {"H", "Japan1", 1, 0, ""},
        {"HKscs-B5-H", "CNS1", 6, 0, ""},
        {"HKscs-B5-V", "CNS1", 6, 1, "HKscs-B5-H"},
        {"Identity-H", "Identity", 0, 0, ""},
        {"Identity-V", "Identity", 0, 1, "Identity-H"},
        {"KSC-EUC-H", "Korea1", 0, 0, ""},
        {"KSC-EUC-V", "Korea1", 0, 1, "KSC-EUC-H"},
        {"KSCms-UHC-H", "Korea1", 1, 0, ""},
        {"KSCms-UHC-HW-H", "Korea1", 1, 0, ""},
        {"KSCms-UHC-HW-V", "Korea1", 1, 1, "KSCms-UHC-HW-H"},
        {"KSCms-UHC-V", "Korea1", 1, 1, "KSCms-UHC-H"},
        {"KSCpc-EUC-H", "Korea1", 0, 0, ""},
        {"KSCpc-EUC-V", "Korea1", 0, 1, "KSCpc-EUC-H"},
        {"UniAKR-UTF16-H", "KR", 9, 0, ""},
        {"UniCNS-UCS2-H", "CNS1", 3, 0, ""},
        {"UniCNS-UCS2-V", "CNS1", 3, 1, "UniCNS-UCS2-H"},
        {"UniCNS-UTF16-H", "CNS1", 7, 0, ""},
        {"UniCNS-UTF16-V", "CNS1", 7, 1, "UniCNS-UTF16-H"},
        {"UniGB-UCS2-H", "GB1", 4, 0, ""},
        {"UniGB-UCS2-V", "GB1", 4, 1, "UniGB-UCS2-H"},
        {"UniGB-UTF16-H", "GB1", 6, 0, ""},
        {"UniGB-UTF16-V", "GB1", 6, 1, "UniGB-UTF16-H"},
        {"UniGB-UTF32-H", "GB1", 6, 0, ""},
        {"UniGB-UTF32-V", "GB1", 6, 1, "UniGB-UTF32-H"},
        {"UniGB-UTF8-H", "GB1", 6, 0, ""},
        {"UniGB-UTF8-V", "GB1", 6, 1, "UniGB-UTF8-H"},
        {"UniJIS-UCS2-H", "Japan1", 4, 0, ""},
        {"UniJIS-UCS2-HW-H", "Japan1", 4, 0, "UniJIS-UCS2-H"},
        {"UniJIS-UCS2-HW-V", "Japan1", 4, 1, "UniJIS-UCS2-H"},
        {"UniJIS-UCS2-V", "Japan1", 4, 1, "UniJIS-UCS2-H"},
        {"UniJIS-UTF16-H", "Japan1", 7, 0, ""},
        {"UniJIS-UTF16-V", "Japan1", 7, 1, "UniJIS-UTF16-H"},
        {"UniKS-UCS2-H", "Korea1", 1, 0, ""},
        {"UniKS-UCS2-V", "Korea1", 1, 1, "UniKS-UCS2-H"},
        {"UniKS-UTF16-H", "Korea1", 1, 0, ""},
        {"UniKS-UTF16-V", "Korea1", 1, 1, "UniKS-UTF16-H"},
        {"V", "Japan1", 1, 1, "H"},
    };
    // Stops early if the store and the table differ in size, so the later name-set comparison
    // reports only real differences.
    ASSERT_EQ(std::size(rows), predefined_cmaps::kCount);
    std::set<std::string> names;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Names are collected into a set, so a repeated row name shows up as a set smaller than
        // kCount.
        names.insert(row.name);
        const auto text = predefined_cmaps::get(row.name);
        ASSERT_TRUE(text);
        EXPECT_TRUE(text->starts_with("%!PS-Adobe-3.0 Resource-CMap"));
        // The trailer is accepted with any of the three line endings.
        EXPECT_TRUE(text->ends_with("%%EOF\n") || text->ends_with("%%EOF\r\n") ||
                    text->ends_with("%%EOF\r"));
        const auto info = cmap_bytes_system_info(*text);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->registry, "Adobe");
        EXPECT_EQ(info->ordering, row.ordering);
        EXPECT_EQ(info->supplement, row.supplement);
        // A missing /WMode counts as 0 and a missing usecmap as the empty base.
        EXPECT_EQ(cmap_content_wmode(*text).value_or(0), row.wmode);
        EXPECT_EQ(cmap_usecmap_name(*text).value_or(""), row.base);
    }
    EXPECT_EQ(names.size(), predefined_cmaps::kCount);
    const auto stored = predefined_cmaps::names();
    // The store's own name list must equal the table's names, so a CMap added to the store without
    // a row here fails.
    EXPECT_EQ(std::set<std::string>(stored.begin(), stored.end()), names);
}

TEST(PredefinedCmaps, LookupIsExact) {
    // Lookup is by exact name: a different case, a trailing blank, the empty name and an unstored
    // supplement all miss.
    EXPECT_TRUE(predefined_cmaps::get("Identity-H"));
    EXPECT_FALSE(predefined_cmaps::get("identity-h"));
    EXPECT_FALSE(predefined_cmaps::get("Identity-H "));
    EXPECT_FALSE(predefined_cmaps::get(""));
    EXPECT_FALSE(predefined_cmaps::get("Adobe-Japan1-8"));
}

TEST(PredefinedCmaps, VerticalCmapInheritsItsHorizontalBase) {
    // The vertical CMap is parsed once with its base merged and once alone, and the horizontal
    // base is parsed alone.
    const auto vertical = parse_cmap_with_predefined_bases(*predefined_cmaps::get("UniJIS-UCS2-V"));
    const auto own = parse_cmap(*predefined_cmaps::get("UniJIS-UCS2-V"));
    const auto base = parse_cmap(*predefined_cmaps::get("UniJIS-UCS2-H"));
    ASSERT_TRUE(vertical && own && base);
    // Merging appends the base's ranges to the CMap's own without dropping overlaps, so the counts
    // add up.
    EXPECT_EQ(vertical->ranges.size(), own->ranges.size() + base->ranges.size());
    const auto decoder = CmapDecoder::parsed(*vertical);
    // U+3001 (ideographic comma) has a vertical form of its own; U+4E00 comes from the
    // horizontal base.
    const auto vertical_cids = decoder.decode(std::string("\x30\x01\x4E\x00", 4));
    const auto horizontal_cids = CmapDecoder::parsed(*parse_cmap_with_predefined_bases(
                                                         *predefined_cmaps::get("UniJIS-UCS2-H")))
                                     .decode(std::string("\x30\x01\x4E\x00", 4));
    ASSERT_TRUE(vertical_cids && horizontal_cids);
    // The first code decodes differently under the two CMaps, while the second, served only by the
    // base, decodes the same.
    EXPECT_NE((*vertical_cids)[0], (*horizontal_cids)[0]);
    EXPECT_EQ((*vertical_cids)[1], (*horizontal_cids)[1]);
}

TEST(CmapText, TokensAndNumberForms) {
    // A percent sign starts a comment that ends at the next carriage return or line feed, so z
    // survives; brackets and adjacent hex strings become separate tokens.
    EXPECT_EQ(
        cmap_tokens("a b\t<00>%x y\rz\n% c\n[1]<01><02>"),
        (std::vector<std::string_view>{"a", "b", "<00>", "z", "[", "1", "]", "<01>", "<02>"}));
    // The probes' coarser words split at white space only.
    EXPECT_EQ(cmap_words("a b\t<00>%x y\rz\n% c\n[1]<01><02>"),
              (std::vector<std::string_view>{"a", "b", "<00>", "z", "[1]<01><02>"}));
    struct CodeCase {
        const char* token;
        std::optional<CmapCode> code;
    };
    // A code's length is its number of hex digits divided by two, in either case. An odd count, no
    // digits, more than four bytes, missing brackets or a non-hex digit give no code.
    const CodeCase codes[] = {
        {"<41>", CmapCode{1, 0x41}},
        {"<8140>", CmapCode{2, 0x8140}},
        {"<0a0B0c>", CmapCode{3, 0x0A0B0C}},
        {"<FFFFFFFF>", CmapCode{4, 0xFFFFFFFF}},
        {"<+1>", CmapCode{1, 1}},
        {"<1>", std::nullopt},
        {"<>", std::nullopt},
        {"<0102030405>", std::nullopt},
        {"41", std::nullopt},
        {"<4G>", std::nullopt},
    };
    for (const auto& c : codes)
        EXPECT_EQ(parse_cmap_code(c.token), c.code) << c.token;
    // Integers are unsigned 32-bit: a plus sign is allowed, while a minus sign or 4294967296, one
    // past the largest value, gives nothing.
    EXPECT_EQ(parse_cmap_integer("65535"), 65535u);
    EXPECT_EQ(parse_cmap_integer("+7"), 7u);
    EXPECT_EQ(parse_cmap_integer("4294967296"), std::nullopt);
    EXPECT_EQ(parse_cmap_integer("-1"), std::nullopt);
    // Unlike codes, byte strings have no four-byte limit, but they still need an even, nonzero
    // digit count.
    EXPECT_EQ(parse_cmap_bytes("<00410042>"), std::string("\0A\0B", 4));
    EXPECT_EQ(parse_cmap_bytes("<+F>"), std::string("\x0F"));
    EXPECT_EQ(parse_cmap_bytes("<041>"), std::nullopt);
    EXPECT_EQ(parse_cmap_bytes("<>"), std::nullopt);
    // In these cases the result never exceeds the declared count in the first argument, and a
    // declared million is cut down to 2 by the other arguments.
    EXPECT_EQ(bounded_cmap_entry_count(1000000, 10, 2, 3), 2u);
    EXPECT_EQ(bounded_cmap_entry_count(1, 10, 2, 3), 1u);
    EXPECT_EQ(bounded_cmap_entry_count(5, 2, 2, 2), 0u);
}

// The reader's byte strings, read straight from the text, agree with the token list
// and parse_cmap_bytes_into, including the forms its direct reading leaves to them.
TEST(CmapText, ReaderAgreesWithTokenList) {
    // Covers comments, carriage returns, signs, odd and blank-split hex, NUL bytes, delimiters, a
    // bfchar block, 32- and 33-byte strings and unterminated text, so both reading paths meet each
    // form.
    const std::string texts[] = {
        "<0041> <00410042>\n<ABCDEFabcdef0123>",
        "<01><0041>",  // two tokens
        "<0041>%comment <0042>\r<0043>",
        "<+F> <0+F> <041> <> <0041 <00 41> <0041>x <0041>> <4G>",
        std::string("<00") + '\0' + "> <0" + '\0' + "041> a" + '\0' + "b",  // NUL is white space
        "[<0041> <0042>]<0043>>(a <0044>)<0045",
        "a 1 beginbfchar <01> <0041> endbfchar",
        "<" + std::string(64, 'a') + "> <" + std::string(66, 'B') + ">",  // 32 and 33 bytes
        "<0041",
        "<",
        "  %only a comment",
        "",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        const auto tokens = cmap_tokens(text);
        CmapTokenReader reader(text);
        // storage and bytes are reused across calls, as in a loop that reads many strings.
        std::string storage;
        std::string_view bytes;
        std::string expected;
        // For each token in the list, next_bytes must produce one string whose validity agrees
        // with parse_cmap_bytes_into; the bytes are compared only when both call it valid.
        for (std::string_view token : tokens) {
            bool valid = false;
            ASSERT_TRUE(reader.next_bytes(storage, bytes, valid)) << token;
            const bool expected_valid = parse_cmap_bytes_into(token, expected);
            EXPECT_EQ(valid, expected_valid) << token;
            if (valid && expected_valid)
                EXPECT_EQ(bytes, expected) << token;
        }
        bool valid = false;
        // After the last token, the reader reports the end instead of producing another string.
        EXPECT_FALSE(reader.next_bytes(storage, bytes, valid));
        // The plain next() path must return exactly the token list.
        CmapTokenReader plain(text);
        std::vector<std::string_view> read;
        for (std::string_view token; plain.next(token);)
            read.push_back(token);
        EXPECT_EQ(read, tokens);
    }
}

// Tokens end at the PostScript delimiters, so CMaps written without blanks between
// their entries parse as written; what the delimiters cannot mend stays skipped.
TEST(CmapText, DelimitersSplitTokens) {
    struct TokenCase {
        const char* text;
        std::vector<std::string_view> tokens;
    };
    // Parenthesised strings nest and honour backslash escapes, and "//" yields a lone slash
    // followed by a name. Stray closing brackets become one-character tokens, and unterminated hex
    // or parenthesised text runs to the end as one token.
    const TokenCase token_cases[] = {
        {"<01><0041>", {"<01>", "<0041>"}},
        {"<01><01><0420>", {"<01>", "<01>", "<0420>"}},
        {"1 beginbfchar<01><0041>endbfchar", {"1", "beginbfchar", "<01>", "<0041>", "endbfchar"}},
        {"[<0041> <0042>]", {"[", "<0041>", "<0042>", "]"}},
        {"/Registry(Adobe)/Ordering(UCS)", {"/Registry", "(Adobe)", "/Ordering", "(UCS)"}},
        {"<</A 1>>{x}", {"<<", "/A", "1", ">>", "{", "x", "}"}},
        {"(a (b) \\) c)d", {"(a (b) \\) c)", "d"}},
        {"/A/B//C", {"/A", "/B", "/", "/C"}},
        {"a)b>c", {"a", ")", "b", ">", "c"}},
        {"x%<01>\n<02>%", {"x", "<02>"}},
        // A hex string keeps its spelling: blanks inside make it no code.
        {"<00 41>", {"<00 41>"}},
        {"<0041", {"<0041"}},
        {"(open", {"(open"}},
    };
    for (const auto& c : token_cases)
        EXPECT_EQ(cmap_tokens(c.text), c.tokens) << c.text;

    struct ParseCase {
        const char* name;
        std::string text;
        std::string shown;
        std::optional<Cids> cids;
    };
    // One one-byte code space from 00 to FF, shared by the first cases.
    const std::string space = "1 begincodespacerange<00><FF>endcodespacerange\n";
    // The range <40><4F> from 100 gives A (0x41) CID 101 and B CID 102. The notdef range gives 3
    // for any code from 00 to 1F, such as 0x05. In the two-byte space "\0A" reads as 0x0041, and
    // the identity range starting at 0 gives 65.
    const ParseCase parse_cases[] = {
        {"cidchar without blanks", space + "1 begincidchar<41>7 endcidchar", "A", Cids{7}},
        {"cidrange without blanks", space + "1 begincidrange<40><4F>100 endcidrange", "AB",
         Cids{101, 102}},
        {"notdefrange without blanks", space + "1 beginnotdefrange<00><1F>3 endnotdefrange", "\x05",
         Cids{3}},
        {"code space without blanks",
         "1 begincodespacerange<0000><FFFF>endcodespacerange "
         "1 begincidrange<0000><FFFF>0 endcidrange",
         std::string("\0A", 2), Cids{65}},
        // Controls: an odd-length code and reversed bounds stay skipped.
        {"odd-length code", space + "1 begincidchar<041>7 endcidchar", "A", std::nullopt},
        {"reversed range", space + "1 begincidrange<4F><40>100 endcidrange", "A", std::nullopt},
    };
    for (const auto& c : parse_cases) {
        SCOPED_TRACE(c.name);
        const auto cmap = parse_cmap(c.text);
        ASSERT_TRUE(cmap);
        EXPECT_EQ(CmapDecoder::parsed(*cmap).decode(c.shown), c.cids);
    }
    // The identity base is still found when the usecmap line has no blank.
    const auto base =
        parse_cmap_with_predefined_bases("/Identity-H usecmap 1 begincidchar<0041>7 endcidchar");
    ASSERT_TRUE(base);
    // Decoding "\0A\0B": the CMap's own cidchar gives 7 for 0x0041, and the identity base gives
    // 0x42 for 0x0042.
    EXPECT_EQ(CmapDecoder::parsed(*base).decode(std::string("\0A\0B", 4)), (Cids{7, 0x42}));
}

TEST(CmapParse, BlocksAndEntries) {
    // Code spaces, a shadowed cidchar, a range whose CIDs would pass 65,535, a range of
    // unequal lengths, and a block that declares more entries than it holds.
    const std::string text =
        block("begincodespacerange", "<00> <80>\n<8140> <FEFE>", 2) +
        block("begincidchar", "<41> 5\n<41> 6\n<42> 70000", 3) +
        block("begincidrange", "<0000> <00FF> 65400\n<00> <0100> 1\n<8140> <8150> 100", 3) +
        block("beginnotdefrange", "<00> <1F> 1", 1) + "2 beginnotdefchar\n<7F> 3\nendnotdefchar\n";
    const auto cmap = parse_cmap(text);
    ASSERT_TRUE(cmap);
    EXPECT_EQ(cmap->code_spaces, (std::vector<CmapCodeSpace>{{1, 0, 0x80}, {2, 0x8140, 0xFEFE}}));
    EXPECT_EQ(cmap->chars, (std::map<CmapCode, uint16_t>{{{1, 0x41}, 6}}));
    EXPECT_EQ(cmap->ranges, (std::vector<CmapCidRange>{{2, 0x8140, 0x8150, 100}}));
    EXPECT_EQ(cmap->notdef_ranges, (std::vector<CmapNotDefRange>{{1, 0, 0x1F, 1}}));
    // The second declared notdef entry consumed "endnotdefchar" and nothing after it.
    EXPECT_EQ(cmap->notdef_chars, (std::map<CmapCode, uint16_t>{{{1, 0x7F}, 3}}));

    const auto decoder = CmapDecoder::parsed(*cmap);
    // 0x41 lies in the one-byte space and 0x81 does not, so 0x81 is read with the next byte as the
    // two-byte code 8140, which the kept range maps to its start, 100.
    EXPECT_EQ(decoder.codes("\x41\x81\x40"), (Codes{"\x41", "\x81\x40"}));
    EXPECT_EQ(decoder.decode("\x41\x81\x40"), (Cids{6, 100}));
    // 0x05 falls in the notdef range (CID 1), and 0x7F is the notdef char (CID 3).
    EXPECT_EQ(decoder.decode("\x05\x7F"), (Cids{1, 3}));
    EXPECT_EQ(decoder.codes("\x41\x81"), std::nullopt);  // trailing byte fits no space
    EXPECT_EQ(decoder.decode("\x41\x81"), std::nullopt);
    EXPECT_EQ(decoder.decode("\x50"), std::nullopt);  // in a code space, mapped by nothing
    // Empty input decodes and splits to an empty list, not to a failure.
    EXPECT_EQ(decoder.decode(""), Cids{});
    EXPECT_EQ(decoder.codes(""), Codes{});

    // Empty text, and a cidchar whose CID is not a number, give no CMap, while a code space alone
    // is enough for one, though that CMap then maps nothing.
    EXPECT_FALSE(parse_cmap(""));
    EXPECT_FALSE(parse_cmap("1 begincidchar <41> x endcidchar"));
    const auto only_space = parse_cmap(block("begincodespacerange", "<00> <FF>", 1));
    ASSERT_TRUE(only_space);
    EXPECT_EQ(CmapDecoder::parsed(*only_space).decode("A"), std::nullopt);
}

TEST(CmapParse, FirstRangeInOrderWins) {
    // Two overlapping ranges: 0x15 lies in both and takes the first, 100 + 5 = 105; 0x05 and 0x30
    // lie only in the second, giving 1000 + 5 and 1000 + 48.
    const std::string text = block("begincodespacerange", "<0000> <FFFF>", 1) +
                             block("begincidrange", "<0010> <0020> 100\n<0000> <00FF> 1000", 2);
    const auto decoder = CmapDecoder::parsed(*parse_cmap(text));
    EXPECT_EQ(decoder.decode(std::string("\0\x15\0\x05\0\x30", 6)), (Cids{105, 1005, 1048}));
}

TEST(CmapDecoder, IdentityBytes) {
    // Bytes are read in big-endian pairs. A lone trailing byte still decodes as its own value
    // (0x00 gives 0, 0x07 gives 7) but makes codes() fail, and codes() also fails on empty input,
    // where decode gives an empty list.
    const auto identity = CmapDecoder::identity_bytes();
    EXPECT_EQ(identity.decode(std::string("\x00\x41\x00", 3)), (Cids{65, 0}));
    EXPECT_EQ(identity.codes(std::string("\x00\x41\x00", 3)), (Codes{std::string("\0A", 2)}));
    EXPECT_EQ(identity.decode("\x07"), (Cids{7}));
    EXPECT_EQ(identity.codes("\x07"), std::nullopt);
    EXPECT_EQ(identity.decode(""), Cids{});
    EXPECT_EQ(identity.codes(""), std::nullopt);
    // The unavailable decoder decodes nothing, not even two plain bytes.
    EXPECT_EQ(CmapDecoder::unavailable().decode("AB"), std::nullopt);
}

TEST(CmapParse, UsecmapBasesCyclesAndDepth) {
    // The CMap's own cidchar plus an Identity-H base; the merge gives 7 for 0x0041 and the
    // identity value for 0x0042.
    const std::string own = "/Identity-H usecmap\n" + block("begincidchar", "<0041> 7", 1);
    const auto merged = parse_cmap_with_predefined_bases(own);
    ASSERT_TRUE(merged);
    const auto decoder = CmapDecoder::parsed(*merged);
    EXPECT_EQ(decoder.decode(std::string("\0A\0B", 4)), (Cids{7, 0x42}));

    // A base already on the chain closes a cycle: nothing is contributed.
    std::set<std::string> active{"UniJIS-UCS2-H"};
    EXPECT_FALSE(parse_cmap_with_bases(
        "/UniJIS-UCS2-H usecmap\n" + block("begincidchar", "<0041> 7", 1), active, 0));
    EXPECT_EQ(active, std::set<std::string>{"UniJIS-UCS2-H"});
    // Past 16 bases nothing is parsed; at 16 the CMap itself still is.
    std::set<std::string> none;
    // The third argument counts the bases already followed: 17 refuses the parse, while 16 still
    // parses.
    EXPECT_FALSE(parse_cmap_with_bases(block("begincidchar", "<41> 7", 1), none, 17));
    EXPECT_TRUE(parse_cmap_with_bases(block("begincidchar", "<41> 7", 1), none, 16));
    // An unknown base contributes nothing; a usecmap after a non-name is passed over.
    const auto unknown = parse_cmap_with_predefined_bases("x usecmap /NoSuchCMap usecmap\n" +
                                                          block("begincidchar", "<41> 7", 1));
    ASSERT_TRUE(unknown);
    EXPECT_TRUE(unknown->code_spaces.empty());
    EXPECT_EQ(cmap_usecmap_name("x usecmap /NoSuchCMap usecmap"), "NoSuchCMap");
}

TEST(CmapDecoder, ResolvesEncodings) {
    testing::PdfBuilder fixture;
    const std::string identity_only =
        "/Identity-H usecmap\n" + block("begincodespacerange", "<00> <FF>", 1);
    const std::string identity_with_char =
        "/Identity-H usecmap\n" + block("begincidchar", "<0041> 7", 1);
    fixture.add(1, "<< /Type /Catalog >>")
        .add(2, testing::stream_body("/CMapName /X", identity_only))
        .add(3, testing::stream_body("/CMapName /Y", identity_with_char))
        .add(4, testing::stream_body("/CMapName /Z", std::string(200, 'x')));
    auto document = pdf::load(fixture.build(), {});
    ASSERT_TRUE(document);
    const SafetyLimits limits;
    // kind_of dereferences the result, so each call here assumes resolution succeeds.
    auto kind_of = [&](const pdf::Object& encoding) {
        return resolve_cmap_decoder(**document, encoding, limits)->kind();
    };
    using Kind = CmapDecoder::Kind;
    // Both identity names resolve to identity bytes, other stored names are parsed, and names
    // match case-sensitively. A stream that only adds Identity-H and a code space is still treated
    // as identity bytes, while one with its own cidchar is parsed. A missing object, or a value
    // that is neither a name nor a stream, gives Unavailable.
    EXPECT_EQ(kind_of(pdf::Object::name("Identity-V")), Kind::IdentityBytes);
    EXPECT_EQ(kind_of(pdf::Object::name("UniGB-UCS2-H")), Kind::Parsed);
    EXPECT_EQ(kind_of(pdf::Object::name("identity-h")), Kind::Unavailable);
    EXPECT_EQ(kind_of(pdf::Object::reference({2, 0})), Kind::IdentityBytes);
    EXPECT_EQ(kind_of(pdf::Object::reference({3, 0})), Kind::Parsed);
    EXPECT_EQ(kind_of(pdf::Object::reference({9, 0})), Kind::Unavailable);
    EXPECT_EQ(kind_of(pdf::Object::integer(3)), Kind::Unavailable);
    SafetyLimits small;
    // A 200-byte stream against a limit of 100 returns a FontDecodeLimit error carrying the limit,
    // not an Unavailable decoder.
    small.max_decoded_stream_size = 100;
    const auto over = resolve_cmap_decoder(**document, pdf::Object::reference({4, 0}), small);
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error(), PdfError(PdfError::FontDecodeLimit{100}));
}

TEST(CmapProbes, TextQuestions) {
    // The first /WMode decides: a non-integer value after it gives nothing instead of falling
    // through to a later one. A key with no value gives nothing, and a leading plus is accepted.
    EXPECT_EQ(cmap_content_wmode("/WMode 1 def"), 1);
    EXPECT_EQ(cmap_content_wmode("/WMode /x def /WMode 1"), std::nullopt);
    EXPECT_EQ(cmap_content_wmode("% /WMode 1\n/WMode 0 def"), 1);
    EXPECT_EQ(cmap_content_wmode("no mode"), std::nullopt);
    EXPECT_EQ(cmap_content_wmode("x /WMode"), std::nullopt);
    EXPECT_EQ(cmap_content_wmode("/WMode +1 /WMode 0"), 1);
    // The base is the slash-name just before the first usecmap that follows one, and a bare
    // usecmap at the start is passed over. A word that does not begin with a slash, such as %/Base
    // or Base, names nothing.
    EXPECT_EQ(cmap_usecmap_name("/Base usecmap"), "Base");
    EXPECT_EQ(cmap_usecmap_name("usecmap /Base usecmap /Other usecmap"), "Base");
    EXPECT_EQ(cmap_usecmap_name("%/Base\nusecmap Base usecmap"), std::nullopt);
    // Unlike parse_cmap, this probe counts out-of-range entries. A cidchar reports its CID, a
    // range its start plus its span (65400 + 255 = 65655), a reversed range just its start, and a
    // code space alone nothing.
    EXPECT_EQ(cmap_maximal_cid(block("begincidchar", "<0041> 70000", 1)), 70000u);
    EXPECT_EQ(cmap_maximal_cid(block("begincidrange", "<0000> <00FF> 65400", 1)), 65655u);
    EXPECT_EQ(cmap_maximal_cid(block("begincidrange", "<00FF> <0000> 12", 1)), 12u);
    EXPECT_EQ(cmap_maximal_cid(block("begincodespacerange", "<00> <FF>", 1)), std::nullopt);
    // A non-integer /Supplement is passed over for a later one, unlike /WMode; a registry string
    // containing a blank gives no info.
    const auto info =
        cmap_bytes_system_info("/Registry (Adobe) /Ordering (Japan1) /Supplement x /Supplement 2");
    ASSERT_TRUE(info);
    EXPECT_EQ(*info, (CidSystemInfo{"Adobe", "Japan1", 2}));
    EXPECT_FALSE(cmap_bytes_system_info("/Registry (Ad obe) /Ordering (Japan1) /Supplement 2"));
    // Of these three, only UniJIS-UCS2-HW-V counts as a predefined CMap for PDF/A-2 and 3.
    EXPECT_TRUE(is_pdfa_2_3_predefined_cmap("UniJIS-UCS2-HW-V"));
    EXPECT_FALSE(is_pdfa_2_3_predefined_cmap("KSCpc-EUC-V"));
    EXPECT_FALSE(is_pdfa_2_3_predefined_cmap("UniGB-UTF8-H"));
}

TEST(CmapProbes, ReferenceNamesAndTheDocumentScan) {
    testing::PdfBuilder fixture;
    fixture.add(1, "<< /Type /Catalog >>")
        .add(2, testing::stream_body("/CMapName /UniJIS-UCS2-H", "x"))
        .add(3, testing::stream_body("/CMapName /Big", block("begincidchar", "<0041> 70000", 1)))
        .add(4, testing::stream_body("/Other 1", block("begincidchar", "<0041> 70000", 1)));
    auto document = pdf::load(fixture.build(), {});
    ASSERT_TRUE(document);
    const SafetyLimits limits;
    // Builds a dictionary whose /UseCMap is a reference to object 2, a string or a name, or leaves
    // the key out for an empty argument.
    auto reference = [&](std::string entries) {
        pdf::Dictionary dictionary;
        if (!entries.empty())
            dictionary.set("UseCMap", entries == "ref"      ? pdf::Object::reference({2, 0})
                                      : entries == "string" ? pdf::Object::string("UniJIS-UCS2-H")
                                                            : pdf::Object::name(entries));
        return *resolved_cmap_reference_name(**document, dictionary, limits);
    };
    // A reference yields the referenced stream's /CMapName, and a name is returned as written; a
    // string or a missing key gives none.
    EXPECT_EQ(reference("ref"), "UniJIS-UCS2-H");
    EXPECT_EQ(reference("string"), std::nullopt);
    EXPECT_EQ(reference("GB-H"), "GB-H");
    EXPECT_EQ(reference(""), std::nullopt);
    CmapMaximalCids maximal_cids;
    // Object 3 is reported for its CID 70000. Object 4 holds the same entry but has no /CMapName
    // and is not reported, and object 2's text has no CIDs.
    const auto findings = inspect_all_embedded_cmap_cids(**document, limits, maximal_cids);
    ASSERT_TRUE(findings);
    EXPECT_EQ(
        *findings,
        (std::vector<RuleFailure>{
            {"embedded CMap stream 3 0 contains a CID greater than 65,535", PdfObjectId{3, 0}}}));
}

}  // namespace
}  // namespace dorv::font_embedding
