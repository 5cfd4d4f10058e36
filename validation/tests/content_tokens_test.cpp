// The light content tokenizer and the raw content-syntax checks.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "content_shown_text.h"
#include "content_support.h"

#include "finding_list_matchers.h"

namespace dorv::content_support {
namespace {

using testing_support::descriptions;

// Renders the tokens of `bytes` as one code each: N(...) and B(...) carry the token's bytes, "["
// and "]" stand for array brackets, and O stands for everything else. Each code is followed by a
// space, so empty input gives "" and "q" gives "B(q) ".
std::string kinds(std::string_view bytes) {
    std::string out;
    size_t position = 0;
    // Each call starts at `position`, which is then set to the returned token's end, so the tokens
    // are read in order; the loop stops when no token comes back.
    while (auto token = next_content_token(bytes, position)) {
        position = token->end;
        switch (token->kind) {
            case ContentToken::Kind::Name:
                out += "N(" + token->bytes + ")";
                break;
            case ContentToken::Kind::Bare:
                out += "B(" + token->bytes + ")";
                break;
            case ContentToken::Kind::OpenArray:
                out += "[";
                break;
            case ContentToken::Kind::CloseArray:
                out += "]";
                break;
            case ContentToken::Kind::Other:
                out += "O";
                break;
        }
        out += " ";
    }
    return out;
}

// The cases show what becomes one token. A comment yields nothing, and a nested literal string
// such as "(a(b)c)" or a hex string is one O. "<<" and ">>" are one O each, while a lone ">", ")"
// or a brace is its own O. An unclosed string or hex string takes the rest of the input as a
// single O.
TEST(ContentTokenizerTest, Tokens) {
    struct Case {
        const char* input;
        const char* expected;
    };
    const Case cases[] = {
        {"q 1 0 0 1 cm", "B(q) B(1) B(0) B(0) B(1) B(cm) "},
        {"%x\n/A#42 [/] (a(b)c) <41> <<", "N(AB) [ N() ] O O O "},
        // A property list written with "<<", a name, a number, ">" and ">".
        {"<</MCID 3> >", "O N(MCID) B(3) O O "},
        {") > { }", "O O O O "},
        {"<</A 1>>", "O N(A) B(1) O "},
        {"(never closes", "O "},
        {"<4142", "O "},
        // Names: "#" and two hexadecimal digits decode, any other "#" stays as written.
        {"/A#20B#4a#4B /A#2 /A#zz /A#+1 /A#2", "N(A BJK) N(A#2) N(A#zz) N(A#+1) N(A#2) "},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kinds(c.input), c.expected) << c.input;
}

// Only arrays, literal and hex strings and dictionary brackets count. A stray "]" or ">>", an open
// "[" or an unclosed string fails, while a lone ">" or "{" passes. An escaped ")" does not close
// its string, and a bracket inside a comment is ignored.
TEST(ContentTokenizerTest, Balance) {
    struct Case {
        const char* input;
        bool balanced;
    };
    const Case cases[] = {
        {"", true},
        {"q [1 2] 0 d << /A 1 >> BDC Q", true},
        {"q [ Q", false},
        {"q ] Q", false},
        {"(unclosed", false},
        {"(a\\)b)", true},
        {"<41", false},
        {"<", false},
        {">>", false},
        {"> {", true},
        {"% [ only a comment", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(content_syntax_is_balanced(c.input), c.balanced) << c.input;
}

// ordinary_content keeps everything outside images and replaces each image, from BI through EI,
// with " BI ", so "q BI ... EI Q" becomes "q " + " BI " + " Q". Each image's entry takes the /CS
// and /Intent names as written, and stays empty for an array /CS. An LZW filter, alone or in an
// array, sets the three flags to true, true, false.
TEST(ContentTokenizerTest, InlineImages) {
    struct Case {
        const char* input;
        const char* ordinary;
        std::vector<InlineImage> images;
    };
    const Case cases[] = {
        {"q BI /W 1 /F /LZW ID \x01\x02 EI Q", "q  BI  Q", {{{}, {}, true, true, false}}},
        {"BI /F [/Fl /LZW] ID x EI", " BI ", {{{}, {}, true, true, false}}},
        {"BI /Filter /AHx /CS /G /Intent /Foo /I true ID x EI",
         " BI ",
         {{"G", "Foo", false, false, true}}},
        {"BI /CS [/Indexed /DeviceRGB 1 <00FF00>] ID x EI", " BI ", {{}}},
        // "EI" inside the data that does not follow a boundary byte does not end it.
        {"BI ID aEI b EI 0 g", " BI  0 g", {{}}},
        // No EI: the image runs to the end.
        {"BI ID abc", " BI ", {{}}},
        // No ID: the bytes stay, and so do those of any later BI.
        {"BI /W 1 Q BI /H 2", "BI /W 1 Q BI /H 2", {}},
        // Everything up to "ID" is the dictionary, a second "BI" included.
        {"BI /W 1 BI ID x EI", " BI ", {{}}},
        // BI inside an array is no image.
        {"[BI] ID x EI", "[BI] ID x EI", {}},
    };
    for (const Case& c : cases) {
        const InlineImageTokenization result = tokenize_inline_images(c.input);
        EXPECT_EQ(result.ordinary_content, c.ordinary) << c.input;
        EXPECT_EQ(result.images, c.images) << c.input;
    }
    // The PDF/A-2 filter check accepts the abbreviation AHx but rejects LZWDecode, and the LZW
    // check accepts the abbreviation LZW.
    EXPECT_TRUE(is_pdfa2_inline_filter("AHx"));
    EXPECT_FALSE(is_pdfa2_inline_filter("LZWDecode"));
    EXPECT_TRUE(is_lzw_filter("LZW"));
}

// Content joined from several streams keeps every byte in its place, so that a position
// tells the stream a token came from; the dictionaries are found where they stand.
TEST(ContentTokenizerTest, InlineImagesKeepingPositions) {
    const std::string input = "q BI /W 1 /F /LZW ID \x01\x02 EI Q d0";
    const InlineImageTokenization result = tokenize_inline_images(input, true);
    // With the second argument true, the image bytes are blanked rather than cut. "q BI" takes 4
    // bytes, so spaces run from offset 4 to just past "EI". ordinary_content keeps the input's
    // length, and " Q d0" stays at its own offsets.
    const size_t image_end = input.find("EI") + 2;
    const std::string blank = std::string(image_end - 4, ' ');
    EXPECT_EQ(result.ordinary_content, "q BI" + blank + " Q d0");
    // Each dictionary is a half-open pair of offsets into the input that covers the bytes between
    // BI and ID.
    ASSERT_EQ(result.dictionaries.size(), 1u);
    EXPECT_EQ(input.substr(result.dictionaries[0].first,
                           result.dictionaries[0].second - result.dictionaries[0].first),
              " /W 1 /F /LZW ");
    // Passing true keeps lengths here too: the two-byte "d0" becomes "n " rather than the "n" that
    // the unpadded call gives, so offsets still match the input.
    std::string storage;
    EXPECT_EQ(normalize_digit_suffixed_operators(result.ordinary_content, storage, true),
              "q BI" + blank + " Q n ");
}

// Where content could be cut into pieces that read alone as they read joined.
TEST(ContentTokenizerTest, CleanEnds) {
    // clean_point lands just past the last operator after which no operands, array, string,
    // dictionary or inline image is pending. clean says whether only whitespace or comments follow
    // that point. So "BT /F1 12" stops at 2 with operands left, and "[1] 2 Tj" reaches its end at
    // 8. "true false null" holds only operands and stays at 0, and "[BI] ID x EI" is read as plain
    // operators, not as an image.
    struct Case {
        const char* bytes;
        bool clean;
        size_t clean_point;
    };
    const Case cases[] = {
        {"", true, 0},
        {"0 0 m 1 1 l S", true, 13},
        {"q % a comment (", true, 1},
        {"BT /F1 12", false, 2},
        {"BT /F1 12 Tf (AB", false, 12},
        {"/P <</MCID", false, 0},
        {"0 g [1 2", false, 3},
        {"[1] 2 Tj", true, 8},
        // An operator ends the operands, but the inline-image split still counts the array.
        {"[1 Tj", false, 0},
        {"1.5.5 x 3", false, 7},
        {"true false null", false, 0},
        {"q BI /W 1 ID x EI Q", true, 19},
        {"q BI /W 1 ID x", false, 1},
        {"q BI /W 1", false, 1},
        {"[BI] ID x EI", true, 12},
        {"<41> Tj <42", false, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        const ContentEnd end = content_end(c.bytes);
        EXPECT_EQ(end.clean, c.clean);
        EXPECT_EQ(end.clean_point, c.clean_point);
    }
    // Read on from a clean point, as from the start.
    EXPECT_TRUE(content_end("(a) Tj (b", 0).clean_point == 6);
    // Starting at offset 6, where the first call put its clean point, the string "(b\n)" that
    // opens there now closes before Tj, so the piece from 6 to the end is clean on its own.
    EXPECT_TRUE(content_end("(a) Tj (b\n) Tj", 6).clean);
}

// The search starts after "ID" and returns the offset just past the EI that ends the data. In "ID
// xEI EI\n" the "EI" joined to x is skipped and 9 comes back, before the newline. In "ID EIx" the
// EI is followed by x, so the whole input, 6 bytes, is taken.
TEST(ContentTokenizerTest, InlineImageEnd) {
    EXPECT_EQ(find_inline_image_end("ID EI", 2), 5u);
    EXPECT_EQ(find_inline_image_end("ID xEI EI\n", 2), 9u);
    EXPECT_EQ(find_inline_image_end("ID EIx", 2), 6u);
}

// The cases show two thresholds: a literal string of 32768 bytes or more is reported for PDF/A-2,
// and one of 65536 bytes or more also goes into the PDF/A-1 list.
TEST(ContentSyntaxLimitsTest, LiteralStringLengths) {
    struct Case {
        size_t length;
        size_t pdfa1;
        size_t pdfa2;
    };
    const Case cases[] = {{32767, 0, 1 - 1}, {32768, 0, 1}, {65535, 0, 1}, {65536, 1, 1}};
    for (const Case& c : cases) {
        ContentExecutionSummary summary;
        // The arguments are the content bytes, the object the content came from (or nullopt), the
        // label that begins each description, and the summary that collects the findings.
        inspect_content_syntax_limits("(" + std::string(c.length, 'a') + ") Tj", PdfObjectId{4, 0},
                                      "page 1", summary);
        EXPECT_EQ(summary.overlong_strings.size(), c.pdfa1) << c.length;
        EXPECT_EQ(summary.overlong_strings_pdfa_2.size(), c.pdfa2) << c.length;
    }
    ContentExecutionSummary summary;
    // Escapes count two bytes, nested parentheses count as content.
    inspect_content_syntax_limits("(" + std::string(32766, 'a') + "\\)) (" +
                                      std::string(32765, 'a') + "(b)) (unclosed" +
                                      std::string(70000, 'a'),
                                  std::nullopt, "page 2", summary);
    // Traced: 32766 bytes plus the two-byte escape make 32768, and 32765 plus "(b)" make 32768.
    // Both strings are reported once for PDF/A-2 and neither reaches the PDF/A-1 threshold. The
    // unclosed string of over 70000 bytes adds no finding at all.
    EXPECT_EQ(
        descriptions(summary.overlong_strings_pdfa_2),
        (std::vector<std::string>{"page 2 contains a literal string longer than 32767 bytes",
                                  "page 2 contains a literal string longer than 32767 bytes"}));
    EXPECT_TRUE(summary.overlong_strings.empty());
}

TEST(ContentSyntaxLimitsTest, HexNamesAndReals) {
    // "<4142 3>" holds five hex digits, with the space not counted, so only the odd-length flag is
    // set. "<41G2>" sets only the bad-character flag, and the "<<>>" after it is not read as a hex
    // string.
    ContentExecutionSummary odd;
    inspect_content_syntax_limits("<4142 3> Tj", std::nullopt, "page 1", odd);
    EXPECT_TRUE(odd.has_odd_hex_string);
    EXPECT_FALSE(odd.has_non_hex_character);
    ContentExecutionSummary bad;
    inspect_content_syntax_limits("<41G2> Tj <<>>", std::nullopt, "page 1", bad);
    EXPECT_FALSE(bad.has_odd_hex_string);
    EXPECT_TRUE(bad.has_non_hex_character);

    ContentExecutionSummary names;
    const std::string name127(127, 'n');
    // The names are written as 127, 128 and 127 bytes; the last one ends in a three-byte "#41"
    // escape and stays within the limit. Only the 128-byte name is reported, with its length and
    // the content's object id.
    inspect_content_syntax_limits(
        "/" + name127 + " /" + name127 + "x /" + std::string(124, 'n') + "#41 gs",
        PdfObjectId{7, 0}, "page 1", names);
    ASSERT_EQ(names.overlong_names.size(), 1u);
    EXPECT_EQ(names.overlong_names.front().description,
              "page 1 contains a name of 128 bytes, exceeding the 127-byte limit");
    EXPECT_EQ(names.overlong_names.front().object_id, (PdfObjectId{7, 0}));

    ContentExecutionSummary reals;
    // Without an exponent, the shortest such real has 37 zeros after its point (39
    // bytes in all); one zero fewer is in range.
    inspect_content_syntax_limits("1e-40 0." + std::string(40, '0') + "1 0 0.0 -0.0 1.2e-38 ." +
                                      std::string(37, '0') + "1 ." + std::string(36, '0') + "9 w",
                                  std::nullopt, "page 1", reals);
    // Traced: 1e-40 and the 41-zero "0.0...01" (reported as 1e-41) are flagged, and zero is not
    // flagged with either sign. 1.2e-38 draws no finding, while the 37-zero form, read as 1e-38,
    // does. The 36-zero "...9" stays in range. Every reported value is printed in exponent form.
    EXPECT_EQ(descriptions(reals.underflow_reals_pdfa_2),
              (std::vector<std::string>{
                  "page 1 contains nonzero real value 1e-40 below the PDF/A-2/3 minimum",
                  "page 1 contains nonzero real value 1e-41 below the PDF/A-2/3 minimum",
                  "page 1 contains nonzero real value 1e-38 below the PDF/A-2/3 minimum"}));
}

// The d0 and d1 operators become "n" and their operands stay. "d0" inside a string and the longer
// word "d01" are left alone.
TEST(ContentSyntaxLimitsTest, DigitSuffixedOperators) {
    struct Case {
        const char* input;
        const char* expected;
    };
    const Case cases[] = {
        {"0 0 d0 1 0 0 1 0 0 d1", "0 0 n 1 0 0 1 0 0 n"},
        {"(d0) d01 Td", "(d0) d01 Td"},
    };
    for (const Case& c : cases) {
        std::string storage;
        EXPECT_EQ(normalize_digit_suffixed_operators(c.input, storage), c.expected);
    }
    std::string storage;
    const std::string_view unchanged = "q Q";
    // When nothing changes, the returned view points at the input's own bytes and storage is not
    // used; comparing data pointers checks this.
    EXPECT_EQ(normalize_digit_suffixed_operators(unchanged, storage).data(), unchanged.data());
}

// Each object is checked on its own. 2147483648 and -2147483649 are reported while -2147483648 is
// not, and the array is searched, so its element is found. 32768.0 breaks the PDF/A-1 real range
// but -32767.0 does not. A 32768-byte string goes into the PDF/A-2 list only, and a 65536-byte one
// into both lists.
TEST(ContentSyntaxLimitsTest, OperandRanges) {
    ContentExecutionSummary summary;
    const pdf::Object operands[] = {pdf::Object::integer(2147483648LL),
                                    pdf::Object::integer(-2147483648LL),
                                    pdf::Object::real(32768.0f),
                                    pdf::Object::real(-32767.0f),
                                    pdf::Object::array({pdf::Object::integer(-2147483649LL)}),
                                    pdf::Object::string(std::string(32768, 's')),
                                    pdf::Object::string(std::string(65536, 's'))};
    for (const pdf::Object& operand : operands) {
        collect_content_object_limit_findings(operand, PdfObjectId{4, 0}, "page 1/w", summary);
    }
    EXPECT_EQ(descriptions(summary.out_of_range_integers),
              (std::vector<std::string>{
                  "page 1/w contains integer value 2147483648 outside the PDF/A range",
                  "page 1/w contains integer value -2147483649 outside the PDF/A range"}));
    EXPECT_EQ(
        descriptions(summary.out_of_range_reals),
        (std::vector<std::string>{"page 1/w contains real value 32768 outside the PDF/A-1 range"}));
    EXPECT_EQ(descriptions(summary.overlong_strings),
              (std::vector<std::string>{"page 1/w contains a string of 65536 bytes"}));
    EXPECT_EQ(descriptions(summary.overlong_strings_pdfa_2),
              (std::vector<std::string>{"page 1/w contains a string of 32768 bytes",
                                        "page 1/w contains a string of 65536 bytes"}));
}

// The operator check matches whole words and is case-sensitive: a longer word such as "BDCX" or
// "sh2", the empty string and "PS" all fail. The rendering-intent check is case-sensitive too.
TEST(ContentVocabularyTest, OperatorsAndIntents) {
    for (const char* op : {"b*", "BDC", "'", "\"", "d0", "W*", "EI", "ID"}) {
        EXPECT_TRUE(is_pdf_1_4_operator(op)) << op;
    }
    for (const char* op : {"", "foo", "BDCX", "sh2", "PS"})
        EXPECT_FALSE(is_pdf_1_4_operator(op)) << op;
    EXPECT_TRUE(is_standard_rendering_intent("Saturation"));
    EXPECT_FALSE(is_standard_rendering_intent("saturation"));
}

// The lookup agrees with the list for every operator of one or two bytes, and for
// every three-byte word that differs from a listed one in its last byte.
TEST(ContentVocabularyTest, LookupAgreesWithTheList) {
    // listed holds the expected operators. The candidates are every one-byte and two-byte word,
    // plus every last-byte variant of each three-byte operator.
    const std::set<std::string> listed = {
        "b",  "B",  "c",  "d",   "f",   "F",   "g",   "G",  "h",  "i",  "j",  "J",  "k",
        "K",  "l",  "m",  "M",   "n",   "q",   "Q",   "s",  "S",  "v",  "w",  "W",  "y",
        "'",  "\"", "b*", "B*",  "BI",  "BT",  "BX",  "cm", "CS", "cs", "d0", "d1", "DP",
        "Do", "EI", "ET", "EX",  "f*",  "gs",  "ID",  "MP", "re", "RG", "rg", "ri", "sc",
        "SC", "sh", "T*", "Tc",  "TD",  "Td",  "Tf",  "TJ", "Tj", "TL", "Tm", "Tr", "Ts",
        "Tw", "Tz", "W*", "BDC", "BMC", "EMC", "SCN", "scn"};
    std::vector<std::string> words;
    for (int a = 0; a < 256; ++a) {
        words.emplace_back(1, static_cast<char>(a));
        for (int b = 0; b < 256; ++b)
            words.push_back({static_cast<char>(a), static_cast<char>(b)});
    }
    for (const std::string three : {"BDC", "BMC", "EMC", "SCN", "scn"}) {
        for (int c = 0; c < 256; ++c)
            words.push_back(three.substr(0, 2) + static_cast<char>(c));
    }
    // found counts the listed words met among the candidates, and each can be generated only once,
    // so found equal to listed.size() shows that none was left out of the sweep. ASSERT stops at
    // the first disagreement and names the word.
    size_t found = 0;
    for (const std::string& word : words) {
        const bool expected = listed.contains(word);
        found += expected;
        ASSERT_EQ(is_pdf_1_4_operator(word), expected) << word;
    }
    EXPECT_EQ(found, listed.size());
}

// The string operands are joined in order, descending into arrays and nested arrays; numbers,
// references, empty arrays and empty strings add nothing.
TEST(ShownTextBytesTest, StringsInOrderNumbersSkipped) {
    using pdf::Object;
    EXPECT_EQ(shown_text_bytes(std::vector<Object>{Object::array(
                  {Object::string("AB"), Object::integer(-120), Object::string("C")})}),
              "ABC");
    EXPECT_EQ(shown_text_bytes(
                  std::vector<Object>{Object::integer(2), Object::integer(0), Object::string("x")}),
              "x");
    EXPECT_EQ(shown_text_bytes(std::vector<Object>{
                  Object::array({Object::array({Object::string("A")}), Object::string("B")}),
                  Object::reference({3, 0}), Object::array({}), Object::string("")}),
              "AB");
}

}  // namespace
}  // namespace dorv::content_support
