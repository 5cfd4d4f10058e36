#include "repair.h"

#include <gtest/gtest.h>

#include <functional>

#include "safety_limits.h"
#include "testing/pdf_files.h"

namespace dorv::syntax {
namespace {

struct StepCase {
    const char* name;
    std::string input;
    std::string expected;  // equal to the input when nothing changes
};

void run_cases(const std::function<bool(std::string&)>& step, const std::vector<StepCase>& cases) {
    for (const StepCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string copy = c.input;
        const bool changed = step(copy);
        EXPECT_EQ(copy, c.expected);
        EXPECT_EQ(changed, c.input != c.expected);
    }
}

std::string pad(size_t n) {
    return std::string(n, 'x');
}

TEST(RepairTest, HeaderSyntax) {
    run_cases(repair_header_syntax,
              {
                  {"junk before the header", "garbage12345%PDF-1.4\n%%EOF", "%PDF-1.4\n%%EOF"},
                  {"letter as major version", "%PDF-x.4\n", "%PDF-1.4\n"},
                  // The header line may end at byte 5 itself: that EOL is the
                  // non-digit in front of ".4".
                  {"EOL as major version", "%PDF-\n.4\n1 0 obj", "%PDF-1.4\n1 0 obj"},
                  {"EOL before a point and no digit", "%PDF-\n.x\n", "%PDF-\n.x\n"},
                  {"blanks after the version", "%PDF-1.7   \n1 0 obj", "%PDF-1.7\n  \n1 0 obj"},
                  {"blank and tab after the version", "%PDF-1.7 \t\r\n", "%PDF-1.7\n\t\r\n"},
                  {"text after the version is kept", "%PDF-1.7 x\n", "%PDF-1.7 x\n"},
                  {"valid header", "%PDF-1.7\n%\xE2\xE3\n", "%PDF-1.7\n%\xE2\xE3\n"},
                  {"header line without EOL", "%PDF-x.4", "%PDF-x.4"},
                  {"no header", "hello world\n", "hello world\n"},
              });
}

TEST(RepairTest, OffsetsAfterJunk) {
    const std::string table =
        "xref\n0 3\n0000000000 65535 f \n0000000027 00000 n \n0000000005 00000 n \ntrailer\n";
    run_cases(
        [](std::string& copy) { return repair_offsets_for_header(copy, 12); },
        {
            {"entries and startxref move down", table + "<< >>\nstartxref\n100\n%%EOF\n",
             "xref\n0 3\n0000000000 65535 f \n0000000015 00000 n \n0000000005 00000 n "
             "\ntrailer\n<< >>\nstartxref\n88\n%%EOF\n"},
            {"startxref shrinking by a digit", "startxref\r\n105\n", "startxref\r\n93\n"},
            {"entries outside a table stay", "0000000027 00000 n \n", "0000000027 00000 n \n"},
            {"startxref below the offset", "startxref 7\n", "startxref 7\n"},
        });
    std::string copy = table;
    EXPECT_FALSE(repair_offsets_for_header(copy, 0));
}

TEST(RepairTest, StartxrefWhitespace) {
    const std::string tail = "trailer\n<< >>\nstartxref\n";
    run_cases(repair_startxref_whitespace,
              {
                  {"999 to 1000 gains a digit", pad(999) + "\nxref\n" + tail + "999\n%%EOF",
                   pad(999) + "\nxref\n" + tail + "999\n%%EOF"},
                  {"same digit count kept", pad(1000) + "\nxref\n" + tail + "1000\n%%EOF",
                   pad(1000) + "\nxref\n" + tail + "1001\n%%EOF"},
                  {"a digit more is refused", pad(98) + "\n\n\nxref\n" + tail + "98\n%%EOF",
                   pad(98) + "\n\n\nxref\n" + tail + "98\n%%EOF"},
                  {"already at xref", pad(10) + "xref\n" + tail + "10\n%%EOF",
                   pad(10) + "xref\n" + tail + "10\n%%EOF"},
                  {"whitespace before something else", pad(10) + " yref\n" + tail + "10\n%%EOF",
                   pad(10) + " yref\n" + tail + "10\n%%EOF"},
              });
}

TEST(RepairTest, XrefEntryEols) {
    const std::string lf_entries = "0 2\n0000000000 65535 f\n0000000017 00000 n\n";
    const std::string fixed_entries = "0 2\n0000000000 65535 f \n0000000017 00000 n \n";
    run_cases(repair_xref_entry_eols,
              {
                  {"19-byte entries ending in LF",
                   pad(5) + "xref\n" + lf_entries + "trailer\n<< >>\nstartxref\n5\n%%EOF",
                   pad(5) + "xref\n" + fixed_entries + "trailer\n<< >>\nstartxref\n5\n%%EOF"},
                  {"startxref moves onto xref",
                   pad(5) + "\nxref\n" + lf_entries + "trailer\n<< >>\nstartxref\n5\n%%EOF",
                   pad(5) + "\nxref\n" + fixed_entries + "trailer\n<< >>\nstartxref\n6\n%%EOF"},
                  {"CR LF entries untouched",
                   pad(5) + "xref\n0 1\n0000000000 65535 f\r\ntrailer\n<< >>\nstartxref\n5\n%%EOF",
                   pad(5) + "xref\n0 1\n0000000000 65535 f\r\ntrailer\n<< >>\nstartxref\n5\n%%EOF"},
                  {"lone CR gets the SPACE too",
                   pad(5) + "xref\n0 1\n0000000000 65535 f\rtrailer\n<< >>\nstartxref\n5\n%%EOF",
                   pad(5) + "xref\n0 1\n0000000000 65535 f \rtrailer\n<< >>\nstartxref\n5\n%%EOF"},
                  {"lines after the trailer untouched",
                   pad(5) + "xref\ntrailer\n1 0 n\nstartxref\n5\n%%EOF",
                   pad(5) + "xref\ntrailer\n1 0 n\nstartxref\n5\n%%EOF"},
              });
}

TEST(RepairTest, XrefSyntax) {
    auto file = [](const std::string& table) {
        return pad(4) + table + "trailer\n<< /Size 1 >>\nstartxref\n4\n%%EOF\n";
    };
    run_cases(
        repair_xref_syntax,
        {
            {"xref LF LF", file("xref\n\n0 1\n0000000000 65535 f \n"),
             file("xref \n0 1\n0000000000 65535 f \n")},
            {"two SPACE bytes between the numbers", file("xref\n12  1\n0000000000 65535 f \n"),
             file("xref\n012 1\n0000000000 65535 f \n")},
            {"a TAB between the numbers", file("xref\n0\t1\n0000000000 65535 f \n"),
             file("xref\n0 1\n0000000000 65535 f \n")},
            {"a SPACE before the subsection header", file("xref\n 0 1\n0000000000 65535 f \n"),
             file("xref\n00 1\n0000000000 65535 f \n")},
            {"second subsection after entries",
             file("xref\n0 1\n0000000000 65535 f \n3  1\n0000000009 00000 n \n"),
             file("xref\n0 1\n0000000000 65535 f \n03 1\n0000000009 00000 n \n")},
            {"trailer dictionary on the trailer line is left alone",
             pad(4) + "xref\n0 1\n0000000000 65535 f \ntrailer << /Size 1 >>\nstartxref\n4\n%%EOF",
             pad(4) + "xref\n0 1\n0000000000 65535 f \ntrailer << /Size 1 >>\nstartxref\n4\n%%EOF"},
            {"valid table", file("xref\n0 1\n0000000000 65535 f \n"),
             file("xref\n0 1\n0000000000 65535 f \n")},
        });

    // The /Prev chain: the older table is repaired as well, and a /Prev back to
    // a visited table ends the walk.
    const std::string older = "xref\n0  1\n0000000000 65535 f \ntrailer\n<< /Prev 4 >>\n";
    const std::string newer_at = std::to_string(4 + older.size());
    const std::string chained =
        pad(4) + older + "xref\n5\t1\n0000000000 65535 f \ntrailer\n<< /Prev 4 >>\nstartxref\n" +
        newer_at + "\n%%EOF\n";
    std::string copy = chained;
    EXPECT_TRUE(repair_xref_syntax(copy));
    EXPECT_EQ(copy, pad(4) + "xref\n00 1\n0000000000 65535 f \ntrailer\n<< /Prev 4 >>\n" +
                        "xref\n5 1\n0000000000 65535 f \ntrailer\n<< /Prev 4 >>\nstartxref\n" +
                        newer_at + "\n%%EOF\n");
}

TEST(RepairTest, XrefOffsets) {
    const std::string body =
        "%PDF-1.4\n1 0 obj\n<< >>\nendobj\n2 0 obj\n<< /Length 12 >>\nstream\n3 0 obj\n"
        "stuff\nendstream\nendobj\n";
    // Object 1 at 9, object 2 at 30; the header-like line inside the stream
    // does not count.
    ASSERT_EQ(body.substr(9, 7), "1 0 obj");
    ASSERT_EQ(body.substr(30, 7), "2 0 obj");
    auto file = [&](const std::string& entries) {
        return body + "xref\n0 4\n0000000000 65535 f \n" + entries + "trailer\n<< >>\n";
    };
    run_cases([](std::string& copy) { return repair_xref_offsets(copy); },
              {
                  {"entries 5 bytes early",
                   file("0000000004 00000 n \n0000000025 00000 n \n0000000061 00000 n \n"),
                   file("0000000009 00000 n \n0000000030 00000 n \n0000000061 00000 n \n")},
                  {"generation differs", file("0000000004 00001 n \n0000000030 00000 n \n"),
                   file("0000000004 00001 n \n0000000030 00000 n \n")},
                  {"free entries untouched", file("0000000004 00000 f \n"),
                   file("0000000004 00000 f \n")},
              });
}

TEST(RepairTest, XrefOffsetsAcrossCrAndCrLfLineEnds) {
    // Lines end in CR, LF and CR LF; a header-like line inside stream data ends in CR.
    const std::string body =
        "%PDF-1.4\r1 0 obj\r\n<< >>\rendobj\n2 0 obj\r<< /Length 9 >>\rstream\r\n3 0 obj\r"
        "\rendstream\rendobj\r\n4 0 obj\n(x)\nendobj\r";
    const size_t one = body.find("1 0 obj");
    const size_t two = body.find("2 0 obj");
    const size_t four = body.find("4 0 obj");
    auto entry = [](size_t offset) {
        std::string digits = std::to_string(offset);
        return std::string(10 - digits.size(), '0') + digits + " 00000 n\r\n";
    };
    auto file = [&](const std::string& entries) {
        return body + "xref\r0 5\r\n0000000000 65535 f\r\n" + entries + "trailer\r<< >>\r";
    };
    run_cases([](std::string& copy) { return repair_xref_offsets(copy); },
              {
                  {"wrong offsets corrected", file(entry(1) + entry(2) + entry(3) + entry(4)),
                   file(entry(one) + entry(two) + entry(3) + entry(four))},
                  {"right offsets kept", file(entry(one) + entry(two) + entry(3) + entry(four)),
                   file(entry(one) + entry(two) + entry(3) + entry(four))},
              });
}

TEST(RepairTest, XrefOffsetsUseGivenKeywordPositions) {
    // The raw scan's positions of the same bytes give the result of a fresh search; the
    // positions are what skips stream data whose length (one short here) meets no
    // `endstream`, so without an endstream the walk stops there.
    const std::string body =
        "%PDF-1.4\n1 0 obj\n<< /Length 7 >>\nstream\n2 0 obj\n\nendstream\nendobj\n"
        "2 0 obj\n(x)\nendobj\n";
    const std::string file = body + "xref\n0 3\n0000000000 65535 f \n0000000001 00000 n \n" +
                             "0000000002 00000 n \ntrailer\n<< >>\n";
    std::string fresh = file;
    ASSERT_TRUE(repair_xref_offsets(fresh));
    std::string given = file;
    RawScanIndex keywords;  // keyword positions only: no object walk to take
    keywords.keyword_positions = index_raw_keyword_positions(file);
    ASSERT_TRUE(repair_xref_offsets(given, &keywords));
    EXPECT_EQ(given, fresh);
    const size_t two = body.find("2 0 obj\n(x)");
    ASSERT_EQ(two, 66u);
    const std::string corrected = "0000000009 00000 n \n0000000066 00000 n \n";
    EXPECT_NE(fresh.find(corrected), std::string::npos);

    // Without an endstream position the walk ends in the stream and finds no object 2.
    std::string without_endstream = file;
    RawScanIndex none;
    none.keyword_positions = index_raw_keyword_positions(file);
    none.keyword_positions.endstream.clear();
    ASSERT_TRUE(repair_xref_offsets(without_endstream, &none));
    EXPECT_NE(without_endstream.find("0000000009 00000 n \n0000000002 00000 n \n"),
              std::string::npos);
}

TEST(RepairTest, XrefOffsetsTakeTheRawScanWalkOnlyWhereItIsTheSame) {
    // Object 2 stands at `outer`; a header-like line for it also stands in the data of
    // the stream object 3, or after a `stream` keyword outside any object. Which of them
    // counts depends on the walk skipping that data, so a raw scan walk whose parses or
    // skips differ from the repair's must not be taken.
    auto file = [](const std::string& stream_dictionary, bool loose) {
        std::string body = "%PDF-1.4\n1 0 obj\n<< >>\nendobj\n2 0 obj\n(outer)\nendobj\n";
        const std::string data = "2 0 obj\n(inner)\nendobj\n";
        if (loose) {
            body += "stream\n" + data + "endstream\n";
        } else {
            body += "3 0 obj\n<< " + stream_dictionary + " /Length " + std::to_string(data.size()) +
                    " >>\nstream\n" + data + "endstream\nendobj\n";
        }
        return body + "xref\n0 3\n0000000000 65535 f \n0000000001 00000 n \n" +
               "0000000002 00000 n \ntrailer\n<< >>\nstartxref\n0\n%%EOF\n";
    };
    const std::string nested = std::string(130, '[') + std::string(130, ']');
    const std::string parens = "(" + std::string(129, '(') + std::string(129, ')') + ")";
    std::string many = "[";
    for (int i = 0; i < 40000; ++i)
        many += "0 ";
    many += "]";
    struct Case {
        const char* name;
        std::string input;
        bool data_skipped;  // whether the repair's own walk skips the stream data
    };
    const std::vector<Case> cases = {
        {"plain stream", file("/A 1", false), true},
        {"loose stream", file("", true), false},
        {"arrays 130 deep", file("/A " + nested, false), false},
        {"string nested 130 deep", file("/A " + parens, false), false},
        {"40000 values", file("/A " + many, false), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto scan = scan_raw_index(c.input, SafetyLimits{});
        ASSERT_TRUE(scan);
        std::string own = c.input;
        ASSERT_TRUE(repair_xref_offsets(own));
        std::string taken = c.input;
        ASSERT_TRUE(repair_xref_offsets(taken, &*scan));
        EXPECT_EQ(taken, own);
        const size_t two = c.input.find(c.data_skipped ? "2 0 obj\n(outer)" : "2 0 obj\n(inner)");
        EXPECT_NE(own.find(std::string(10 - std::to_string(two).size(), '0') + std::to_string(two) +
                           " 00000 n"),
                  std::string::npos);
    }

    // A walk that repeats the repair's is taken as it stands.
    const std::string plain = file("", false);
    auto scan = scan_raw_index(plain, SafetyLimits{});
    ASSERT_TRUE(scan);
    const RawObjectLocation* header = scan->objects.find(plain.find("2 0 obj"));
    ASSERT_NE(header, nullptr);
    ASSERT_LT(plain.size(), 7777u);
    RawObjectLocation moved = *header;
    scan->objects.append(7777, std::move(moved));
    std::string taken = plain;
    ASSERT_TRUE(repair_xref_offsets(taken, &*scan));
    EXPECT_NE(taken.find("0000007777 00000 n"), std::string::npos);
}

TEST(RepairTest, HexStrings) {
    // With the keyword positions of the same bytes the pass skips the same stream data.
    const auto with_keywords = [](std::string& copy) {
        const RawKeywordPositions keywords = index_raw_keyword_positions(copy);
        return repair_hex_strings(copy, &keywords);
    };
    const auto without_keywords = [](std::string& copy) { return repair_hex_strings(copy); };
    for (const auto& step : {std::function<bool(std::string&)>(without_keywords),
                             std::function<bool(std::string&)>(with_keywords)})
        run_cases(
            step,
            {
                {"two z bytes", "<< /ID [<4z1z>] >>", "<< /ID [<4010>] >>"},
                {"whitespace kept", "<4 1\n G>", "<4 1\n 0>"},
                {"inside a literal string", "(<zz> \\( <zz>) <zz>", "(<zz> \\( <zz>) <00>"},
                {"nested and escaped parentheses", "a ((<zz>) \\) s <zz>) <zz> s",
                 "a ((<zz>) \\) s <zz>) <00> s"},
                {"in a comment", "% <zz>\n<zz>", "% <zz>\n<00>"},
                {"in stream data", "stream\n<zz>\nendstream <zz>", "stream\n<zz>\nendstream <00>"},
                {"stream without endstream ends the pass", "stream\n<zz>", "stream\n<zz>"},
                {"a mended string once spelled endstream",
                 "<endstream> stream\n<zz>\nendstream <zz>",
                 "<e0d000ea0> stream\n<zz>\nendstream <00>"},
            });
}

TEST(RepairTest, NoStepReadsOrChangesStreamData) {
    // Object 3's data holds ` endstream ` and an unbalanced `(`; object 5's data a `)`
    // and `<` with non-hex bytes; object 6 a damaged hex string of the file itself.
    // Object 3's /Length is a reference (object 4), as embedded files are often
    // written; its data holds an embedded file's own table and headers, and object 1
    // is listed where it stands.
    const std::string trap =
        "%PDF-1.4\nx endstream (open\n1 0 obj\n<< /Type /Catalog >>\nendobj\n"
        "xref\n0 2\n0000000000 65535 f \n0000000027 00000 n \ntrailer\n<< >>\n";
    std::string file = "%PDF-1.4\n";
    std::vector<size_t> offsets(7, 0);
    const auto object = [&](int number, const std::string& body) {
        offsets[number] = file.size();
        file += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
    };
    object(1, "<< /Type /Catalog >>");
    object(3, "<< /Length 4 0 R >>\nstream\n" + trap + "\nendstream");
    object(4, std::to_string(trap.size()));
    object(5, "<< /Length 9 >>\nstream\n) <zz9> x\nendstream");
    object(6, "<< /ID <4z> >>");
    const size_t xref = file.size();
    file += "xref\n0 7\n0000000000 65535 f \n";
    for (int number = 1; number < 7; ++number) {
        char entry[32];
        std::snprintf(entry, sizeof entry, "%010zu 00000 %c \n", offsets[number],
                      offsets[number] != 0 ? 'n' : 'f');
        file += entry;
    }
    file += "trailer\n<< /Size 7 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";

    // Only object 6's string changes, whether the input's scan is given or not.
    std::string expected = file;
    expected.replace(expected.find("<4z>"), 4, "<40>");
    auto scan = scan_raw_index(file, SafetyLimits{});
    ASSERT_TRUE(scan);
    const RawScanIndex* const scans[] = {nullptr, &*scan};
    for (const RawScanIndex* given : scans) {
        EXPECT_EQ(repair_for_reader(file, given), expected);
    }
    std::string copy = file;
    EXPECT_FALSE(repair_xref_offsets(copy));
    EXPECT_TRUE(repair_hex_strings(copy));
    EXPECT_EQ(copy, expected);

    // Junk before the header: the file's own table moves down, the embedded one stays.
    std::string junk = "JUNK" + file;
    ASSERT_TRUE(repair_header_syntax(junk));
    ASSERT_TRUE(repair_offsets_for_header(junk, 4));
    EXPECT_EQ(junk.substr(0, xref), file.substr(0, xref));

    // An entry already at its own object's header stays, though a later header of the
    // same identity stands outside any stream (as in an update that redefines it).
    std::string updated = file;
    updated.insert(xref, "1 0 obj\n<< /Type /Catalog /Lang (en) >>\nendobj\n");
    EXPECT_FALSE(repair_xref_offsets(updated));
}

TEST(RepairTest, HexStringsFoundAtEveryPlaceInLongRuns) {
    // The bytes the pass acts on are searched 16 at a time: each one must be found
    // wherever it falls in a block, and after runs longer than a block.
    for (size_t pad = 0; pad < 40; ++pad) {
        SCOPED_TRACE(pad);
        const std::string run(pad, 'x');
        std::string copy = run + "(" + run + "<zz>" + run + ")" + run + "<z" + run + ">" + run +
                           "%" + run + "<zz>\n" + run + " stream\n<zz>" + run + "\nendstream " +
                           run + "<zz>";
        std::string expected = run + "(" + run + "<zz>" + run + ")" + run + "<0" +
                               std::string(pad, '0') + ">" + run + "%" + run + "<zz>\n" + run +
                               " stream\n<zz>" + run + "\nendstream " + run + "<00>";
        EXPECT_TRUE(repair_hex_strings(copy));
        EXPECT_EQ(copy, expected);
    }
}

TEST(RepairTest, RepairForReaderRunsAllStepsOrNothing) {
    testing::PdfBuilder fixture;
    fixture.add(1, "<< /Type /Catalog >>");
    const std::string valid = fixture.build();
    EXPECT_EQ(repair_for_reader(valid), std::nullopt);

    // Junk before the header with offsets counted from the start of the junk:
    // the copy equals the file without the junk.
    const std::string junk = "JUNKJUNKJUNK";
    fixture.header = junk + fixture.header;
    const std::string with_junk = fixture.build();
    const std::optional<std::string> repaired = repair_for_reader(with_junk);
    ASSERT_TRUE(repaired);
    EXPECT_EQ(*repaired, valid);
    EXPECT_TRUE(header_is_offset(with_junk));
    EXPECT_FALSE(header_is_offset(valid));
    EXPECT_EQ(header_offset("%PDF"), std::nullopt);
}

}  // namespace
}  // namespace dorv::syntax
