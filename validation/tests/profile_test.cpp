/*
 * Tests the validation profile enumeration and its parser. A table pins, for each profile, its
 * ordinal, its place in kAllValidationProfiles, short code, display text, PDF/A part and
 * conformance letter, family flag and implemented check count, and checks that each code parses
 * back. Further cases cover spellings the parser accepts, such as case, hyphens, slashes,
 * underscores and trimmed Unicode whitespace, and ones it rejects. The error must keep the
 * argument exactly, even in its rendered text.
 */
#include "profile.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace dorv {
namespace {

using P = ValidationProfile;

TEST(ValidationProfileTest, TableOfProperties) {
    // Part and conformance are nullopt only for PDF/UA-1, the one profile here outside PDF/A.
    struct Row {
        P profile;
        const char* code;
        const char* text;
        std::optional<uint8_t> part;
        std::optional<char> conformance;
        bool two_or_three;
        uint64_t checks;
    };
    const Row rows[] = {
        {P::PdfA1b, "1b", "PDF/A-1b", 1, 'B', false, 134},
        {P::PdfA1a, "1a", "PDF/A-1a", 1, 'A', false, 140},
        {P::PdfA2b, "2b", "PDF/A-2b", 2, 'B', true, 144},
        {P::PdfA2a, "2a", "PDF/A-2a", 2, 'A', true, 154},
        {P::PdfA2u, "2u", "PDF/A-2u", 2, 'U', true, 146},
        {P::PdfA3b, "3b", "PDF/A-3b", 3, 'B', true, 146},
        {P::PdfA3a, "3a", "PDF/A-3a", 3, 'A', true, 156},
        {P::PdfA3u, "3u", "PDF/A-3u", 3, 'U', true, 148},
        {P::PdfUa1, "ua1", "PDF/UA-1", std::nullopt, std::nullopt, false, 104},
    };
    // The ordinal follows row order, so the rows must stay in enum declaration order; a new
    // profile's row goes at its enum position.
    int ordinal = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.code);
        EXPECT_EQ(static_cast<int>(r.profile), ordinal);
        EXPECT_EQ(kAllValidationProfiles[ordinal], r.profile);
        ++ordinal;
        EXPECT_EQ(as_str(r.profile), r.code);
        EXPECT_EQ(to_string(r.profile), r.text);
        EXPECT_EQ(pdfa_part(r.profile), r.part);
        EXPECT_EQ(pdfa_conformance(r.profile), r.conformance);
        EXPECT_EQ(is_pdfa_2_or_3(r.profile), r.two_or_three);
        EXPECT_EQ(implemented_check_count(r.profile), r.checks);
        // Every code parses back to its profile.
        auto parsed = validation_profile_from_str(r.code);
        // ASSERT ends the case here, so *parsed is never read from a failed parse.
        ASSERT_TRUE(parsed.has_value());
        EXPECT_EQ(*parsed, r.profile);
    }
}

TEST(ValidationProfileTest, ParsesUserNames) {
    struct Case {
        std::string input;
        P expected;
    };
    const Case cases[] = {
        {"1b", P::PdfA1b},
        {"  1B \t\n", P::PdfA1b},
        {"PDF/A-1b", P::PdfA1b},
        {"pdfa-1b", P::PdfA1b},
        {"PDFA_1B", P::PdfA1b},
        {"pdf/a1b", P::PdfA1b},
        {"P-D-F-A-3-U", P::PdfA3u},
        {"ua1", P::PdfUa1},
        {"UA-1", P::PdfUa1},
        {"PDF/UA-1", P::PdfUa1},
        {"pdfua1", P::PdfUa1},
        {"PDF/A-UA1", P::PdfUa1},       // "pdfa" is removed, leaving ua1
        {"\u00a02a\u3000", P::PdfA2a},  // non-ASCII White_Space is trimmed
        {"\u20282u\u2029", P::PdfA2u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        auto parsed = validation_profile_from_str(c.input);
        ASSERT_TRUE(parsed.has_value());
        EXPECT_EQ(*parsed, c.expected);
    }
}

// Fullwidth or accented letters are not folded, and control bytes or a zero-width space are not
// trimmed. Invalid UTF-8 and inputs that leave only a prefix must fail as well.
TEST(ValidationProfileTest, RejectsOtherNames) {
    const std::string cases[] = {
        "",       "   ",    "pdfua",    "pdfa",      "abcd",     "x1b",  "ua",        "1c",
        "4b",     "1bb",    "pdfb1b",   "pdf1b",     "pdfa1b ?", "1 b",  "ＰＤＦA1b", "\u0130b",
        "pdfaua", "1b\x01", "pdfa\xff", "ua1\u200b", "pdfua2",   "\xc3", "pdfa-1b/x", "pdfapdfua1",
    };
    for (const std::string& input : cases) {
        SCOPED_TRACE(input);
        auto parsed = validation_profile_from_str(input);
        // ASSERT rather than EXPECT, because error() is read only after a failed parse.
        ASSERT_FALSE(parsed.has_value());
        // The error keeps the argument exactly as passed.
        EXPECT_EQ(parsed.error().input, input);
    }
}

TEST(ValidationProfileTest, ErrorTextKeepsTheUntrimmedInput) {
    auto parsed = validation_profile_from_str("  pdfua ");
    ASSERT_FALSE(parsed.has_value());
    // The three spaces after the colon are one from the message format plus the input's two
    // leading spaces, kept untrimmed.
    EXPECT_EQ(to_string(parsed.error()), "unknown validation profile:   pdfua ");
    // A text that is not UTF-8 still renders as valid UTF-8.
    EXPECT_EQ(to_string(ParseValidationProfileError{"a\xff"}),
              "unknown validation profile: a\xef\xbf\xbd");
}

}  // namespace
}  // namespace dorv
