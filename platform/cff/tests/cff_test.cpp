/*
 * Unit tests for the CFF reader, covering INDEX, DICT operands, FDSelect, the fixed tables, Type 2
 * widths, limits, paths and seac, charsets, encodings, CID-keyed Font DICTs and truncated input,
 * plus two oracle tests against installed fonts. Most programs are written by `build_cff` from a
 * `CffSpec`, opened with `Font::open` and evaluated into a `NullSink`, or into a `RecordingSink`
 * when the outline itself is checked. The oracle tests skip when their font packages are absent.
 */
#include "platform/cff/cff.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "platform/cff/tables.h"
#include "platform/cff/tests/cff_builder.h"

namespace dorv::cff {
namespace {

using testing::append;
using testing::build_cff;
using testing::ByteVector;
using testing::CffSpec;
using testing::cs;
using testing::cs_int;
using testing::index_of;

// Returns none both when the program does not open and when evaluation fails; the two cases are
// not told apart.
std::optional<double> width_of(const ByteVector& program, std::uint16_t glyph) {
    const auto font = Font::open(program);
    if (!font)
        return std::nullopt;
    NullSink sink;
    return font->evaluate(glyph, sink);
}

TEST(CffIndex, CountZeroTakesTwoBytesAndOffSizeIsChecked) {
    // The byte after a zero count is not read as an offSize, so the INDEX ends at 2.
    const ByteVector empty{0, 0, 0xaa};
    const auto index = read_index(empty, 0);
    ASSERT_TRUE(index);
    EXPECT_EQ(index->count, 0u);
    EXPECT_EQ(index->end, 2u);
    for (std::uint8_t off_size : {0, 5}) {
        // An offSize of 0 or 5 is outside the range 1 to 4, and the INDEX is refused.
        const ByteVector bad{0, 1, off_size, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        EXPECT_FALSE(read_index(bad, 0)) << int(off_size);
    }
    // This INDEX has offSize 1 and offsets 1, 3, 4, and its data base is byte 5. Item 0 is
    // therefore [6, 8), item 1 is [8, 9), and 'x' lies after the INDEX end.
    const ByteVector items{0, 2, 1, 1, 3, 4, 'a', 'b', 'c', 'x'};
    const auto two = read_index(items, 0);
    ASSERT_TRUE(two);
    EXPECT_EQ(two->end, 9u);
    EXPECT_EQ(two->item(items, 0), (Range{6, 8}));
    EXPECT_EQ(two->item(items, 1), (Range{8, 9}));
    EXPECT_FALSE(two->item(items, 2));
    // Decreasing offsets, an offset of 0 and an item past the data are refused.
    EXPECT_FALSE(read_index(ByteVector{0, 2, 1, 1, 3, 2, 'a', 'b'}, 0));
    EXPECT_FALSE(read_index(ByteVector{0, 1, 1, 0, 1}, 0));
    EXPECT_FALSE(read_index(ByteVector{0, 1, 1, 1, 9, 'a'}, 0));
    EXPECT_FALSE(read_index(ByteVector{0}, 0));
}

TEST(CffDict, OperandsOperatorsAndReals) {
    // Byte 139 encodes 0 and 140 encodes 1; 17 is the operator.
    EXPECT_EQ(read_dict(ByteVector{139, 17}), (Dict{{17, {0}}}));
    EXPECT_EQ(read_dict(ByteVector{139, 17, 140, 17}), (Dict{{17, {1}}}));
    EXPECT_EQ(read_dict(ByteVector{139, 140, 12, 7}), (Dict{{1207, {0, 1}}}));
    // The 12 has no second byte, so it is not an operator, and the operand 1 before it is dropped
    // as trailing.
    EXPECT_EQ(read_dict(ByteVector{139, 17, 140, 12}), (Dict{{17, {0}}}));  // lone trailing 12
    // 28 and 29 integers, 247..254 two-byte forms; a cut-off 29 is an operator.
    EXPECT_EQ(read_dict(ByteVector{28, 0xff, 0x38, 29, 0, 1, 0, 0, 247, 0, 251, 0, 1}),
              (Dict{{1, {-200, 65536, 108, -108}}}));
    // Only one byte follows 29, so 29 becomes an operator taking the operand 1, and 0 becomes an
    // operator with no operands.
    EXPECT_EQ(read_dict(ByteVector{140, 29, 0}), (Dict{{29, {1}}, {0, {}}}));

    struct Case {
        std::string text;
        double value;
    };
    for (const Case& c : std::vector<Case>{{"0.001", 0.001},
                                           {"-2.25", -2.25},
                                           {"1.5E3", 1500},
                                           {"1.5E-3", 0.0015},
                                           {"314", 314}}) {
        const ByteVector bytes = testing::real(c.text);
        const auto number = read_number(bytes);
        ASSERT_TRUE(number) << c.text;
        EXPECT_DOUBLE_EQ(number->first, c.value) << c.text;
        EXPECT_EQ(number->second, bytes.size()) << c.text;
    }
    // Nibbles that form no number (a reserved d, two points) read as 0 and the
    // DICT goes on after the f nibble.
    EXPECT_EQ(read_dict(ByteVector{30, 0x1d, 0xff, 140, 17}), (Dict{{17, {0, 1}}}));
    // The nibbles 1 . 2 . 3 contain two points, so the value is 0.
    EXPECT_EQ(read_dict(ByteVector{30, 0x1a, 0x2a, 0x3f, 17}), (Dict{{17, {0}}}));
    EXPECT_FALSE(read_number(ByteVector{30, 0x12}));  // no f nibble
    EXPECT_FALSE(read_number(ByteVector{27}));
    // `dict_offset` refuses a negative operand or a missing one, and truncates 12.9 to 12.
    EXPECT_EQ(dict_offset(Dict{{17, {-1}}}, 17), std::nullopt);
    EXPECT_EQ(dict_offset(Dict{{17, {12.9}}}, 17), 12u);
    EXPECT_EQ(dict_offset(Dict{{17, {}}}, 17), std::nullopt);
}

TEST(CffFdSelect, Formats0And3) {
    // Format 0 has one byte per glyph, giving glyphs 0, 1 and 2 the Font DICTs 2, 1 and 0. Glyph 3
    // has no byte.
    const ByteVector format0{0, 2, 1, 0};
    EXPECT_EQ(fd_select(format0, 0, 1), 1);
    EXPECT_EQ(fd_select(format0, 0, 3), std::nullopt);
    // Format 3 here has 2 ranges: first glyph 0 uses FD 0, first glyph 10 uses FD 1, and the
    // sentinel is 20. Glyph 20 equals the sentinel, so it is outside every range.
    const ByteVector ranges{3, 0, 2, 0, 0, 0, 0, 10, 1, 0, 20};
    EXPECT_EQ(fd_select(ranges, 0, 5), 0);
    EXPECT_EQ(fd_select(ranges, 0, 10), 1);
    EXPECT_EQ(fd_select(ranges, 0, 19), 1);
    EXPECT_EQ(fd_select(ranges, 0, 20), std::nullopt);
    // A single range from glyph 0 up to sentinel 7.
    const ByteVector single{3, 0, 1, 0, 0, 0, 0, 7};
    EXPECT_EQ(fd_select(single, 0, 6), 0);
    EXPECT_EQ(fd_select(ByteVector{3, 0, 0, 0, 5}, 0, 1), std::nullopt);     // no ranges
    EXPECT_EQ(fd_select(ByteVector{3, 0, 1, 0, 0, 0}, 0, 1), std::nullopt);  // no sentinel
    EXPECT_EQ(fd_select(ByteVector{4, 0}, 0, 0), std::nullopt);
}

TEST(CffTables, StandardStringsAndEncodings) {
    EXPECT_EQ(standard_string(0), ".notdef");
    EXPECT_EQ(standard_string(34), "A");
    EXPECT_EQ(standard_string(390), "Semibold");
    EXPECT_EQ(standard_string(391), std::nullopt);
    EXPECT_EQ(kStandardEncoding[65], 34);  // A
    EXPECT_EQ(kStandardEncoding[0], 0);
    EXPECT_EQ(kStandardStrings[kExpertEncoding[0x21]], "exclamsmall");
    EXPECT_EQ(kStandardStrings[kExpertCharset[2]], "exclamsmall");
    EXPECT_EQ(kStandardStrings[kExpertSubsetCharset[2]], "dollaroldstyle");
}

// The width parity of each stack-clearing operator, also inside a subroutine
// called first; nominalWidthX 100, defaultWidthX 500.
TEST(CffCharstring, WidthParityPerOperator) {
    // The Private DICT gives defaultWidthX 500 and nominalWidthX 100. Local subr 0 runs hmoveto
    // with the operands 30 and 10, then returns. In each case glyph 1 is the charstring under test
    // and the expected value is the width. For example, an odd hstem count makes 7 the width,
    // giving 107, and a call to subr 0 (-107 plus bias 107) gives 100 + 30 = 130.
    const ByteVector endchar{14};
    struct Case {
        const char* what;
        ByteVector charstring;
        std::optional<double> width;
    };
    const ByteVector subr_hmoveto = cs({cs_int(30), cs_int(10), {22}, {11}});
    const std::vector<Case> cases{
        {"endchar alone", endchar, 500},
        {"one operand then endchar", cs({cs_int(40), endchar}), 140},
        {"hstem with three operands", cs({cs_int(7), cs_int(0), cs_int(20), {1}, endchar}), 107},
        {"hstem with two operands", cs({cs_int(0), cs_int(20), {1}, endchar}), 500},
        {"hmoveto with two operands", cs({cs_int(50), cs_int(10), {22}, endchar}), 150},
        {"hmoveto with one operand", cs({cs_int(10), {22}, endchar}), 500},
        {"vmoveto with two operands", cs({cs_int(-50), cs_int(10), {4}, endchar}), 50},
        {"rmoveto with three operands", cs({cs_int(60), cs_int(1), cs_int(2), {21}, endchar}), 160},
        {"rmoveto with two operands", cs({cs_int(1), cs_int(2), {21}, endchar}), 500},
        {"hintmask with an odd count", cs({cs_int(9), cs_int(0), cs_int(5), {19, 0x80}, endchar}),
         109},
        {"vstemhm with four operands",
         cs({cs_int(0), cs_int(5), cs_int(10), cs_int(5), {23}, endchar}), 500},
        {"endchar seac without width", cs({cs_int(0), cs_int(0), cs_int(65), cs_int(66), endchar}),
         std::nullopt},  // no glyphs for A and B in this font: the composition fails
        {"width inside a subroutine called first", cs({cs_int(-107), {10}, endchar}), 130},
        {"a subroutine index is not a width", cs({cs_int(-107), {10}, cs_int(5), {22}, endchar}),
         130},
        {"no operator at all", cs({cs_int(5)}), 500},
        {"cut-off number", ByteVector{28, 0}, std::nullopt},
        {"unknown operator", ByteVector{2}, std::nullopt},
    };
    // Each case gets a fresh program with glyph 0 as a bare endchar and glyph 1 as the case.
    for (const Case& c : cases) {
        CffSpec spec;
        spec.priv.default_width = 500;
        spec.priv.nominal_width = 100;
        spec.priv.subrs.assign(1, subr_hmoveto);
        spec.charstrings = {endchar, c.charstring};
        EXPECT_EQ(width_of(build_cff(spec), 1), c.width) << c.what;
    }
}

TEST(CffCharstring, GlobalSubroutineCallIsNotAWidth) {
    // Global subr 0 (bias 107) holds the width move; the index in front of
    // callgsubr is no width, and the four bytes after byte 29 are operators.
    CffSpec spec;
    spec.priv.default_width = 500;
    spec.priv.nominal_width = 100;
    spec.global_subrs = {cs({cs_int(25), cs_int(10), {22}, {11}})};
    spec.charstrings = {{14}, cs({cs_int(-107), {29}, {14}})};
    EXPECT_EQ(width_of(build_cff(spec), 1), 125);
    spec.global_subrs = {cs({cs_int(10), {22}, {11}})};
    // With one operand, hmoveto carries no width, so the result falls back to defaultWidthX.
    EXPECT_EQ(width_of(build_cff(spec), 1), 500);
}

TEST(CffCharstring, StackAndNestingLimits) {
    CffSpec spec;
    spec.priv.nominal_width = 0;
    ByteVector deep;
    for (std::size_t i = 0; i < kMaxStack; ++i)
        append(deep, cs_int(1));
    // 48 operands make eight rrcurveto segments of six operands each. One more operand than
    // kMaxStack makes the evaluation fail.
    spec.charstrings = {{14}, cs({deep, {8}, {14}})};  // 48 operands: fine
    EXPECT_TRUE(width_of(build_cff(spec), 1));
    spec.charstrings = {{14}, cs({deep, cs_int(1), {8}, {14}})};
    EXPECT_FALSE(width_of(build_cff(spec), 1));
    // Each subroutine calls the next: nesting 10 passes, 11 fails.
    auto chain = [](std::size_t length) {
        std::vector<ByteVector> subrs;
        for (std::size_t i = 0; i + 1 < length; ++i) {
            // Subr i calls subr i + 1: the pushed index is i + 1 - 107, and the bias of 107
            // restores it. The last subr only returns.
            subrs.push_back(cs({cs_int(static_cast<int>(i) + 1 - 107), {10}, {11}}));
        }
        subrs.push_back({11});
        return subrs;
    };
    spec.priv.subrs = chain(kMaxSubrNesting);
    // The charstring calls subr 0, so a chain of length n nests n subroutine levels.
    spec.charstrings = {{14}, cs({cs_int(-107), {10}, {14}})};
    EXPECT_TRUE(width_of(build_cff(spec), 1));
    spec.priv.subrs = chain(kMaxSubrNesting + 1);
    EXPECT_FALSE(width_of(build_cff(spec), 1));
    // A subroutine that calls itself twice, ten deep, stops at the operation bound.
    spec.priv.subrs = {cs({cs_int(-107), {10}, cs_int(-107), {10}, cs_int(-107), {10}, {11}})};
    spec.charstrings = {{14}, cs({cs_int(-107), {10}, {14}})};
    EXPECT_FALSE(width_of(build_cff(spec), 1));
}

// Records moves, lines and closes in text. For curves only the end point is kept; numbers use
// default stream formatting.
class RecordingSink : public CharstringSink {
  public:
    void move_to(double x, double y) override { out << "M" << x << "," << y << " "; }
    void line_to(double x, double y) override { out << "L" << x << "," << y << " "; }
    void curve_to(double, double, double, double, double x, double y) override {
        out << "C" << x << "," << y << " ";
    }
    void close_path() override { out << "Z "; }
    std::ostringstream out;
};

TEST(CffCharstring, SeacComposesBaseAndAccentAndKeepsItsWidth) {
    // Glyphs: .notdef, A (SID 34), acute (SID 125); seac of A and acute (codes 65, 194).
    CffSpec spec;
    spec.priv.nominal_width = 0;
    // Format 0 charset: glyph 1 is SID 34, glyph 2 is SID 125 and glyph 3 is SID 200.
    spec.charset = {0, 0, 34, 0, 125, 0, 200};
    const ByteVector a = cs({cs_int(10), cs_int(20), {21}, cs_int(5), {6}, {14}});
    const ByteVector acute = cs({cs_int(1), cs_int(2), {21}, cs_int(3), {7}, {14}});
    // endchar has five operands here: width 600, then the accent offset 100, 50 and the codes 65
    // and 194. With nominalWidthX 0 the advance is 600.
    const ByteVector composite =
        cs({cs_int(600), cs_int(100), cs_int(50), cs_int(65), cs_int(194), {14}});
    spec.charstrings = {{14}, a, acute, composite};
    const ByteVector program = build_cff(spec);
    const auto font = Font::open(program);
    ASSERT_TRUE(font);
    RecordingSink sink;
    EXPECT_EQ(font->evaluate(3, sink), 600);
    // The base is drawn as is. The accent's moveto 1,2 is shifted by 100,50 to 101,52, and its
    // vlineto 3 ends at 101,55. Each component closes its own path.
    EXPECT_EQ(sink.out.str(), "M10,20 L15,20 Z M101,52 L101,55 Z ");
}

TEST(CffCharstring, PathOperators) {
    CffSpec spec;
    spec.charstrings = {{14},
                        cs({cs_int(0),
                            cs_int(0),
                            {21},  // moveto 0,0
                            cs_int(10),
                            cs_int(20),
                            cs_int(30),
                            {6},  // h, v, h
                            cs_int(1),
                            cs_int(2),
                            cs_int(3),
                            cs_int(4),
                            cs_int(5),
                            {31},
                            {14}})};
    const ByteVector program = build_cff(spec);
    const auto font = Font::open(program);
    ASSERT_TRUE(font);
    RecordingSink sink;
    ASSERT_TRUE(font->evaluate(1, sink));
    // hlineto with 10, 20, 30 alternates horizontal and vertical steps. hvcurveto with 1 to 5
    // starts horizontally, and its fifth operand becomes the last x step, so the end point is
    // 40+1+2+5, 20+3+4 = 48, 27.
    EXPECT_EQ(sink.out.str(), "M0,0 L10,0 L10,20 L40,20 C48,27 Z ");
}

TEST(CffFont, CharsetsEncodingsAndStrings) {
    CffSpec spec;
    spec.strings = {"custom"};
    spec.charstrings = {{14}, {14}, {14}, {14}};
    // Format 1: glyphs 1..3 from SID 34 (A, B, C) ... then format 2 and 0 variants.
    for (const ByteVector& charset : {ByteVector{1, 0, 34, 2}, ByteVector{2, 0, 34, 0, 2},
                                      ByteVector{0, 0, 34, 0, 35, 0, 36}}) {
        spec.charset = charset;
        const ByteVector program = build_cff(spec);
        const auto font = Font::open(program);
        ASSERT_TRUE(font);
        EXPECT_EQ(font->charset(), (std::vector<std::uint16_t>{0, 34, 35, 36}));
    }
    spec.charset = {0, 0, 34, 0x01, 0x87};  // SID 391: the first custom string; glyph 3 missing
    EXPECT_FALSE(Font::open(build_cff(spec))->charset());
    // SID 391 is item 0 of the String INDEX; 392 lies past its single item.
    spec.charset = {0, 0, 34, 0x01, 0x87, 0, 1};
    ByteVector program = build_cff(spec);
    auto font = Font::open(program);
    ASSERT_TRUE(font);
    EXPECT_EQ(font->string_for_sid(391), "custom");
    EXPECT_EQ(font->string_for_sid(392), std::nullopt);
    // An encoding offset of 0 selects the Standard encoding.
    EXPECT_EQ(font->encoding().kind, EncodingKind::Standard);

    spec.charset.clear();  // ISOAdobe: glyph i is SID i
    spec.predefined_encoding = 1;
    program = build_cff(spec);
    font = Font::open(program);
    EXPECT_EQ(font->charset(), (std::vector<std::uint16_t>{0, 1, 2, 3}));
    EXPECT_EQ(font->encoding().kind, EncodingKind::Expert);
    // Predefined charset 2 is the Expert Subset charset.
    spec.predefined_charset = 2;
    program = build_cff(spec);
    EXPECT_EQ(Font::open(program)->charset(),
              (std::vector<std::uint16_t>{0, 1, kExpertSubsetCharset[2], kExpertSubsetCharset[3]}));

    // Format 0 codes 65, 66; format 1 range 97..98 then 100; supplements.
    spec.encoding = {0, 2, 65, 66};
    program = build_cff(spec);
    auto encoding = Font::open(program)->encoding();
    EXPECT_EQ(encoding.kind, EncodingKind::Custom);
    EXPECT_EQ(encoding.glyphs, (std::map<std::uint8_t, std::uint16_t>{{65, 1}, {66, 2}}));
    // 0x81 is format 1 with the supplement flag. The first range is 97 with nLeft 1 (97, 98) and
    // the second is 100 with nLeft 0. One supplement then maps code 200 to SID 0x0022 = 34.
    spec.encoding = {0x81, 2, 97, 1, 100, 0, 1, 200, 0, 34};
    program = build_cff(spec);
    encoding = Font::open(program)->encoding();
    EXPECT_EQ(encoding.kind, EncodingKind::Custom);
    EXPECT_EQ(encoding.glyphs, (std::map<std::uint8_t, std::uint16_t>{{97, 1}, {98, 2}, {100, 3}}));
    EXPECT_EQ(encoding.supplements, (std::map<std::uint8_t, std::uint16_t>{{200, 34}}));
    // A cut-off supplement makes the whole encoding unreadable rather than partial.
    spec.encoding = {0x81, 2, 97, 1, 100, 0, 1, 200};  // cut-off supplement
    program = build_cff(spec);
    EXPECT_EQ(Font::open(program)->encoding().kind, EncodingKind::Unreadable);
}

TEST(CffFont, CidKeyedFdSelectPicksPrivateDictAndMatrix) {
    CffSpec spec;
    spec.cid = true;
    // Format 2 charset: first CID 1 with nLeft 3, so glyphs 1 to 4 get CIDs 1 to 4.
    spec.charset = {2, 0, 1, 0, 3};  // CIDs 1..4
    // Glyphs 0-2 use Font DICT 0, 3-4 Font DICT 1 (sentinel 5).
    spec.fd_select = {3, 0, 2, 0, 0, 0, 0, 3, 1, 0, 5};
    spec.fds.resize(2);
    spec.fds[0].nominal_width = 100;
    spec.fds[0].default_width = 1000;
    spec.fds[1].nominal_width = 200;
    spec.fds[1].default_width = 500;
    spec.fds[1].font_matrix_first = "0.0005";
    spec.fds[1].subrs = {cs({cs_int(7), cs_int(3), {22}, {11}})};
    const ByteVector plain{14};
    // The expected widths work out as follows: glyph 1 is 100 + 10 through FD 0, and glyph 2 is FD
    // 0's default of 1000. Glyph 3 is 200 + 10 through FD 1, and glyph 4 calls FD 1's local subr
    // 0, which gives 200 + 7.
    spec.charstrings = {plain, cs({cs_int(10), plain}), plain, cs({cs_int(10), plain}),
                        cs({cs_int(-107), {10}, {14}})};
    const ByteVector program = build_cff(spec);
    const auto font = Font::open(program);
    ASSERT_TRUE(font);
    EXPECT_TRUE(font->is_cid_keyed());
    EXPECT_EQ(font->charset(), (std::vector<std::uint16_t>{0, 1, 2, 3, 4}));
    // The builder writes no Encoding operator for a CID-keyed font.
    EXPECT_EQ(font->encoding().kind, EncodingKind::Unreadable);
    NullSink sink;
    EXPECT_EQ(font->evaluate(1, sink), 110);
    EXPECT_EQ(font->evaluate(2, sink), 1000);
    EXPECT_EQ(font->evaluate(3, sink), 210);
    EXPECT_EQ(font->evaluate(4, sink), 207);  // width in FD 1's local subroutine
    EXPECT_EQ(font->fd_index(4), 1);
    EXPECT_EQ(font->fd_font_matrix_scale(0), std::nullopt);
    EXPECT_EQ(font->fd_font_matrix_scale(1), 0.0005);
    EXPECT_EQ(font->fd_font_matrix(1), (FontMatrix{0.0005, 0, 0, 0.0005, 0, 0}));
    EXPECT_EQ(font->fd_font_matrix(0), std::nullopt);
    // Neither the Top DICT nor FD 0 was given a FontMatrix, so these queries report none.
    EXPECT_EQ(font->font_matrix_scale(), std::nullopt);
    EXPECT_EQ(font->font_matrix(), std::nullopt);
}

TEST(CffFont, RefusesForeignAndDamagedPrograms) {
    EXPECT_FALSE(Font::open(ByteVector{}));
    // An sfnt header is not a CFF header.
    EXPECT_FALSE(Font::open(ByteVector{'O', 'T', 'T', 'O', 0, 0}));
    CffSpec spec;
    spec.charstrings = {{14}};
    ByteVector program = build_cff(spec);
    ASSERT_TRUE(Font::open(program));
    // Every prefix of a valid program is opened. Results are ignored; the only requirement is that
    // opening, evaluation and charset reading return normally.
    for (std::size_t cut = 0; cut < program.size(); ++cut) {
        const auto font = Font::open(std::span(program).first(cut));
        if (font) {
            NullSink sink;
            (void)font->evaluate(0, sink);
            (void)font->charset();
        }
    }
}

// --- Oracle: the CFF-based OpenType fonts of fonts-urw-base35 against their AFM
// files (names and advance widths) and their hmtx tables (widths by glyph id).

const char* kOtfDir = "/usr/share/fonts/opentype/urw-base35";
const char* kAfmDir = "/usr/share/fonts/type1/urw-base35";

ByteVector read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return ByteVector(std::istreambuf_iterator<char>(in), {});
}

// The sfnt table directory keeps numTables at bytes 4-5 and 16-byte records from byte 12. Each
// record holds the tag, then the offset at +8 and the length at +12. The returned range is not
// checked against the font size.
std::optional<Range> sfnt_table(const ByteVector& font, std::string_view tag) {
    if (font.size() < 12)
        return std::nullopt;
    const std::size_t tables = font[4] << 8 | font[5];
    for (std::size_t i = 0; i < tables; ++i) {
        const std::size_t record = 12 + 16 * i;
        if (record + 16 > font.size())
            return std::nullopt;
        if (std::string_view(reinterpret_cast<const char*>(&font[record]), 4) != tag)
            continue;
        auto u32 = [&](std::size_t p) {
            return std::size_t{font[p]} << 24 | font[p + 1] << 16 | font[p + 2] << 8 | font[p + 3];
        };
        return Range{u32(record + 8), u32(record + 8) + u32(record + 12)};
    }
    return std::nullopt;
}

// Reads only "C " lines, taking the WX and N values. A line without N is stored under an empty
// name.
std::map<std::string, double> afm_widths(const std::filesystem::path& path) {
    std::map<std::string, double> widths;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("C ", 0) != 0)
            continue;
        std::istringstream fields(line);
        std::string token, name;
        double wx = 0;
        while (fields >> token) {
            if (token == "WX")
                fields >> wx;
            if (token == "N")
                fields >> name;
        }
        widths[name] = wx;
    }
    return widths;
}

TEST(CffOracle, UrwBase35NamesAndWidthsMatchAfmAndHmtx) {
    if (!std::filesystem::exists(kOtfDir))
        GTEST_SKIP() << "fonts-urw-base35 is not installed";
    std::size_t fonts = 0;
    for (const auto& entry : std::filesystem::directory_iterator(kOtfDir)) {
        if (entry.path().extension() != ".otf")
            continue;
        const auto afm = std::filesystem::path(kAfmDir) / entry.path().stem().concat(".afm");
        if (!std::filesystem::exists(afm))
            continue;
        SCOPED_TRACE(entry.path().string());
        const ByteVector otf = read_file(entry.path());
        const auto cff_table = sfnt_table(otf, "CFF ");
        const auto hmtx = sfnt_table(otf, "hmtx");
        const auto hhea = sfnt_table(otf, "hhea");
        ASSERT_TRUE(cff_table && hmtx && hhea);
        const auto program = std::span<const std::uint8_t>(otf).subspan(
            cff_table->begin, cff_table->end - cff_table->begin);
        const auto font = Font::open(program);
        ASSERT_TRUE(font);
        ASSERT_FALSE(font->is_cid_keyed());
        const auto charset = font->charset();
        ASSERT_TRUE(charset);
        ASSERT_EQ(charset->size(), font->glyph_count());
        // numberOfHMetrics is at hhea offset 34. Glyphs past the last metric share the last
        // advance, hence the min further down.
        const std::size_t metrics = otf[hhea->begin + 34] << 8 | otf[hhea->begin + 35];
        // Widths are scaled by the FontMatrix first element to 1000-unit space, assuming 0.001
        // when the Top DICT gives none.
        const double scale = font->font_matrix_scale().value_or(0.001);
        const auto expected = afm_widths(afm);
        std::size_t matched = 0;
        for (std::size_t g = 0; g < charset->size(); ++g) {
            const auto name = font->string_for_sid((*charset)[g]);
            ASSERT_TRUE(name);
            NullSink sink;
            const auto width = font->evaluate(static_cast<std::uint16_t>(g), sink);
            ASSERT_TRUE(width) << *name;
            // Two of these fonts give .notdef a charstring width that their own hmtx
            // and AFM do not share (fontTools reads it as we do): not compared.
            if (*name == ".notdef")
                continue;
            const std::size_t m = std::min(g, metrics - 1);
            const double advance = otf[hmtx->begin + 4 * m] << 8 | otf[hmtx->begin + 4 * m + 1];
            EXPECT_NEAR(*width * scale * 1000, advance, 0.5) << *name;
            if (const auto it = expected.find(std::string(*name)); it != expected.end()) {
                EXPECT_NEAR(*width * scale * 1000, it->second, 0.5) << *name;
                ++matched;
            }
        }
        // Every AFM name other than .notdef must have matched a glyph of the charset.
        EXPECT_EQ(matched + expected.count(".notdef"), expected.size());
        ++fonts;
    }
    EXPECT_GE(fonts, 30u);
}

// CID-keyed oracle: the first font of Noto Sans CJK (fonts-noto-cjk): every glyph's
// width through its Font DICT equals its hmtx advance, and the charset maps glyph g
// to CID g as the font's glyph order (cidNNNNN) says.
TEST(CffOracle, NotoSansCjkCidKeyedWidthsMatchHmtx) {
    const std::filesystem::path path = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
    if (!std::filesystem::exists(path))
        GTEST_SKIP() << "fonts-noto-cjk is not installed";
    const ByteVector ttc = read_file(path);
    ASSERT_GE(ttc.size(), 16u);
    // The TTC header stores the offset of its first font at bytes 12-15.
    const std::size_t first = std::size_t{ttc[12]} << 24 | ttc[13] << 16 | ttc[14] << 8 | ttc[15];
    const ByteVector font_file(ttc.begin() + static_cast<std::ptrdiff_t>(first), ttc.end());
    // Table offsets of a collection member count from the start of the file.
    const auto cff_table = sfnt_table(font_file, "CFF ");
    const auto hmtx = sfnt_table(font_file, "hmtx");
    const auto hhea = sfnt_table(font_file, "hhea");
    ASSERT_TRUE(cff_table && hmtx && hhea);
    const auto program = std::span<const std::uint8_t>(ttc).subspan(
        cff_table->begin, cff_table->end - cff_table->begin);
    const auto font = Font::open(program);
    ASSERT_TRUE(font);
    ASSERT_TRUE(font->is_cid_keyed());
    // This font is expected to use the full 65535 glyph ids.
    ASSERT_EQ(font->glyph_count(), 65535u);
    const auto charset = font->charset();
    ASSERT_TRUE(charset);
    const std::size_t metrics = ttc[hhea->begin + 34] << 8 | ttc[hhea->begin + 35];
    std::size_t mismatches = 0;
    for (std::size_t g = 0; g < font->glyph_count(); ++g) {
        ASSERT_EQ((*charset)[g], g);
        NullSink sink;
        const auto width = font->evaluate(static_cast<std::uint16_t>(g), sink);
        ASSERT_TRUE(width) << g;
        const auto fd = font->fd_index(static_cast<std::uint16_t>(g));
        ASSERT_TRUE(fd);
        // The scale comes from the glyph's Font DICT matrix, then the Top DICT matrix, then 0.001.
        const double scale =
            font->fd_font_matrix_scale(*fd).value_or(font->font_matrix_scale().value_or(0.001));
        const std::size_t m = std::min(g, metrics - 1);
        const double advance = ttc[hmtx->begin + 4 * m] << 8 | ttc[hmtx->begin + 4 * m + 1];
        if (std::fabs(*width * scale * 1000 - advance) > 0.5)
            ++mismatches;
    }
    EXPECT_EQ(mismatches, 0u);
}

}  // namespace
}  // namespace dorv::cff
