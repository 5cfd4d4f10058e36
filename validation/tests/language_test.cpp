/*
 * Exercises the three language-tag grammars (PDF/A-1, PDF/A-2/3 and PDF/UA-1), first on bare
 * strings and then through the inspectors that read a /Lang entry from a parsed PDF. The second
 * test builds a small file whose object 5 holds the /Lang under test and checks when each
 * inspector reports a finding and what that finding holds.
 */
#include "language.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/pdf_files.h"

namespace dorv {
namespace {

using testing::PdfBuilder;

// The grammars differ on only two kinds of input: the empty tag, which only PDF/UA-1 rejects, and
// digits in a later subtag ("es-419"), which only PDF/A-1 rejects. A subtag of nine characters, an
// empty subtag, a digit in the first subtag, a space, an underscore or a non-ASCII byte fails all
// three.
TEST(LanguageTags, ThreeGrammars) {
    struct Case {
        std::string tag;
        bool pdfa1;
        bool pdfa23;
        bool pdfua1;
    };
    const Case cases[] = {
        {"", true, true, false},
        {"en", true, true, true},
        {"EN-us", true, true, true},
        {"es-419", false, true, true},
        {"x-klingon", true, true, true},
        {"abcdefgh-12345678", false, true, true},
        {"abcdefgh", true, true, true},
        {"abcdefghi", false, false, false},
        {"en-abcdefghi", false, false, false},
        {"en-", false, false, false},
        {"-en", false, false, false},
        {"en--US", false, false, false},
        {"-", false, false, false},
        {"1en", false, false, false},
        {"en1-US", false, false, false},
        {"en US", false, false, false},
        {"en_US", false, false, false},
        {"d\xC3\xA9", false, false, false},  // non-ASCII letter
    };
    for (const Case& c : cases) {
        EXPECT_EQ(language::is_language_tag(c.tag), c.pdfa1) << c.tag;
        EXPECT_EQ(language::is_language_tag_pdfa23(c.tag), c.pdfa23) << c.tag;
        EXPECT_EQ(language::is_language_tag_pdfua1(c.tag), c.pdfua1) << c.tag;
    }
}

// Objects 2 to 4 are targets for indirect values: a valid tag, an object that refers to itself,
// and a tag only PDF/A-1 rejects. A missing entry, a non-string value, a missing object or a cycle
// gives no finding. Only a string that resolves and then fails a grammar gives one.
TEST(LanguageTags, DictionaryInspection) {
    struct Case {
        std::string lang;  // the /Lang entry as written; empty: no entry
        bool pdfa1;        // finding expected from each variant
        bool pdfa23;
        bool pdfua1;
    };
    const Case cases[] = {
        {"", false, false, false},
        {"()", false, false, true},
        {"(es-419)", true, false, false},
        {"<FEFF0065006E>", false, false, false},   // UTF-16BE "en"
        {"<FEFF0065006E005F>", true, true, true},  // UTF-16BE "en_"
        {"/en", false, false, false},
        {"5", false, false, false},
        {"null", false, false, false},
        {"99 0 R", false, false, false},  // missing object
        {"3 0 R", false, false, false},   // reference cycle
        {"2 0 R", false, false, false},
        {"4 0 R", true, false, false},
        {"(en-)", true, true, true},
    };
    const SafetyLimits limits;
    const PdfObjectId id{7, 0};
    for (const Case& c : cases) {
        auto loaded = testing::load_strict(
            PdfBuilder()
                .add(1, "<< /Type /Catalog >>")
                .add(2, "(de-DE)")
                .add(3, "3 0 R")
                .add(4, "(es-419)")
                .add(5, "<< " + (c.lang.empty() ? std::string() : "/Lang " + c.lang) + " >>")
                .build());
        ASSERT_TRUE(loaded);
        const pdf::Dictionary& dict = loaded->find({5, 0})->as_dict();
        const auto a1 = language::inspect_dictionary(*loaded, limits, dict, id, "document catalog");
        const auto a23 = language::inspect_dictionary_pdfa23(*loaded, limits, dict, id, "x");
        const auto ua1 =
            language::inspect_dictionary_pdfua1(*loaded, limits, dict, std::nullopt, "y");
        EXPECT_EQ(a1.has_value(), c.pdfa1) << c.lang;
        EXPECT_EQ(a23.has_value(), c.pdfa23) << c.lang;
        EXPECT_EQ(ua1.has_value(), c.pdfua1) << c.lang;
        // The PDF/A-1 finding carries the id passed in and names the caller's context string. The
        // PDF/UA-1 inspector was given no id, so its finding has none.
        if (a1) {
            EXPECT_EQ(
                *a1,
                (RuleFailure{"document catalog /Lang is not an RFC 1766 language identifier", id}));
        }
        if (ua1) {
            EXPECT_EQ(ua1->object_id, std::nullopt);
        }
    }
}

}  // namespace
}  // namespace dorv
