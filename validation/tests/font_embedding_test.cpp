/*
 * Checks the font-embedding inspection by building small PDF documents in memory, recording font
 * uses against them and comparing the findings lists of the resulting summary. FontRun ties the
 * parts together: its constructor loads the objects, use() records one font use each, and
 * inspect() hands those uses to font_embedding::inspect, so it can be called again after more
 * uses. The sfnt helpers assemble minimal big-endian TrueType programs holding only a cmap table,
 * and later tests read them back through RawTrueType, the stream cache and the font-program
 * checks.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "font_embedding.h"
#include "font_programs.h"
#include "font_truetype.h"
#include "testing/pdf_files.h"

namespace dorv::font_embedding {
namespace {

using content_support::FontTextRun;

// Writes the low 16 bits of v as two big-endian bytes, as sfnt fields are stored; u16(0x0102)
// gives "\x01\x02", and any bits above 16 are dropped.
std::string u16(uint32_t v) {
    return {static_cast<char>(v >> 8), static_cast<char>(v)};
}
// Four big-endian bytes, high half first: u32(0x00010000) gives u16(1) + u16(0).
std::string u32(uint32_t v) {
    return u16(v >> 16) + u16(v);
}

// An sfnt program holding only the cmap table `cmap`.
std::string sfnt_of_cmap(const std::string& cmap) {
    // The 12-byte header (version 0x00010000, one table, three zero search fields) is followed by
    // one 16-byte table record with checksum 0, so the cmap data starts right after them at offset
    // 12 + 16 = 28.
    return u32(0x00010000) + u16(1) + u16(0) + u16(0) + u16(0) + "cmap" + u32(0) + u32(28) +
           u32(static_cast<uint32_t>(cmap.size())) + cmap;
}

// An sfnt program holding only a cmap table whose records are (platform, encoding),
// each pointing at one format 6 subtable mapping code 0x41 to glyph 3.
std::string sfnt_with_cmap(std::vector<std::pair<int, int>> records) {
    // The cmap header is version 0 followed by the number of encoding records.
    std::string cmap = u16(0) + u16(static_cast<uint32_t>(records.size()));
    // All records share the one subtable placed after the 4-byte header and the 8-byte records;
    // with two records it sits at 4 + 16 = 20, and with none at 4.
    const uint32_t subtable = 4 + 8 * static_cast<uint32_t>(records.size());
    for (auto [platform, encoding] : records)
        cmap += u16(platform) + u16(encoding) + u32(subtable);
    // A format 6 subtable is format, length 12, language 0, firstCode 0x41, entryCount 1 and a
    // single glyph id 3. It is appended even when there are no records.
    cmap += u16(6) + u16(12) + u16(0) + u16(0x41) + u16(1) + u16(3);
    return sfnt_of_cmap(cmap);
}

// An sfnt program holding only a cmap table of (platform, encoding, subtable) records,
// in that order, each with a subtable of its own.
std::string sfnt_with_subtables(const std::vector<std::tuple<int, int, std::string>>& records) {
    std::string cmap = u16(0) + u16(static_cast<uint32_t>(records.size()));
    std::string subtables;
    for (const auto& [platform, encoding, subtable] : records) {
        // Each offset counts the header, every record and the subtables already appended. For a
        // 262-byte first subtable and two records, the first lands at 20 and the second at 282.
        const auto offset = 4 + 8 * records.size() + subtables.size();
        cmap += u16(platform) + u16(encoding) + u32(static_cast<uint32_t>(offset));
        subtables += subtable;
    }
    return sfnt_of_cmap(cmap + subtables);
}

// Holds one in-memory document together with the font uses recorded against it, the limits and the
// decoded-content total that inspect() passes on.
struct FontRun {
    std::shared_ptr<const pdf::Document> document;
    std::vector<content_support::FontUse> uses;
    SafetyLimits limits;
    uint64_t decoded_content_bytes = 0;

    // Object 1 is always a catalog; the given objects are added under their own numbers, and the
    // document is loaded with default options.
    explicit FontRun(std::map<uint32_t, std::string> objects) {
        testing::PdfBuilder fixture;
        fixture.add(1, "<< /Type /Catalog >>");
        for (auto& [number, body] : objects)
            fixture.add(number, std::move(body));
        auto loaded = pdf::load(fixture.build(), {});
        EXPECT_TRUE(loaded);
        document = *loaded;
    }
    // Each use refers to object number generation 0 and is described as "font object N 0", the
    // text the findings quote. Rendering mode 3 leaves shown_bytes empty but still records the
    // text run. Returning *this lets tests chain uses.
    FontRun& use(uint32_t number, std::string shown = "A", int64_t mode = 0) {
        content_support::FontUse use{
            pdf::Object::reference({number, 0}), "", ResourceKey::indirect(number, 0), 0, "", {}};
        use.description = "font object " + std::to_string(number) + " 0";
        use.rendering_mode = mode;
        if (mode != 3)
            use.shown_bytes = shown;
        use.text_runs.push_back(FontTextRun{std::nullopt, shown, std::nullopt, false});
        uses.push_back(std::move(use));
        return *this;
    }
    // Builds a fresh execution summary from every use recorded so far. Its single nesting entry
    // lets tests check that this list is carried through to the font summary unchanged.
    Expected<FontEmbeddingSummary, PdfError> inspect(
        model::InspectionNeed need = model::InspectionNeed::Required) const {
        ContentExecutionSummary execution;
        execution.fonts = uses;
        execution.decoded_content_bytes = decoded_content_bytes;
        execution.excessive_graphics_state_nesting = {{"nesting", std::nullopt}};
        return font_embedding::inspect(*document, execution, limits, need);
    }
};

// Keeps the findings' order, so comparisons against Texts also check the order in which fonts are
// reported.
std::vector<std::string> texts(const std::vector<RuleFailure>& findings) {
    std::vector<std::string> out;
    for (const auto& f : findings)
        out.push_back(f.description);
    return out;
}

using Texts = std::vector<std::string>;

// The range 32 to 32 holds one code, and the array has one width, so the count matches LastChar -
// FirstChar + 1 = 1.
const std::string kWidths = "/FirstChar 32 /LastChar 32 /Widths [500]";

// The font has no /FontDescriptor, so nothing is embedded. A visible use is reported once in
// failures with its object id, and a use in mode 3 alone is not reported.
TEST(FontRecording, NotEmbeddedVisibleFontsOnly) {
    const std::string font =
        "<< /Type /Font /Subtype /TrueType /BaseFont /Arial /Encoding /WinAnsiEncoding " + kWidths +
        " >>";
    {
        FontRun run({{5, font}});
        run.use(5);
        const auto summary = run.inspect();
        ASSERT_TRUE(summary);
        EXPECT_EQ(summary->failures,
                  (std::vector<RuleFailure>{{"font object 5 0", PdfObjectId{5, 0}}}));
        EXPECT_EQ(summary->excessive_graphics_state_nesting.size(), 1u);
        EXPECT_TRUE(summary->invalid_types.empty());
        EXPECT_TRUE(summary->invalid_widths.empty());
    }
    {
        FontRun run({{5, font}});
        run.use(5, "A", 3);
        EXPECT_TRUE(run.inspect()->failures.empty());
        run.use(5, "B", 0);  // a later visible use makes it visible
        EXPECT_EQ(run.inspect()->failures.size(), 1u);
    }
}

TEST(FontRecording, DictionaryFindings) {
    struct Case {
        std::string font;
        Texts FontEmbeddingSummary::*list;
        Texts expected;
    };
    // Object 5 has a lowercase /Type. Object 6 has an empty /Widths (188 spaces) where 95 entries
    // are needed. Object 7 is a Type42 and object 8 has no subtype. Object 11 has a real
    // /FirstChar and no /BaseFont. Object 12's range, 10 to 9, holds zero codes, which matches its
    // empty array. Objects 9 and 12 draw no finding.
    FontRun run(
        {{5, "<< /Type /font /Subtype /Type3 " + kWidths + " >>"},
         {6,
          "<< /Type /Font /Subtype /TrueType /BaseFont /X /FirstChar 32 /LastChar 126 "
          "/Widths [" +
              std::string(94 * 2, ' ').replace(0, 0, "") + "] >>"},
         {7, "<< /Type /Font /Subtype /Type42 >>"},
         {8, "<< /Type /Font >>"},
         {9, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
         {10, "<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+Helvetica >>"},
         {11, "<< /Type /Font /Subtype /TrueType /FirstChar 32.0 /LastChar 32 /Widths [1] >>"},
         {12, "<< /Type /Font /Subtype /Type3 /FirstChar 10 /LastChar 9 /Widths [] >>"}});
    // Each of objects 5 to 12 is used once in visible mode 0.
    for (uint32_t n = 5; n <= 12; ++n)
        run.use(n);
    run.use(7);  // a second use of the unsupported font is not reported again
    const auto summary = run.inspect();
    ASSERT_TRUE(summary);
    // Lists name fonts in object-number order; 10 lacks both /FirstChar and /LastChar, while 11
    // fails only /FirstChar since 32.0 is not an integer.
    EXPECT_EQ(texts(summary->invalid_types),
              Texts{"font object 5 0 has a missing or invalid /Type instead of /Font"});
    EXPECT_EQ(texts(summary->invalid_subtypes),
              (Texts{"font object 7 0 has a missing or unsupported /Subtype",
                     "font object 8 0 has a missing or unsupported /Subtype"}));
    EXPECT_EQ(texts(summary->invalid_base_fonts),
              Texts{"font object 11 0 has a missing or invalid /BaseFont"});
    EXPECT_EQ(texts(summary->invalid_first_chars),
              (Texts{"font object 10 0 has a missing or invalid /FirstChar",
                     "font object 11 0 has a missing or invalid /FirstChar"}));
    EXPECT_EQ(texts(summary->invalid_last_chars),
              Texts{"font object 10 0 has a missing or invalid /LastChar"});
    const std::string widths =
        " has a missing /Widths array or a size different from /LastChar - /FirstChar + 1";
    EXPECT_EQ(texts(summary->invalid_widths),
              (Texts{"font object 6 0" + widths, "font object 10 0" + widths,
                     "font object 11 0" + widths}));
}

// The range 32 to 126 needs 126 - 32 + 1 = 95 widths, so 94 entries draw one finding and 95 draw
// none.
TEST(FontRecording, WidthsCountMustMatch) {
    auto widths_finding = [](int count) {
        std::string widths;
        for (int i = 0; i < count; ++i)
            widths += "500 ";
        FontRun run({{5,
                      "<< /Type /Font /Subtype /TrueType /BaseFont /X /FirstChar 32 "
                      "/LastChar 126 /Widths [" +
                          widths + "] >>"}});
        run.use(5);
        return run.inspect()->invalid_widths.size();
    };
    EXPECT_EQ(widths_finding(94), 1u);
    EXPECT_EQ(widths_finding(95), 0u);
}

// Fonts 5, 6 and 7 each have a descriptor with a program. Font 5 uses a Type1 program in
// /FontFile. Font 6 uses an sfnt in /FontFile3 marked /OpenType. Font 7 uses a non-Type1 /FontFile
// tagged /Type1 beside a valid /FontFile2.
TEST(FontRecording, FontFileSubtypesAndEmbedding) {
    const std::string type1 = std::string("%!FontType1-1.0: Test\n/FontName /Test def\neexec\n");
    FontRun run({{5, "<< /Type /Font /Subtype /Type1 /BaseFont /T1 " + kWidths +
                         " /FontDescriptor 20 0 R >>"},
                 {6, "<< /Type /Font /Subtype /Type1 /BaseFont /T2 " + kWidths +
                         " /FontDescriptor 21 0 R >>"},
                 {7, "<< /Type /Font /Subtype /Type1 /BaseFont /T3 " + kWidths +
                         " /FontDescriptor 22 0 R >>"},
                 {20, "<< /FontFile 30 0 R >>"},
                 {21, "<< /FontFile3 31 0 R >>"},
                 {22, "<< /FontFile 32 0 R /FontFile2 33 0 R >>"},
                 {30, testing::stream_body("", type1)},
                 {31, testing::stream_body("/Subtype /OpenType", sfnt_with_cmap({{3, 1}}))},
                 {32, testing::stream_body("/Subtype /Type1", "%!Other\neexec")},
                 {33, testing::stream_body("", sfnt_with_cmap({{3, 1}}))}});
    run.use(5).use(6).use(7);
    const auto summary = run.inspect();
    ASSERT_TRUE(summary);
    EXPECT_TRUE(summary->failures.empty());  // each has a valid program
    // /OpenType is reported only in the first list, while the /Type1 tag on a /FontFile stream is
    // reported in both lists.
    EXPECT_EQ(texts(summary->invalid_font_file_subtypes),
              (Texts{"font object 6 0 uses unsupported embedded font subtype /OpenType",
                     "font object 7 0 uses unsupported embedded font subtype /Type1"}));
    EXPECT_EQ(texts(summary->invalid_font_file_subtypes_pdfa2),
              Texts{"font object 7 0 uses unsupported embedded font subtype /Type1"});
}

// Flags 4 sets the symbolic bit and 32 the non-symbolic bit. Font 5 is symbolic with an /Encoding
// and two cmap subtables. Font 6 is non-symbolic with only a (3,0) subtable. Font 7 is
// non-symbolic with no /Encoding and subtables (1,0) and (3,1).
TEST(FontRecording, TrueTypeEncodingAndCmapRules) {
    const std::string base = "/Type /Font /Subtype /TrueType /BaseFont /X " + kWidths;
    FontRun run({{5, "<< " + base + " /Encoding /WinAnsiEncoding /FontDescriptor 20 0 R >>"},
                 {6, "<< " + base + " /Encoding /WinAnsiEncoding /FontDescriptor 21 0 R >>"},
                 {7, "<< " + base + " /FontDescriptor 22 0 R >>"},
                 {20, "<< /Flags 4 /FontFile2 30 0 R >>"},
                 {21, "<< /Flags 32 /FontFile2 31 0 R >>"},
                 {22, "<< /Flags 32 /FontFile2 32 0 R >>"},
                 {30, testing::stream_body("", sfnt_with_cmap({{1, 0}, {3, 0}}))},
                 {31, testing::stream_body("", sfnt_with_cmap({{3, 0}}))},
                 {32, testing::stream_body("", sfnt_with_cmap({{1, 0}, {3, 1}}))}});
    run.use(5).use(6).use(7);
    const auto summary = run.inspect();
    ASSERT_TRUE(summary);
    EXPECT_EQ(texts(summary->invalid_symbolic_truetype_encodings),
              Texts{"font object 5 0 is symbolic but specifies an /Encoding"});
    EXPECT_EQ(texts(summary->invalid_symbolic_truetype_cmaps),
              Texts{"font object 5 0 is symbolic but its embedded TrueType program contains 2 "
                    "cmap subtables"});
    // The two-subtable symbolic cmap is reported under the first rule set but not in the PDF/A-2
    // list.
    EXPECT_TRUE(summary->invalid_symbolic_truetype_cmaps_pdfa2.empty());
    EXPECT_EQ(texts(summary->invalid_nonsymbolic_truetype_cmaps),
              Texts{"font object 6 0 is non-symbolic but its embedded TrueType program has 1 cmap "
                    "subtables including a Microsoft Symbol cmap"});
    const std::string ua =
        " is non-symbolic but does not define a correct MacRomanEncoding or WinAnsiEncoding "
        "mapping to the Adobe Glyph List and Microsoft Unicode cmap";
    EXPECT_EQ(texts(summary->invalid_nonsymbolic_truetype_encodings_pdfua1),
              (Texts{"font object 6 0" + ua, "font object 7 0" + ua}));
    const std::string a1 =
        " is non-symbolic but lacks an unmodified MacRomanEncoding or WinAnsiEncoding";
    EXPECT_EQ(texts(summary->invalid_nonsymbolic_truetype_encodings),
              Texts{"font object 7 0" + a1});
    EXPECT_EQ(texts(summary->invalid_nonsymbolic_truetype_encodings_pdfa2),
              Texts{"font object 7 0" + a1});
}

// Font 5 names a predefined CMap; font 6 embeds CMap stream 30, whose dictionary /WMode 1 differs
// from the 0 in its text and which maps to CID 70000 with a usecmap. Font 7 lists itself as its
// descendant. Font 8 names an unknown CMap over an unembedded CIDFontType0.
TEST(FontRecording, CompositeFonts) {
    const std::string descendant =
        "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /X /CIDSystemInfo << /Registry (Adobe) "
        "/Ordering (Japan1) /Supplement 5 >> /FontDescriptor 21 0 R >>";
    const std::string cmap_text =
        "/CIDInit /ProcSet findresource begin\n/WMode 0 def\n/GB-H usecmap\n"
        "1 begincidchar\n<0041> 70000\nendcidchar\n";
    FontRun run(
        {{5,
          "<< /Type /Font /Subtype /Type0 /BaseFont /X /Encoding /UniJIS-UCS2-H "
          "/DescendantFonts [20 0 R] >>"},
         {6,
          "<< /Type /Font /Subtype /Type0 /BaseFont /X /Encoding 30 0 R "
          "/DescendantFonts [20 0 R] >>"},
         {7,
          "<< /Type /Font /Subtype /Type0 /BaseFont /X /Encoding /Identity-H "
          "/DescendantFonts [7 0 R] >>"},
         {8,
          "<< /Type /Font /Subtype /Type0 /BaseFont /X /Encoding /NoSuchCMap "
          "/DescendantFonts [22 0 R] >>"},
         {20, descendant},
         {21, "<< /FontFile2 31 0 R >>"},
         {22, "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /Y >>"},
         {30, testing::stream_body(
                  "/CMapName /Custom /WMode 1 /CIDSystemInfo << /Registry (Adobe) /Ordering "
                  "(Japan1) /Supplement 6 >>",
                  cmap_text)},
         {31, testing::stream_body("", sfnt_with_cmap({{3, 1}}))}});
    // Font 6 is shown only in rendering mode 3; the others are visible.
    run.use(5).use(6, "A", 3).use(7).use(8);
    const auto summary = run.inspect();
    ASSERT_TRUE(summary);
    // A predefined name and an unknown name, 5 and 8, land in separate lists.
    EXPECT_EQ(texts(summary->unembedded_predefined_cmaps),
              Texts{"font object 5 0 uses a non-Identity CMap that is not embedded"});
    EXPECT_EQ(texts(summary->unembedded_cmaps),
              Texts{"font object 8 0 uses a non-Identity CMap that is not embedded"});
    // UniJIS-UCS2-H has supplement 4, the CIDFont 5; the embedded CMap says 6.
    EXPECT_TRUE(summary->incompatible_type0_system_info.empty());
    EXPECT_EQ(texts(summary->incompatible_type0_system_info_pdfa2),
              Texts{"font object 5 0 has incompatible CIDSystemInfo Registry, Ordering, or "
                    "Supplement values in its CIDFont and CMap"});
    EXPECT_EQ(summary->incompatible_type0_system_info_pdfua1,
              summary->incompatible_type0_system_info_pdfa2);
    EXPECT_EQ(texts(summary->invalid_cmap_wmodes),
              Texts{"font object 6 0 has embedded CMap WMode 0 but dictionary /WMode 1"});
    EXPECT_EQ(texts(summary->invalid_cmap_cids),
              Texts{"font object 6 0 uses an embedded CMap with a CID greater than 65,535"});
    EXPECT_EQ(texts(summary->invalid_cmap_references),
              Texts{"font object 6 0 references a CMap outside the ISO 32000-1:2008 Table 118 "
                    "predefined CMap set"});
    // This finding names the CMap stream itself, not a font that uses it.
    EXPECT_EQ(texts(summary->oversized_cmap_cids),
              Texts{"embedded CMap stream 30 0 contains a CID greater than 65,535"});
    // The shared descendant is embedded but has no /CIDToGIDMap: font 5 is visible, font 6
    // was shown in mode 3 only.
    const std::string map = " has a used Type 2 CIDFont descendant without a valid /CIDToGIDMap";
    EXPECT_EQ(texts(summary->invalid_cid_to_gid_maps), Texts{"font object 5 0" + map});
    EXPECT_EQ(texts(summary->invalid_cid_to_gid_maps_pdfa2),
              (Texts{"font object 5 0" + map, "font object 6 0" + map}));
    // Composite fonts are reported through their descendants: 20 is embedded, 22 is not;
    // font 7 is its own descendant, is recorded once, and has no program at all.
    EXPECT_EQ(summary->failures,
              (std::vector<RuleFailure>{{"font object 7 0", PdfObjectId{7, 0}},
                                        {"descendant font object 22 0", PdfObjectId{22, 0}}}));
}

// Objects 10 to 200009 are Type 0 fonts, each naming the next as its descendant, and object 200010
// is an unembedded CIDFontType2. The test requires the descendant walk to reach that depth and
// report only the final CIDFont.
TEST(FontRecording, DescendantChainsFarDeeperThanTheCallStack) {
    // Type 0 fonts, each the descendant of the one before, down to a CIDFont.
    constexpr uint32_t kChain = 200000;
    std::map<uint32_t, std::string> objects;
    for (uint32_t i = 0; i < kChain; ++i) {
        objects[10 + i] =
            "<< /Type /Font /Subtype /Type0 /BaseFont /X /Encoding /Identity-H "
            "/DescendantFonts [" +
            std::to_string(11 + i) + " 0 R] >>";
    }
    objects[10 + kChain] = "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /X >>";
    FontRun run(std::move(objects));
    run.use(10);
    const auto summary = run.inspect();
    ASSERT_TRUE(summary);
    EXPECT_EQ(
        summary->failures,
        (std::vector<RuleFailure>{{"descendant font object " + std::to_string(10 + kChain) + " 0",
                                   PdfObjectId{10 + kChain, 0}}}));
}

// Font 5 has no /BaseFont and nothing embedded, yet with NotApplicable no per-font finding is
// made. CMap stream 30, which no font uses, is still found by the scan over the whole document.
TEST(FontRecording, NotApplicableKeepsTheDocumentWideScan) {
    FontRun run(
        {{5, "<< /Type /Font /Subtype /TrueType >>"},
         {30, testing::stream_body("/CMapName /C", "1 begincidchar\n<0041> 70000\nendcidchar\n")}});
    run.use(5);
    const auto summary = run.inspect(model::InspectionNeed::NotApplicable);
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->oversized_cmap_cids.size(), 1u);
    EXPECT_EQ(summary->excessive_graphics_state_nesting.size(), 1u);
    EXPECT_TRUE(summary->failures.empty());
    EXPECT_TRUE(summary->invalid_base_fonts.empty());
}

// The limit is one byte below the program's size. inspect then fails as a whole with
// FontDecodeLimit carrying that limit, instead of reporting a finding.
TEST(FontRecording, DecodeLimits) {
    const std::string program = sfnt_with_cmap({{3, 1}});
    FontRun run({{5, "<< /Type /Font /Subtype /TrueType /BaseFont /X " + kWidths +
                         " /FontDescriptor 20 0 R >>"},
                 {20, "<< /FontFile2 30 0 R >>"},
                 {30, testing::stream_body("", program)}});
    run.use(5);
    run.limits.max_decoded_stream_size = program.size() - 1;
    const auto over = run.inspect();
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error(), PdfError(PdfError::FontDecodeLimit{program.size() - 1}));
    EXPECT_EQ(over.error().message(), "embedded font program exceeds the decoded-size limit of " +
                                          std::to_string(program.size() - 1) + " bytes");
}

// The stream is 100 bytes, so a running total of 50 reaches exactly 150. The second call returns
// the same cached object, and a fresh cache starting at 51 would reach 151, which is refused.
TEST(FontStreamCache, CountsEachStreamOnce) {
    FontRun run({{30, testing::stream_body("", std::string(100, 'x'))}});
    const pdf::Object source = pdf::Object::reference({30, 0});
    const pdf::Stream& stream = run.document->find({30, 0})->as_stream();
    FontStreamCache cache;
    SafetyLimits limits;
    limits.max_total_decoded_content_size = 150;
    uint64_t total = 50;
    auto first = cached_font_stream(*run.document, cache, total, source, stream, limits);
    ASSERT_TRUE(first);
    EXPECT_EQ(total, 150u);  // exactly at the limit is accepted
    auto again = cached_font_stream(*run.document, cache, total, source, stream, limits);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->get(), first->get());
    FontStreamCache fresh;
    uint64_t over = 51;
    const auto refused = cached_font_stream(*run.document, fresh, over, source, stream, limits);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), PdfError(PdfError::TotalDecodedStreamLimit{150}));
    // A refused stream leaves the running total and the cache unchanged.
    EXPECT_EQ(over, 51u);
    EXPECT_TRUE(fresh.empty());
    // A stream stored directly is neither cached nor counted.
    uint64_t direct = 0;
    ASSERT_TRUE(cached_font_stream(*run.document, fresh, direct, pdf::Object::stream(stream),
                                   stream, limits));
    EXPECT_EQ(direct, 0u);
}

// Stream 30 has an unknown filter, stream 31 begins with a segment marker but no binary segment,
// and stream 32 is a /Type1C FontFile3 holding an sfnt with no cmap records.
TEST(FontPrograms, Recognition) {
    FontRun run({{30, testing::stream_body("/Filter /Unknown", "%!PS-AdobeFont eexec")},
                 {31, testing::stream_body("", "\x80\x01 no binary segment")},
                 {32, testing::stream_body("/Subtype /Type1C", sfnt_with_cmap({}))}});
    const SafetyLimits limits;
    auto valid = [&](std::string_view key, uint32_t number) {
        return *valid_font_program(*run.document, key, run.document->find({number, 0})->as_stream(),
                                   limits);
    };
    EXPECT_FALSE(valid("FontFile", 30));  // the filter cannot be decoded
    // Although the program is rejected, decode_font_stream still returns the stream's bytes as
    // stored.
    EXPECT_EQ(**decode_font_stream(*run.document, run.document->find({30, 0})->as_stream(), limits),
              "%!PS-AdobeFont eexec");
    EXPECT_FALSE(valid("FontFile", 31));
    // The same zero-record sfnt that valid_sfnt accepts below is rejected as a /Type1C program.
    EXPECT_FALSE(valid("FontFile3", 32));
    EXPECT_TRUE(valid_sfnt(sfnt_with_cmap({})));
}

TEST(TrueTypeReader, CountsAndLookups) {
    // Builds a directory of 16-byte records after the 12-byte header and places each table's bytes
    // in listed order. The first offset is 12 + 16 * count, and each later one advances by the
    // size of the tables before it.
    auto table_font = [](std::vector<std::pair<std::string, std::string>> tables) {
        std::string directory =
            u32(0x00010000) + u16(static_cast<uint32_t>(tables.size())) + u16(0) + u16(0) + u16(0);
        uint32_t offset = 12 + 16 * static_cast<uint32_t>(tables.size());
        std::string data;
        for (auto& [tag, bytes] : tables) {
            directory += tag + u32(0) + u32(offset) + u32(static_cast<uint32_t>(bytes.size()));
            offset += static_cast<uint32_t>(bytes.size());
            data += bytes;
        }
        return directory + data;
    };
    std::string head(54, '\0');
    head[19] = 10;  // unitsPerEm 10
    head[51] = 1;   // long loca offsets
    // The 5-byte maxp is too short to carry a glyph count. Long loca offsets take 4 bytes each, so
    // 404 bytes hold 101 offsets, one more than the 100 glyphs asserted.
    const auto loca_font =
        table_font({{"maxp", std::string(5, '\0')}, {"head", head}, {"loca", std::string(404, 0)}});
    EXPECT_EQ(RawTrueType::parse(loca_font)->glyph_count, 100u);
    EXPECT_EQ(RawTrueType::parse(loca_font)->units_per_em, 10u);
    std::string hhea(36, '\0');
    // Sets the low byte of numberOfHMetrics to 3: three advance/side-bearing pairs.
    hhea[35] = 3;
    std::string hmtx;
    for (uint32_t advance : {100, 200, 300})
        hmtx += u16(advance) + u16(0);
    hmtx += u16(0) + u16(0) + u16(0) + u16(0);  // two more side bearings
    // The view borrows the program: every program below outlives its view.
    const std::string metrics_font = table_font({{"hhea", hhea}, {"hmtx", hmtx}});
    // The 12 bytes of long metrics are followed by 8 bytes of two-byte side bearings, and the
    // glyph count asserted is 7. Glyphs past the third take the last advance, 300, while glyph 7
    // lies past the last index, 6.
    const auto metrics = RawTrueType::parse(metrics_font);
    EXPECT_EQ(metrics->glyph_count, 5u + 2);
    EXPECT_EQ(metrics->glyph_hor_advance(5), 300u);
    EXPECT_EQ(metrics->glyph_hor_advance(7), std::nullopt);
    EXPECT_EQ(metrics->glyph_hor_advance(4), 300u);
    EXPECT_EQ(metrics->glyph_hor_advance(1), 200u);
    // One stray byte leaves hmtx a length that no glyph count fits, so no count is produced.
    EXPECT_FALSE(
        RawTrueType::parse(table_font({{"hhea", hhea}, {"hmtx", hmtx + "x"}}))->glyph_count);
    // Five bytes cannot hold the 12-byte sfnt header, so parsing fails.
    EXPECT_FALSE(RawTrueType::parse("short"));

    // A (1,0) table is looked up by Mac OS Roman code; a (3,0) table only for symbolic
    // bytes.
    const std::string mac_font = sfnt_with_cmap({{1, 0}});
    const auto mac = RawTrueType::parse(mac_font);
    // A (1,0) subtable answers by the Mac OS Roman code 0x41, giving glyph 3 from the format 6
    // entry.
    EXPECT_EQ(mac->glyph_index(U'A', 0x41), 3u);
    const std::string symbol_font = sfnt_with_cmap({{3, 0}});
    const auto symbol = RawTrueType::parse(symbol_font);
    // A (3,0) subtable gives nothing for a character lookup but answers the same entry when
    // queried by symbolic byte.
    EXPECT_EQ(symbol->glyph_index(U'A', 0x41), std::nullopt);
    EXPECT_EQ(symbol->glyph_index_for_symbolic_byte(0x41), 3u);
    EXPECT_EQ(truetype_cmap_summary_of(sfnt_with_cmap({{1, 0}, {3, 1}})),
              (TrueTypeCmapSummary{2, false, true}));
}

TEST(TrueTypeReader, MacRomanSubtableTakesMacOsRomanCodes) {
    // Format 0, by Mac OS Roman code: A, ä, ß, ü, ≠ and the en dash to glyphs 1 to 6.
    std::string mac_glyphs(256, '\0');
    for (auto [code, glyph] :
         {std::pair{0x41, 1}, {0x8A, 2}, {0xA7, 3}, {0x9F, 4}, {0xAD, 5}, {0xD0, 6}})
        mac_glyphs[code] = static_cast<char>(glyph);
    // A format 0 subtable is format, length 6 + 256 = 262, language 0, then one glyph byte for
    // each of the 256 codes.
    const std::string mac = u16(0) + u16(6 + 256) + u16(0) + mac_glyphs;
    // Format 6, by Unicode: ä alone, to glyph 7.
    const std::string unicode = u16(6) + u16(12) + u16(0) + u16(0xE4) + u16(1) + u16(7);
    const std::string mac_only = sfnt_with_subtables({{1, 0, mac}});
    const std::string unicode_first = sfnt_with_subtables({{3, 1, unicode}, {1, 0, mac}});
    const std::string mac_first = sfnt_with_subtables({{1, 0, mac}, {3, 1, unicode}});
    const std::string japanese = sfnt_with_subtables({{1, 1, mac}});
    // program is a reference, so each case relies on the program strings declared above outliving
    // the array.
    struct Case {
        const std::string& program;
        char32_t character;
        std::optional<uint8_t> mac_roman_code;
        std::optional<uint32_t> glyph;
    };
    // The unicode_first cases show the first listed subtable that has the character winning: ä
    // comes from the (3,1) table as 7, while ß, missing there, falls back to the Mac table as 3.
    const Case cases[] = {
        {mac_only, U'A', 0x41, 1},
        {mac_only, U'\u00E4', 0x8A, 2},
        {mac_only, U'\u00DF', 0xA7, 3},
        {mac_only, U'\u00FC', 0x9F, 4},
        {mac_only, U'\u2260', 0xAD, 5},
        // By the Mac code alone: § is 0xA4 there, and its Unicode value 0xA7 is ß's code.
        {mac_only, U'\u00A7', 0xA4, std::nullopt},
        // Eth has no Mac code: its Unicode value 0xD0 is the en dash's code.
        {mac_only, U'\u00D0', std::nullopt, std::nullopt},
        {unicode_first, U'\u00E4', 0x8A, 7},
        {unicode_first, U'\u00DF', 0xA7, 3},
        {mac_first, U'\u00E4', 0x8A, 2},
        // Another Macintosh script: ASCII alone, by its own value.
        {japanese, U'A', 0x41, 1},
        {japanese, U'\u00E4', 0x8A, std::nullopt},
    };
    for (const Case& c : cases) {
        // Tags any failure with the character's code point, since one loop runs every case.
        SCOPED_TRACE(static_cast<uint32_t>(c.character));
        const auto program = RawTrueType::parse(c.program);
        ASSERT_TRUE(program);
        EXPECT_EQ(program->glyph_index(c.character, c.mac_roman_code), c.glyph);
    }
}

}  // namespace
}  // namespace dorv::font_embedding
