/*
 * Tests the stream-safety stage. The stage reads a loaded document together with its raw bytes,
 * the syntax summary and the raw index scan. It reports stream EOL and /Length problems, LZW and
 * disallowed filters, external-data entries, signature byte ranges and PKCS#7 contents,
 * cross-reference streams and hex-string flags. with_object writes a minimal file whose
 * cross-reference table is computed by hand. inspect loads that file strictly, scans it, builds
 * the syntax summary and only then calls the stage, because the stage needs all of them. Other
 * tests call lower-level helpers directly, or go through prepare_for_validation to reach repaired
 * copies and objects the reader dropped.
 */
#include "stream_safety.h"

#include <gtest/gtest.h>

#include <chrono>

#include "preparation.h"
#include "syntax.h"
#include "testing/pdf_files.h"

namespace dorv {
namespace {

// Everything one run produces, kept together so a test can assert on the stage result and still
// reach the document or syntax summary it came from; the document is held by shared pointer so it
// outlives inspect.
struct Inspected {
    std::string bytes;
    std::shared_ptr<const pdf::Document> document;
    SyntaxSummary syntax;
    // Either the stage's findings or its error; when strict loading fails it holds
    // ReferenceDepth{0} while document is null.
    Expected<StreamSafetySummary, PdfError> summary;
};

// Runs the steps in the order the stage needs them: strict load, raw index scan, syntax summary,
// then stream_safety::inspect, which takes the document, raw bytes, summary and scan together. The
// same limits feed every step.
Inspected inspect(std::string bytes, const SafetyLimits& limits = {}) {
    auto document = testing::load_strict(bytes);
    // With no document there is nothing to inspect; the error makes ASSERT_TRUE(result.summary)
    // fail instead of the stage running on a null pointer.
    if (!document)
        return {bytes, nullptr, {}, Unexpected(PdfError(PdfError::ReferenceDepth{0}))};
    auto scan = syntax::scan_raw_index(bytes, limits);
    EXPECT_TRUE(scan);
    // The summary is capped by the same object count and reference depth as the stage and marked
    // as built from the input buffer itself, since the bytes reach it unchanged.
    SyntaxSummary summary =
        syntax::inspect(bytes, *document, *scan, limits.max_object_count,
                        limits.max_reference_depth, syntax::LoadedBuffer::Input);
    auto result = stream_safety::inspect(*document, limits, bytes, summary, *scan);
    // bytes is moved only here, after every step above has read it.
    return {std::move(bytes), document, std::move(summary), std::move(result)};
}

// A file whose object 5 is written exactly as `object` (after its header
// line, without "endobj"); the catalog is object 1; `extra_objects` lists more
// objects as "N body|N body".
// `prefix` goes before the header, with offsets counted from its start.
std::string with_object(const std::string& object, const std::string& extra_objects = "",
                        const std::string& prefix = "") {
    // The prefix goes first so every offset recorded below counts from its start; a non-empty
    // prefix moves the header off offset 0, which ContentLookupSkipsClaimedLocations uses to force
    // a repaired copy. The second line is a binary comment line.
    std::string out = prefix + "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    // Offsets are taken just before each object header is appended, so each points at its "N 0
    // obj".
    const size_t first = out.size();
    out += "1 0 obj\n<< /Type /Catalog >>\nendobj\n";
    const size_t fifth = out.size();
    out += "5 0 obj\n" + object + "\nendobj\n";
    std::vector<std::pair<uint32_t, size_t>> more;
    size_t at = 0;
    // Splits extra_objects at '|' and each item at its first space: "90 91 0 R|91 90 0 R" gives
    // object 90 with body "91 0 R" and object 91 with body "90 0 R". An empty string adds nothing.
    while (at < extra_objects.size()) {
        // find returns npos for the last item, and min clamps that to the string end.
        const size_t end = std::min(extra_objects.find('|', at), extra_objects.size());
        const std::string item = extra_objects.substr(at, end - at);
        const size_t space = item.find(' ');
        more.emplace_back(std::stoul(item.substr(0, space)), out.size());
        out += item.substr(0, space) + " 0 obj\n" + item.substr(space + 1) + "\nendobj\n";
        at = end + 1;
    }
    // Objects 0 to 5 always get entries; an extra object raises the count to its number plus one,
    // so extras 7 and 9 give /Size 10 with free entries for 2, 3, 4, 6 and 8.
    uint32_t size = 6;
    for (const auto& [n, offset] : more)
        size = std::max(size, n + 1);
    // An extra object numbered 1 or 5 would replace that offset here, pointing the table at the
    // later copy.
    std::map<uint32_t, size_t> offsets = {{1, first}, {5, fifth}};
    for (const auto& [n, offset] : more)
        offsets[n] = offset;
    const size_t xref = out.size();
    out += "xref\n0 " + std::to_string(size) + "\n";
    for (uint32_t n = 0; n < size; ++n) {
        // Each entry is exactly 20 bytes including CR LF; the 21st byte holds snprintf's
        // terminating NUL.
        char entry[21];
        if (offsets.count(n)) {
            std::snprintf(entry, sizeof entry, "%010zu 00000 n\r\n", offsets[n]);
        } else {
            // Unused numbers become free entries; object 0 carries generation 65535 as the head of
            // the free list.
            std::snprintf(entry, sizeof entry, "%010u %05u f\r\n", 0u, n == 0 ? 65535u : 0u);
        }
        out += entry;
    }
    // startxref holds the offset of the "xref" keyword recorded above, so the reader finds the
    // table without repair.
    out += "trailer\n<< /Size " + std::to_string(size) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return out;
}

// Matches generation 0 only, which is the only generation with_object writes.
bool has(const std::vector<PdfObjectId>& ids, uint32_t number) {
    return std::find(ids.begin(), ids.end(), PdfObjectId{number, 0}) != ids.end();
}

// Each case writes object 5 and checks both flags. The data lies between the EOL after `stream`
// and the EOL before `endstream`: for "stream\nhello\nendstream" that is "hello", so /Length 5
// passes and 7 or 3 is flagged. When the data ends in CR followed by one LF, lengths with or
// without that CR pass (2 and 3 for "ab\r\n"), while 1 and 4 do not. A length given by reference
// is resolved first: object 7 holding 12 matches "hello world!".
TEST(StreamSafetyTest, StreamMeasurements) {
    struct Case {
        const char* name;
        std::string object;
        std::string extra;
        bool invalid_eol;
        bool invalid_length;
    };
    const Case cases[] = {
        {"CR LF after stream, length right", "<< /Length 5 >>\nstream\r\nhello\r\nendstream", "",
         false, false},
        {"LF after stream, length right", "<< /Length 5 >>\nstream\nhello\nendstream", "", false,
         false},
        {"length off by two", "<< /Length 7 >>\nstream\nhello\nendstream", "", false, true},
        {"length two short", "<< /Length 3 >>\nstream\nhello\nendstream", "", false, true},
        {"stream followed by a blank", "<< /Length 5 >>\nstream \nhello\nendstream", "", true,
         false},
        {"stream followed by a lone CR", "<< /Length 5 >>\nstream\rhello\nendstream", "", true,
         false},
        // Data ending in CR, then one LF before endstream: the length counts the CR,
        // whatever byte comes before it.
        {"UTF-16LE end counted in the length",
         "<< /Length 3 >>\nstream\n" + std::string("a\0\r\n", 4) + "endstream", "", false, false},
        {"data ending in CR after another byte, counted in the length",
         "<< /Length 3 >>\nstream\n" + std::string("ab\r\n", 4) + "endstream", "", false, false},
        {"data ending in CR, length without the CR",
         "<< /Length 2 >>\nstream\n" + std::string("ab\r\n", 4) + "endstream", "", false, false},
        {"data ending in CR, length short by two",
         "<< /Length 1 >>\nstream\n" + std::string("ab\r\n", 4) + "endstream", "", false, true},
        {"data ending in CR, length counting the LF too",
         "<< /Length 4 >>\nstream\n" + std::string("ab\r\n", 4) + "endstream", "", false, true},
        {"data ending in LF, then CR LF, length counting the data LF",
         "<< /Length 3 >>\nstream\n" + std::string("ab\n\r\n", 5) + "endstream", "", false, false},
        {"data ending in CR CR, then LF, length counting both CRs",
         "<< /Length 4 >>\nstream\n" + std::string("ab\r\r\n", 5) + "endstream", "", false, false},
        {"no EOL before endstream", "<< /Length 7 >>\nstream\n(hello)endstream", "", true, false},
        {"no endstream at all", "<< /Length 5 >>\nstream\nhello\nendstreamer", "", true, true},
        {"length by reference", "<< /Length 7 0 R >>\nstream\nhello world!\nendstream", "7 12",
         false, false},
        {"length by reference, wrong", "<< /Length 7 0 R >>\nstream\nhello world!\nendstream",
         "7 11", false, true},
        {"negative length", "<< /Length -1 >>\nstream\nhello\nendstream", "", false, true},
    };
    // SCOPED_TRACE adds the case name to any failure reported in this iteration.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = inspect(with_object(c.object, c.extra));
        // ASSERT stops the test on a stage error, so the flags below are never read from an error
        // value.
        ASSERT_TRUE(result.summary) << result.summary.error().message();
        EXPECT_EQ(has(result.summary->invalid_eol_markers, 5), c.invalid_eol);
        EXPECT_EQ(has(result.summary->invalid_lengths, 5), c.invalid_length);
    }
}

// Drives inspect_raw_stream_measurements directly with an optional end and an optional declared
// length. With no end the EOL finding is always made, and a declared length is flagged because it
// has nothing to be measured against. With the end found but no length, the length is flagged.
// With the end found, "hello" is 5 bytes before the LF, so 5 passes and 6 fails.
TEST(StreamSafetyTest, RawMeasurementOutcomes) {
    // The four combinations of an endstream offset and a declared length.
    const std::string input = "1 0 obj\n<<>>\nstream\nhello\nendstream";
    // data_start is the byte after "stream\n", where measuring begins.
    const uint64_t data_start = input.find("hello");
    const uint64_t endstream = input.find("endstream");
    struct Case {
        std::optional<uint64_t> end;
        std::optional<uint64_t> declared;
        bool eol;
        bool length;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, true, false},
        {std::nullopt, 5, true, true},
        {endstream, std::nullopt, false, true},
        {endstream, 5, false, false},
        {endstream, 6, false, true},
    };
    for (const Case& c : cases) {
        // A fresh summary per case, so the size checks count only this case's findings.
        StreamSafetySummary summary;
        stream_safety::inspect_raw_stream_measurements(summary, PdfObjectId{1, 0}, data_start,
                                                       c.declared, input, c.end);
        EXPECT_EQ(summary.invalid_eol_markers.size(), c.eol ? 1u : 0u);
        EXPECT_EQ(summary.invalid_lengths.size(), c.length ? 1u : 0u);
    }
    // A data start too close to the file start cannot follow `stream` and an EOL.
    EXPECT_FALSE(stream_safety::stream_keyword_has_required_eol("stream\n", 6));
    // In the 7-byte input, data at offset 7 follows "stream" and an LF.
    EXPECT_TRUE(stream_safety::stream_keyword_has_required_eol("stream\n", 7));
    // CR LF is accepted too, with the data starting at 8.
    EXPECT_TRUE(stream_safety::stream_keyword_has_required_eol("stream\r\n", 8));
    // A lone CR is rejected, matching the "lone CR" case of StreamMeasurements.
    EXPECT_FALSE(stream_safety::stream_keyword_has_required_eol("stream\r", 7));
}

// Each case adds entries to object 5, whose stream is otherwise correct, and checks LZW findings,
// disallowed-filter findings and the reported external entries. /Crypt passes only with an
// Identity /Name in the parameters that belong to it: either first in an array, or through a
// per-filter /DecodeParms array. Abbreviated names, non-names and references to missing objects
// are disallowed, while null and empty arrays pass. A self-containing array is disallowed, yet an
// LZW before the self reference is still found.
TEST(StreamSafetyTest, FiltersAndExternalData) {
    struct Case {
        const char* name;
        std::string entries;
        std::string extra;
        bool lzw;
        bool invalid;
        std::vector<std::string> external;
    };
    const Case cases[] = {
        {"LZW", "/Filter /LZWDecode", "", true, true, {}},
        {"Flate and DCT", "/Filter [/FlateDecode /DCTDecode]", "", false, false, {}},
        {"abbreviation", "/Filter /AHx", "", false, true, {}},
        {"LZW inside an array", "/Filter [/FlateDecode /LZWDecode]", "", true, true, {}},
        {"Crypt with Identity",
         "/Filter /Crypt /DecodeParms << /Name /Identity >>",
         "",
         false,
         false,
         {}},
        {"Crypt alone", "/Filter /Crypt", "", false, true, {}},
        {"Crypt first in an array",
         "/Filter [/Crypt /FlateDecode] /DecodeParms << /Name /Identity >>",
         "",
         false,
         false,
         {}},
        {"Crypt second in an array",
         "/Filter [/FlateDecode /Crypt] /DecodeParms << /Name /Identity >>",
         "",
         false,
         true,
         {}},
        {"Crypt with parameters per filter",
         "/Filter [/FlateDecode /Crypt] /DecodeParms [null << /Name /Identity >>]",
         "",
         false,
         false,
         {}},
        {"missing filter object", "/Filter 9 0 R", "", false, true, {}},
        {"filter not a name", "/Filter 3", "", false, true, {}},
        {"filter null", "/Filter null", "", false, false, {}},
        {"empty filter array", "/Filter []", "", false, false, {}},
        {"array containing itself", "/Filter 9 0 R", "9 [9 0 R]", false, true, {}},
        {"LZW before the self reference", "/Filter 9 0 R", "9 [/LZWDecode 9 0 R]", true, true, {}},
        {"external F null and FFilter",
         "/F null /FFilter /FlateDecode",
         "",
         false,
         false,
         {"FFilter"}},
        {"external file and parameters",
         "/FDecodeParms << >> /F (data.bin) /FFilter 99 0 R",
         "",
         false,
         false,
         {"F", "FFilter", "FDecodeParms"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The correct /Length 5 keeps length and EOL findings out of these cases.
        auto result = inspect(
            with_object("<< " + c.entries + " /Length 5 >>\nstream\nhello\nendstream", c.extra));
        ASSERT_TRUE(result.summary) << result.summary.error().message();
        EXPECT_EQ(has(result.summary->lzw_filters, 5), c.lzw);
        EXPECT_EQ(has(result.summary->invalid_filters_pdfa2, 5), c.invalid);
        // External entries come as one StreamFailure per stream, naming F, FFilter, FDecodeParms
        // in that order whatever their order in the dictionary; /F null is not listed, and
        // /FFilter 99 0 R is listed though object 99 does not exist.
        if (c.external.empty()) {
            EXPECT_TRUE(result.summary->external_stream_entries.empty());
        } else {
            EXPECT_EQ(result.summary->external_stream_entries,
                      (std::vector<StreamFailure>{{c.external, PdfObjectId{5, 0}}}));
        }
    }
}

TEST(StreamSafetyTest, SharedFilterArraysAreBounded) {
    // Each level lists the next twice: 2^60 paths without a bound.
    std::string extra;
    // Objects 10 to 69 each hold [N+1 0 R N+1 0 R], and object 70 is the single name /FlateDecode.
    for (uint32_t n = 10; n < 70; ++n) {
        if (!extra.empty())
            extra += "|";
        const std::string next = std::to_string(n + 1) + " 0 R";
        extra += std::to_string(n) + " [" + next + " " + next + "]";
    }
    extra += "|70 /FlateDecode";
    const auto start = std::chrono::steady_clock::now();
    // Unlimited limits leave only the stage's own bound on shared arrays to stop the walk.
    auto result =
        inspect(with_object("<< /Filter 10 0 R /Length 5 >>\nstream\nhello\nendstream", extra),
                SafetyLimits::unlimited());
    ASSERT_TRUE(result.summary);
    // Object 5's filter is expected among the disallowed ones even though the only name reached is
    // /FlateDecode, and no LZW is expected.
    EXPECT_TRUE(has(result.summary->invalid_filters_pdfa2, 5));
    EXPECT_FALSE(has(result.summary->lzw_filters, 5));
    // Five seconds is far below what following all 2^60 paths would take, so passing shows the
    // walk is bounded.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

// Calls signature_byte_range_covers_document with a file size per case and reference depth 256.
// Two ranges pass when they run from 0 to at least the file size: adjacent ranges pass, and so
// does [0 100 200 60] against 250. A range fails with three numbers, a real, a start other than 0,
// a second range starting before the first ends, a negative value, or an unresolvable reference.
TEST(StreamSafetyTest, SignatureByteRange) {
    struct Case {
        std::string range;
        uint64_t size;
        bool covered;
    };
    const Case cases[] = {
        {"[0 100 200 50]", 250, true},      {"[0 100 200 50]", 251, false},
        {"[0 100 100 150]", 250, true},     {"[0 100 200 60]", 250, true},
        {"[0 100 200]", 250, false},        {"[0 100 200 50.0]", 250, false},
        {"[1 100 200 50]", 250, false},     {"[0 100 50 200]", 250, false},
        {"[0 -1 200 50]", 250, false},      {"[0 100 200 7 0 R]", 250, true},
        {"[0 100 200 99 0 R]", 250, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.range + " " + std::to_string(c.size));
        // Object 7 holds 50, so "[0 100 200 7 0 R]" resolves to the same range as the first case.
        auto result = inspect(with_object("<< /Type /Sig /ByteRange " + c.range + " >>", "7 50"));
        ASSERT_TRUE(result.document);
        const pdf::Dictionary& signature = result.document->find({5, 0})->as_dict();
        auto covered = stream_safety::signature_byte_range_covers_document(*result.document,
                                                                           signature, c.size, 256);
        // The result must hold a value before the coverage answer is compared.
        ASSERT_TRUE(covered);
        EXPECT_EQ(*covered, c.covered);
    }

    // Through the whole stage: a range short of the file, and none at all.
    auto short_range =
        inspect(with_object("<< /Type /Sig /ByteRange [0 10 20 30] >>",
                            "6 << /Type /Sig >>|7 << /Type /Sig /ByteRange [0 1 1 100000] >>"));
    ASSERT_TRUE(short_range.summary);
    // Object 7's range ends at 100001, past the end of this small file, so it counts as covering;
    // object 5 ends at 50 and object 6 has no /ByteRange, so both are listed in object order.
    EXPECT_EQ(short_range.summary->invalid_signature_byte_ranges,
              (std::vector<PdfObjectId>{{5, 0}, {6, 0}}));
}

// DER helpers for the PKCS#7 cases.
std::string der(uint8_t tag, const std::string& content) {
    // Writes one DER element: tag, length, then content.
    std::string out(1, static_cast<char>(tag));
    // Lengths below 128 use the one-byte short form.
    if (content.size() < 0x80) {
        out.push_back(static_cast<char>(content.size()));
    } else {
        // Otherwise 0x82 announces two length bytes, high byte first, so content is limited to
        // 65535 bytes.
        out.push_back(static_cast<char>(0x82));
        out.push_back(static_cast<char>(content.size() >> 8));
        out.push_back(static_cast<char>(content.size() & 0xFF));
    }
    return out + content;
}

// Builds an outer sequence around a signed-data body. The body holds an integer, an empty set, a
// sequence with a one-byte identifier, optional [0] certificates, and a set with `signers` signer
// sequences. Sixty-four trailing zero bytes follow, which the cases show the parser accepts.
std::string signed_data(bool certificates, int signers) {
    const std::string oid("\x06\x09\x2A\x86\x48\x86\xF7\x0D\x01\x07\x02", 11);
    std::string fields = der(0x02, "\x01") + der(0x31, "") + der(0x30, der(0x06, "\x2A"));
    // Certificates sit in context tag [0] holding one sequence of four arbitrary bytes.
    if (certificates)
        fields += der(0xA0, der(0x30, "cert"));
    std::string infos;
    for (int i = 0; i < signers; ++i)
        infos += der(0x30, der(0x02, "\x01"));
    fields += der(0x31, infos);
    // The fixed identifier heads the outer sequence and the body sits inside an explicit [0]; the
    // "another content type" case shows that a different identifier yields no facts.
    return der(0x30, oid + der(0xA0, der(0x30, fields))) + std::string(64, '\0');
}

// parse_pkcs7_signed_data returns whether certificates are present and how many signers there are.
// It returns nothing for input it cannot read: empty input, an outer set instead of a sequence, an
// indefinite length (0x80), or another content type. Zero signers still parses.
TEST(StreamSafetyTest, Pkcs7SignedData) {
    using stream_safety::parse_pkcs7_signed_data;
    struct Case {
        const char* name;
        std::string contents;
        std::optional<std::pair<bool, size_t>> facts;
    };
    const Case cases[] = {
        {"certificate and one signer", signed_data(true, 1), std::make_pair(true, size_t{1})},
        {"no certificates, two signers", signed_data(false, 2), std::make_pair(false, size_t{2})},
        {"no signers", signed_data(true, 0), std::make_pair(true, size_t{0})},
        {"empty", "", std::nullopt},
        {"not a sequence", "\x31\x00", std::nullopt},
        {"indefinite length", std::string("\x30\x80\x00\x00", 4), std::nullopt},
        {"another content type", der(0x30, der(0x06, "\x2A") + der(0xA0, der(0x30, ""))),
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto facts = parse_pkcs7_signed_data(c.contents);
        ASSERT_EQ(facts.has_value(), c.facts.has_value());
        if (facts) {
            EXPECT_EQ(facts->has_certificates, c.facts->first);
            EXPECT_EQ(facts->signer_count, c.facts->second);
        }
    }

    // Through the stage, with /Contents as a hex string.
    std::string hex;
    // Encodes each byte as two upper-case hex digits, high nibble first, giving a PDF hex string.
    for (unsigned char b : signed_data(false, 2)) {
        static const char kDigits[] = "0123456789ABCDEF";
        hex += kDigits[b >> 4];
        hex += kDigits[b & 15];
    }
    auto result = inspect(with_object("<< /Type /Sig /Contents <" + hex + "> >>"));
    ASSERT_TRUE(result.summary);
    // With no certificates and two signers, object 5 is expected under both the certificate and
    // the signer-count findings.
    EXPECT_TRUE(has(result.summary->invalid_signature_certificates, 5));
    EXPECT_TRUE(has(result.summary->invalid_signature_signer_counts, 5));
}

// Uses the shared fixture whose cross-reference stream is object 2: the stage reports it and finds
// no length errors in it.
TEST(StreamSafetyTest, XrefStreamsAndRawOnlyStreams) {
    const std::string out = testing::xref_stream_file();
    auto result = inspect(out);
    ASSERT_TRUE(result.summary) << result.summary.error().message();
    EXPECT_TRUE(result.summary->has_xref_stream);
    EXPECT_EQ(result.summary->xref_streams, (std::vector<PdfObjectId>{{2, 0}}));
    EXPECT_TRUE(result.summary->invalid_lengths.empty());

    // The cross-reference stream goes through the other stream checks too.
    std::string external = out;
    // 11 is the length of "/Type /XRef", which is replaced by itself plus an external filter
    // entry.
    external.replace(external.find("/Type /XRef"), 11, "/Type /XRef /FFilter /AHx");
    auto checked = inspect(external);
    ASSERT_TRUE(checked.summary) << checked.summary.error().message();
    EXPECT_EQ(checked.summary->xref_streams, (std::vector<PdfObjectId>{{2, 0}}));
    // Only the entry name is reported; the value /AHx plays no part in this finding.
    EXPECT_EQ(checked.summary->external_stream_entries,
              (std::vector<StreamFailure>{{{"FFilter"}, PdfObjectId{2, 0}}}));

    // A raw stream location whose identity the reader holds no stream for is
    // measured with its own declared length.
    SyntaxSummary syntax = result.syntax;
    RawStreamLocation location;
    // data_start is the byte after the first "stream\n" in the file; a declared length of 3 is
    // shorter than the data up to endstream, so object 99 gets a length finding.
    location.data_start = out.find("stream\n") + 7;
    location.endstream = out.find("endstream");
    location.declared_length = 3;
    syntax.raw_stream_locations[PdfObjectId{99, 0}] = location;
    // The scan is redone because the one made inside inspect was not kept.
    auto scan = syntax::scan_raw_index(out, SafetyLimits{});
    auto measured = stream_safety::inspect(*result.document, SafetyLimits{}, out, syntax, *scan);
    ASSERT_TRUE(measured);
    // Only 99 is flagged; object 2 still measures correctly.
    EXPECT_EQ(measured->invalid_lengths, (std::vector<PdfObjectId>{{99, 0}}));
}

TEST(StreamSafetyTest, ContentLookupSkipsClaimedLocations) {
    // Two streams with the same data; the second has no bounded `endstream`,
    // so its raw location cannot be measured. Junk before the header makes the reader's offsets
    // count from the repaired copy, so neither is found by its data start, and the syntax summary
    // below holds no location by identity either: both are found by content, each taking the first
    // location not yet claimed.
    const std::string file = with_object("<< /Length 5 >>\nstream\r\nhello\r\nendstream",
                                         "6 << /Length 5 >>\nstream\nhello\nendstreamer", "JUNK");
    // prepare_for_validation returns the loaded document together with the raw scan and which
    // buffer was loaded.
    auto prepared = model::PdfDocument::prepare_for_validation(file, SafetyLimits{});
    ASSERT_TRUE(prepared) << prepared.error().message();
    ASSERT_EQ(prepared->loaded_from, syntax::LoadedBuffer::RepairedCopy);
    // An empty syntax summary, so no stream can be located by identity.
    const SyntaxSummary no_locations;
    auto result = stream_safety::inspect(*prepared->document, SafetyLimits{}, file, no_locations,
                                         prepared->raw_scan);
    ASSERT_TRUE(result);
    // Object 5 takes the first location, whose data ends in CR LF before endstream. Object 6 takes
    // the second, where "endstreamer" yields neither an EOL before an endstream nor a measurable
    // length. Had both claimed the first location, neither finding would appear.
    EXPECT_EQ(result->invalid_eol_markers, (std::vector<PdfObjectId>{{6, 0}}));
    EXPECT_EQ(result->invalid_lengths, (std::vector<PdfObjectId>{{6, 0}}));
}

TEST(StreamSafetyTest, StreamsWithoutAnyEndstreamAreMeasuredThoughTheReaderDropsThem) {
    // No `endstream` follows the data of object 5: the reader cannot read it, and the
    // cross-reference data rebuilt without it no longer names it. The missing end is
    // still found, under the identity of the object's header.
    struct Case {
        const char* dictionary;
        bool invalid_length;
    };
    // With /Length 5 the declared length has no end to be measured against and is flagged; with no
    // /Length there is nothing to compare.
    for (const Case c : {Case{"<< /Length 5 >>", true}, Case{"<< >>", false}}) {
        SCOPED_TRACE(c.dictionary);
        // The data runs straight into the "endobj" that with_object appends.
        const std::string file = with_object(std::string(c.dictionary) + "\nstream\nhello");
        auto prepared = model::PdfDocument::prepare_for_validation(file, SafetyLimits{});
        ASSERT_TRUE(prepared) << prepared.error().message();
        // The reader has dropped object 5, so any finding for it must come from the raw location.
        ASSERT_EQ(prepared->document->find(pdf::ObjectRef{5, 0}), nullptr);
        const SyntaxSummary syntax = prepared->with_syntax(file, UINT64_MAX, 256);
        auto result = stream_safety::inspect(*prepared->document, SafetyLimits{}, file, syntax,
                                             prepared->raw_scan);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->invalid_eol_markers, (std::vector<PdfObjectId>{{5, 0}}));
        EXPECT_EQ(has(result->invalid_lengths, 5), c.invalid_length);
    }
}

// Object 90 refers to 91, and 91 back to 90. Each case puts 90 0 R in a value the stage resolves,
// and the whole stage then fails with ReferenceDepth{256} instead of returning a summary. The
// passing cases show that /DecodeParms of a single non-Crypt filter, and external entries such as
// /F, are not resolved.
TEST(StreamSafetyTest, CyclicChainsEndTheStageWhereTheyAreResolved) {
    // Objects 90 and 91 refer to each other.
    const std::string stream_tail = "\nstream\nhello\nendstream";
    struct Case {
        const char* name;
        std::string object;
        bool fails;
    };
    const Case cases[] = {
        {"signature /ByteRange", "<< /Type /Sig /ByteRange 90 0 R >>", true},
        {"an element of /ByteRange", "<< /Type /Sig /ByteRange [0 1 90 0 R 3] >>", true},
        {"signature /Contents", "<< /Type /Sig /ByteRange [0 1 2 3] /Contents 90 0 R >>", true},
        {"/Length without a raw length", "<< /Length 90 0 R >>" + stream_tail, true},
        {"/Filter", "<< /Filter 90 0 R /Length 5 >>" + stream_tail, true},
        {"an element of /Filter", "<< /Filter [90 0 R] /Length 5 >>" + stream_tail, true},
        {"/DecodeParms of a filter array",
         "<< /Filter [/FlateDecode] /DecodeParms 90 0 R /Length 5 >>" + stream_tail, true},
        {"/DecodeParms of Crypt",
         "<< /Filter /Crypt /DecodeParms 90 0 R /Length 5 >>" + stream_tail, true},
        {"/DecodeParms of another single filter",
         "<< /Filter /FlateDecode /DecodeParms 90 0 R /Length 5 >>" + stream_tail, false},
        {"external data entries are not resolved", "<< /F 90 0 R /Length 5 >>" + stream_tail,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case gets the same pair of cycling objects.
        auto result = inspect(with_object(c.object, "90 91 0 R|91 90 0 R"));
        ASSERT_TRUE(result.document);
        if (c.fails) {
            ASSERT_FALSE(result.summary);
            // 256 is the reference depth of default SafetyLimits.
            EXPECT_EQ(result.summary.error(), PdfError(PdfError::ReferenceDepth{256}));
        } else {
            EXPECT_TRUE(result.summary) << result.summary.error().message();
        }
    }
}

TEST(StreamSafetyTest, SummaryFlagsAndDepthErrors) {
    // The stage resolves /Type of a plain dictionary too, so the 6 → 7 → 6 chain ends the stage at
    // the depth limit.
    auto result = inspect(with_object("<< /Type 6 0 R >>", "6 7 0 R|7 6 0 R"));
    ASSERT_FALSE(result.summary);
    EXPECT_EQ(result.summary.error(), PdfError(PdfError::ReferenceDepth{256}));

    // A clean file with a Flate stream and a covering signature: nothing at all.
    auto clean =
        inspect(with_object("<< /Filter /FlateDecode /Length 5 >>\nstream\nhello\nendstream",
                            "6 << /Type /Sig /ByteRange [0 1 2 100000] >>"));
    ASSERT_TRUE(clean.summary) << clean.summary.error().message();
    // Equality with a default-constructed summary checks that every list is empty and every flag
    // false; object 6's range reaches 100001, past this file's end, so it covers.
    EXPECT_EQ(*clean.summary, StreamSafetySummary{});

    // <ABC> has three hex digits, an odd count, and no character outside the hex set.
    auto flags = inspect(with_object("<< /A <ABC> >>"));
    ASSERT_TRUE(flags.summary);
    EXPECT_TRUE(flags.summary->has_odd_hex_string);
    EXPECT_FALSE(flags.summary->has_non_hex_character);
    EXPECT_FALSE(flags.summary->has_xref_stream);
}

}  // namespace
}  // namespace dorv
