// The rendered-glyph, width, CharSet, CIDSet and Unicode rules through the font
// checks' entry, on small documents with synthetic and real (fonts-urw-base35)
// font programs.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "font_cff.h"
#include "font_embedding.h"
#include "font_glyphs.h"
#include "font_rule_support.h"
#include "font_scanner_charset.h"
#include "font_type1.h"
#include "platform/cff/tests/cff_builder.h"
#include "testing/pdf_files.h"

namespace dorv::font_embedding {
namespace {

using content_support::FontTextRun;
using Texts = std::vector<std::string>;

// Writes the low 16 bits of v high byte first, as the big-endian TrueType tables need; the shift
// and the char casts drop anything above bit 15, so u16(0x10041) gives the same two bytes as
// u16(0x41).
std::string u16(uint32_t v) {
    return {static_cast<char>(v >> 8), static_cast<char>(v)};
}
// Big-endian 32-bit value made of two u16 halves, high half first; u32(12) gives the bytes 00 00
// 00 0C.
std::string u32(uint32_t v) {
    return u16(v >> 16) + u16(v);
}

// A TrueType program: `glyphs` glyphs of the given advances, 1000 units per em, and
// a (3,1) cmap of format 6 mapping `first` upward to glyphs 1, 2, ...
std::string truetype(std::vector<uint16_t> advances, uint32_t first, uint32_t mapped) {
    // A std::map keeps the tags in byte order (cmap, head, hhea, hmtx, maxp), so the table
    // directory written below comes out sorted by tag without a separate sort.
    std::map<std::string, std::string> tables;
    // 54-byte head table that is all zero except unitsPerEm at offset 18, set to 1000 so advances
    // read directly in thousandths of an em.
    tables["head"] = std::string(18, '\0') + u16(1000) + std::string(34, '\0');
    // 36-byte hhea table whose only nonzero field is numberOfHMetrics at offset 34, equal to the
    // glyph count, so every glyph has its own full metric in hmtx.
    tables["hhea"] = std::string(34, '\0') + u16(static_cast<uint32_t>(advances.size()));
    // maxp version 0.5 is the short six-byte form: the version followed by numGlyphs, again the
    // advance count.
    tables["maxp"] = u32(0x00005000) + u16(static_cast<uint32_t>(advances.size()));
    // One longHorMetric per glyph: the advance from `advances`, then a zero left side bearing, so
    // glyph i has advance advances[i].
    for (uint16_t advance : advances)
        tables["hmtx"] += u16(advance) + u16(0);
    // Format 6 subtable: format, length (10 header bytes plus two per entry), language 0,
    // firstCode, entryCount, then the glyph ids; with first 'A' and mapped 1 the length is 12 and
    // code 65 maps to glyph 1, while every other code maps to no glyph.
    std::string subtable = u16(6) + u16(10 + 2 * mapped) + u16(0) + u16(first) + u16(mapped);
    for (uint32_t i = 1; i <= mapped; ++i)
        subtable += u16(i);
    // cmap header with version 0 and a single (3,1) encoding record whose subtable offset 12 skips
    // the 4-byte header and the 8-byte record.
    tables["cmap"] = u16(0) + u16(1) + u16(3) + u16(1) + u32(12) + subtable;
    std::string out =
        u32(0x00010000) + u16(static_cast<uint32_t>(tables.size())) + u16(0) + u16(0) + u16(0);
    // Table data begins after the 12-byte offset table and one 16-byte directory record per table.
    uint32_t offset = 12 + 16 * static_cast<uint32_t>(tables.size());
    std::string data;
    for (const auto& [tag, table] : tables) {
        // Each record is the tag, a zero checksum, the table's absolute offset and its unpadded
        // length.
        out += tag + u32(0) + u32(offset + static_cast<uint32_t>(data.size())) +
               u32(static_cast<uint32_t>(table.size()));
        data += table;
        // Pads every table to a 4-byte boundary so the next table's offset stays aligned; the
        // recorded length still excludes the padding.
        while (data.size() % 4)
            data.push_back('\0');
    }
    return out + data;
}

// Test harness: a small PDF built from numbered object bodies, plus the font uses a content stream
// would have reported, handed together to the font checks' entry point.
struct FontRun {
    // Collects the object bodies and serialises the whole document when inspect() loads it.
    testing::PdfBuilder fixture;
    // Font uses in the order use() was called; inspect() copies them into the execution summary as
    // its fonts.
    std::vector<content_support::FontUse> uses;
    SafetyLimits limits;

    // Object 1 is always a bare catalog, so callers number their own objects from 2 upward; an
    // entry for number 1 in `objects` is added after it.
    explicit FontRun(std::map<uint32_t, std::string> objects) {
        fixture.add(1, "<< /Type /Catalog >>");
        for (auto& [number, body] : objects)
            fixture.add(number, std::move(body));
    }
    // Records one use of font object `number` (generation 0), showing `shown` in text rendering
    // mode `mode`.
    FontRun& use(uint32_t number, std::string shown, int64_t mode = 0,
                 std::vector<FontTextRun> runs = {}) {
        // The resource is given as an indirect reference, so the checks resolve the font object
        // directly with no page resources involved.
        content_support::FontUse use{
            pdf::Object::reference({number, 0}), "", ResourceKey::indirect(number, 0), 0, "", {}};
        // Every expected finding text begins with this description, which is why the messages read
        // "font object 5 0".
        use.description = "font object " + std::to_string(number) + " 0";
        use.rendering_mode = mode;
        // In mode 3 (invisible text) shown_bytes stays empty while text_runs below still carry the
        // bytes, so checks that read the runs still see the text; the CIDSet and Unicode tests
        // rely on this split.
        if (mode != 3)
            use.shown_bytes = shown;
        // Without explicit runs, one run holds all the shown bytes and leaves its optional fields
        // empty and its flag false.
        if (runs.empty())
            runs.push_back(FontTextRun{std::nullopt, shown, std::nullopt, false});
        use.text_runs = std::move(runs);
        uses.push_back(std::move(use));
        // Returns *this so a test can chain run.use(...).inspect().
        return *this;
    }
    // Loads the built bytes and runs the font checks once over the recorded uses, with the
    // inspection marked as required.
    FontEmbeddingSummary inspect() {
        auto document = pdf::load(fixture.build(), {});
        // EXPECT rather than ASSERT: when loading or inspection fails, the test goes on with an
        // empty summary, and the later list comparisons fail and show what was expected.
        EXPECT_TRUE(document);
        ContentExecutionSummary execution;
        execution.fonts = uses;
        auto summary =
            font_embedding::inspect(**document, execution, limits, model::InspectionNeed::Required);
        EXPECT_TRUE(summary);
        return summary ? *summary : FontEmbeddingSummary{};
    }
};

// Keeps findings in order, so EXPECT_EQ on the result checks order and count as well as wording.
Texts texts(const std::vector<RuleFailure>& findings) {
    Texts out;
    for (const auto& f : findings)
        out.push_back(f.description);
    return out;
}

// Reads the whole file as bytes; a file that cannot be opened gives an empty string.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Installed locations of the URW base-35 fonts; the tests that need them skip when the paths are
// absent.
const std::filesystem::path kUrwType1 = "/usr/share/fonts/type1/urw-base35";
const std::filesystem::path kUrwOpenType = "/usr/share/fonts/opentype/urw-base35";

// The AFM advance widths by character code.
std::map<int, double> afm_widths_by_code(const std::filesystem::path& path) {
    // Reads AFM character metric lines; a line "C 65 ; WX 667 ; N A ;" stores width 667 under code
    // 65.
    std::map<int, double> widths;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        // rfind with position 0 is a prefix test; every line that is not a "C " metric line is
        // skipped.
        if (line.rfind("C ", 0) != 0)
            continue;
        std::istringstream fields(line);
        std::string token;
        int code = -1;
        double wx = 0;
        // Reads the "C" keyword and then the code; unencoded glyphs carry code -1 and are left out
        // by the check below.
        fields >> token >> code;
        // Scans the remaining tokens for WX and reads the number after it; a line without WX
        // records width 0.
        while (fields >> token)
            if (token == "WX")
                fields >> wx;
        if (code >= 0)
            widths[code] = wx;
    }
    return widths;
}

std::string widths_array(const std::map<int, double>& widths, int first, int last,
                         std::map<int, double> overrides = {}) {
    // Builds the /FirstChar, /LastChar and /Widths entries of a simple font dictionary for codes
    // first to last inclusive.
    std::string out =
        "/FirstChar " + std::to_string(first) + " /LastChar " + std::to_string(last) + " /Widths [";
    for (int c = first; c <= last; ++c) {
        const auto o = overrides.find(c);
        // An override wins over the AFM width; a code with neither gets 0.
        const double w =
            o != overrides.end() ? o->second : (widths.contains(c) ? widths.at(c) : 0.0);
        // std::to_string prints a double with six decimals, so 667 becomes "667.000000" in the
        // array.
        out += " " + std::to_string(w);
    }
    return out + " ]";
}

// format_width prints three decimals, rounding 0.0005 up to 0.001, and prints "NaN" and "-inf" for
// non-finite values; widths_differ treats a gap of 1 as equal and a gap of 1.5 as different, and
// NaN differs even from 0; cid_set_contains reads "\xC0\x00" as holding CID 1 but not CID 2, CID 9
// or CID 16, the last lying past the two bytes.
TEST(FontRuleSupport, WidthsPrintWithThreeDigitsAndNaN) {
    EXPECT_EQ(format_width(500), "500.000");
    EXPECT_EQ(format_width(0.0005), "0.001");
    EXPECT_EQ(format_width(std::nan("")), "NaN");
    EXPECT_EQ(format_width(-HUGE_VAL), "-inf");
    EXPECT_FALSE(widths_differ(500, 501));
    EXPECT_TRUE(widths_differ(500, 501.5));
    EXPECT_TRUE(widths_differ(std::nan(""), 0));
    EXPECT_TRUE(cid_set_contains(std::string("\xC0\x00", 2), 1));
    EXPECT_FALSE(cid_set_contains(std::string("\xC0\x00", 2), 2));
    EXPECT_FALSE(cid_set_contains(std::string("\xC0\x00", 2), 9));
    EXPECT_FALSE(cid_set_contains(std::string("\xC0\x00", 2), 16));
}

TEST(FontRules, TrueTypeGlyphPresenceAndWidths) {
    // Glyph 0 has advance 0 and glyph 1 advance 500; only byte 65 ('A') reaches a glyph, glyph 1,
    // through the cmap.
    const std::string program = truetype({0, 500}, 'A', 1);
    // /Widths gives `width` for byte 65 and 500 for byte 66, and the descriptor points at the
    // embedded program in object 7.
    auto font = [&](int width, std::string encoding) {
        return "<< /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+Test /Encoding /" + encoding +
               " /FirstChar 65 /LastChar 66 /Widths [" + std::to_string(width) +
               " 500] /FontDescriptor 6 0 R >>";
    };
    const std::string descriptor =
        "<< /Type /FontDescriptor /FontName /ABCDEF+Test /Flags 32 /FontFile2 7 0 R >>";
    const std::string file = testing::stream_body("", program);
    {
        // 502 against the program's 500 differs by more than 1, so A gives one width finding even
        // though it is shown twice; B (66) reaches no glyph and gives both a .notdef finding and a
        // missing-glyph finding.
        FontRun run({{5, font(502, "WinAnsiEncoding")}, {6, descriptor}, {7, file}});
        const auto summary = run.use(5, "AAB").inspect();
        EXPECT_EQ(texts(summary.inconsistent_truetype_widths),
                  (Texts{"font object 5 0 has rendered byte 65 width 500.000 in its embedded "
                         "TrueType program but 502.000 in /Widths"}));
        EXPECT_EQ(texts(summary.notdef_glyphs),
                  (Texts{"font object 5 0 references the .notdef glyph for a rendered byte"}));
        EXPECT_EQ(texts(summary.missing_truetype_glyphs),
                  (Texts{"font object 5 0 has no embedded TrueType glyph for rendered byte 66"}));
        EXPECT_TRUE(summary.invalid_unicode_mappings.empty());  // WinAnsi needs no ToUnicode
    }
    {
        FontRun run({{5, font(501, "WinAnsiEncoding")}, {6, descriptor}, {7, file}});
        // 501 against 500 lies within the tolerance of 1 shown by widths_differ above, so there is
        // no width finding.
        EXPECT_TRUE(run.use(5, "A").inspect().inconsistent_truetype_widths.empty());
    }
    {
        // StandardEncoding: not checked by the glyph rule, but text needs a ToUnicode map.
        FontRun run({{5, font(502, "StandardEncoding")}, {6, descriptor}, {7, file}});
        const auto summary = run.use(5, "A").inspect();
        EXPECT_TRUE(summary.inconsistent_truetype_widths.empty());
        EXPECT_EQ(texts(summary.invalid_unicode_mappings),
                  (Texts{"font object 5 0 does not define a ToUnicode CMap for rendered text"}));
    }
}

TEST(FontRules, Type3ProceduresWidthsAndNotdef) {
    // Each case is a CharProc body for /A and the width findings it should give.
    struct Case {
        std::string procedure;
        Texts widths;
    };
    // d0 and d1 both take the first operand as the width; a d0 inside a % comment is ignored; a
    // procedure without d0 or d1 reads as width 0; "nan" reads as NaN, which differs from every
    // width.
    const std::vector<Case> cases{
        {"750 0 d0", {}},
        {"% comment 1 0 d0\n750 0 0 0 750 750 d1", {}},
        {"q 1 0 0 1 0 0 cm Q",
         {"font object 5 0 has rendered Type3 byte 65 width 0.000 in its "
          "/CharProc but 750.000 in /Widths"}},
        {"nan 0 d0",
         {"font object 5 0 has rendered Type3 byte 65 width NaN in its /CharProc but "
          "750.000 in /Widths"}},
    };
    for (const Case& c : cases) {
        // With FontMatrix 0.001 a glyph-space width of 750 matches the /Widths entry 750; /B is
        // named in /Differences but has no CharProcs entry.
        FontRun run({{5,
                      "<< /Type /Font /Subtype /Type3 /FontMatrix [0.001 0 0 0.001 0 0] "
                      "/CharProcs << /A 6 0 R >> /Encoding << /Differences [65 /A 66 /B] >> "
                      "/FirstChar 65 /LastChar 66 /Widths [750 750] >>"},
                     {6, testing::stream_body("", c.procedure)}});
        const auto summary = run.use(5, "AB").inspect();
        EXPECT_EQ(texts(summary.inconsistent_truetype_widths), c.widths) << c.procedure;
        // Every case gives the same missing-glyph finding for byte 66; a Type 3 font's missing
        // CharProc lands in the Type 1 glyph list.
        EXPECT_EQ(texts(summary.missing_type1_glyphs),
                  (Texts{"font object 5 0 has no Type3 /CharProcs entry for rendered byte 66"}));
        // Type 3 fonts with /Differences: the mapping finding has its PDF/A-2 copy.
        EXPECT_EQ(summary.invalid_unicode_mappings.size(), 1u);
        // The Type 3 exemption list repeats the mapping finding exactly.
        EXPECT_EQ(summary.unicode_mapping_type3_exemptions, summary.invalid_unicode_mappings);
    }
}

TEST(FontRules, CidSetAgainstRenderedAndProgramCids) {
    // Ten glyphs of advance 500; with /CIDToGIDMap /Identity each CID is its own glyph id, so the
    // program holds CIDs 0 to 9 and the cmap plays no part.
    const std::string program = truetype(std::vector<uint16_t>(10, 500), 'A', 1);
    // Objects 9 and 10 are two candidate /CIDSet streams; `cid_set` chooses which one, if any, the
    // descriptor names, and the other stays unreferenced.
    auto document = [&](std::string cid_set) {
        return std::map<uint32_t, std::string>{
            {5,
             "<< /Type /Font /Subtype /Type0 /BaseFont /ABCDEF+Test /Encoding /Identity-H "
             "/DescendantFonts [8 0 R] >>"},
            {8,
             "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /ABCDEF+Test /CIDToGIDMap "
             "/Identity /DW 500 /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) "
             "/Supplement 0 >> /FontDescriptor 6 0 R >>"},
            {6, "<< /Type /FontDescriptor /FontName /ABCDEF+Test /Flags 4 /FontFile2 7 0 R" +
                    cid_set + " >>"},
            {7, testing::stream_body("", program)},
            {9, testing::stream_body("", "\xC0\x00")},
            {10, testing::stream_body("", "\xFF\x80")},
        };
    };
    {
        // Object 9 holds only CIDs 0 and 1, as the cid_set_contains checks above show.
        FontRun run(document(" /CIDSet 9 0 R"));
        // Identity-H reads two bytes per code, so these four bytes render CIDs 1 and 9; CID 9 is
        // absent from the set, and the program's CIDs 2 to 9 are too, hence one finding in each
        // list.
        const auto summary = run.use(5, std::string("\x00\x01\x00\x09", 4)).inspect();
        EXPECT_EQ(texts(summary.invalid_cid_subset_cidsets),
                  (Texts{"font object 5 0 has a rendered CID absent from its descriptor /CIDSet"}));
        EXPECT_EQ(texts(summary.invalid_cid_subset_cidsets_pdfua1),
                  (Texts{"font object 5 0 does not identify every CID present in its embedded "
                         "font program"}));
        EXPECT_TRUE(summary.missing_cid_subset_cidsets.empty());
    }
    {
        FontRun run(document(" /CIDSet 10 0 R"));  // CIDs 0 to 8: program CID 9 missing
        // Invisible text leaves the rendered-CID rule without bytes to check, but the
        // program-coverage rule still reports CID 9 missing from the set.
        const auto summary = run.use(5, std::string("\x00\x01", 2), 3).inspect();
        EXPECT_TRUE(summary.invalid_cid_subset_cidsets.empty());
        EXPECT_EQ(summary.invalid_cid_subset_cidsets_pdfua1.size(), 1u);
    }
    {
        // The ABCDEF+ prefix marks a subset, so a descriptor with no /CIDSet gives the missing-set
        // finding.
        FontRun run(document(""));
        const auto summary = run.use(5, std::string("\x00\x01", 2)).inspect();
        EXPECT_EQ(texts(summary.missing_cid_subset_cidsets),
                  (Texts{"font object 5 0 has a CIDFont subset without a descriptor /CIDSet "
                         "stream"}));
    }
}

TEST(FontRules, CidFontType2WidthNamesItsSource) {
    // Glyph 1 has advance 500 and glyph 2 advance 600; CIDs map straight to glyphs through the
    // identity map.
    const std::string program = truetype({0, 500, 600}, 'A', 2);
    FontRun run({{5,
                  "<< /Type /Font /Subtype /Type0 /BaseFont /Test /Encoding /Identity-H "
                  "/DescendantFonts [8 0 R] >>"},
                 {8,
                  "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Test /CIDToGIDMap "
                  "/Identity /DW 700 /W [1 [510]] /FontDescriptor 6 0 R >>"},
                 {6, "<< /Type /FontDescriptor /FontName /Test /Flags 4 /FontFile2 7 0 R >>"},
                 {7, testing::stream_body("", program)}});
    // Renders CIDs 1, 2 and 0: CID 1 is checked against its /W entry 510 and CID 2, which /W does
    // not list, against /DW 700, and each message names where its width came from.
    const auto summary = run.use(5, std::string("\x00\x01\x00\x02\x00\x00", 6)).inspect();
    EXPECT_EQ(texts(summary.inconsistent_truetype_widths),
              (Texts{"font object 5 0 has rendered CID 1 width 500.000 in its embedded "
                     "CIDFontType2 program but 510.000 in /W",
                     "font object 5 0 has rendered CID 2 width 600.000 in its embedded "
                     "CIDFontType2 program but 700.000 in /DW"}));
    // CID 0: one finding from the .notdef rule, one more from the CIDFont rule.
    EXPECT_EQ(summary.notdef_glyphs.size(), 2u);
}

TEST(FontRules, CidKeyedCffWidthsUseTheFontDictMatrix) {
    using namespace cff::testing;
    CffSpec spec;
    spec.cid = true;
    spec.charset = {2, 0, 1, 0, 1};  // glyph 1 -> CID 1, glyph 2 -> CID 2
    // FD select putting every glyph under Font DICT 0.
    spec.fd_select = {3, 0, 1, 0, 0, 0, 0, 3};
    spec.fds.resize(1);
    spec.fds[0].nominal_width = 0;
    // The Font DICT's matrix scales by 0.0005 while the Top DICT matrix is the identity, so the
    // Font DICT alone sets the scale.
    spec.fds[0].font_matrix_first = "0.0005";
    spec.top_matrix_identity = true;
    // With nominal width 0, a charstring's leading odd operand is its width: glyph 1 is 1000 units
    // and glyph 2 is 600.
    spec.charstrings = {{14}, cs({cs_int(1000), {14}}), cs({cs_int(600), {14}})};
    const ByteVector cff = build_cff(spec);
    FontRun run({{5,
                  "<< /Type /Font /Subtype /Type0 /BaseFont /Test /Encoding /Identity-H "
                  "/DescendantFonts [8 0 R] >>"},
                 {8,
                  "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /Test /DW 500 "
                  "/FontDescriptor 6 0 R >>"},
                 {6, "<< /Type /FontDescriptor /FontName /Test /Flags 4 /FontFile3 7 0 R >>"},
                 {7, testing::stream_body("/Subtype /CIDFontType0C",
                                          std::string(cff.begin(), cff.end()))}});
    // CID 1: 1000 × 0.0005 em = 500, matching /DW 500; CID 2: 600 × 0.0005 em = 300 against 500,
    // one finding; CID 5 has no glyph in the charset, one missing-glyph finding.
    const auto summary = run.use(5, std::string("\x00\x01\x00\x02\x00\x05", 6)).inspect();
    EXPECT_EQ(texts(summary.inconsistent_truetype_widths),
              (Texts{"font object 5 0 has rendered CID 2 width 300.000 in its embedded "
                     "CIDFontType0C program but 500.000 in /W or /DW"}));
    EXPECT_EQ(texts(summary.missing_truetype_glyphs),
              (Texts{"font object 5 0 has no embedded CIDFontType0C glyph for rendered CID 5"}));
}

// A Type 0 font over a CIDFontType0 whose /FontFile3 (CIDFontType0C) holds `cff`,
// subset-named, with /W `w`, /DW 1000 and a /CIDSet of `cid_set` bytes.
std::map<uint32_t, std::string> cff_cidfont_document(const cff::testing::ByteVector& cff,
                                                     const std::string& w,
                                                     const std::string& cid_set) {
    // The /W string is spliced in as given, and object 9 holds the raw /CIDSet bytes for each
    // case.
    return {
        {5,
         "<< /Type /Font /Subtype /Type0 /BaseFont /ABCDEF+Test /Encoding /Identity-H "
         "/DescendantFonts [8 0 R] >>"},
        {8, "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /ABCDEF+Test /DW 1000 /W " + w +
                " /FontDescriptor 6 0 R >>"},
        {6,
         "<< /Type /FontDescriptor /FontName /ABCDEF+Test /Flags 4 /FontFile3 7 0 R "
         "/CIDSet 9 0 R >>"},
        {7, testing::stream_body("/Subtype /CIDFontType0C", std::string(cff.begin(), cff.end()))},
        {9, testing::stream_body("", cid_set)}};
}

// A name-keyed CFF under a CIDFontType0 selects its glyphs by CID as glyph id: glyph
// presence, widths and the program's CIDs for the CIDSet all read it so, while a CID at
// or beyond the glyph count stays missing. A CID-keyed program still maps CIDs through
// its charset.
TEST(FontRules, NameKeyedCffUnderACidFontTakesCidsAsGlyphIds) {
    using namespace cff::testing;
    CffSpec name_keyed;
    // SIDs 34 and 35 name glyphs 1 and 2 as A and B; glyph 1 is 600 units wide and glyph 2 is 700.
    name_keyed.charset = {0, 0, 34, 0, 35};  // .notdef, A, B
    name_keyed.priv.nominal_width = 0;
    name_keyed.charstrings = {{14}, cs({cs_int(600), {14}}), cs({cs_int(700), {14}})};
    // A copy of the name-keyed spec turned CID-keyed: same charstrings and widths, but glyph 2 now
    // carries CID 5.
    CffSpec cid_keyed = name_keyed;
    cid_keyed.cid = true;
    cid_keyed.charset = {0, 0, 1, 0, 5};  // glyph 1 -> CID 1, glyph 2 -> CID 5
    cid_keyed.fd_select = {0, 0, 0, 0};
    cid_keyed.fds.resize(1);
    cid_keyed.fds[0].nominal_width = 0;
    struct Case {
        const char* name;
        // A reference to one of the two specs declared above, which outlive the case table.
        const CffSpec& spec;
        std::string w;
        std::string cid_set;
        std::string shown;
        Texts missing;
        Texts widths;
        bool cid_set_finding;
    };
    // Renders CIDs 1 and 2.
    const std::string ab("\x00\x01\x00\x02", 4);
    // The sets: \xE0 covers CIDs 0 to 2, exactly the name-keyed glyphs; \xF0 also covers CID 3;
    // \xC0 covers only 0 and 1, leaving glyph 2 out even though it is not shown; \xE4 covers CIDs
    // 0, 1, 2 and 5, which includes the CID-keyed program's CIDs 0, 1 and 5.
    const Case cases[] = {
        {"glyphs by CID", name_keyed, "[1 [600 700]]", "\xE0", ab, {}, {}, false},
        {"CID at the glyph count",
         name_keyed,
         "[1 [600 700]]",
         "\xF0",
         ab + std::string("\x00\x03", 2),
         {"font object 5 0 has no embedded CIDFontType0C glyph for rendered CID 3"},
         {},
         false},
        {"width differs",
         name_keyed,
         "[1 [600 650]]",
         "\xE0",
         ab,
         {},
         {"font object 5 0 has rendered CID 2 width 700.000 in its embedded CIDFontType0C "
          "program but 650.000 in /W or /DW"},
         false},
        {"CIDSet misses a glyph",
         name_keyed,
         "[1 [600 700]]",
         "\xC0",
         std::string("\x00\x01", 2),
         {},
         {},
         true},
        {"CID-keyed maps through its charset",
         cid_keyed,
         "[1 [600] 5 [700]]",
         "\xE4",
         ab,
         {"font object 5 0 has no embedded CIDFontType0C glyph for rendered CID 2"},
         {},
         false},
    };
    // Each case builds its own program and document; SCOPED_TRACE names the case in any failure
    // message.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FontRun run(cff_cidfont_document(build_cff(c.spec), c.w, c.cid_set));
        const auto summary = run.use(5, c.shown).inspect();
        EXPECT_EQ(texts(summary.missing_truetype_glyphs), c.missing);
        EXPECT_EQ(texts(summary.inconsistent_truetype_widths), c.widths);
        EXPECT_EQ(summary.invalid_cid_subset_cidsets_pdfua1.size(), c.cid_set_finding ? 1u : 0u);
    }
}

// A CID-keyed glyph's width goes through its Font DICT's FontMatrix and then the Top
// DICT's; a matrix only one of them has stands alone, and neither gives 0.001.
TEST(FontRules, CidKeyedCffWidthsConcatenateTheFontMatrices) {
    using namespace cff::testing;
    struct Case {
        const char* name;
        // nullopt leaves that DICT without a /FontMatrix.
        std::optional<std::string> top;
        std::optional<std::string> fd;
        int dw;
        std::optional<double> finding_width;  // the program width of a finding
    };
    // Worked numbers for a 1000-unit charstring: both-scale gives 0.002 × 0.5 = 0.001, so 1000
    // units against /DW 1000; both 0.001 gives 0.000001, so 1 unit; a single 0.0005 gives 500.
    const Case cases[] = {
        {"Top 0.001, Font DICT identity (Ghostscript)", "0.001", "1", 1000, std::nullopt},
        {"Top identity, Font DICT 0.001", "1", "0.001", 1000, std::nullopt},
        {"no matrix at all (Noto CJK)", std::nullopt, std::nullopt, 1000, std::nullopt},
        {"Font DICT only", std::nullopt, "0.001", 1000, std::nullopt},
        {"Top only", "0.001", std::nullopt, 1000, std::nullopt},
        {"both scale", "0.002", "0.5", 1000, std::nullopt},
        // Controls.
        {"Ghostscript shape against a wrong /DW", "0.001", "1", 500, 1000.0},
        {"both 0.001", "0.001", "0.001", 1000, 1.0},
        {"Font DICT 0.0005 under identity", "1", "0.0005", 1000, 500.0},
        {"Top 0.0005 alone", "0.0005", std::nullopt, 1000, 500.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CffSpec spec;
        spec.cid = true;
        spec.charset = {0, 0, 1};  // glyph 1 -> CID 1
        spec.fd_select = {0, 0, 0};
        spec.fds.resize(1);
        spec.fds[0].nominal_width = 0;
        // Only the Font DICT matrix's first element is set per case; the case's dw becomes /DW in
        // the CIDFont.
        spec.fds[0].font_matrix_first = c.fd;
        spec.font_matrix_first = c.top;
        spec.charstrings = {{14}, cs({cs_int(1000), {14}})};
        const ByteVector cff = build_cff(spec);
        FontRun run({{5,
                      "<< /Type /Font /Subtype /Type0 /BaseFont /Test /Encoding /Identity-H "
                      "/DescendantFonts [8 0 R] >>"},
                     {8, "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /Test /DW " +
                             std::to_string(c.dw) + " /FontDescriptor 6 0 R >>"},
                     {6, "<< /Type /FontDescriptor /FontName /Test /Flags 4 /FontFile3 7 0 R >>"},
                     {7, testing::stream_body("/Subtype /CIDFontType0C",
                                              std::string(cff.begin(), cff.end()))}});
        const auto summary = run.use(5, std::string("\x00\x01", 2)).inspect();
        Texts expected;
        // The expected message is built with format_width, so it follows the same three-decimal
        // formatting as the checks.
        if (c.finding_width)
            expected.push_back("font object 5 0 has rendered CID 1 width " +
                               format_width(*c.finding_width) +
                               " in its embedded CIDFontType0C program but " + format_width(c.dw) +
                               " in /W or /DW");
        EXPECT_EQ(texts(summary.inconsistent_truetype_widths), expected);
    }
}

TEST(FontRules, ParsedCffProgramTables) {
    using namespace cff::testing;
    CffSpec spec;
    // Format-0 charset naming glyph 1 A, glyph 2 B and glyph 3 A again; all four charstrings are a
    // bare endchar.
    spec.charset = {0, 0, 34, 0, 35, 0, 34};  // A, B, and A again
    spec.charstrings = {{14}, {14}, {14}, {14}};
    // Existing comment applies: format 0 with the supplement bit set, zero codes, and one
    // supplement entry mapping byte 66 to SID 35 (B).
    spec.encoding = {0x80, 0, 1, 66, 0, 35};  // no codes; supplement: byte 66 -> B
    ByteVector bytes = build_cff(spec);
    auto parsed = parse_cff_program(std::string(bytes.begin(), bytes.end()));
    ASSERT_TRUE(parsed);
    // By name, the last glyph wins; by byte, 65 still reaches glyph 1 below, so the two lookups
    // disagree about duplicate names.
    EXPECT_EQ(parsed->glyph_by_name.at("A"), 3);  // the later glyph of a name wins
    EXPECT_EQ(parsed->glyph_by_byte[66], 2);
    EXPECT_EQ(parsed->glyph_by_byte[65], 1);  // not in the encoding: Standard through charset
    // Byte 67 is C in StandardEncoding, and no glyph carries that name.
    EXPECT_FALSE(parsed->glyph_by_byte[67]);
    spec.cid = true;
    spec.encoding.clear();
    // Reusing the spec with cid set builds a CID-keyed program from the same charstrings.
    spec.charset = {0, 0, 10, 0, 10, 0, 11};  // CID 10 twice: the lowest glyph keeps it
    spec.fd_select = {0, 0, 0, 0, 0};
    spec.fds.resize(1);
    bytes = build_cff(spec);
    parsed = parse_cff_program(std::string(bytes.begin(), bytes.end()));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->glyph_by_cid.at(10), 1);
    EXPECT_EQ(parsed->glyph_by_cid.at(11), 3);
    // A CID-keyed charset holds CIDs, not names, so glyph 1 has no name.
    EXPECT_FALSE(parsed->glyph_names[1]);
    // Input that is not a CFF program gives no parse result.
    EXPECT_FALSE(parse_cff_program("not a CFF program"));
}

TEST(FontRules, Type1SubsetCharSet) {
    const std::filesystem::path t1 = kUrwType1 / "NimbusSans-Regular.t1";
    // Skips rather than fails on machines without the URW fonts.
    if (!std::filesystem::exists(t1))
        GTEST_SKIP() << "fonts-urw-base35 is not installed";
    const std::string program = read_file(t1);
    // Width 667 for A matches the font's AFM; the subset prefix brings in the /CharSet rules.
    auto font = [](std::string descriptor_extra) {
        return std::map<uint32_t, std::string>{
            {5,
             "<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+NimbusSans-Regular "
             "/Encoding /WinAnsiEncoding /FirstChar 65 /LastChar 65 /Widths [667] "
             "/FontDescriptor 6 0 R >>"},
            {6,
             "<< /Type /FontDescriptor /FontName /ABCDEF+NimbusSans-Regular /Flags 32 "
             "/FontFile 7 0 R" +
                 descriptor_extra + " >>"},
        };
    };
    {
        auto objects = font("");
        objects[7] = testing::stream_body("", program);
        FontRun run(objects);
        const auto summary = run.use(5, "A").inspect();
        // Without /CharSet only the main list reports, and no width or glyph finding arises.
        EXPECT_EQ(texts(summary.invalid_type1_subset_charsets),
                  (Texts{"font object 5 0 is a Type1 subset without a descriptor /CharSet "
                         "string"}));
        // PDF/A-2 and -3 do not require the /CharSet.
        EXPECT_TRUE(summary.invalid_type1_subset_charsets_pdfa2.empty());
        EXPECT_TRUE(summary.inconsistent_truetype_widths.empty());
        EXPECT_TRUE(summary.missing_type1_glyphs.empty());
    }
    {
        auto objects = font(" /CharSet (/B/C)");
        objects[7] = testing::stream_body("", program);
        FontRun run(objects);
        const auto summary = run.use(5, "A").inspect();
        // The /CharSet lists /B and /C while A is rendered.
        EXPECT_EQ(texts(summary.invalid_type1_subset_charsets),
                  (Texts{"font object 5 0 has a rendered Type1 glyph absent from its descriptor "
                         "/CharSet"}));
        // A /CharSet that is present is judged under every part.
        EXPECT_EQ(summary.invalid_type1_subset_charsets_pdfa2,
                  summary.invalid_type1_subset_charsets);
        EXPECT_EQ(summary.invalid_type1_charsets_pdfua1.size(), 1u);
    }
    {
        // B (66) lies outside /FirstChar and /LastChar 65, and neither list reports for it.
        auto objects = font(" /CharSet (/A/B)");
        objects[7] = testing::stream_body("", program);
        FontRun run(objects);
        const auto summary = run.use(5, "AB").inspect();
        EXPECT_TRUE(summary.invalid_type1_subset_charsets.empty());
        EXPECT_TRUE(summary.invalid_type1_subset_charsets_pdfa2.empty());
    }
}

// Glyph names decide whether a simple font without /ToUnicode needs one: all Standard
// names or all Symbol names identify their characters. A Type 1 font without an
// identifying /CharSet is judged by its rendered names; a Type 3 font with /Differences
// is excused (the PDF/A-2 and -3 copy) only when its rendered names pass the same test.
TEST(FontRules, UnicodeExemptionsByRenderedGlyphNames) {
    struct Case {
        const char* name;
        std::string font;  // object 5
        std::string shown;
        bool finding;     // "does not define a ToUnicode CMap for rendered text"
        bool type3_copy;  // excused under PDF/A-2 and -3
    };
    // Only the "mixed /CharSet" case passes a descriptor reference; object 6's /CharSet /A/alpha
    // mixes Standard and Symbol names, so the font is judged by its rendered names instead.
    auto type1 = [](std::string encoding, std::string descriptor = "") {
        return "<< /Type /Font /Subtype /Type1 /BaseFont /Test /Encoding " + encoding +
               " /FirstChar 65 /LastChar 66 /Widths [500 500]" + descriptor + " >>";
    };
    // Empty /CharProcs: these cases look only at names and mappings, not glyph procedures.
    auto type3 = [](std::string encoding) {
        return "<< /Type /Font /Subtype /Type3 /FontMatrix [0.001 0 0 0.001 0 0] /CharProcs "
               "<< >> /Encoding " +
               encoding + " /FirstChar 65 /LastChar 66 /Widths [500 500] >>";
    };
    const std::vector<Case> cases = {
        {"Type1, Standard names", type1("<< /Differences [65 /A /B] >>"), "AB", false, false},
        {"Type1, Symbol names", type1("<< /Differences [65 /alpha /beta] >>"), "AB", false, false},
        {"Type1, Standard and Symbol names", type1("<< /Differences [65 /A /alpha] >>"), "AB", true,
         false},
        {"Type1, a name of neither set", type1("<< /Differences [65 /A /uni0042] >>"), "AB", true,
         false},
        {"Type1, only the Standard name rendered", type1("<< /Differences [65 /A /uni0042] >>"),
         "AA", false, false},
        {"Type1, mixed /CharSet, Standard names rendered",
         type1("<< /Differences [65 /A /B] >>", " /FontDescriptor 6 0 R"), "AB", false, false},
        {"Type1, no rendered byte has a name", type1("<< /Differences [67 /C] >>"), "AB", true,
         false},
        {"Type3, Standard names", type3("<< /Differences [65 /A /B] >>"), "AB", true, true},
        {"Type3, Symbol names", type3("<< /Differences [65 /alpha /beta] >>"), "AB", true, true},
        {"Type3, names of neither set", type3("<< /Differences [65 /square /triangle] >>"), "AB",
         true, false},
        {"Type3, Standard and Symbol names", type3("<< /Differences [65 /A /alpha] >>"), "AB", true,
         false},
        {"Type3, only the Standard name rendered", type3("<< /Differences [65 /A /square] >>"), "A",
         true, true},
        {"Type3, base table and a name of neither set",
         type3("<< /BaseEncoding /WinAnsiEncoding /Differences [65 /square] >>"), "AB", true,
         false},
        {"Type3, no rendered byte has a name", type3("<< /Differences [67 /C] >>"), "AB", true,
         false},
        {"Type3, base table without /Differences", type3("/WinAnsiEncoding"), "AB", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Object 6 is present in every case but is referenced only by the one Type 1 case that
        // names it.
        FontRun run({{5, c.font},
                     {6,
                      "<< /Type /FontDescriptor /FontName /Test /Flags 32 /CharSet (/A/alpha) "
                      ">>"}});
        const auto summary = run.use(5, c.shown).inspect();
        const Texts expected =
            c.finding ? Texts{"font object 5 0 does not define a ToUnicode CMap for rendered text"}
                      : Texts{};
        EXPECT_EQ(texts(summary.invalid_unicode_mappings), expected);
        EXPECT_EQ(texts(summary.unicode_mapping_type3_exemptions),
                  c.type3_copy ? expected : Texts{});
    }
}

// Every glyph of the urw-base35 fonts that their AFM encodes, as a Type 1 font
// (/FontFile) and as a Type1C font (/FontFile3 holding the CFF table of the .otf),
// with /Widths from the AFM: no finding; one width changed: one finding.
TEST(FontRules, RealFontsAgreeWithTheirAfmWidths) {
    const std::vector<std::string> names{"NimbusSans-Regular", "NimbusRoman-Bold", "C059-Italic",
                                         "URWGothic-Book", "NimbusMonoPS-Regular"};
    // Checks only the Type 1 directory; the .otf files are read from the OpenType directory below
    // without their own check.
    if (!std::filesystem::exists(kUrwType1))
        GTEST_SKIP() << "fonts-urw-base35 is not installed";
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const auto widths = afm_widths_by_code(kUrwType1 / (name + ".afm"));
        std::string shown;
        // The AFM codes are StandardEncoding; WinAnsiEncoding differs at 39 and 96.
        for (int c = 32; c < 127; ++c)
            if (widths.contains(c) && c != 39 && c != 96)
                shown.push_back(static_cast<char>(c));
        const std::string otf = read_file(kUrwOpenType / (name + ".otf"));
        // The CFF table of the OpenType font.
        std::string cff;
        // OpenType table directory: the table count is big-endian at offset 4, and one 16-byte
        // record per table follows from offset 12.
        for (uint32_t i = 0, n = uint8_t(otf[4]) << 8 | uint8_t(otf[5]); i < n; ++i) {
            const std::string_view record(otf.data() + 12 + 16 * i, 16);
            // Reads a big-endian 32-bit field of the record: offset at 8, length at 12.
            auto at = [&](size_t p) {
                return uint32_t(uint8_t(record[p])) << 24 | uint32_t(uint8_t(record[p + 1])) << 16 |
                       uint32_t(uint8_t(record[p + 2])) << 8 | uint8_t(record[p + 3]);
            };
            // The CFF table's tag ends in a space.
            if (record.substr(0, 4) == "CFF ")
                cff = otf.substr(at(8), at(12));
        }
        ASSERT_FALSE(cff.empty());
        // Four runs per font: Type 1 or Type1C program, with the AFM widths or with one width
        // changed.
        for (bool type1c : {false, true}) {
            for (bool changed : {false, true}) {
                std::map<int, double> overrides;
                if (changed)
                    overrides['x'] = widths.at('x') + 5;
                // Not subset-named, so the /CharSet rules stay quiet here.
                FontRun run({{5, "<< /Type /Font /Subtype /Type1 /BaseFont /" + name +
                                     " /Encoding /WinAnsiEncoding " +
                                     widths_array(widths, 32, 126, overrides) +
                                     " /FontDescriptor 6 0 R >>"},
                             {6, "<< /Type /FontDescriptor /FontName /" + name + " /Flags 32 " +
                                     (type1c ? "/FontFile3 7 0 R" : "/FontFile 7 0 R") + " >>"},
                             {7, type1c ? testing::stream_body("/Subtype /Type1C", cff)
                                        : testing::stream_body(
                                              "", read_file(kUrwType1 / (name + ".t1")))}});
                const auto summary = run.use(5, shown).inspect();
                EXPECT_TRUE(summary.failures.empty());
                EXPECT_TRUE(summary.missing_type1_glyphs.empty());
                EXPECT_TRUE(summary.notdef_glyphs.empty());
                EXPECT_EQ(summary.inconsistent_truetype_widths.size(), changed ? 1u : 0u) << type1c;
            }
        }
    }
}

TEST(FontRules, UnicodeValuesAndPrivateUse) {
    auto objects = [](std::string to_unicode) {
        // Byte 1 is the only code: it names /A, whose CharProc has width 0 to match /Widths [0],
        // and the ToUnicode CMap maps it to the case's UTF-16 value.
        return std::map<uint32_t, std::string>{
            {5,
             "<< /Type /Font /Subtype /Type3 /FontMatrix [0.001 0 0 0.001 0 0] "
             "/CharProcs << /A 6 0 R >> /Encoding << /Differences [1 /A] >> /FirstChar 1 "
             "/LastChar 1 /Widths [0] /ToUnicode 7 0 R >>"},
            {6, testing::stream_body("", "0 0 d0")},
            {7, testing::stream_body(
                    "",
                    "/CIDInit /ProcSet findresource begin 12 dict begin begincmap "
                    "1 begincodespacerange <00> <FF> endcodespacerange 1 beginbfchar <01> <" +
                        to_unicode + "> endbfchar endcmap end end")},
        };
    };
    {
        FontRun run(objects("0000"));
        // U+0000 is an invalid value, yet a ToUnicode map is present, so no missing-mapping
        // finding arises.
        const auto summary = run.use(5, "\x01").inspect();
        EXPECT_EQ(texts(summary.invalid_unicode_values),
                  (Texts{"font object 5 0 has a ToUnicode CMap value of U+0000, U+FEFF, or "
                         "U+FFFE"}));
        EXPECT_EQ(summary.invalid_unicode_values_pdfua1.size(), 1u);
        EXPECT_TRUE(summary.invalid_unicode_mappings.empty());
    }
    {
        FontRun run(objects("0000"));  // invisible text: the PDF/UA-1 list only
        const auto summary = run.use(5, "\x01", 3).inspect();
        EXPECT_TRUE(summary.invalid_unicode_values.empty());
        EXPECT_EQ(summary.invalid_unicode_values_pdfua1.size(), 1u);
    }
    {
        FontRun run(objects("E000"));
        // Three runs of one use; the list below holds a single finding for the font, though two
        // runs have the flag clear.
        run.use(5, "\x01", 0,
                {FontTextRun{std::nullopt, "\x01", std::nullopt, true},
                 FontTextRun{std::nullopt, "\x01", std::nullopt, false},
                 FontTextRun{std::nullopt, "\x01", std::nullopt, false}});
        EXPECT_EQ(texts(run.inspect().unicode_pua_without_actual_text),
                  (Texts{"font object 5 0 maps rendered text to the Unicode Private Use Area "
                         "without enclosing /ActualText"}));
    }
    {
        // Covered by a structure element with /ActualText that owns MCID 3 on page 9.
        auto covered = objects("E000");
        covered[8] = "<< /Type /StructElem /S /Span /ActualText (x) /Pg 9 0 R /K 3 >>";
        covered[9] = "<< /Type /Page >>";
        FontRun run(covered);
        // The run carries MCID 3 and page 9 0, matching the structure element's /K and /Pg.
        run.use(5, "\x01", 0, {FontTextRun{3, "\x01", PdfObjectId{9, 0}, false}});
        EXPECT_TRUE(run.inspect().unicode_pua_without_actual_text.empty());
    }
}

TEST(FontRules, Type3CharProcWidthGrammar) {
    // Object 2 holds the procedure and is the second entry of objects(); a failed call and a
    // missing width both give nullopt.
    auto width = [](std::string procedure) -> std::optional<double> {
        testing::PdfBuilder fixture;
        fixture.add(1, "<< /Type /Catalog >>");
        fixture.add(2, testing::stream_body("", procedure));
        auto document = pdf::load(fixture.build(), {});
        const auto& stream = (*document)->objects()[1].second.as_stream();
        auto result = type3_charproc_width(**document, stream, SafetyLimits{});
        return result ? *result : std::nullopt;
    };
    EXPECT_EQ(width("750 0 d0"), 750);
    // Exponent and leading-dot numbers parse; INF parses as infinity.
    EXPECT_EQ(width("-1.5e2 0 d0"), -150);
    EXPECT_EQ(width(".5 0 d0"), 0.5);
    EXPECT_EQ(width("INF 0 d0"), HUGE_VAL);
    // A decimal comma, d1 with fewer than six operands and a missing operator all give no width.
    EXPECT_EQ(width("1,5 0 d0"), std::nullopt);
    EXPECT_EQ(width("750 0 d1"), std::nullopt);
    EXPECT_EQ(width("750 0"), std::nullopt);
}

}  // namespace
}  // namespace dorv::font_embedding
