// File-structure, implementation-limit, stream and signature rules.
#include <gtest/gtest.h>

#include "rules_support.h"

namespace dorv::testing {
namespace {

using P = ValidationProfile;

// Each row starts from clean(profile), applies its change and must produce exactly the listed
// failures in report order; since no row here sets a count, the failed-check total must equal the
// number of listed failures.
const std::vector<RuleCase>& header_cases() {
    static const std::vector<RuleCase> kCases = {
        {"part 1 header test decides under 1b",
         P::PdfA1b,
         [](Summaries& s) { s.in.header.has_valid_header = false; },
         {{"PDFA1B-HEADER-001", "the file must start with a PDF header in the form %PDF-n.m"}}},
        {"part 1 header test ignored under 2b",
         P::PdfA2b,
         [](Summaries& s) { s.in.header.has_valid_header = false; },
         {}},
        {"part 2/3 header test under 3u",
         P::PdfA3u,
         [](Summaries& s) { s.in.header.has_valid_pdfa23_header = false; },
         {{"PDFA3U-HEADER-001", "the file must start with a PDF header in the form %PDF-n.m"}}},
        {"binary comment and post-EOF data, in that order",
         P::PdfA2a,
         [](Summaries& s) {
             // Both defects are set together, and the expected list puts the binary-comment
             // failure before the post-EOF one, which is rule-id order.
             s.in.header.has_binary_comment = false;
             s.in.header.has_post_eof_data = true;
         },
         {{"PDFA2A-HEADER-BINARY-COMMENT-001",
           "the PDF header must be immediately followed by a comment with four bytes above 127"},
          {"PDFA2A-POST-EOF-DATA-001", "data follows the last %%EOF marker"}}},
    };
    // The table is a function-local static, built on the first call, so the returned reference
    // stays valid for every later test.
    return kCases;
}

const std::vector<RuleCase>& trailer_cases() {
    // The message is shared by every trailer-ID row; it is declared before kCases, so it is
    // already initialized when the table copies it.
    static const std::string kNoId = "the applicable document trailer does not contain an ID entry";
    static const std::vector<RuleCase> kCases = {
        {"part 1, unlinearized, document trailer ID suffices",
         P::PdfA1b,
         [](Summaries& s) {
             // Removing the last trailer ID that clean() supplies leaves only the two-entry
             // document trailer ID, and no failure is expected, so under part 1 that entry alone
             // satisfies the rule.
             s.in.header.last_trailer_id.reset();
             s.document.trailer_id = std::vector<std::string>{"", ""};
         },
         {}},
        {"part 1, unlinearized, no ID at all",
         P::PdfA1a,
         [](Summaries& s) { s.in.header.last_trailer_id.reset(); },
         {{"PDFA1B-TRAILER-ID-001", kNoId}}},
        {"parts 2/3, unlinearized, empty last ID fails whatever the trailer ID",
         P::PdfA2b,
         [](Summaries& s) {
             // The last ID is present but empty, and the document trailer ID has two non-empty
             // entries; the failure is still expected, so parts 2/3 decide on the last ID alone.
             s.in.header.last_trailer_id = "";
             s.document.trailer_id = std::vector<std::string>{"a", "b"};
         },
         {{"PDFA2B-TRAILER-ID-001", kNoId}}},
        {"part 1, linearized without first-page ID",
         P::PdfA1b,
         [](Summaries& s) { s.in.header.is_linearized = true; },
         {{"PDFA1B-TRAILER-ID-001", kNoId}}},
        {"part 1, linearized, first-page ID differs from the last",
         P::PdfA1b,
         [](Summaries& s) {
             // The first-page ID "zz" differs from the last ID that clean() supplies, so the
             // part-1 difference rule fires instead of the missing-ID rule.
             s.in.header.is_linearized = true;
             s.in.header.has_first_linearized_trailer_id = true;
             s.in.header.first_linearized_trailer_id = "zz";
         },
         {{"PDFA1B-LINEARIZED-TRAILER-ID-001",
           "the first-page and last trailer ID values differ in a linearized PDF"}}},
        {"part 1, linearized, no last ID: the difference rule does not apply",
         P::PdfA1b,
         [](Summaries& s) {
             // With the first-page ID flagged and no last ID, neither rule is expected to fire:
             // the ID rule is met and there is nothing to compare against.
             s.in.header.is_linearized = true;
             s.in.header.has_first_linearized_trailer_id = true;
             s.in.header.last_trailer_id.reset();
         },
         {}},
        {"parts 2/3, linearized: only the first-page ID counts",
         P::PdfA3b,
         [](Summaries& s) {
             // Under parts 2/3 a linearized file is judged on its first-page ID, so an empty one
             // fails even though the last ID from clean() is present.
             s.in.header.is_linearized = true;
             s.in.header.has_first_linearized_trailer_id = true;
             s.in.header.first_linearized_trailer_id = "";
         },
         {{"PDFA3B-TRAILER-ID-001", kNoId}}},
        {"parts 2/3 never report differing linearized IDs",
         P::PdfA2u,
         [](Summaries& s) {
             // These are the same inputs as the part-1 difference row, but under 2u no failure is
             // expected.
             s.in.header.is_linearized = true;
             s.in.header.has_first_linearized_trailer_id = true;
             s.in.header.first_linearized_trailer_id = "zz";
         },
         {}},
        {"catalog missing carries its reference",
         P::PdfA2b,
         [](Summaries& s) {
             // The missing-catalog failure must carry the trailer's catalog reference, generation
             // included, as its identity.
             s.document.catalog_present = false;
             s.document.catalog_reference = id(12, 3);
         },
         {{"PDFA2B-CATALOG-001", "document trailer does not resolve to a Catalog dictionary",
           id(12, 3)}}},
    };
    return kCases;
}

// Some rows set the trailing count because one failure can stand for several failed checks.
const std::vector<RuleCase>& limit_cases() {
    static const std::vector<RuleCase> kCases = {
        {"two identities: fixed message, no identity, count 2",
         P::PdfA1b,
         [](Summaries& s) {
             // Two offending objects collapse into one failure with no identity, while the
             // failed-check count (2) follows the list length.
             s.in.object_limits.out_of_range_integers = {id(3), id(4)};
         },
         {{"PDFA1B-INTEGER-RANGE-001", "an integer is outside the inclusive PDF/A-1 range"}},
         2},
        {"one identity carries it",
         P::PdfA1b,
         [](Summaries& s) { s.in.object_limits.overlong_names = {id(8, 2)}; },
         {{"PDFA1B-NAME-LENGTH-001", "a name exceeds the 127-byte PDF/A-1 limit", id(8, 2)}}},
        {"object and content scans fail the same rule twice",
         P::PdfA2b,
         [](Summaries& s) {
             // The object scan and the content scan each yield their own entry under the same rule
             // id. The object-scan entry comes first with the fixed message; the content entry
             // keeps its finding's description and identity.
             s.in.object_limits.out_of_range_integers = {id(3)};
             s.in.content.out_of_range_integers = {finding("operand 1e12", id(4))};
         },
         {{"PDFA2B-INTEGER-RANGE-001", "an integer is outside the inclusive PDF/A-1 range", id(3)},
          {"PDFA2B-INTEGER-RANGE-001", "operand 1e12", id(4)}}},
        {"part 1 lists under 1a",
         P::PdfA1a,
         [](Summaries& s) {
             // Every list is filled, but the part-1 profile is expected to use only the unsuffixed
             // lists and the indirect-object flag. The _pdfa_2 lists are ignored, and the result
             // is listed in rule-id order.
             auto& l = s.in.object_limits;
             l.out_of_range_reals = {id(1)};
             l.out_of_range_reals_pdfa_2 = {id(2)};
             l.overlong_strings = {id(3)};
             l.overlong_strings_pdfa_2 = {id(4)};
             l.oversized_arrays = {id(5)};
             l.oversized_dictionaries = {id(6)};
             l.underflow_reals_pdfa_2 = {id(7)};
             // This is a flag rather than a list, so its failure carries no identity.
             l.too_many_indirect_objects = true;
         },
         {{"PDFA1B-ARRAY-LENGTH-001", "an array exceeds the 8,191-entry PDF/A-1 limit", id(5)},
          {"PDFA1B-DICTIONARY-LENGTH-001", "a dictionary exceeds the 4,095-entry PDF/A-1 limit",
           id(6)},
          {"PDFA1B-INDIRECT-OBJECT-COUNT-001",
           "the document exceeds the 8,388,607 indirect-object PDF/A-1 limit"},
          {"PDFA1B-REAL-RANGE-001", "a real number is outside the inclusive PDF/A range", id(1)},
          {"PDFA1B-STRING-LENGTH-001", "a string exceeds the PDF/A string-length limit", id(3)}}},
        {"parts 2/3 lists under 3a, array and dictionary rules off",
         P::PdfA3a,
         [](Summaries& s) {
             // The same inputs under part 3 switch to the _pdfa_2 real and string lists, and the
             // oversized array and dictionary lists produce nothing.
             auto& l = s.in.object_limits;
             l.out_of_range_reals = {id(1)};
             l.out_of_range_reals_pdfa_2 = {id(2)};
             l.overlong_strings = {id(3)};
             l.overlong_strings_pdfa_2 = {id(4)};
             l.oversized_arrays = {id(5)};
             l.oversized_dictionaries = {id(6)};
         },
         {{"PDFA3A-REAL-RANGE-001", "a real number is outside the inclusive PDF/A range", id(2)},
          {"PDFA3A-STRING-LENGTH-001", "a string exceeds the PDF/A string-length limit", id(4)}}},
        {"content lists by part: 1b",
         P::PdfA1b,
         [](Summaries& s) {
             // A content finding's description becomes the failure message as it stands. These
             // findings have no identity, so neither do the failures.
             auto& c = s.in.content;
             c.out_of_range_reals = {finding("real")};
             c.overlong_strings = {finding("string1")};
             c.overlong_strings_pdfa_2 = {finding("string2")};
             c.overlong_names = {finding("name")};
             // The underflow list is expected to be ignored under part 1.
             c.underflow_reals_pdfa_2 = {finding("tiny")};
         },
         {{"PDFA1B-NAME-LENGTH-001", "name"},
          {"PDFA1B-REAL-RANGE-001", "real"},
          {"PDFA1B-STRING-LENGTH-001", "string1"}}},
        {"content lists by part: 2b",
         P::PdfA2b,
         [](Summaries& s) {
             // Under 2b only the name and _pdfa_2 string lists count; the real list and the part-1
             // string list are dropped.
             auto& c = s.in.content;
             c.out_of_range_reals = {finding("real")};
             c.overlong_strings = {finding("string1")};
             c.overlong_strings_pdfa_2 = {finding("string2")};
             c.overlong_names = {finding("name")};
         },
         {{"PDFA2B-NAME-LENGTH-001", "name"}, {"PDFA2B-STRING-LENGTH-001", "string2"}}},
        {"real minimum: first object-scan entry whatever the length, both lists counted",
         P::PdfA2b,
         [](Summaries& s) {
             // Three underflows in total (two object, one content) give a single failure
             // identified by the first object-scan entry, id(5), even though that list has two
             // entries; the failed-check count is 2 + 1 = 3.
             s.in.object_limits.underflow_reals_pdfa_2 = {id(5), id(6)};
             s.in.content.underflow_reals_pdfa_2 = {finding("tiny", id(9))};
         },
         {{"PDFA2B-REAL-MINIMUM-001",
           "a real number is nonzero but closer to zero than the PDF/A-2/3 minimum", id(5)}},
         3},
        {"real minimum from content only: that finding's identity, here none",
         P::PdfA3u,
         [](Summaries& s) {
             // Here only the content list is filled, so the failure takes the first finding's
             // identity, which is none, even though the second finding has id(2); the count is 2.
             s.in.content.underflow_reals_pdfa_2 = {finding("tiny"), finding("tiny", id(2))};
         },
         {{"PDFA3U-REAL-MINIMUM-001",
           "a real number is nonzero but closer to zero than the PDF/A-2/3 minimum"}},
         2},
    };
    return kCases;
}

const std::vector<RuleCase>& stream_cases() {
    static const std::vector<RuleCase> kCases = {
        {"one external stream entry carries its identity",
         P::PdfA1b,
         [](Summaries& s) {
             // The message joins the keys with ", " and writes the object as number then
             // generation, giving "7 1".
             s.in.stream_safety.external_stream_entries = {{{"F", "FDecodeParms"}, id(7, 1)}};
         },
         {{"PDFA1B-STREAM-EXTERNAL-DATA-001", "stream object 7 1 contains F, FDecodeParms",
           id(7, 1)}}},
        {"two external stream entries joined, no identity, count 2",
         P::PdfA2b,
         [](Summaries& s) {
             // Two entries are joined with "; " and show generation 0 explicitly; with more than
             // one entry the failure has no identity and the count is 2.
             s.in.stream_safety.external_stream_entries = {{{"F"}, id(7)}, {{"FFilter"}, id(8)}};
         },
         {{"PDFA2B-STREAM-EXTERNAL-DATA-001",
           "stream object 7 0 contains F; stream object 8 0 contains FFilter"}},
         2},
        {"part 1 stream rules",
         P::PdfA1a,
         [](Summaries& s) {
             // Every stream defect is set, but under part 1 only LZW, xref-stream and
             // subsection-spacing failures are expected. The xref-stream failure has no identity
             // because xref_streams stays empty.
             auto& t = s.in.stream_safety;
             t.lzw_filters = {id(3)};
             t.invalid_filters_pdfa2 = {id(3)};
             t.invalid_signature_byte_ranges = {id(4)};
             t.invalid_signature_certificates = {id(4)};
             t.invalid_signature_signer_counts = {id(4)};
             t.has_xref_stream = true;
             t.has_invalid_xref_subsection_spacing = true;
             s.in.content.inline_image_invalid_filter_context = "inline image on page 1";
         },
         {{"PDFA1B-STREAM-LZW-001", "a parsed stream declares the forbidden LZWDecode filter",
           id(3)},
          {"PDFA1B-XREF-STREAM-001", "the document contains an xref stream"},
          {"PDFA1B-XREF-SUBSECTION-SPACING-001",
           "an xref subsection header does not separate its numbers with one SPACE character"}}},
        {"parts 2/3 stream rules",
         P::PdfA3b,
         [](Summaries& s) {
             // Under part 3 the LZW stream is reported by the broader filter rule instead. The
             // xref rules stay silent, and the certificate list of two gives an identity-less
             // failure. The count is 1 inline + 1 byte range + 2 certificates + 1 signer + 1
             // filter = 6.
             auto& t = s.in.stream_safety;
             t.lzw_filters = {id(3)};
             t.invalid_filters_pdfa2 = {id(3)};
             t.invalid_signature_byte_ranges = {id(4)};
             t.invalid_signature_certificates = {id(4), id(5)};
             t.invalid_signature_signer_counts = {id(4)};
             t.has_xref_stream = true;
             t.xref_streams = {id(6)};
             t.has_invalid_xref_subsection_spacing = true;
             s.in.content.inline_image_invalid_filter_context = "inline image on page 1";
         },
         {{"PDFA3B-INLINE-IMAGE-FILTER-001",
           "inline image on page 1 declares a filter that PDF/A-2 and PDF/A-3 do not permit"},
          {"PDFA3B-SIGNATURE-BYTERANGE-001",
           "a signature /ByteRange does not cover the complete PDF except for its signature "
           "contents",
           id(4)},
          {"PDFA3B-SIGNATURE-CERTIFICATE-001",
           "a parsed PKCS#7 signature does not contain a signing certificate"},
          {"PDFA3B-SIGNATURE-SIGNER-COUNT-001",
           "a parsed PKCS#7 signature does not contain exactly one signer", id(4)},
          {"PDFA3B-STREAM-FILTER-001",
           "a parsed stream declares a filter that PDF/A-2 and PDF/A-3 do not permit, including "
           "LZWDecode",
           id(3)}},
         6},
        {"xref streams: count is the list length, identity of a single entry",
         P::PdfA1b,
         [](Summaries& s) {
             // A single xref-stream entry lends its identity to the failure.
             s.in.stream_safety.has_xref_stream = true;
             s.in.stream_safety.xref_streams = {id(6)};
         },
         {{"PDFA1B-XREF-STREAM-001", "the document contains an xref stream", id(6)}}},
        {"xref streams: two entries",
         P::PdfA1b,
         [](Summaries& s) {
             // has_xref_stream is left as clean() leaves it; the two-entry list alone is expected
             // to produce the failure, with count 2 and no identity.
             s.in.stream_safety.xref_streams = {id(6), id(7)};
         },
         {{"PDFA1B-XREF-STREAM-001", "the document contains an xref stream"}},
         2},
        {"hex flags from content execution alone, xref and object syntax flags",
         P::PdfA2u,
         [](Summaries& s) {
             // The hex flags are set only on the content summary here, and that is expected to be
             // enough to raise both hex rules.
             s.in.content.has_odd_hex_string = true;
             s.in.content.has_non_hex_character = true;
             s.in.stream_safety.has_invalid_xref_eol = true;
             s.in.stream_safety.has_invalid_indirect_object_syntax = true;
         },
         {{"PDFA2U-HEX-STRING-CHARACTERS-001",
           "a hexadecimal string contains a non-hexadecimal character"},
          {"PDFA2U-HEX-STRING-LENGTH-001",
           "a hexadecimal string contains an odd number of non-whitespace characters"},
          {"PDFA2U-INDIRECT-OBJECT-SYNTAX-001",
           "an indirect object header or endobj keyword has invalid PDF/A-1 spacing"},
          {"PDFA2U-XREF-EOL-001", "the xref keyword is not followed by exactly one EOL marker"}}},
        {"hex flags from the stream scan",
         P::PdfA1b,
         [](Summaries& s) {
             // The same hex rules fire when the flags come from the stream scan instead.
             s.in.stream_safety.has_odd_hex_string = true;
             s.in.stream_safety.has_non_hex_character = true;
         },
         {{"PDFA1B-HEX-STRING-CHARACTERS-001",
           "a hexadecimal string contains a non-hexadecimal character"},
          {"PDFA1B-HEX-STRING-LENGTH-001",
           "a hexadecimal string contains an odd number of non-whitespace characters"}}},
        {"length and EOL identity lists",
         P::PdfA1b,
         [](Summaries& s) {
             // Two length entries give an identity-less failure and one EOL entry gives an
             // identified one, so the count is 2 + 1 = 3.
             s.in.stream_safety.invalid_lengths = {id(2), id(3)};
             s.in.stream_safety.invalid_eol_markers = {id(4)};
         },
         {{"PDFA1B-STREAM-EOL-001", "a stream has invalid EOL markers around stream data", id(4)},
          {"PDFA1B-STREAM-LENGTH-001", "a stream /Length does not match its raw content length"}},
         3},
    };
    return kCases;
}

// expect_case opens a SCOPED_TRACE with the row name and uses non-fatal EXPECTs, so one bad row is
// named in the output and does not stop the loop.
TEST(HeaderRulesTest, Table) {
    for (const RuleCase& c : header_cases())
        expect_case(c);
}

TEST(TrailerAndCatalogRulesTest, Table) {
    for (const RuleCase& c : trailer_cases())
        expect_case(c);
}

TEST(ObjectLimitRulesTest, Table) {
    for (const RuleCase& c : limit_cases())
        expect_case(c);
}

TEST(StreamSafetyRulesTest, Table) {
    for (const RuleCase& c : stream_cases())
        expect_case(c);
}

// validate_header is called directly on a default HeaderSummary rather than the clean one. It is
// expected to append its three failures in rule order, with one failed check each.
TEST(HeaderRulesTest, ValidateHeaderAloneAppendsInRuleOrder) {
    HeaderSummary header;
    header.has_post_eof_data = true;
    ValidationFailures acc;
    validation::validate_header(ValidationProfile::PdfA1b, header, acc);
    EXPECT_EQ(rule_ids(acc.entries),
              (std::vector<std::string>{"PDFA1B-HEADER-001", "PDFA1B-HEADER-BINARY-COMMENT-001",
                                        "PDFA1B-POST-EOF-DATA-001"}));
    EXPECT_EQ(acc.failed_checks, 3u);
}

TEST(EncryptionRuleTest, UnavailableContentReportsEncryptionAloneUnderEveryPdfaProfile) {
    // The encryption expectation is checked for every profile except PdfUa1.
    for (const ValidationProfile profile : kAllValidationProfiles) {
        if (profile == ValidationProfile::PdfUa1)
            continue;
        // The trace names the profile so that a failure inside the loops identifies it.
        SCOPED_TRACE(to_string(profile));
        Summaries s;  // empty summaries, as the staged run leaves them
        s.document.encrypted = true;
        s.document.encrypted_content_unavailable = true;
        // Both modes must stop at the encryption failure when content is unavailable, reporting
        // nothing else.
        for (const ValidationMode mode : {ValidationMode::Exhaustive, ValidationMode::Lazy}) {
            const Evaluated got = evaluate(s, profile, mode);
            ASSERT_EQ(got.failures.size(), 1u);
            // The expected rule id comes from remapping the PDFA1B local id for each profile,
            // while the message below stays the PDF/A-1b text for all of them.
            EXPECT_EQ(got.failures[0].rule_id,
                      validation::remap_local_rule_id(profile, "PDFA1B-ENCRYPTION-001"));
            EXPECT_EQ(got.failures[0].message, "PDF/A-1b does not permit encryption");
            EXPECT_EQ(got.failures[0].object_id, std::nullopt);
            EXPECT_EQ(got.failures[0].category, FailureCategory::Conformance);
        }
    }
}

TEST(EncryptionRuleTest, EncryptedButReadableContinuesWithEveryRule) {
    // The encrypted document starts clean and has one header defect. Because its content is
    // readable, evaluation is expected to go on past the encryption failure and report the header
    // failure as well.
    Summaries s = clean(ValidationProfile::PdfA2b);
    s.document.encrypted = true;
    s.in.header.has_binary_comment = false;
    EXPECT_EQ(
        rule_ids(evaluate(s, ValidationProfile::PdfA2b).failures),
        (std::vector<std::string>{"PDFA2B-ENCRYPTION-001", "PDFA2B-HEADER-BINARY-COMMENT-001"}));
}

}  // namespace
}  // namespace dorv::testing
