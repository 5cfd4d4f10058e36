// The rules over whole documents: small files built in memory, validated with an
// explicit profile through the full validation road.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "rules_support.h"
#include "testing/pdf_files.h"
#include "validation.h"

namespace dorv::testing {
namespace {

using P = ValidationProfile;

// Builds an XMP packet whose pdfaid part and conformance elements hold the given text as written.
// Any extra text is placed inside the rdf:Description after that pair, before the description
// closes.
std::string packet(const std::string& part, const std::string& conformance,
                   const std::string& extra = "") {
    // The xpacket header and trailer wrap the x:xmpmeta element, so the metadata stream carries a
    // complete packet rather than bare RDF.
    return "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
           "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">"
           "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
           "<rdf:Description rdf:about=\"\" xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\" "
           "xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
           "<pdfaid:part>" +
           part + "</pdfaid:part><pdfaid:conformance>" + conformance + "</pdfaid:conformance>" +
           extra + "</rdf:Description></rdf:RDF></x:xmpmeta>\n<?xpacket end=\"w\"?>";
}

// One empty page, a catalog with an uncompressed metadata stream, a trailer /ID.
PdfBuilder pdfa(const std::string& part, const std::string& conformance) {
    // Builds the smallest file the clean tests accept. The header and trailer are plain fields on
    // the builder, and the objects are keyed by number, so a case can overwrite any of them before
    // build() serialises the file.
    PdfBuilder f;
    // The second header line is the binary comment. The "binary comment of plain bytes" case
    // replaces it with ASCII letters to trigger the header rule.
    f.header = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
    const std::string xmp = packet(part, conformance);
    // Objects 1 to 4 are fixed here. Cases either add objects from 5 upward or replace one by
    // number: object 1 to change the catalog, object 3 to change the XMP.
    f.add(1, "<< /Type /Catalog /Pages 2 0 R /Metadata 3 0 R >>")
        .add(2, "<< /Type /Pages /Kids [4 0 R] /Count 1 >>")
        .add(3, stream_body("/Type /Metadata /Subtype /XML", xmp))
        .add(4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>");
    // Both /ID strings are equal. The "no trailer ID" case replaces the whole trailer with just
    // /Root.
    f.trailer = "/Root 1 0 R /ID [<0102030405060708> <0102030405060708>]";
    return f;
}

// Validates the whole byte string with default SafetyLimits in Exhaustive mode. If no report comes
// back, EXPECT_TRUE records the test failure, and the empty list returned keeps the caller's
// comparison from dereferencing an empty optional.
std::vector<ValidationFailure> failures_of(const std::string& bytes, ValidationProfile profile) {
    auto report = validation::validate_bytes_with_mode(bytes, profile, SafetyLimits{},
                                                       ValidationMode::Exhaustive);
    EXPECT_TRUE(report.has_value());
    if (!report)
        return {};
    return report->failures;
}

// Each row pairs a profile with the part and conformance its XMP declares. The unchanged pdfa file
// must then produce no failure at all.
TEST(EndToEndRulesTest, CleanFilesPass) {
    struct Row {
        P profile;
        const char* part;
        const char* conformance;
    };
    for (const Row& row :
         {Row{P::PdfA1b, "1", "B"}, Row{P::PdfA2b, "2", "B"}, Row{P::PdfA3b, "3", "B"}}) {
        // Tags every reported failure with the profile being run, since all rows share one test.
        SCOPED_TRACE(to_string(row.profile));
        const auto failures = failures_of(pdfa(row.part, row.conformance).build(), row.profile);
        // Each unexpected failure is printed on its own, so the output names the rule that fired.
        for (const auto& f : failures)
            ADD_FAILURE() << to_string(f);
    }
}

// Builds a 128-byte ICC header that is zero except for the version bytes, the device class, the
// colour space and the acsp signature at offset 36. With major 4 and minor_byte 0x20, the
// output-intent rule reports version 4.2.
std::string icc_header(uint8_t major, uint8_t minor_byte) {
    std::string h(128, '\0');
    h[8] = static_cast<char>(major);
    h[9] = static_cast<char>(minor_byte);
    h.replace(12, 4, "mntr");
    h.replace(16, 4, "RGB ");
    h.replace(36, 4, "acsp");
    return h;
}

// One whole-file case. bytes runs only when the test reaches the case. want is compared exactly
// against the report, so an empty list means the file must pass.
struct FileCase {
    const char* name;
    P profile;
    std::function<std::string()> bytes;
    std::vector<Want> want;  // every failure, in report order
};

// Starts from the clean file for the profile's own part and conformance, applies change, then
// serialises. Both pdfa_part and pdfa_conformance are dereferenced, so the profile must have a
// value for each.
std::string with(P profile, const std::function<void(PdfBuilder&)>& change) {
    PdfBuilder f =
        pdfa(std::to_string(*pdfa_part(profile)), std::string(1, *pdfa_conformance(profile)));
    change(f);
    return f.build();
}

// Function-local static, so the table is built once, on first use.
const std::vector<FileCase>& file_cases() {
    static const std::vector<FileCase> kCases = {
        {"PDF 2.0 header under 2b",
         P::PdfA2b,
         [] {
             // Only the header changes, so the header rule is the single failure and it names no
             // object.
             return with(P::PdfA2b,
                         [](PdfBuilder& f) { f.header = "%PDF-2.0\n%\xE2\xE3\xCF\xD3\n"; });
         },
         {{"PDFA2B-HEADER-001", "the file must start with a PDF header in the form %PDF-n.m"}}},
        {"PDF 2.0 header passes the part 1 test",
         P::PdfA1b,
         [] {
             // The same 2.0 header produces nothing under 1b, so this header failure belongs to
             // the 2b profile alone.
             return with(P::PdfA1b,
                         [](PdfBuilder& f) { f.header = "%PDF-2.0\n%\xE2\xE3\xCF\xD3\n"; });
         },
         {}},
        {"binary comment of plain bytes",
         P::PdfA1b,
         [] { return with(P::PdfA1b, [](PdfBuilder& f) { f.header = "%PDF-1.4\n%abcd\n"; }); },
         {{"PDFA1B-HEADER-BINARY-COMMENT-001",
           "the PDF header must be immediately followed by a comment with four bytes above 127"}}},
        {"data after %%EOF",
         P::PdfA3b,
         [] { return with(P::PdfA3b, [](PdfBuilder&) {}) + "junk"; },
         {{"PDFA3B-POST-EOF-DATA-001", "data follows the last %%EOF marker"}}},
        {"no trailer ID",
         P::PdfA1b,
         [] { return with(P::PdfA1b, [](PdfBuilder& f) { f.trailer = "/Root 1 0 R"; }); },
         {{"PDFA1B-TRAILER-ID-001",
           "the applicable document trailer does not contain an ID entry"}}},
        {"stream length differs",
         P::PdfA1b,
         [] {
             // /Length 2 against the three bytes "abc" gives the mismatch, which is reported
             // against object 5.
             return with(P::PdfA1b, [](PdfBuilder& f) {
                 f.add(5, "<< /Length 2 >>\nstream\nabc\nendstream");
             });
         },
         {{"PDFA1B-STREAM-LENGTH-001", "a stream /Length does not match its raw content length",
           id(5)}}},
        {"stream keyword without EOL",
         P::PdfA1b,
         [] {
             // One object, two rules: both failures name object 5, the EOL rule listed first.
             return with(P::PdfA1b,
                         [](PdfBuilder& f) { f.add(5, "<< /Length 3 >>\nstream abc\nendstream"); });
         },
         // The data is then taken to start after the keyword's line, short of /Length.
         {{"PDFA1B-STREAM-EOL-001", "a stream has invalid EOL markers around stream data", id(5)},
          {"PDFA1B-STREAM-LENGTH-001", "a stream /Length does not match its raw content length",
           id(5)}}},
        {"LZW filter under 1b",
         P::PdfA1b,
         [] {
             // Under 1b the LZW stream trips the LZW-specific rule.
             return with(P::PdfA1b,
                         [](PdfBuilder& f) { f.add(5, stream_body("/Filter /LZWDecode", "abc")); });
         },
         {{"PDFA1B-STREAM-LZW-001", "a parsed stream declares the forbidden LZWDecode filter",
           id(5)}}},
        {"LZW filter under 2b",
         P::PdfA2b,
         [] {
             // The same stream under 2b trips the general filter rule instead, whose message
             // includes LZWDecode.
             return with(P::PdfA2b,
                         [](PdfBuilder& f) { f.add(5, stream_body("/Filter /LZWDecode", "abc")); });
         },
         {{"PDFA2B-STREAM-FILTER-001",
           "a parsed stream declares a filter that PDF/A-2 and PDF/A-3 do not permit, including "
           "LZWDecode",
           id(5)}}},
        {"external stream data",
         P::PdfA2b,
         [] {
             // Object 5 carries both /F and /FFilter, and the message lists both keys in that
             // order.
             return with(P::PdfA2b, [](PdfBuilder& f) {
                 f.add(5, stream_body("/F (data.bin) /FFilter /FlateDecode", "abc"));
             });
         },
         {{"PDFA2B-STREAM-EXTERNAL-DATA-001", "stream object 5 0 contains F, FFilter", id(5)}}},
        {"cross-reference stream under 1b",
         P::PdfA1b,
         [] { return pdfa("1", "B").build_with_xref_stream(); },
         {{"PDFA1B-XREF-STREAM-001", "the document contains an xref stream", id(5)}}},
        {"cross-reference stream permitted under 2b",
         P::PdfA2b,
         [] { return pdfa("2", "B").build_with_xref_stream(); },
         {}},
        {"overlong name",
         P::PdfA1b,
         [] {
             return with(P::PdfA1b, [](PdfBuilder& f) {
                 // The name is 128 bytes long, one more than the limit stated in the message.
                 f.add(5, "<< /K /" + std::string(128, 'N') + " >>");
             });
         },
         {{"PDFA1B-NAME-LENGTH-001", "a name exceeds the 127-byte PDF/A-1 limit", id(5)}}},
        {"integer out of range",
         P::PdfA2u,
         [] { return with(P::PdfA2u, [](PdfBuilder& f) { f.add(5, "[3000000000]"); }); },
         {{"PDFA2U-INTEGER-RANGE-001", "an integer is outside the inclusive PDF/A-1 range",
           id(5)}}},
        {"undecryptable document",
         P::PdfA2b,
         [] {
             return with(P::PdfA2b, [](PdfBuilder& f) {
                 // The encryption dictionary becomes object 6. The new trailer links it and also
                 // replaces the /ID, yet only the encryption failure is expected, with no object
                 // id.
                 f.add(6, "<< /Filter /Standard /V 1 /R 2 /O <00> /U <00> /P -3904 >>");
                 f.trailer = "/Root 1 0 R /Encrypt 6 0 R /ID [<01> <02>]";
             });
         },
         {{"PDFA2B-ENCRYPTION-001", "PDF/A-1b does not permit encryption"}}},
        {"no metadata stream",
         P::PdfA1b,
         [] {
             // The catalog is rewritten without /Metadata and object 3 is erased, so no XMP
             // reaches the checks. Both resulting failures are in the Metadata category and name
             // no object.
             return with(P::PdfA1b, [](PdfBuilder& f) {
                 f.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
                 f.objects.erase(3);
             });
         },
         {{"PDFA1B-ID-SCHEMA-001", "XMP does not contain the PDF/A Identification schema",
           std::nullopt, FailureCategory::Metadata},
          {"PDFA1B-METADATA-STRUCTURE-001",
           "catalog Metadata must resolve to a stream with /Type /Metadata and /Subtype /XML",
           std::nullopt, FailureCategory::Metadata}}},
        {"PDF/A-2 identification checked as 1b",
         P::PdfA1b,
         [] {
             return with(P::PdfA1b, [](PdfBuilder& f) {
                 // The 1b profile now reads a packet that declares part 2. The failure names
                 // object 3 and quotes the declared values.
                 f.add(3, stream_body("/Type /Metadata /Subtype /XML", packet("2", "B")));
             });
         },
         {{"PDFA1B-ID-PART-001",
           "XMP declares PDF/A part values [\"2\"], expected exactly one value 1", id(3),
           FailureCategory::Metadata}}},
        {"Info title without dc:title",
         P::PdfA1b,
         [] {
             return with(P::PdfA1b, [](PdfBuilder& f) {
                 // The Info dictionary is object 7, appended to the trailer. Because the packet
                 // has no dc:title, the message shows an empty list.
                 f.add(7, "<< /Title (Report) >>");
                 f.trailer += " /Info 7 0 R";
             });
         },
         {{"PDFA1B-INFO-TITLE-001",
           "Info Title \"Report\" is not equivalent to dc:title['x-default'] []", id(7),
           FailureCategory::Metadata}}},
        {"version 4 output profile under 1b",
         P::PdfA1b,
         [] {
             return with(P::PdfA1b, [](PdfBuilder& f) {
                 // The catalog gains a GTS_PDFA1 output intent whose profile is object 6.
                 f.add(1,
                       "<< /Type /Catalog /Pages 2 0 R /Metadata 3 0 R /OutputIntents [<< /Type "
                       "/OutputIntent /S /GTS_PDFA1 /DestOutputProfile 6 0 R >>] >>");
                 // Object 6 holds a monitor-class RGB header with major version 4, which the 1b
                 // profile rejects.
                 f.add(6, stream_body("/N 3", icc_header(4, 0x20)));
             });
         },
         {{"PDFA1B-OUTPUTINTENT-001",
           "6 0: ICC output profile has class \"mntr\", colour space \"RGB \", and version 4.2",
           id(6)}}},
        {"version 4 output profile passes under 2b",
         P::PdfA2b,
         [] {
             return with(P::PdfA2b, [](PdfBuilder& f) {
                 f.add(1,
                       "<< /Type /Catalog /Pages 2 0 R /Metadata 3 0 R /OutputIntents [<< /Type "
                       "/OutputIntent /S /GTS_PDFA1 /DestOutputProfile 6 0 R >>] >>");
                 // The same version 4 profile is accepted under 2b, so the case expects no
                 // failure.
                 f.add(6, stream_body("/N 3", icc_header(4, 0x20)));
             });
         },
         {}},
    };
    return kCases;
}

// Each Want is expanded by to_failure, and the whole vector is compared with ==, so count, order
// and every field must match.
TEST(EndToEndRulesTest, EachFileFailsItsRule) {
    for (const FileCase& c : file_cases()) {
        SCOPED_TRACE(c.name);
        std::vector<ValidationFailure> want;
        for (const Want& w : c.want)
            want.push_back(to_failure(w));
        EXPECT_EQ(failures_of(c.bytes(), c.profile), want);
    }
}

}  // namespace
}  // namespace dorv::testing
