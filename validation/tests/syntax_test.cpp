/*
 * Exercises the byte-level syntax inspection of PDF files: header and end-of-file facts,
 * linearization, trailer identifiers, indirect-object and xref layout, out-of-range values and raw
 * stream locations. Most tests build a file in memory with RawPdf, which writes object texts
 * verbatim and computes a matching cross-reference table. The file is then loaded with the pdf
 * reader, scanned with syntax::scan_raw_index and passed to syntax::inspect, in that order,
 * through the inspect helper. Several tests load a different buffer than the one inspected, such
 * as a repaired copy, a truncated input or a shallow twin, to show that raw facts are always read
 * from the inspected input.
 */
#include "syntax.h"

#include <gtest/gtest.h>

#include "testing/samples.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "model.h"
#include "platform/pdf/document.h"
#include "preparation.h"

namespace dorv {
namespace {

using namespace std::string_literals;
using Ids = std::vector<PdfObjectId>;

// A PDF assembled from object texts written exactly as given, with a correct
// cross-reference table (each entry may be moved by a few bytes on purpose).
struct RawPdf {
    // With offsets_from_header false these bytes are counted in every table offset; with it true
    // they are left out.
    std::string prefix;  // bytes before the header (junk)
    std::string header = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    std::vector<std::pair<uint32_t, std::string>> objects;
    // Maps an object number to a signed byte count added to that object's table offset, so its
    // entry can point before or after the real object header.
    std::map<uint32_t, int> entry_shift;
    // Holds only the trailer entries; build wraps them in << >> and puts /Size in front.
    std::string trailer = "/Root 1 0 R";
    // A single EOL here counts as no data after %%EOF, while "\n\n" counts as post-EOF data (see
    // DataAfterEof).
    std::string after_eof = "\n";
    // Offsets in the table count from the header instead of the file start.
    bool offsets_from_header = false;

    RawPdf& add(uint32_t number, std::string body) {
        // Always writes generation 0 and puts the body on its own lines between the header and
        // endobj.
        objects.emplace_back(number, std::to_string(number) + " 0 obj\n" + body + "\nendobj\n");
        return *this;
    }
    // The text is stored unchanged and must hold its own header and endobj, so tests can write
    // malformed layouts; the table entry still points at its first byte.
    RawPdf& add_raw(uint32_t number, std::string text) {
        objects.emplace_back(number, std::move(text));
        return *this;
    }

    // Objects appear in insertion order, not number order, and each offset is taken just before
    // its text is appended. The table is one subsection starting at 0, with one 20-byte entry per
    // number up to the highest. For minimal(), objects 1 and 2 give "xref\n0 3".
    std::string build() const {
        std::string out = prefix + header;
        // For example, with prefix "JNK" and offsets_from_header set, every offset and the
        // startxref value come out 3 smaller.
        std::size_t base = offsets_from_header ? prefix.size() : 0;
        std::map<uint32_t, std::size_t> offsets;
        uint32_t size = 1;
        for (const auto& [number, text] : objects) {
            auto shift = entry_shift.find(number);
            // A shift of -1 makes the entry name the last newline of the previous object's text.
            offsets[number] = out.size() - base + (shift == entry_shift.end() ? 0 : shift->second);
            out += text;
            // Starting at 1 means entry 0 is written even when no object was added.
            size = std::max(size, number + 1);
        }
        // The startxref value follows the same base as the entries, so both stay consistent.
        std::size_t xref = out.size() - base;
        out += "xref\n0 " + std::to_string(size) + "\n";
        for (uint32_t n = 0; n < size; ++n) {
            char entry[32];
            auto found = offsets.find(n);
            if (found == offsets.end()) {
                // Numbers with no object become free entries; only entry 0 gets generation 65535.
                std::snprintf(entry, sizeof entry, "%010u %05u f\r\n", 0u, n == 0 ? 65535u : 0u);
            } else {
                std::snprintf(entry, sizeof entry, "%010zu 00000 n\r\n", found->second);
            }
            out += entry;
        }
        // /Size is always the highest object number plus one, matching the subsection count above.
        out += "trailer\n<< /Size " + std::to_string(size) + " " + trailer + " >>\nstartxref\n" +
               std::to_string(xref) + "\n%%EOF" + after_eof;
        return out;
    }
};

// Catalog 1 points to an empty page tree 2, which the reader needs for the load to succeed.
RawPdf minimal() {
    RawPdf pdf;
    pdf.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    pdf.add(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    return pdf;
}

// Keeps the inspected bytes, the loaded document and the raw index next to the summary that was
// computed from them.
struct Inspected {
    std::string bytes;
    std::shared_ptr<const pdf::Document> document;
    RawScanIndex raw;
    SyntaxSummary summary;
};

// Loads `loaded` with the reader (the input itself unless given) and inspects `input`.
Inspected inspect(const std::string& input, std::optional<std::string> loaded = std::nullopt,
                  SafetyLimits limits = SafetyLimits{}) {
    Inspected result;
    result.bytes = input;
    // When `loaded` is given, the reader sees that buffer and the inspected bytes are still
    // `input`. The LoadedBuffer tag below tells inspect which of the two the document's offsets
    // are counted in.
    auto document = pdf::load(loaded ? *loaded : input, pdf::LoadOptions{});
    EXPECT_TRUE(document) << (document ? std::string() : document.error().text);
    // A failed load leaves document null and the summary default, so the test's own expectations
    // fail afterwards.
    if (!document)
        return result;
    result.document = *document;
    // The raw scan always runs over the inspected bytes, never over the loaded buffer.
    auto raw = syntax::scan_raw_index(result.bytes, limits);
    EXPECT_TRUE(raw);
    result.raw = std::move(*raw);
    // The object-count and nesting limits come from the same SafetyLimits that bounded the raw
    // scan.
    result.summary =
        syntax::inspect(result.bytes, *result.document, result.raw, limits.max_object_count,
                        limits.max_reference_depth,
                        loaded ? syntax::LoadedBuffer::RepairedCopy : syntax::LoadedBuffer::Input);
    return result;
}

// ---------------------------------------------------------------------------
// Header facts

TEST(HeaderSummaryTest, HeaderLineAndBinaryComment) {
    struct Case {
        std::string bytes;
        uint64_t offset;
        bool valid, valid23, binary;
    };
    // A blank before the EOL, or no EOL at all, invalidates the header line. Versions 1.8 and 2.0
    // pass only the general check. Junk in front gives offset 3 and an invalid header, but the
    // binary comment is still seen. That comment must be on the very next line and have four
    // bytes: an empty line between, three bytes, or a changed last byte clears it.
    const std::vector<Case> cases = {
        {"%PDF-1.7\n%\xE2\xE3\xCF\xD3\n", 0, true, true, true},
        {"%PDF-2.0\n", 0, true, false, false},
        {"%PDF-1.8\n", 0, true, false, false},
        {"%PDF-1.4 \n", 0, false, false, false},
        {"%PDF-1.4", 0, false, false, false},
        {"%PDF-x.4\n", 0, false, false, false},
        {"abc%PDF-1.4\n%\xE2\xE3\xCF\xD3\n", 3, false, false, true},
        {"%PDF-1.4\r\n%\xE2\xE3\xCF\xD3", 0, true, true, true},
        {"%PDF-1.4\r\n%\xE2\xE3\xCF\x41", 0, true, true, false},
        {"%PDF-1.4\n\n%\xE2\xE3\xCF\xD3\n", 0, true, true, false},
        {"%PDF-1.4\n%\xE2\xE3\xCF", 0, true, true, false},
        {"no header\n%\xE2\xE3\xCF\xD3", 0, false, false, true},
        {"", 0, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.bytes));
        // An empty revision list leaves both trailer identifiers unset.
        HeaderSummary h = syntax::inspect_header(c.bytes, {});
        EXPECT_EQ(h.offset, c.offset);
        EXPECT_EQ(h.has_valid_header, c.valid);
        EXPECT_EQ(h.has_valid_pdfa23_header, c.valid23);
        EXPECT_EQ(h.has_binary_comment, c.binary);
    }
}

TEST(HeaderSummaryTest, DataAfterEof) {
    struct Case {
        std::string tail;
        bool post_eof;
    };
    // Exactly one LF, CR or CRLF may follow the last %%EOF; two EOLs, LF CR or a blank count as
    // data. The last marker decides, so "%%EOF\nx%%EOF" is clean, and a file with no marker counts
    // as having data after it.
    const std::vector<Case> cases = {
        {"%%EOF", false},     {"%%EOF\n", false},    {"%%EOF\r", false},
        {"%%EOF\r\n", false}, {"%%EOF\n\n", true},   {"%%EOF ", true},
        {"%%EOF\n\r", true},  {"no marker\n", true}, {"%%EOF\nx%%EOF", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.tail));
        EXPECT_EQ(syntax::inspect_header("%PDF-1.4\n" + c.tail, {}).has_post_eof_data, c.post_eof);
    }
}

std::string linearized_prefix(const std::string& dictionary, std::size_t total,
                              const std::string& junk = "") {
    // The binary comment line comes first, then the junk, so any junk sits between the header and
    // object 1.
    std::string out = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n" + junk;
    out += "1 0 obj\n" + dictionary + "\nendobj\n";
    // Space padding makes the file exactly `total` bytes, so /L can state the true file length.
    out.resize(total, ' ');
    return out;
}

TEST(HeaderSummaryTest, Linearization) {
    struct Case {
        std::string dictionary;
        std::string junk;
        bool linearized;
    };
    // /L must equal the 5000-byte file length as an integer, and /Linearized must be a number, not
    // null. With a repeated /L the last one counts: 5000 then 4 fails, 4 then 5000 passes. A
    // comment and an empty line before the object are skipped. A letter, or 1030 blanks, hide it
    // from the search.
    const std::vector<Case> cases = {
        {"<< /Linearized 1 /L 5000 >>", "", true},
        {"<< /Linearized 1 /L 4999 >>", "", false},
        {"<< /Linearized null /L 5000 >>", "", false},
        {"<< /L 5000 >>", "", false},
        {"<< /Linearized 1 /L 5000 /L 4 >>", "", false},
        {"<< /Linearized 1 /L 4 /L 5000 >>", "", true},
        {"<< /Linearized 1 /L 5000.0 >>", "", false},
        {"[/Linearized 1 /L 5000]", "", false},
        {"<< /Linearized 1 /L 5000 >>", "% comment\n\n", true},
        {"<< /Linearized 1 /L 5000 >>", std::string(1030, ' '), false},
        {"<< /Linearized 1 /L 5000 >>", "x\n", false},
        // Digits that are no object header: the search moves on by a byte and
        // then meets the generation 0 followed by no further digits.
        {"<< /Linearized 1 /L 5000 >>", "7 R\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dictionary + " after " + std::to_string(c.junk.size()) + " bytes");
        std::string file = linearized_prefix(c.dictionary, 5000, c.junk);
        EXPECT_EQ(syntax::inspect_header(file, {}).is_linearized, c.linearized);
    }
    // The retries of the search, one byte apart, cross each long run of
    // digits, blanks or comment once rather than once per retry.
    const std::string header = "%PDF-1.4\n";
    // Each hostile input is about 50 MiB (50 << 20 bytes). A search that rescanned the run on
    // every one-byte retry would take time quadratic in that length and hang the test.
    const std::string long_run(50 << 20, '1');
    for (const std::string& hostile :
         {header + std::string(1000, '1') + " 1 %" + std::string(50 << 20, 'x'),
          header + long_run + " 1 x", header + "1" + std::string(50 << 20, ' ') + "1 x",
          header + std::string(1000, '1') + " " + long_run + " x"}) {
        EXPECT_FALSE(syntax::inspect_header(hostile, {}).is_linearized);
    }
}

TEST(HeaderSummaryTest, TrailerIdentifiers) {
    Revision low, high;
    low.offset = 100;
    // Each trailer is parsed from its own dictionary text; the expectations depend only on its
    // /ID.
    low.trailer = *RawParser("<< /ID [<01> <02>] >>", 0, 16, 100).parse_value(0);
    high.offset = 900;
    high.trailer = *RawParser("<< /ID [<03> <04>] >>", 0, 16, 100).parse_value(0);
    Revision untrailed;
    untrailed.offset = 900;

    std::string linearized = linearized_prefix("<< /Linearized 1 /L 2000 >>", 2000);
    // The revisions are passed out of offset order: the last identifier comes from offset 900 and
    // the first linearized one from offset 100.
    HeaderSummary h = syntax::inspect_header(linearized, {high, low});
    EXPECT_TRUE(h.is_linearized);
    EXPECT_EQ(h.last_trailer_id, "\x03\x04");
    EXPECT_EQ(h.first_linearized_trailer_id, "\x01\x02");
    EXPECT_TRUE(h.has_first_linearized_trailer_id);
    // Of equal offsets, the last in the list gives the last identifier.
    EXPECT_FALSE(syntax::inspect_header(linearized, {high, low, untrailed}).last_trailer_id);

    // Without a linearization dictionary only the last identifier is reported.
    HeaderSummary plain = syntax::inspect_header("%PDF-1.4\n", {high, low});
    EXPECT_EQ(plain.last_trailer_id, "\x03\x04");
    EXPECT_FALSE(plain.first_linearized_trailer_id);
    EXPECT_FALSE(plain.has_first_linearized_trailer_id);
    EXPECT_FALSE(syntax::inspect_header("%PDF-1.4\n", {}).last_trailer_id);
}

// ---------------------------------------------------------------------------
// The whole summary on small files

TEST(SyntaxSummaryTest, CleanFile) {
    RawPdf pdf = minimal();
    // /Length 5 matches "abcde" exactly, and CRLF follows the stream keyword, so the data starts
    // right after that EOL.
    pdf.add(3, "<< /Length 5 >>\nstream\r\nabcde\r\nendstream");
    pdf.trailer = "/Root 1 0 R /ID [<0A0B> <0C0D>]";
    Inspected r = inspect(pdf.build());
    const SyntaxSummary& s = r.summary;
    EXPECT_EQ(s.header.offset, 0u);
    EXPECT_TRUE(s.header.has_valid_header);
    EXPECT_TRUE(s.header.has_valid_pdfa23_header);
    EXPECT_TRUE(s.header.has_binary_comment);
    EXPECT_FALSE(s.header.has_post_eof_data);
    EXPECT_FALSE(s.header.is_linearized);
    // The two hex strings of /ID are joined byte for byte.
    EXPECT_EQ(s.header.last_trailer_id, "\x0A\x0B\x0C\x0D");
    EXPECT_FALSE(s.header.first_linearized_trailer_id);
    // No value findings means the summary equals a default-constructed one.
    EXPECT_EQ(s.object_limits, ObjectLimitsSummary{});
    EXPECT_FALSE(s.has_odd_hex_string);
    EXPECT_FALSE(s.has_non_hex_character);
    EXPECT_FALSE(s.has_invalid_xref_subsection_spacing);
    EXPECT_FALSE(s.has_invalid_xref_eol);
    EXPECT_FALSE(s.has_invalid_indirect_object_syntax);
    ASSERT_EQ(s.raw_stream_locations.size(), 1u);
    // Locations are keyed by object number and generation.
    const RawStreamLocation& stream = s.raw_stream_locations.at({3, 0});
    EXPECT_EQ(stream.data_start, r.bytes.find("abcde"));
    EXPECT_EQ(stream.endstream, r.bytes.find("endstream"));
    EXPECT_EQ(stream.declared_length, 5u);
}

TEST(SyntaxSummaryTest, NoBinaryCommentAndPostEofData) {
    RawPdf pdf = minimal();
    pdf.header = "%PDF-1.7\n";
    pdf.after_eof = "\n\n";
    Inspected r = inspect(pdf.build());
    EXPECT_FALSE(r.summary.header.has_binary_comment);
    EXPECT_TRUE(r.summary.header.has_post_eof_data);
    EXPECT_TRUE(r.summary.header.has_valid_header);
}

TEST(SyntaxSummaryTest, StreamExtents) {
    // `stream` followed by a blank before its EOL, and /Length two bytes too
    // long (in the last stream: a declared end past its own `endstream` would
    // otherwise reach the next stream's).
    RawPdf pdf = minimal();
    // Object 4 is added before 3, so object 3 is the last stream in the file.
    pdf.add(4, "<< /Length 3 >>\nstream \r\nxyz\nendstream");
    pdf.add(3, "<< /Length 7 >>\nstream\nabcde\nendstream");
    Inspected r = inspect(pdf.build());
    const auto& locations = r.summary.raw_stream_locations;
    ASSERT_EQ(locations.size(), 2u);
    const RawStreamLocation& off_by_two = locations.at({3, 0});
    EXPECT_EQ(off_by_two.declared_length, 7u);
    EXPECT_EQ(off_by_two.data_start, r.bytes.find("abcde"));
    // The reported end is the endstream keyword actually found after the data, not data_start plus
    // the declared 7.
    EXPECT_EQ(off_by_two.endstream, r.bytes.find("endstream", off_by_two.data_start));
    const RawStreamLocation& blank = locations.at({4, 0});
    EXPECT_EQ(blank.data_start, r.bytes.find("xyz"));
    EXPECT_EQ(blank.endstream, r.bytes.find("endstream", blank.data_start));
    EXPECT_FALSE(r.summary.has_invalid_indirect_object_syntax);
}

TEST(SyntaxSummaryTest, LinearizedFileWithDifferingIdentifiers) {
    // The first section (at the smaller offset) carries one /ID, the last
    // section, which startxref names, another.
    auto build = [](std::size_t length) {
        char dict[64];
        // The fixed ten-digit width keeps the dictionary the same size whatever length is written.
        std::snprintf(dict, sizeof dict, "<< /Linearized 1 /L %010zu >>", length);
        std::string out = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
        std::size_t o1 = out.size();
        out += "1 0 obj\n" + std::string(dict) + "\nendobj\n";
        std::size_t first_xref = out.size();
        char entry[32];
        out += "xref\n0 2\n0000000000 65535 f\r\n";
        std::snprintf(entry, sizeof entry, "%010zu 00000 n\r\n", o1);
        out += entry;
        // The first table covers only entries 0 and 1 and its trailer has no /Root.
        out += "trailer\n<< /Size 4 /ID [<01> <02>] >>\n";
        std::size_t o2 = out.size();
        out += "2 0 obj\n<< /Type /Catalog /Pages 3 0 R >>\nendobj\n";
        std::size_t o3 = out.size();
        out += "3 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\nendobj\n";
        std::size_t last_xref = out.size();
        out += "xref\n0 4\n0000000000 65535 f\r\n";
        for (std::size_t o : {o1, o2, o3}) {
            std::snprintf(entry, sizeof entry, "%010zu 00000 n\r\n", o);
            out += entry;
        }
        // /Prev links the last table back to the first one, which gives the two revisions checked
        // below.
        out += "trailer\n<< /Size 4 /Root 2 0 R /Prev " + std::to_string(first_xref) +
               " /ID [<03> <04>] >>\nstartxref\n" + std::to_string(last_xref) + "\n%%EOF\n";
        return out;
    };
    // The first build with 0 measures the file. Because the width of /L is fixed, the second build
    // has the same size, so /L equals the real length.
    std::string file = build(0);
    file = build(file.size());
    Inspected r = inspect(file);
    const HeaderSummary& h = r.summary.header;
    EXPECT_TRUE(h.is_linearized);
    EXPECT_TRUE(h.has_first_linearized_trailer_id);
    EXPECT_EQ(h.first_linearized_trailer_id, "\x01\x02");
    EXPECT_EQ(h.last_trailer_id, "\x03\x04");
    EXPECT_EQ(r.raw.revisions.size(), 2u);
}

TEST(SyntaxSummaryTest, IndirectObjectSyntax) {
    struct Case {
        std::string name;
        RawPdf pdf;
        bool flag;
    };
    // Replaces object 3 with verbatim text; a nonzero shift moves only its table entry.
    auto with = [](std::string text, int shift = 0) {
        RawPdf pdf = minimal();
        pdf.add_raw(3, std::move(text));
        if (shift != 0)
            pdf.entry_shift[3] = shift;
        return pdf;
    };
    // One byte early points at the previous object's final newline, and the header behind it is
    // still accepted. The flag comes from layout faults, such as extra or trailing blanks or
    // endobj without EOLs around it.
    std::vector<Case> cases = {
        {"crlf everywhere", with("3 0 obj\r\n[1]\r\nendobj\r\n"), false},
        {"two blanks after the number", with("3  0 obj\n[1]\nendobj\n"), true},
        {"blank after obj", with("3 0 obj \n[1]\nendobj\n"), true},
        {"endobj on the value's line", with("3 0 obj\n[1] endobj\n"), true},
        {"endobj without EOL after it", with("3 0 obj\n[1]\nendobj %\n"), true},
        {"offset one byte early", with("3 0 obj\n[1]\nendobj\n", -1), false},
        {"offset early, blank after obj", with("3 0 obj \n[1]\nendobj\n", -1), true},
        // An `endobj` inside stream data is passed over: the search starts
        // after the stream's data.
        {"stream data holding endobj",
         with("3 0 obj\n<< /Length 10 >>\nstream\nx endobj y\nendstream\nendobj\n"), false},
        {"stream data holding endobj, offset early",
         with("3 0 obj\n<< /Length 10 >>\nstream\nx endobj y\nendstream\nendobj\n", -1), false},
        {"stream followed by endobj on its line, offset early",
         with("3 0 obj\n<< /Length 10 >>\nstream\nx endobj y\nendstream endobj\n", -1), true},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        Inspected r = inspect(c.pdf.build());
        EXPECT_EQ(r.summary.has_invalid_indirect_object_syntax, c.flag);
    }
    // The `endobj` check itself, where the keyword is found.
    struct EndobjCase {
        std::string bytes;
        uint64_t at;
        bool valid;
    };
    // `at` is the offset of the endobj keyword. An EOL must come before it unless it starts the
    // buffer, and an EOL must come right after it; a lone CR counts as that EOL.
    const std::vector<EndobjCase> endobj_cases = {
        {"1\nendobj\n", 2, true}, {"1\r\nendobj\r\n", 3, true}, {"endobj\r", 0, true},
        {"1 endobj\n", 2, false}, {"1\nendobj", 2, false},      {"1\nendobj \n", 2, false},
    };
    for (const auto& c : endobj_cases) {
        SCOPED_TRACE(::testing::PrintToString(c.bytes));
        EXPECT_EQ(syntax::endobj_keyword_valid(c.bytes, c.at), c.valid);
    }
}

TEST(SyntaxSummaryTest, EntriesAtOrBeyondTheEndOfTheFileGiveNothing) {
    // The reader's table places object 3, a stream holding an integer out of
    // range, exactly at the end of the input (which stops before it) and
    // object 4 beyond it: neither is read nor flagged, and neither has a raw
    // stream location. Objects 1 and 2 are found as usual.
    RawPdf pdf = minimal();
    pdf.add(3, "<< /Length 2 /Big 3000000000 >>\nstream\nab\nendstream");
    pdf.add(4, "<< /Length 2 /Big 3000000000 >>\nstream\ncd\nendstream");
    const std::string loaded = pdf.build();
    // The input stops exactly where object 3 starts, so 3's table offset equals the input size and
    // 4's is beyond it.
    const std::string input = loaded.substr(0, loaded.find("3 0 obj"));
    Inspected r = inspect(input, loaded);
    EXPECT_TRUE(r.summary.raw_stream_locations.empty());
    EXPECT_EQ(r.summary.object_limits, ObjectLimitsSummary{});
    EXPECT_FALSE(r.summary.has_invalid_indirect_object_syntax);
    // The same objects inside the file are read.
    Inspected whole = inspect(loaded);
    EXPECT_EQ(whole.summary.raw_stream_locations.size(), 2u);
    // 3000000000 exceeds the largest 32-bit signed integer, 2147483647, so each stream dictionary
    // contributes one finding.
    EXPECT_EQ(whole.summary.object_limits.out_of_range_integers, (Ids{{3, 0}, {4, 0}}));
}

TEST(SyntaxSummaryTest, JunkBeforeHeaderAndTheLoadedBuffer) {
    // Offsets counted from the junk (the input loaded as it is) and counted
    // from the header (the repaired copy, which has lost the junk, loaded).
    RawPdf absolute = minimal();
    absolute.add(3, "<< /Length 2 >>\nstream\nab\nendstream");
    // With offsets from the file start, loading the input itself keeps every offset right.
    absolute.prefix = "JNK";
    Inspected from_input = inspect(absolute.build());
    EXPECT_EQ(from_input.summary.header.offset, 3u);
    // The header sits at offset 3, not 0, so it is not valid even though it is well formed.
    EXPECT_FALSE(from_input.summary.header.has_valid_header);
    EXPECT_TRUE(from_input.summary.header.has_binary_comment);
    EXPECT_FALSE(from_input.summary.has_invalid_indirect_object_syntax);
    EXPECT_EQ(from_input.summary.raw_stream_locations.size(), 1u);

    RawPdf relative = absolute;
    relative.offsets_from_header = true;
    std::string input = relative.build();
    // Dropping the three junk bytes makes the copy's offsets, which count from the header, correct
    // for the reader.
    Inspected from_copy = inspect(input, input.substr(3));
    EXPECT_FALSE(from_copy.summary.has_invalid_indirect_object_syntax);
    ASSERT_EQ(from_copy.summary.raw_stream_locations.size(), 1u);
    // The location is reported in input coordinates, that is, 3 bytes after the copy's offset.
    EXPECT_EQ(from_copy.summary.raw_stream_locations.at({3, 0}).data_start, input.find("ab\n"));
    // Taking the copy's offsets as input offsets misses every header.
    SyntaxSummary unshifted = syntax::inspect(input, *from_copy.document, from_copy.raw, 1000, 256,
                                              syntax::LoadedBuffer::Input);
    EXPECT_TRUE(unshifted.has_invalid_indirect_object_syntax);
    EXPECT_TRUE(unshifted.raw_stream_locations.empty());
}

TEST(SyntaxSummaryTest, WithSyntaxAfterPreparingJunkPrefixedFiles) {
    // Offsets counted from the junk: the repaired copy (junk dropped, offsets
    // moved) loads. Offsets counted from the header: the copy's offsets come
    // out wrong and the lenient load of the input itself serves. Either way
    // the headers are found at the right input positions.
    for (bool from_header : {false, true}) {
        SCOPED_TRACE(from_header);
        RawPdf pdf = minimal();
        pdf.add(3, "<< /Length 2 >>\nstream\nab\nendstream");
        pdf.prefix = "junk!";
        pdf.offsets_from_header = from_header;
        std::string input = pdf.build();
        // Preparation decides which buffer loads and records it in loaded_from, which with_syntax
        // then uses to map offsets back to the input.
        auto preparation = model::PdfDocument::prepare_for_validation(input, SafetyLimits{});
        ASSERT_TRUE(preparation);
        EXPECT_EQ(preparation->loaded_from,
                  from_header ? syntax::LoadedBuffer::Input : syntax::LoadedBuffer::RepairedCopy);
        SyntaxSummary s = preparation->with_syntax(input, 1000000, 256);
        EXPECT_EQ(s.header.offset, 5u);
        EXPECT_FALSE(s.has_invalid_indirect_object_syntax);
        ASSERT_EQ(s.raw_stream_locations.size(), 1u);
        EXPECT_EQ(s.raw_stream_locations.at({3, 0}).data_start, input.find("ab\n"));
    }
}

TEST(SyntaxSummaryTest, ValueLimitsOfIndirectObjectsAndTrailer) {
    RawPdf pdf = minimal();
    // The out-of-range integers are 2147483648, -2147483649 and the 40-digit number. ±32767.5
    // exceed the real limit of 32767; 1e39 and the 400 nines also exceed the float range. 1e-39 is
    // below the float normal range, while 0.0 is not an underflow.
    pdf.add(3,
            "[2147483647 2147483648 -2147483648 -2147483649 "
            "1234567890123456789012345678901234567890 "
            "32767.0 32767.5 -32767.5 0.000000000000000000000000000000000000001 0.0 "
            "1000000000000000000000000000000000000000.0 " +
                std::string(400, '9') + ".0]");
    // A 70000-byte string exceeds 65535, and both it and the 40000-byte one exceed 32767, which is
    // the limit for the PDF/A-2 list. A string of exactly 32767 bytes is not counted.
    pdf.add(4, "<< /A (" + std::string(70000, 'a') + ") /B (" + std::string(40000, 'b') + ") /C (" +
                   std::string(32767, 'c') + ") >>");
    // Names of 128 bytes are too long and 127 are not; the same boundary holds for arrays of 8192
    // and 8191 elements.
    pdf.add(5, "[/" + std::string(128, 'n') + " /" + std::string(127, 'n') + "]");
    std::string big_array = "[", small_array = "[";
    for (int i = 0; i < 8192; ++i)
        big_array += "1 ";
    for (int i = 0; i < 8191; ++i)
        small_array += "1 ";
    pdf.add(6, big_array + "]");
    pdf.add(7, small_array + "]");
    // A null-valued key does not count toward the 4096-key limit, and 5000 repeats of /K make a
    // single key, so of these three only `full` is flagged.
    std::string with_null = "<< /K0 null", full = "<<", repeated = "<<";
    for (int i = 1; i < 4096; ++i)
        with_null += " /K" + std::to_string(i) + " 1";
    for (int i = 0; i < 4096; ++i)
        full += " /K" + std::to_string(i) + " 1";
    for (int i = 0; i < 5000; ++i)
        repeated += " /K 1";
    pdf.add(8, with_null + " >>");
    pdf.add(9, full + " >>");
    pdf.add(10, repeated + " >>");
    pdf.add(11, "<< /Nested [ /" + std::string(200, 'x') + " ] /Odd <ABC> /Bad <AG> >>");
    // A long name in the trailer is reported under object id {0, 0}.
    pdf.trailer = "/Root 1 0 R /Long /" + std::string(300, 't');
    // The reader refuses the non-hex digit, which the byte repair replaces in
    // its copy; the raw facts still come from the input.
    std::string input = pdf.build();
    std::string repaired = input;
    // Both strings are four bytes long, so no offset after the replacement moves.
    repaired.replace(repaired.find("<AG>"), 4, "<A0>");
    Inspected r = inspect(input, repaired);
    const ObjectLimitsSummary& l = r.summary.object_limits;
    // The 40-digit integer, beyond 128 bits, counts like the 32-bit ones.
    EXPECT_EQ(l.out_of_range_integers, (Ids{{3, 0}, {3, 0}, {3, 0}}));
    EXPECT_EQ(l.out_of_range_reals, (Ids{{3, 0}, {3, 0}, {3, 0}, {3, 0}}));
    EXPECT_EQ(l.out_of_range_reals_pdfa_2, (Ids{{3, 0}, {3, 0}}));
    EXPECT_EQ(l.underflow_reals_pdfa_2, (Ids{{3, 0}}));
    EXPECT_EQ(l.overlong_strings, (Ids{{4, 0}}));
    EXPECT_EQ(l.overlong_strings_pdfa_2, (Ids{{4, 0}, {4, 0}}));
    EXPECT_EQ(l.overlong_names, (Ids{{5, 0}, {11, 0}, {0, 0}}));
    EXPECT_EQ(l.oversized_arrays, (Ids{{6, 0}}));
    EXPECT_EQ(l.oversized_dictionaries, (Ids{{9, 0}}));
    EXPECT_FALSE(l.too_many_indirect_objects);
    EXPECT_TRUE(r.summary.has_odd_hex_string);
    EXPECT_TRUE(r.summary.has_non_hex_character);
}

// An xref-stream file whose object stream holds objects only the reader knows.
std::string xref_stream_file(const std::string& object4, const std::string& object5) {
    std::string out = "%PDF-1.5\n%\xE2\xE3\xCF\xD3\n";
    // Only objects 1, 2, 3 and 6 have file offsets; 4 and 5 live inside object stream 3 and keep
    // 0.
    std::vector<std::size_t> offsets(7, 0);
    offsets[1] = out.size();
    out += "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n";
    offsets[2] = out.size();
    out += "2 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\nendobj\n";
    // The index holds number and offset pairs, with 5 placed one blank after object 4. For
    // "3000000000" this is "4 0 5 11 ", 9 bytes, which also becomes /First.
    std::string index = "4 0 5 " + std::to_string(object4.size() + 1) + " ";
    std::string data = index + object4 + " " + object5;
    offsets[3] = out.size();
    out += "3 0 obj\n<< /Type /ObjStm /N 2 /First " + std::to_string(index.size()) + " /Length " +
           std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream\nendobj\n";
    offsets[6] = out.size();
    std::string rows;
    // Each row follows /W [1 4 2]: one type byte, a four-byte big-endian second field and a
    // two-byte third field.
    auto row = [&](int type, uint32_t field2, uint16_t field3) {
        rows += static_cast<char>(type);
        for (int shift = 24; shift >= 0; shift -= 8) {
            rows += static_cast<char>((field2 >> shift) & 0xFF);
        }
        rows += static_cast<char>(field3 >> 8);
        rows += static_cast<char>(field3 & 0xFF);
    };
    row(0, 0, 65535);
    row(1, offsets[1], 0);
    row(1, offsets[2], 0);
    row(1, offsets[3], 0);
    // Type-2 rows name object stream 3 and the member's index within it, 0 for object 4 and 1 for
    // object 5.
    row(2, 3, 0);
    row(2, 3, 1);
    row(1, offsets[6], 0);
    out += "6 0 obj\n<< /Type /XRef /Size 7 /W [1 4 2] /Root 1 0 R /Length " +
           std::to_string(rows.size()) + " >>\nstream\n" + rows + "\nendstream\nendobj\n";
    // No trailer keyword is written; the xref stream's dictionary carries /Root and /Size.
    out += "startxref\n" + std::to_string(offsets[6]) + "\n%%EOF\n";
    return out;
}

TEST(SyntaxSummaryTest, XrefStreamAndObjectStreamMembers) {
    // The array is closed by the caller, so object 5 holds an underflowing real and a 130-byte
    // name.
    std::string members = "[0.0000000000000000000000000000000000000001 /" + std::string(130, 'q');
    Inspected r = inspect(xref_stream_file("3000000000", members + "]"));
    ASSERT_EQ(r.raw.revisions.size(), 1u);
    EXPECT_EQ(r.raw.revisions[0].object_count, 6u);
    EXPECT_TRUE(r.raw.revisions[0].trailer.has_value());
    const SyntaxSummary& s = r.summary;
    EXPECT_EQ(s.object_limits.out_of_range_integers, (Ids{{4, 0}}));
    EXPECT_EQ(s.object_limits.underflow_reals_pdfa_2, (Ids{{5, 0}}));
    EXPECT_EQ(s.object_limits.overlong_names, (Ids{{5, 0}}));
    EXPECT_FALSE(s.has_invalid_xref_eol);
    EXPECT_FALSE(s.has_invalid_xref_subsection_spacing);
    EXPECT_FALSE(s.has_invalid_indirect_object_syntax);
    // The object stream and the xref stream are both located.
    EXPECT_EQ(s.raw_stream_locations.size(), 2u);
    EXPECT_EQ(s.raw_stream_locations.count({6, 0}), 1u);
}

TEST(SyntaxSummaryTest, XrefTableLayoutFlags) {
    std::string file = minimal().build();
    std::string spaced = file;
    // Both texts start at the same offset, so only the tail of the file moves and every object
    // offset stays valid.
    spaced.replace(spaced.find("xref\n0 3"), 8, "xref\n0  3");
    // Rewrites everything after "startxref\n" with the table's offset and a fresh %%EOF.
    spaced.replace(spaced.rfind("startxref\n") + 10, std::string::npos,
                   std::to_string(spaced.find("xref\n0  3")) + "\n%%EOF\n");
    // The reader loads the untouched file, while the spacing fault is read from the inspected
    // input.
    Inspected r = inspect(spaced, file);
    EXPECT_TRUE(r.summary.has_invalid_xref_subsection_spacing);
    EXPECT_FALSE(r.summary.has_invalid_xref_eol);
}

TEST(ReaderValueFindingsTest, KindsAndOrder) {
    ObjectLimitsSummary s;
    PdfObjectId id{9, 1};
    const float inf = std::numeric_limits<float>::infinity();
    pdf::Dictionary dict;
    // With Z added the dictionary has 4097 keys, one over 4096, and Z's value, 2^40, is an
    // out-of-range integer.
    for (int i = 0; i < 4096; ++i) {
        std::string key = "K";
        key += std::to_string(i);
        dict.set(key, pdf::Object::integer(i));
    }
    dict.set("Z", pdf::Object::integer(int64_t{1} << 40));
    syntax::collect_reader_value_findings(pdf::Object::dictionary(dict), id, s);
    // Values first, then the dictionary itself.
    EXPECT_EQ(s.out_of_range_integers, (Ids{id}));
    EXPECT_EQ(s.oversized_dictionaries, (Ids{id}));

    struct Case {
        pdf::Object object;
        std::size_t reals, reals2, underflow;
    };
    // 32767.0 is in range and 32767.5 is not. The largest finite float only breaks the plain
    // limit, while infinities and NaN break both. 1e-39 counts only as an underflow.
    const std::vector<Case> cases = {
        {pdf::Object::real(32767.0f), 0, 0, 0},      {pdf::Object::real(32767.5f), 1, 0, 0},
        {pdf::Object::real(3.4028235e38f), 1, 0, 0}, {pdf::Object::real(inf), 1, 1, 0},
        {pdf::Object::real(-inf), 1, 1, 0},          {pdf::Object::real(std::nanf("")), 1, 1, 0},
        {pdf::Object::real(1e-39f), 0, 0, 1},        {pdf::Object::real(0.0f), 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.object.as_real());
        ObjectLimitsSummary r;
        syntax::collect_reader_value_findings(c.object, id, r);
        EXPECT_EQ(r.out_of_range_reals.size(), c.reals);
        EXPECT_EQ(r.out_of_range_reals_pdfa_2.size(), c.reals2);
        EXPECT_EQ(r.underflow_reals_pdfa_2.size(), c.underflow);
    }
    ObjectLimitsSummary strings;
    // The stream's dictionary is checked as an oversized dictionary, while its 100000 data bytes
    // do not count as a string.
    syntax::collect_reader_value_findings(
        pdf::Object::array({pdf::Object::string(std::string(70000, 's')),
                            pdf::Object::stream(pdf::Stream(dict, std::string(100000, 'd')))}),
        id, strings);
    EXPECT_EQ(strings.overlong_strings.size(), 1u);
    EXPECT_EQ(strings.overlong_strings_pdfa_2.size(), 1u);
    EXPECT_EQ(strings.oversized_dictionaries.size(), 1u);
}

TEST(SyntaxSummaryTest, UnlimitedLimitsNeverOverflowTheStack) {
    // The reader loads a shallow twin; the input's object 3 nests arrays a
    // million deep (beyond the parser's hard cap) and object 4 just within it.
    const std::size_t cap = RawParser::kHardMaximumDepth;
    RawPdf shallow = minimal();
    shallow.add(3, "null");
    shallow.add(4, "null");
    std::string twin = shallow.build();
    std::string deep = std::string(1000000, '[') + std::string(1000000, ']');
    // `within` nests exactly cap arrays around one 200-byte name, so the scan must reach the name
    // to report it as too long.
    std::string within = std::string(cap, '[') + "/" + std::string(200, 'n');
    within += std::string(cap, ']');
    RawPdf hostile = minimal();
    hostile.add(3, deep);
    hostile.add(4, within);
    std::string input = hostile.build();
    auto document = pdf::load(twin, pdf::LoadOptions{});
    ASSERT_TRUE(document);
    const SafetyLimits unlimited = SafetyLimits::unlimited();
    // Nesting beyond the cap is refused with an error naming it, not dropped.
    auto refused = syntax::scan_raw_index(input, unlimited);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), PdfError(PdfError::ReferenceDepth{cap}));
    // The cases are split because the deep object alone makes the whole scan fail.
    RawPdf within_only = minimal();
    within_only.add(3, "null");
    within_only.add(4, within);
    input = within_only.build();
    auto raw = syntax::scan_raw_index(input, unlimited);
    ASSERT_TRUE(raw);
    // The twin's offsets of objects 3 and 4 point elsewhere in the input;
    // walk the raw objects directly as the inspection does.
    SyntaxSummary s;
    for (const auto& [offset, location] : raw->objects) {
        if (location.value)
            syntax::collect_value_findings(location.value->findings, {0, 0}, s);
    }
    EXPECT_EQ(s.object_limits.overlong_names.size(), 1u);
    // Maximal limits must still complete; the header offset only shows that a summary came back.
    SyntaxSummary whole = syntax::inspect(input, **document, *raw, UINT64_MAX, UINT64_MAX,
                                          syntax::LoadedBuffer::Input);
    EXPECT_EQ(whole.header.offset, 0u);
}

// Every sample file scans and, once prepared, yields its syntax summary,
// under default and unlimited limits, without a crash or a hang.
TEST(SyntaxSummaryTest, EverySampleFile) {
    namespace fs = std::filesystem;
    // The test is skipped when no sample directory is configured.
    DORV_SAMPLES_DIR_OR_SKIP(samples);
    const fs::path root = samples;
    std::size_t summarised = 0;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file() || entry.path().extension() != ".pdf")
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream buffer;
        buffer << in.rdbuf();
        const std::string bytes = buffer.str();
        SCOPED_TRACE(entry.path().string());
        for (const SafetyLimits& limits : {SafetyLimits{}, SafetyLimits::unlimited()}) {
            auto preparation = model::PdfDocument::prepare_for_validation(bytes, limits);
            // Files that fail preparation are passed over; only a crash or hang in summarising
            // would fail the test.
            if (!preparation)
                continue;
            SyntaxSummary s = preparation->with_syntax(bytes, limits.max_object_count,
                                                       limits.max_reference_depth);
            EXPECT_LE(s.header.offset, bytes.size());
            ++summarised;
        }
    }
    // At least one summary must come out, or the loop tested nothing.
    EXPECT_GT(summarised, 0u);
}

}  // namespace
}  // namespace dorv
