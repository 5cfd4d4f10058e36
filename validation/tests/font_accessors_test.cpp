/*
 * Checks the font dictionary accessors and the simple-font encoding tables. Most tests build a
 * small PDF through Doc, whose object 3 holds the dictionary under test and whose objects 4 and up
 * hold referenced helpers. Each test loads that PDF and passes the document, the dictionary and
 * default SafetyLimits to one accessor. Table-driven cases pair a dictionary fragment with
 * expected lookups, and SCOPED_TRACE labels every failure with that fragment. The remaining tests
 * call pure helpers directly with no document: subset-name checks, integer parsing, glyph-name
 * tables and Mac OS Roman code lookup.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "font_accessors.h"
#include "font_encodings.h"
#include "testing/pdf_files.h"
#include "type3_glyphs.h"

namespace dorv::font_embedding {
namespace {

// A document whose object 3 is `body`, with helpers objects 4 and up.
struct Doc {
    // The document is held by shared pointer and dict() returns a reference into it, so a Doc must
    // stay alive while that reference is used.
    std::shared_ptr<const pdf::Document> document;
    // Default-constructed bounds for every accessor call; ReferenceCyclesAreErrors builds its own
    // SafetyLimits when it needs a smaller depth.
    SafetyLimits limits;

    // Object 1 is a bare catalog so the builder has a root to load, and object 2 is never written.
    // Entries of more are added in ascending object number because std::map iterates sorted. A
    // load failure is only recorded with EXPECT_TRUE, since fatal gtest assertions cannot end a
    // constructor.
    explicit Doc(std::string body, std::map<uint32_t, std::string> more = {}) {
        testing::PdfBuilder fixture;
        fixture.add(1, "<< /Type /Catalog >>").add(3, std::move(body));
        for (auto& [number, text] : more)
            fixture.add(number, std::move(text));
        auto loaded = pdf::load(fixture.build(), {});
        EXPECT_TRUE(loaded);
        document = *loaded;
    }
    // Reads object 3, generation 0, and treats it as a dictionary; every body passed to Doc is a
    // "<< ... >>" literal.
    const pdf::Dictionary& dict() const { return document->find({3, 0})->as_dict(); }
};

TEST(FontAccessors, CidWidthsForms) {
    // Each case pairs /W and /DW entries with CIDs to look up and with whether the parse reports
    // truncation; std::nullopt means the CID has no width at all.
    struct Case {
        const char* entries;
        std::vector<std::pair<uint16_t, std::optional<double>>> widths;
        bool truncated;
    };
    // In "/W [0 [500 600] 10 20 700]" the list form gives CID 0 width 500 and CID 1 width 600, and
    // the range form gives CIDs 10 to 20 width 700. CID 5 has no width until /DW 1000 supplies
    // one. A non-number inside a list still takes its CID slot, so 600 lands on CID 2. A dangling
    // start, or a start of 70000, -1 or 1.0, sets truncated, and then even /DW no longer answers.
    // A reversed range is skipped without truncation. The last value is 16777217 rounded to single
    // precision.
    const Case cases[] = {
        {"/W [0 [500 600] 10 20 700]", {{1, 600}, {15, 700}, {5, std::nullopt}}, false},
        {"/W [0 [500 600] 10 20 700] /DW 1000", {{5, 1000}}, false},
        {"/W [0 [500 /x 600]]", {{1, std::nullopt}, {2, 600}}, false},
        {"/W [3 [500] 0 10 700]", {{3, 500}, {2, 700}}, false},
        {"/W [0 [500] 1] /DW 1000", {{0, 500}, {1, std::nullopt}}, true},
        {"/W [70000 [500]] /DW 1000", {{0, std::nullopt}}, true},
        {"/W [-1 [500]] /DW 1000", {{0, std::nullopt}}, true},
        {"/W [1.0 [500]] /DW 1000", {{1, std::nullopt}}, true},
        {"/W [5 3 500] /DW 1000", {{4, 1000}, {5, 1000}}, false},
        {"/W 7 /DW 1000", {{4, 1000}}, false},
        {"/W (x) /DW 250.5", {{4, 250.5}}, false},
        {"/W 4 0 R", {{0, 321}, {1, std::nullopt}}, false},
        {"/DW 16777217", {{9, 16777216.0}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entries);
        // Object 4 is present in every case, but only "/W 4 0 R" reaches it, which shows that an
        // indirect /W array is resolved.
        const Doc doc(std::string("<< ") + c.entries + " >>", {{4, "[0 [321]]"}});
        const auto widths = parse_cid_widths(*doc.document, doc.dict(), doc.limits);
        // Every malformed form above still parses; the accessor returns an error only for failures
        // such as the reference cycle in ReferenceCyclesAreErrors.
        ASSERT_TRUE(widths);
        EXPECT_EQ(widths->truncated, c.truncated);
        for (const auto& [cid, width] : c.widths)
            EXPECT_EQ(widths->width_for(cid), width) << "CID " << cid;
    }
}

TEST(FontAccessors, CidWidthsIndexKeepsTheFirstGroup) {
    // Many overlapping groups: the index gives what a scan in order would.
    std::string w = "/W [";
    // Group i covers CIDs i through 65535 with width i, so the first group, width 0, covers every
    // CID; a lookup that preferred a later or narrower group would answer 1500 for CID 1500.
    for (int i = 0; i < 2000; ++i)
        w += std::to_string(i) + " 65535 " + std::to_string(i) + " ";
    w += "]";
    const Doc doc("<< " + w + " >>");
    const auto widths = parse_cid_widths(*doc.document, doc.dict(), doc.limits);
    ASSERT_TRUE(widths);
    EXPECT_EQ(widths->width_for(0), 0);
    EXPECT_EQ(widths->width_for(1500), 0);
    EXPECT_EQ(widths->width_for(65535), 0);
}

TEST(FontAccessors, CidToGidMapsAndSystemInfo) {
    const Doc doc(
        "<< /Map 4 0 R /Lower /identity /Name /Identity /Info << /Registry (Adobe) "
        "/Ordering (Japan1) /Supplement 0.0 >> >>",
        {{4, testing::stream_body("", std::string("\x00\x05\x01", 3))}});
    const auto& d = doc.dict();
    // The stream holds two big-endian bytes per CID, so CID 0 maps to glyph 5 and the lone third
    // byte forms no entry for CID 1.
    const auto table = resolve_cid_to_gid_map(*doc.document, *d.find("Map"), doc.limits);
    ASSERT_TRUE(table);
    EXPECT_EQ(table->kind, CidToGidMap::Kind::Table);
    EXPECT_EQ(table->glyph_for(0), 5u);
    EXPECT_EQ(table->glyph_for(1), std::nullopt);
    // Name matching is case-sensitive: /identity resolves to Unavailable and fails validation,
    // while /Identity passes and maps each CID to the same glyph number, as CID 9 shows.
    EXPECT_EQ(resolve_cid_to_gid_map(*doc.document, *d.find("Lower"), doc.limits)->kind,
              CidToGidMap::Kind::Unavailable);
    EXPECT_FALSE(*valid_cid_to_gid_map(*doc.document, *d.find("Lower"), doc.limits));
    EXPECT_TRUE(*valid_cid_to_gid_map(*doc.document, *d.find("Name"), doc.limits));
    EXPECT_TRUE(*valid_cid_to_gid_map(*doc.document, *d.find("Map"), doc.limits));
    EXPECT_EQ(resolve_cid_to_gid_map(*doc.document, *d.find("Name"), doc.limits)->glyph_for(9), 9u);

    const Doc font(
        "<< /CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) /Supplement 0.0 >> >>");
    // A real /Supplement of 0.0 leaves the supplement empty but keeps registry and ordering; a
    // missing /Ordering makes the whole info absent, although the call itself succeeds.
    EXPECT_EQ(*cid_system_info(*font.document, font.dict(), font.limits),
              (CidSystemInfo{"Adobe", "Japan1", std::nullopt}));
    const Doc no_ordering("<< /CIDSystemInfo << /Registry (Adobe) /Supplement 1 >> >>");
    EXPECT_EQ(*cid_system_info(*no_ordering.document, no_ordering.dict(), no_ordering.limits),
              std::nullopt);
    const CidSystemInfo japan3{"Adobe", "Japan1", 3};
    const CidSystemInfo japan2{"Adobe", "Japan1", 2};
    // The PDF/A-2/3 check depends on argument order: it accepts supplement 2 against 3 and rejects
    // 3 against 2. The PDF/A-1 check accepts 3 against 2, and an absent first info does not match
    // it.
    EXPECT_TRUE(CidSystemInfo::matches_pdfa1(japan3, japan2));
    EXPECT_FALSE(CidSystemInfo::matches_pdfa2_or_3(japan3, japan2));
    EXPECT_TRUE(CidSystemInfo::matches_pdfa2_or_3(japan2, japan3));
    EXPECT_FALSE(CidSystemInfo::matches_pdfa1(std::nullopt, japan2));
}

TEST(FontAccessors, ReferenceCyclesAreErrors) {
    // Objects 4 and 5 refer to each other, so following either key never reaches a value. With
    // max_reference_depth 8, the descriptor lookup reports ReferenceDepth carrying that limit, and
    // the width parse fails instead of returning an empty table.
    const Doc doc("<< /FontDescriptor 4 0 R /W 5 0 R >>", {{4, "5 0 R"}, {5, "4 0 R"}});
    SafetyLimits limits;
    limits.max_reference_depth = 8;
    EXPECT_EQ(font_descriptor_dictionary(*doc.document, doc.dict(), limits).error(),
              PdfError(PdfError::ReferenceDepth{8}));
    EXPECT_FALSE(parse_cid_widths(*doc.document, doc.dict(), limits));
}

TEST(FontAccessors, IdentityWordingAndSmallParsers) {
    // A direct object's key is the caller's path plus "/direct", while an indirect one is keyed by
    // object number and generation alone, so the path "x" is dropped.
    EXPECT_EQ(object_key(pdf::Object::dictionary({}), "Font/F1"),
              ResourceKey::direct("Font/F1/direct"));
    EXPECT_EQ(object_key(pdf::Object::reference({7, 1}), "x"), ResourceKey::indirect(7, 1));
    EXPECT_EQ(describe_descendant(pdf::Object::reference({7, 0}), "font"),
              "descendant font object 7 0");
    EXPECT_EQ(describe_descendant(pdf::Object::dictionary({}), "font object 5 0"),
              "direct descendant font of font object 5 0");
    EXPECT_EQ(font_failure(PdfObjectId{5, 0}, "font object 5 0", "has x"),
              (RuleFailure{"font object 5 0 has x", PdfObjectId{5, 0}}));
    // A subset tag is exactly six uppercase letters and a plus sign; the name after it may be
    // empty.
    EXPECT_TRUE(is_subset_font_name("ABCDEF+Arial"));
    EXPECT_TRUE(is_subset_font_name("ABCDEF+"));
    EXPECT_FALSE(is_subset_font_name("ABCDE+Arial"));
    EXPECT_FALSE(is_subset_font_name("abcdef+Arial"));
    // Leading blanks are skipped and a following name is allowed, but a sign inside the digits, a
    // second number or empty input gives no value.
    EXPECT_EQ(parse_ascii_integer(" -12 /x"), -12);
    EXPECT_EQ(parse_ascii_integer("12-3"), std::nullopt);
    EXPECT_EQ(parse_ascii_integer("1 2"), std::nullopt);
    EXPECT_EQ(parse_ascii_integer(""), std::nullopt);
    // Matching is on the exact base name, so a subset-tagged Helvetica does not count.
    EXPECT_TRUE(is_standard_14_font("ZapfDingbats"));
    EXPECT_FALSE(is_standard_14_font("ABCDEF+Helvetica"));
}

TEST(FontAccessors, NestedMarkedContentIdsUseNoRecursion) {
    // 5000 levels of single-element arrays around the integer 1; a walk that recursed once per
    // level would need that many stack frames.
    pdf::Object ids = pdf::Object::integer(1);
    for (int i = 0; i < 5000; ++i)
        ids = pdf::Object::array({ids});
    std::vector<int64_t> found;
    pdf::Dictionary mcid;
    mcid.set("MCID", pdf::Object::integer(9));
    // Integers in the arrays and the /MCID value of a dictionary are collected in order, while the
    // real 2 adds nothing.
    collect_marked_content_ids(
        pdf::Object::array({ids, pdf::Object::dictionary(mcid), pdf::Object::real(2)}), found);
    EXPECT_EQ(found, (std::vector<int64_t>{1, 9}));
}

TEST(FontEncodings, TablesAndTheirNotes) {
    using font_encodings::glyph_name;
    // Counts the codes from 0 to 255 that have a glyph name in the given table.
    auto count = [](PredefinedEncoding e) {
        int n = 0;
        for (int b = 0; b < 256; ++b)
            n += glyph_name(e, static_cast<uint8_t>(b)).has_value();
        return n;
    };
    EXPECT_EQ(count(PredefinedEncoding::Standard), 149);
    EXPECT_EQ(count(PredefinedEncoding::MacRoman), 208);
    EXPECT_EQ(count(PredefinedEncoding::MacExpert), 165);
    EXPECT_EQ(count(PredefinedEncoding::WinAnsi), 224);
    // 0xCA in MacRoman and 0xA0 in WinAnsi both name space, and 0xAD in WinAnsi names hyphen.
    EXPECT_EQ(glyph_name(PredefinedEncoding::MacRoman, 0xCA), "space");
    EXPECT_EQ(glyph_name(PredefinedEncoding::WinAnsi, 0xA0), "space");
    EXPECT_EQ(glyph_name(PredefinedEncoding::WinAnsi, 0xAD), "hyphen");
    // Each of these otherwise unassigned WinAnsi codes names bullet.
    for (int b : {0x7F, 0x81, 0x8D, 0x8F, 0x90, 0x9D})
        EXPECT_EQ(glyph_name(PredefinedEncoding::WinAnsi, b), "bullet");
    // No table names a control code below 0x20.
    for (int b = 0; b < 0x20; ++b) {
        for (auto e : {PredefinedEncoding::Standard, PredefinedEncoding::MacRoman,
                       PredefinedEncoding::MacExpert, PredefinedEncoding::WinAnsi})
            EXPECT_FALSE(glyph_name(e, static_cast<uint8_t>(b)));
    }
    // The name lookup does not return StandardEncoding, which matches DifferencesWalk, where
    // /StandardEncoding yields no glyph names.
    EXPECT_EQ(font_encodings::from_pdf_name("StandardEncoding"), std::nullopt);
    EXPECT_EQ(font_encodings::from_pdf_name("MacExpertEncoding"), PredefinedEncoding::MacExpert);
    // The glyph-list check accepts Asmall and rejects the uni-prefixed uni20AC; the symbol check
    // accepts theta1 and rejects Euro.
    EXPECT_TRUE(is_adobe_glyph_name("Asmall"));
    EXPECT_FALSE(is_adobe_glyph_name("uni20AC"));
    EXPECT_TRUE(is_symbol_glyph_name("theta1"));
    EXPECT_FALSE(is_symbol_glyph_name("Euro"));
}

TEST(FontEncodings, MacOsRomanCodes) {
    using font_encodings::mac_os_roman_code;
    // Lookup by glyph name: currency and Euro share a code; names with no Mac Roman code, such as
    // Eth, give none, and so do .notdef and the empty name.
    const std::pair<std::string_view, std::optional<uint8_t>> names[] = {
        {"A", 0x41},
        {"space", 0x20},
        {"quotesingle", 0x27},
        {"adieresis", 0x8A},
        {"germandbls", 0xA7},
        {"udieresis", 0x9F},
        {"section", 0xA4},
        {"notequal", 0xAD},
        {"infinity", 0xB0},
        {"Omega", 0xBD},
        {"Delta", 0xC6},
        {"lozenge", 0xD7},
        {"currency", 0xDB},
        {"Euro", 0xDB},
        {"apple", 0xF0},
        {"Eth", std::nullopt},
        {"brokenbar", std::nullopt},
        {".notdef", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [name, code] : names)
        EXPECT_EQ(mac_os_roman_code(name), code) << name;
    // Every name of MacRomanEncoding leads back to its own code, but the second space.
    for (int b = 0; b < 256; ++b) {
        const auto byte = static_cast<uint8_t>(b);
        if (font_encodings::glyph_name(PredefinedEncoding::MacRoman, byte) && b != 0xCA) {
            EXPECT_EQ(mac_os_roman_code(PredefinedEncoding::MacRoman, byte), byte) << b;
        }
    }
    // WinAnsiEncoding's ASCII keeps its own bytes; the rest moves or has no Mac code.
    for (int b = 0x20; b < 0x7F; ++b)
        EXPECT_EQ(mac_os_roman_code(PredefinedEncoding::WinAnsi, static_cast<uint8_t>(b)), b);
    // Bytes outside ASCII go through their WinAnsi glyph name. 0xA0 names space and so becomes
    // 0x20, while 0x80 and 0xA4 reach the code that Euro and currency share by name. 0xD0 and the
    // undefined 0x10 have no Mac code.
    const std::pair<uint8_t, std::optional<uint8_t>> win_ansi[] = {
        {0xE4, 0x8A}, {0xDF, 0xA7}, {0xFC, 0x9F}, {0xF6, 0x9A},         {0x80, 0xDB},
        {0xA4, 0xDB}, {0xA0, 0x20}, {0x7F, 0xA5}, {0xD0, std::nullopt}, {0x10, std::nullopt},
    };
    for (const auto& [byte, code] : win_ansi)
        EXPECT_EQ(mac_os_roman_code(PredefinedEncoding::WinAnsi, byte), code) << int(byte);
}

TEST(FontEncodings, DifferencesWalk) {
    struct Case {
        const char* encoding;
        std::vector<std::pair<uint8_t, std::optional<std::string>>> names;
    };
    // The bare /StandardEncoding name yields no names. Over a WinAnsi base, 65 starts a run, so
    // Alpha and Beta take 65 and 66; 200 restarts the run at x; the untouched 67 and 0x81 keep the
    // base's C and bullet. A name before any number is dropped. A run past 255 stops instead of
    // wrapping to 0, while a run from -1 still counts and puts b on 0. A real is skipped without
    // breaking the run, and a non-array /Differences is ignored.
    const Case cases[] = {
        {"/StandardEncoding", {{65, std::nullopt}}},
        {"<< /BaseEncoding /WinAnsiEncoding /Differences [65 /Alpha /Beta 200 /x] >>",
         {{65, "Alpha"}, {66, "Beta"}, {200, "x"}, {67, "C"}, {0x81, "bullet"}}},
        {"<< /Differences [/a 65 /b] >>", {{65, "b"}, {66, std::nullopt}}},
        {"<< /Differences [254 /a /b /c] >>", {{254, "a"}, {255, "b"}, {0, std::nullopt}}},
        {"<< /Differences [-1 /a /b] >>", {{0, "b"}, {255, std::nullopt}}},
        {"<< /Differences [65 1.5 /a] >>", {{65, "a"}}},
        {"<< /Differences 7 >>", {{65, std::nullopt}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.encoding);
        const Doc doc(std::string("<< /Encoding ") + c.encoding + " >>");
        const auto encoding = simple_font_encoding(*doc.document, doc.dict(), doc.limits);
        ASSERT_TRUE(encoding);
        for (const auto& [byte, name] : c.names)
            EXPECT_EQ(encoding->glyph_name(byte), name) << int(byte);
    }
    // The codes B, A, B map to a, b, a, and each name is returned once.
    const Doc type3("<< /Encoding << /Differences [65 /b /a] >> >>");
    EXPECT_EQ(*type3_glyphs::glyph_names(*type3.document, type3.dict(), "BAB", type3.limits),
              (std::vector<std::string>{"a", "b"}));
}

TEST(FontEncodings, TrueTypeEncodingFacts) {
    // The three TrueTypeEncoding values are compared as a whole, as built by the initializers
    // below.
    struct Case {
        const char* encoding;
        TrueTypeEncoding facts;
    };
    // The first value is the base encoding name, taken from /Encoding itself or from
    // /BaseEncoding, and is absent for a number. The second is set whenever /Differences is an
    // array, even an empty one, and not for null. The third stays set for names such as space,
    // Euro and Alpha, but an empty array, a second number, a string or uni20AC clears it.
    const Case cases[] = {
        {"", {std::nullopt, false, true}},
        {"/Encoding /WinAnsiEncoding", {"WinAnsiEncoding", false, true}},
        {"/Encoding 9", {std::nullopt, false, true}},
        {"/Encoding << /BaseEncoding /MacRomanEncoding /Differences [32 /space /Euro /Alpha] >>",
         {"MacRomanEncoding", true, true}},
        {"/Encoding << /Differences [32 33] >>", {std::nullopt, true, false}},
        {"/Encoding << /Differences [] >>", {std::nullopt, true, false}},
        {"/Encoding << /Differences null >>", {std::nullopt, false, true}},
        {"/Encoding << /Differences [32 /uni20AC] >>", {std::nullopt, true, false}},
        {"/Encoding << /Differences [32 /.notdef (x)] >>", {std::nullopt, true, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.encoding);
        const Doc doc(std::string("<< ") + c.encoding + " >>");
        EXPECT_EQ(*truetype_encoding(*doc.document, doc.dict(), doc.limits), c.facts);
    }
}

TEST(FontEncodings, ReaderEncodingCharacters) {
    const auto win = reader_encoding_for_name("WinAnsiEncoding");
    ASSERT_TRUE(win);
    // WinAnsiEncoding maps 0x80 to the euro sign, ASCII letters to themselves and the undefined
    // 0x10 to nothing; an unknown encoding name gives no encoding.
    EXPECT_EQ(single_encoded_character(*win, 0x80), U'\u20AC');
    EXPECT_EQ(single_encoded_character(*win, 0x41), U'A');
    EXPECT_EQ(single_encoded_character(*win, 0x10), std::nullopt);
    EXPECT_FALSE(reader_encoding_for_name("Foo"));
    const Doc type3("<< /Encoding << /Differences [65 /b] >> >>");
    // The result wraps an optional encoding, so both levels are checked before use. A dictionary
    // with only /Differences yields the Differences kind, and the glyph name b gives the character
    // b.
    const auto encoding = reader_font_encoding(*type3.document, type3.dict(), type3.limits);
    ASSERT_TRUE(encoding && *encoding);
    EXPECT_EQ((*encoding)->kind, ReaderFontEncoding::Kind::Differences);
    EXPECT_EQ(single_encoded_character(**encoding, 65), U'b');
}

}  // namespace
}  // namespace dorv::font_embedding
