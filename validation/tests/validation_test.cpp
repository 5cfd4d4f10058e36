// The validation driver: input reading, profile declaration, the staged inspection run,
// report finishing and the early-exit check.
#include "validation.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include "testing/samples.h"

#include <cstdio>
#include <filesystem>
#include <functional>
#include <iterator>
#include <fstream>
#include <limits>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "json.h"
#include "quoted.h"
#include "rules_support.h"
#include "testing/pdf_files.h"

namespace dorv {

// Test output names errors by their messages.
void PrintTo(const ValidationError& error, std::ostream* out) { *out << error.message(); }
void PrintTo(const PdfError& error, std::ostream* out) { *out << error.message(); }

namespace {

using model::InspectionNeed;
using model::InspectionPlan;
using model::InspectionStage;
using testing::PdfBuilder;
using testing::stream_body;

// One page whose content stream is stored unfiltered.
PdfBuilder one_page(const std::string& content = "0 0 m 10 10 l n") {
    PdfBuilder fixture;
    fixture.add(1, "<< /Type /Catalog /Pages 2 0 R >>")
        .add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
        .add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>")
        .add(4, "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
                    "\nendstream");
    fixture.trailer = "/Root 1 0 R /ID [<0102> <0102>]";
    return fixture;
}

PdfBuilder undecryptable() {
    PdfBuilder fixture = one_page();
    fixture.add(5, "<< /Filter /Standard /V 1 /R 2 /O <00> /U <00> /P -3904 >>");
    fixture.trailer = "/Root 1 0 R /Encrypt 5 0 R /ID [<01> <02>]";
    return fixture;
}

// An XMP packet with the given identification properties inside rdf:Description.
std::string xmp_packet(const std::string& properties) {
    return "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
           "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">"
           "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
           "<rdf:Description rdf:about=\"\" xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\" "
           "xmlns:pdfuaid=\"http://www.aiim.org/pdfua/ns/id/\" "
           "xmlns:dc=\"http://purl.org/dc/elements/1.1/\">" +
           properties +
           "</rdf:Description></rdf:RDF></x:xmpmeta>\n<?xpacket end=\"w\"?>";
}

// One page and a catalog /Metadata stream holding `packet`.
// The default content builds a path and paints nothing, so that it selects no colour
// space: without an output intent the document stays compliant.
PdfBuilder with_metadata(const std::string& packet,
                         const std::string& content = "0 0 m 10 10 l n") {
    PdfBuilder fixture = one_page(content);
    fixture.add(1, "<< /Type /Catalog /Pages 2 0 R /Metadata 5 0 R >>")
        .add(5, "<< /Type /Metadata /Subtype /XML /Length " + std::to_string(packet.size()) +
                    " >>\nstream\n" + packet + "\nendstream");
    return fixture;
}

ValidationOptions with_profile(ValidationProfile profile, SafetyLimits limits = {}) {
    ValidationOptions options;
    options.profile = profile;
    options.limits = limits;
    return options;
}

// A PDF/A-1b document with a catalog metadata stream declaring PDF/A-1b.
PdfBuilder pdfa1b() {
    PdfBuilder fixture = with_metadata(
        xmp_packet("<pdfaid:part>1</pdfaid:part><pdfaid:conformance>B</pdfaid:conformance>"));
    return fixture;
}

// A dictionary whose /Type is a reference cycle: a safety-limit error for any stage
// that reads it, and no stage before the stream checks does.
PdfBuilder with_reference_cycle_trap(PdfBuilder fixture) {
    fixture.add(20, "<< /Type 21 0 R >>").add(21, "22 0 R").add(22, "21 0 R");
    return fixture;
}

// An Info /Producer that the XMP packet does not repeat: a metadata rule of PDF/A-1 that
// the preflight does not look at.
PdfBuilder with_unmatched_info_producer(PdfBuilder fixture) {
    fixture.add(30, "<< /Producer (elsewhere) >>");
    fixture.trailer += " /Info 30 0 R";
    return fixture;
}

// A file in a fresh temporary directory, removed with the object.
class TemporaryFile {
public:
    explicit TemporaryFile(const std::string& contents) {
        char pattern[] = "/tmp/dorv-validation-XXXXXX";
        directory_ = mkdtemp(pattern);
        path_ = directory_ / "input.pdf";
        std::ofstream(path_, std::ios::binary) << contents;
    }
    ~TemporaryFile() { std::filesystem::remove_all(directory_); }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path directory_;
    std::filesystem::path path_;
};

// ---------------------------------------------------------------------------
// Quoted forms

TEST(QuotedTest, EscapesQuotesBackslashesAndControlCharacters) {
    const struct {
        std::string text;
        std::string expected;
    } cases[] = {
        {"b", "\"b\""},
        {"", "\"\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {std::string("\0\t\r\n", 4), "\"\\0\\t\\r\\n\""},
        {"\x01\x1f\x7f", "\"\\u{1}\\u{1f}\\u{7f}\""},
        {"\xC2\x85", "\"\\u{85}\""},       // a C1 control character
        {"caf\xC3\xA9", "\"caf\xC3\xA9\""},  // printable UTF-8 stays
        {"\xFF", "\"\xEF\xBF\xBD\""},        // invalid UTF-8 becomes U+FFFD
    };
    for (const auto& c : cases) EXPECT_EQ(validation::quoted_text(c.text), c.expected) << c.text;
    EXPECT_EQ(validation::quoted_list({}), "[]");
    EXPECT_EQ(validation::quoted_list({"2", "3"}), "[\"2\", \"3\"]");
    EXPECT_EQ(validation::quoted_optional(std::nullopt), "None");
    EXPECT_EQ(validation::quoted_optional("b"), "Some(\"b\")");
}

// ---------------------------------------------------------------------------
// Rule identifiers and report finishing

TEST(RemapLocalRuleIdTest, RewritesPartOneIdentifiersForPartsTwoAndThree) {
    using P = ValidationProfile;
    const struct {
        P profile;
        std::string id;
        std::string expected;
    } cases[] = {
        {P::PdfA2b, "PDFA1B-HEADER-001", "PDFA2B-HEADER-001"},
        {P::PdfA2b, "PDFA1A-LANG-001", "PDFA2B-LANG-001"},
        {P::PdfA2a, "PDFA1B-X", "PDFA2A-X"},
        {P::PdfA2u, "PDFA1B-X", "PDFA2U-X"},
        {P::PdfA3b, "PDFA1A-X", "PDFA3B-X"},
        {P::PdfA3a, "PDFA1B-X", "PDFA3A-X"},
        {P::PdfA3u, "PDFA1B-", "PDFA3U-"},
        {P::PdfA2b, "PDFA1B", "PDFA1B"},        // shorter than the prefix
        {P::PdfA2b, "PDFUA1-X", "PDFUA1-X"},    // not a PDF/A-1 identifier
        {P::PdfA2b, "pdfa1b-X", "pdfa1b-X"},    // case-sensitive
        {P::PdfA1a, "PDFA1B-X", "PDFA1B-X"},
        {P::PdfA1b, "PDFA1A-X", "PDFA1A-X"},
        {P::PdfUa1, "PDFA1B-X", "PDFA1B-X"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(validation::remap_local_rule_id(c.profile, c.id), c.expected)
            << as_str(c.profile) << " " << c.id;
    }
}

ValidationFailure failure(std::string id, std::string message) {
    return ValidationFailure{std::move(id), std::move(message), std::nullopt,
                             FailureCategory::Conformance};
}

TEST(FinishReportTest, RemapsSortsAndCountsDistinctRules) {
    ValidationFailures failures;
    failures.push(failure("PDFA1B-Z", "z"));
    failures.push(failure("PDFA1A-X", "from level a"));
    failures.push_with_check_count(failure("PDFA1B-X", "from level b"), 3);
    failures.push(failure("PDFUA1-Y", "y"));
    model::PdfDocument document;
    document.version = "1.7";
    const ValidationReport report = validation::finish_report(
        document, ValidationProfile::PdfA2b, std::move(failures), 10);
    ASSERT_EQ(report.failures.size(), 4u);
    EXPECT_EQ(report.failures[0].rule_id, "PDFA2B-X");
    EXPECT_EQ(report.failures[0].message, "from level a");  // stable among equal identifiers
    EXPECT_EQ(report.failures[1].rule_id, "PDFA2B-X");
    EXPECT_EQ(report.failures[2].rule_id, "PDFA2B-Z");
    EXPECT_EQ(report.failures[3].rule_id, "PDFUA1-Y");
    EXPECT_EQ(report.rules, (ValidationCounts{10, 7, 3}));
    EXPECT_EQ(report.checks.failed, 6u);
    EXPECT_FALSE(report.is_compliant);
    EXPECT_FALSE(report.source);
    EXPECT_EQ(report.profile, ValidationProfile::PdfA2b);
    EXPECT_EQ(report.document.version, "1.7");
}

TEST(FinishReportTest, PassedNeverGoesBelowZeroAndNoFailureIsCompliant) {
    ValidationFailures failures;
    failures.push(failure("A", "a"));
    failures.push(failure("B", "b"));
    ValidationReport report = validation::finish_report({}, ValidationProfile::PdfA1a,
                                                        std::move(failures), 1);
    EXPECT_EQ(report.rules, (ValidationCounts{1, 0, 2}));

    report = validation::finish_report({}, ValidationProfile::PdfUa1, ValidationFailures{}, 5);
    EXPECT_TRUE(report.is_compliant);
    EXPECT_EQ(report.rules, (ValidationCounts{5, 5, 0}));
    EXPECT_EQ(report.checks.failed, 0u);
}

// ---------------------------------------------------------------------------
// Reading files

TEST(ReadFileTest, AcceptsExactlyTheLimitAndRefusesOneByteMore) {
    const std::string contents(100, 'x');
    TemporaryFile file(contents);
    SafetyLimits limits;
    limits.max_input_size = 100;
    auto read = validation::read_file(file.path(), limits);
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, contents);

    limits.max_input_size = 99;
    read = validation::read_file(file.path(), limits);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), ValidationError(PdfError::InputTooLarge{100, 99}));
    EXPECT_EQ(read.error().message(), "input is 100 bytes, exceeding the 99-byte limit");

    // The largest limit must not overflow when one byte is added to it.
    read = validation::read_file(file.path(), SafetyLimits::unlimited());
    ASSERT_TRUE(read);
    EXPECT_EQ(read->size(), 100u);
}

TEST(ReadFileTest, InputsWithoutASizeAreCutOneByteBeyondTheLimit) {
    // An endless device: the limit error after limit + 1 bytes, not memory exhaustion.
    SafetyLimits limits;
    limits.max_input_size = 1000000;
    auto endless = validation::read_file("/dev/zero", limits);
    ASSERT_FALSE(endless);
    EXPECT_EQ(endless.error(), ValidationError(PdfError::InputTooLarge{1000001, 1000000}));

    // A pipe, whose size only its end tells: up to the limit it is read whole.
    const std::string contents(100000, 'p');
    for (const uint64_t limit : {uint64_t{100000}, uint64_t{99999}}) {
        int ends[2];
        ASSERT_EQ(::pipe(ends), 0);
        std::thread writer([&] {
            for (size_t at = 0; at < contents.size();) {
                const ssize_t put = ::write(ends[1], contents.data() + at, contents.size() - at);
                if (put <= 0)
                    break;
                at += static_cast<size_t>(put);
            }
            ::close(ends[1]);
        });
        limits.max_input_size = limit;
        auto read = validation::read_file("/proc/self/fd/" + std::to_string(ends[0]), limits);
        // Both reads take every byte written (limit + 1 is the whole pipe at most).
        ::close(ends[0]);
        writer.join();
        if (limit == contents.size()) {
            ASSERT_TRUE(read);
            EXPECT_EQ(*read, contents);
        } else {
            ASSERT_FALSE(read);
            EXPECT_EQ(read.error(), ValidationError(PdfError::InputTooLarge{100000, 99999}));
        }
    }
}

TEST(ReadFileTest, SystemErrorsAndUnusablePathsAreInputErrors) {
    auto missing = validation::read_file("/nonexistent-dorv-dir/missing.pdf", {});
    ASSERT_FALSE(missing);
    ASSERT_TRUE(missing.error().is<ValidationError::InputIo>());
    EXPECT_EQ(missing.error().message(),
              "could not read input: No such file or directory (os error 2)");

    // The part after the NUL names an existing file; nothing may be opened.
    TemporaryFile file("%PDF-1.7");
    const std::string with_nul = file.path().string() + std::string(1, '\0') + "x";
    auto refused = validation::read_file(std::filesystem::path(with_nul), {});
    ASSERT_FALSE(refused);
    const auto* io = refused.error().get_if<ValidationError::InputIo>();
    ASSERT_NE(io, nullptr);
    EXPECT_EQ(io->os_error, 0);

    auto directory = validation::read_file("/tmp", {});
    ASSERT_FALSE(directory);
    EXPECT_TRUE(directory.error().is<ValidationError::InputIo>());
}

TEST(ValidatePdfTest, BytesAtExactlyTheInputLimitAreValidatedInBothModes) {
    const std::string bytes = one_page().build();
    SafetyLimits limits;
    limits.max_input_size = bytes.size();
    const ValidationOptions exact = with_profile(ValidationProfile::PdfA1b, limits);
    EXPECT_TRUE(validation::validate_pdf_bytes(bytes, exact));
    EXPECT_TRUE(validation::is_pdf_compliant_bytes(bytes, exact));

    limits.max_input_size = bytes.size() - 1;
    const ValidationOptions over = with_profile(ValidationProfile::PdfA1b, limits);
    const ValidationError expected(PdfError::InputTooLarge{bytes.size(), bytes.size() - 1});
    auto report = validation::validate_pdf_bytes(bytes, over);
    ASSERT_FALSE(report);
    EXPECT_EQ(report.error(), expected);
    auto answer = validation::is_pdf_compliant_bytes(bytes, over);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), expected);
}

TEST(ValidatePdfTest, StoresThePathAndPassesReadErrorsOn) {
    TemporaryFile file(one_page().build());
    auto report = validation::validate_pdf(file.path(), with_profile(ValidationProfile::PdfA1b));
    ASSERT_TRUE(report) << report.error().message();
    EXPECT_EQ(report->source, file.path().string());

    SafetyLimits small;
    small.max_input_size = 10;
    auto too_large =
        validation::validate_pdf(file.path(), with_profile(ValidationProfile::PdfA1b, small));
    ASSERT_FALSE(too_large);
    EXPECT_TRUE(too_large.error().pdf_error()->is<PdfError::InputTooLarge>());
    auto compliant = validation::is_pdf_compliant("/nonexistent-dorv-dir/x.pdf", {});
    ASSERT_FALSE(compliant);
    EXPECT_TRUE(compliant.error().is<ValidationError::InputIo>());
}

// ---------------------------------------------------------------------------
// Profile declaration

TEST(DeclaredProfileTest, UnreadableOrMissingMetadata) {
    model::PdfDocument document;
    auto declared = validation::declared_profile(document);
    ASSERT_FALSE(declared);
    EXPECT_TRUE(declared.error().is<ValidationError::MissingProfileDeclaration>());

    document.xmp_parse_error = "XML nesting depth exceeds 128";
    declared = validation::declared_profile(document);
    ASSERT_FALSE(declared);
    EXPECT_EQ(declared.error(),
              ValidationError(ValidationError::InvalidProfileDeclaration{
                  "XMP metadata could not be parsed: XML nesting depth exceeds 128"}));
}

model::PdfDocument with_xmp(const XmpMetadata& xmp) {
    model::PdfDocument document;
    document.xmp = xmp;
    return document;
}

XmpMetadata pdfa_identification(std::vector<std::string> parts,
                                std::vector<std::string> conformances) {
    XmpMetadata xmp;
    xmp.pdfa_identification_present = true;
    xmp.pdfa_parts = std::move(parts);
    xmp.pdfa_conformances = std::move(conformances);
    return xmp;
}

XmpMetadata pdfua_identification(std::vector<std::string> parts) {
    XmpMetadata xmp;
    xmp.pdfua_identification_present = true;
    xmp.pdfua_parts = std::move(parts);
    return xmp;
}

TEST(DeclaredProfileTest, SupportedDeclarations) {
    using P = ValidationProfile;
    const struct {
        XmpMetadata xmp;
        P expected;
    } cases[] = {
        {pdfa_identification({"1"}, {"B"}), P::PdfA1b},
        {pdfa_identification({"1"}, {"A"}), P::PdfA1a},
        {pdfa_identification({"2"}, {"B"}), P::PdfA2b},
        {pdfa_identification({"2"}, {"A"}), P::PdfA2a},
        {pdfa_identification({"2"}, {"U"}), P::PdfA2u},
        {pdfa_identification({"3"}, {"B"}), P::PdfA3b},
        {pdfa_identification({"3"}, {"A"}), P::PdfA3a},
        {pdfa_identification({"3"}, {"U"}), P::PdfA3u},
        {pdfua_identification({"1"}), P::PdfUa1},
    };
    for (const auto& c : cases) {
        auto declared = validation::declared_profile(with_xmp(c.xmp));
        ASSERT_TRUE(declared) << declared.error().message();
        EXPECT_EQ(*declared, c.expected);
    }
}

TEST(DeclaredProfileTest, InvalidDeclarationsAndTheirMessages) {
    XmpMetadata both = pdfa_identification({"2"}, {"B"});
    both.pdfua_identification_present = true;
    both.pdfua_parts = {"1"};
    const struct {
        XmpMetadata xmp;
        std::string message;
    } cases[] = {
        {both, "both PDF/A and PDF/UA identification schemas are present"},
        {pdfa_identification({"2", "2"}, {"B"}),
         "expected exactly one pdfaid:part value, found [\"2\", \"2\"]"},
        {pdfa_identification({}, {"B"}), "expected exactly one pdfaid:part value, found []"},
        {pdfa_identification({"two"}, {"B"}), "pdfaid:part value \"two\" is not an integer"},
        {pdfa_identification({"2"}, {"B", "A"}),
         "expected at most one pdfaid:conformance value, found [\"B\", \"A\"]"},
        {pdfa_identification({"2"}, {"b"}),
         "pdfaid:part 2 and pdfaid:conformance Some(\"b\") do not identify a supported PDF/A "
         "profile"},
        {pdfa_identification({"1"}, {"U"}),
         "pdfaid:part 1 and pdfaid:conformance Some(\"U\") do not identify a supported PDF/A "
         "profile"},
        {pdfa_identification({"4"}, {"B"}),
         "pdfaid:part 4 and pdfaid:conformance Some(\"B\") do not identify a supported PDF/A "
         "profile"},
        {pdfa_identification({"2"}, {"BB"}),
         "pdfaid:part 2 and pdfaid:conformance Some(\"BB\") do not identify a supported PDF/A "
         "profile"},
        {pdfa_identification({"2"}, {}),
         "pdfaid:part 2 and pdfaid:conformance None do not identify a supported PDF/A profile"},
        {pdfua_identification({}), "expected exactly one pdfuaid:part value, found []"},
        {pdfua_identification({"one"}), "pdfuaid:part value \"one\" is not an integer"},
        {pdfua_identification({"2"}),
         "pdfuaid:part 2 does not identify a supported PDF/UA profile"},
    };
    for (const auto& c : cases) {
        auto declared = validation::declared_profile(with_xmp(c.xmp));
        ASSERT_FALSE(declared) << c.message;
        EXPECT_EQ(declared.error(),
                  ValidationError(ValidationError::InvalidProfileDeclaration{c.message}));
    }
    // XMP without either identification declares nothing.
    auto none = validation::declared_profile(with_xmp(XmpMetadata{}));
    ASSERT_FALSE(none);
    EXPECT_TRUE(none.error().is<ValidationError::MissingProfileDeclaration>());
}

// ---------------------------------------------------------------------------
// Preflight

struct PreflightCase {
    model::PdfDocument document;
    HeaderSummary header;
};

// A document and header that pass the preflight of `profile`.
PreflightCase passing(ValidationProfile profile) {
    PreflightCase c;
    c.header.has_valid_header = true;
    c.header.has_valid_pdfa23_header = true;
    c.header.has_binary_comment = true;
    c.header.last_trailer_id = "id";
    c.document.catalog_present = true;
    c.document.catalog_metadata = {true, true, true, true, false};
    XmpMetadata xmp;
    xmp.actual_encoding_is_utf8 = true;
    xmp.dc_title_present = true;
    if (profile == ValidationProfile::PdfUa1) {
        xmp.pdfua_identification_present = true;
        xmp.pdfua_parts = {"1"};
    } else {
        xmp.pdfa_identification_present = true;
        xmp.pdfa_parts = {std::to_string(*pdfa_part(profile))};
        xmp.pdfa_conformances = {std::string(1, *pdfa_conformance(profile))};
    }
    c.document.xmp = xmp;
    return c;
}

TEST(PreflightTest, EachFactAloneFailsThePdfaPreflight) {
    using P = ValidationProfile;
    const std::function<void(PreflightCase&)> breaks[] = {
        [](PreflightCase& c) { c.header.last_trailer_id.reset(); },
        [](PreflightCase& c) { c.header.last_trailer_id = ""; },
        [](PreflightCase& c) { c.header.is_linearized = true; },  // no first-page trailer id
        [](PreflightCase& c) { c.document.encrypted = true; },
        [](PreflightCase& c) { c.document.catalog_present = false; },
        [](PreflightCase& c) { c.document.catalog_metadata.type_is_metadata = false; },
        [](PreflightCase& c) { c.document.catalog_metadata.has_filter = true; },
        [](PreflightCase& c) { c.document.xmp_parse_error = "broken"; },
        [](PreflightCase& c) { c.document.xmp.reset(); },
        [](PreflightCase& c) { c.document.xmp->packet_header_has_bytes = true; },
        [](PreflightCase& c) { c.document.xmp->packet_header_has_encoding = true; },
        [](PreflightCase& c) { c.document.xmp->pdfa_identification_present = false; },
        [](PreflightCase& c) { c.document.xmp->actual_encoding_is_utf8 = false; },
        [](PreflightCase& c) { c.document.xmp->extension_schema_failed_tests = {1}; },
        [](PreflightCase& c) { c.document.xmp->invalid_predefined_xmp_properties = {"p"}; },
        [](PreflightCase& c) { c.document.xmp->invalid_predefined_xmp_value_types = {"p"}; },
        [](PreflightCase& c) { c.document.xmp->undefined_extension_xmp_properties = {"p"}; },
        [](PreflightCase& c) { c.document.xmp->invalid_extension_xmp_value_types = {"p"}; },
        [](PreflightCase& c) { c.document.xmp->identification_prefix_failed_tests = {7}; },
        [](PreflightCase& c) { c.document.xmp->pdfa_parts.push_back("2"); },
        [](PreflightCase& c) { c.document.xmp->pdfa_parts = {"1"}; },
        [](PreflightCase& c) { c.document.xmp->pdfa_conformances = {}; },
        [](PreflightCase& c) { c.document.xmp->pdfa_conformances = {"b"}; },
        [](PreflightCase& c) { c.document.xmp->pdfa_conformances = {"BB"}; },
        [](PreflightCase& c) { c.document.xmp->pdfa_conformances = {"A"}; },
    };
    for (P profile : {P::PdfA2b, P::PdfA3b}) {
        EXPECT_FALSE(validation::has_preflight_failure(passing(profile).document,
                                                       passing(profile).header, profile));
        for (size_t i = 0; i < std::size(breaks); ++i) {
            PreflightCase c = passing(profile);
            breaks[i](c);
            EXPECT_TRUE(validation::has_preflight_failure(c.document, c.header, profile))
                << as_str(profile) << " case " << i;
        }
    }
}

TEST(PreflightTest, PartOneSpecifics) {
    using P = ValidationProfile;
    PreflightCase c = passing(P::PdfA1b);
    // Part 1 accepts conformance A under PDF/A-1b, a Latin-1 packet and a failed test 7.
    c.document.xmp->pdfa_conformances = {"A"};
    c.document.xmp->actual_encoding_is_utf8 = false;
    c.document.xmp->identification_prefix_failed_tests = {7};
    EXPECT_FALSE(validation::has_preflight_failure(c.document, c.header, P::PdfA1b));
    EXPECT_FALSE(validation::has_preflight_failure(c.document, c.header, P::PdfA1a));
    c.document.xmp->identification_prefix_failed_tests = {6};
    EXPECT_TRUE(validation::has_preflight_failure(c.document, c.header, P::PdfA1b));

    // The document summary's /ID stands in for the last trailer's when it is absent.
    c = passing(P::PdfA1b);
    c.header.last_trailer_id.reset();
    EXPECT_TRUE(validation::has_preflight_failure(c.document, c.header, P::PdfA1b));
    c.document.trailer_id = std::vector<std::string>{"a", "b"};
    EXPECT_FALSE(validation::has_preflight_failure(c.document, c.header, P::PdfA1b));

    // Linearized: the first-page trailer's identifier must equal the last one.
    c = passing(P::PdfA1b);
    c.header.is_linearized = true;
    c.header.has_first_linearized_trailer_id = true;
    c.header.first_linearized_trailer_id = "id";
    EXPECT_FALSE(validation::has_preflight_failure(c.document, c.header, P::PdfA1b));
    c.header.first_linearized_trailer_id = "other";
    EXPECT_TRUE(validation::has_preflight_failure(c.document, c.header, P::PdfA1b));
    // A PDF/A-2b declaration checked as PDF/A-1b fails on the part number.
    c = passing(P::PdfA2b);
    EXPECT_TRUE(validation::has_preflight_failure(c.document, c.header, P::PdfA1b));
}

TEST(PreflightTest, EachFactAloneFailsThePdfuaPreflight) {
    using P = ValidationProfile;
    const std::function<void(PreflightCase&)> breaks[] = {
        [](PreflightCase& c) { c.document.xmp.reset(); },
        [](PreflightCase& c) { c.document.xmp->pdfua_identification_present = false; },
        [](PreflightCase& c) { c.document.xmp->pdfua_parts = {"1", "1"}; },
        [](PreflightCase& c) { c.document.xmp->pdfua_parts = {"2"}; },
        [](PreflightCase& c) { c.document.xmp->pdfua_identification_prefix_failed_tests = {4}; },
        [](PreflightCase& c) { c.document.encrypted = true; },
        [](PreflightCase& c) {
            c.document.encrypted = true;
            c.document.encryption_permissions = 0xFFFFFDFF;  // bit 0x200 clear
        },
        [](PreflightCase& c) { c.header.has_valid_pdfa23_header = false; },
        [](PreflightCase& c) { c.document.catalog_metadata.present = false; },
        [](PreflightCase& c) { c.document.xmp->dc_title_present = false; },
    };
    EXPECT_FALSE(validation::has_preflight_failure(passing(P::PdfUa1).document,
                                                   passing(P::PdfUa1).header, P::PdfUa1));
    for (size_t i = 0; i < std::size(breaks); ++i) {
        PreflightCase c = passing(P::PdfUa1);
        breaks[i](c);
        EXPECT_TRUE(validation::has_preflight_failure(c.document, c.header, P::PdfUa1)) << i;
    }
    // Neither a filtered metadata stream, a missing trailer identifier nor the other
    // prefix tests matter for PDF/UA-1; encryption with bit 0x200 set does not either.
    PreflightCase c = passing(P::PdfUa1);
    c.document.catalog_metadata.has_filter = true;
    c.header.last_trailer_id.reset();
    c.document.xmp->pdfua_identification_prefix_failed_tests = {1, 2, 6};
    c.document.encrypted = true;
    c.document.encryption_permissions = 0x200;
    EXPECT_FALSE(validation::has_preflight_failure(c.document, c.header, P::PdfUa1));
}

TEST(DeclaredProfileTest, GivenProfileOverridesAMissingDeclaration) {
    const std::string bytes = one_page().build();
    auto missing = validation::validate_pdf_bytes(bytes, {});
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().is<ValidationError::MissingProfileDeclaration>());
    auto given =
        validation::validate_pdf_bytes(bytes, with_profile(ValidationProfile::PdfUa1));
    ASSERT_TRUE(given) << given.error().message();
    EXPECT_EQ(given->profile, ValidationProfile::PdfUa1);
    EXPECT_EQ(given->rules.total, implemented_check_count(ValidationProfile::PdfUa1));
}

// ---------------------------------------------------------------------------
// Plan

TEST(InspectionPlanTest, InitialPlanPerProfile) {
    using P = ValidationProfile;
    const struct {
        P profile;
        uint16_t demand;
        InspectionNeed unicode_names;
    } cases[] = {
        {P::PdfA1b, 0x080, InspectionNeed::Unknown},  {P::PdfA1a, 0x08B, InspectionNeed::Unknown},
        {P::PdfA2b, 0xE64, InspectionNeed::Required}, {P::PdfA2a, 0xE6F, InspectionNeed::Required},
        {P::PdfA2u, 0xE64, InspectionNeed::Required}, {P::PdfA3b, 0x1664, InspectionNeed::Required},
        {P::PdfA3a, 0x166F, InspectionNeed::Required},
        {P::PdfA3u, 0x1664, InspectionNeed::Required},
        {P::PdfUa1, 0x333, InspectionNeed::Unknown},
    };
    for (const auto& c : cases) {
        const InspectionPlan plan = InspectionPlan::for_profile(c.profile);
        EXPECT_EQ(plan.document_features.bits, c.demand) << as_str(c.profile);
        EXPECT_EQ(plan.unicode_names, c.unicode_names) << as_str(c.profile);
        for (InspectionNeed need :
             {plan.font_details, plan.xobjects, plan.annotations, plan.forms, plan.actions}) {
            EXPECT_EQ(need, InspectionNeed::Unknown) << as_str(c.profile);
        }
    }
}

TEST(InspectionPlanTest, ContentDiscoveryChangesOnlyUnknownNeeds) {
    InspectionPlan plan = InspectionPlan::for_profile(ValidationProfile::PdfA2b);
    plan.font_details = InspectionNeed::Required;
    plan.xobjects = InspectionNeed::NotApplicable;
    // font uses no, XObject uses yes, annotations yes, form candidates no, actions unknown
    const InspectionPlan refined =
        plan.after_content_discovery(false, true, true, false, std::nullopt);
    EXPECT_EQ(refined.font_details, InspectionNeed::Required);
    EXPECT_EQ(refined.xobjects, InspectionNeed::NotApplicable);
    EXPECT_EQ(refined.annotations, InspectionNeed::Required);
    EXPECT_EQ(refined.forms, InspectionNeed::NotApplicable);
    EXPECT_EQ(refined.actions, InspectionNeed::Unknown);
    EXPECT_EQ(refined.document_features, plan.document_features);
    EXPECT_EQ(refined.unicode_names, InspectionNeed::Required);
}

// ---------------------------------------------------------------------------
// Staged inspection run

struct Prepared {
    ValidationPreparation preparation;
    SyntaxSummary syntax;
};

Prepared prepare(const std::string& bytes, const SafetyLimits& limits = {}) {
    auto preparation = model::PdfDocument::prepare_for_validation(bytes, limits);
    EXPECT_TRUE(preparation) << preparation.error().message();
    SyntaxSummary syntax =
        preparation->with_syntax(bytes, limits.max_object_count, limits.max_reference_depth);
    return {std::move(*preparation), std::move(syntax)};
}

// Records the stages it is called after; stops after `stop_after`, if given.
struct Recorder {
    std::vector<int> stages;
    std::optional<InspectionStage> stop_after;

    validation::StageCallback callback() {
        return [this](InspectionStage stage, const model::PdfDocument&,
                      const model::InspectionSummary&)
                   -> Expected<validation::StageControl, PdfError> {
            stages.push_back(static_cast<int>(stage));
            return stage == stop_after ? validation::StageControl::Stop
                                       : validation::StageControl::GoOn;
        };
    }
};

TEST(StagedRunTest, CallsBackAfterEveryStageInRunOrder) {
    const std::string bytes = one_page().build();
    auto [preparation, syntax] = prepare(bytes);
    Recorder recorder;
    auto run = validation::into_inspections_with_syntax_staged(
        std::move(preparation), bytes, {}, syntax,
        InspectionPlan::for_profile(ValidationProfile::PdfA2b), recorder.callback());
    ASSERT_TRUE(run) << run.error().message();
    EXPECT_EQ(recorder.stages, (std::vector<int>{0, 1, 2, 3, 4, 6, 7, 5, 8, 9, 10, 11}));
    EXPECT_EQ(run->summaries.header, syntax.header);
    EXPECT_EQ(run->document.page_count, 1u);
    // The content stage decoded the page's stream through the run's cache.
    EXPECT_EQ(run->summaries.content.decoded_content_bytes, 15u);
}

TEST(StagedRunTest, StopEndsTheRunAndErrorsPassThrough) {
    const std::string bytes = one_page().build();
    {
        auto [preparation, syntax] = prepare(bytes);
        Recorder recorder;
        recorder.stop_after = InspectionStage::Content;
        auto run = validation::into_inspections_with_syntax_staged(
            std::move(preparation), bytes, {}, syntax,
            InspectionPlan::for_profile(ValidationProfile::PdfA1b), recorder.callback());
        ASSERT_TRUE(run);
        EXPECT_EQ(recorder.stages, (std::vector<int>{0, 1}));
    }
    {
        auto [preparation, syntax] = prepare(bytes);
        int calls = 0;
        const validation::StageCallback failing =
            [&calls](InspectionStage, const model::PdfDocument&,
                     const model::InspectionSummary&)
            -> Expected<validation::StageControl, PdfError> {
            ++calls;
            return Unexpected(PdfError(PdfError::ReferenceDepth{7}));
        };
        auto run = validation::into_inspections_with_syntax_staged(
            std::move(preparation), bytes, {}, syntax,
            InspectionPlan::for_profile(ValidationProfile::PdfA1b), failing);
        ASSERT_FALSE(run);
        EXPECT_EQ(run.error(), PdfError(PdfError::ReferenceDepth{7}));
        EXPECT_EQ(calls, 1);
    }
}

TEST(StagedRunTest, DocumentWithoutPagesRunsEveryStage) {
    PdfBuilder fixture;
    fixture.add(1, "<< /Type /Catalog >>");
    fixture.trailer = "/Root 1 0 R /ID [<01> <01>]";
    const std::string bytes = fixture.build();
    auto [preparation, syntax] = prepare(bytes);
    ASSERT_TRUE(preparation.pages);
    EXPECT_TRUE(preparation.pages->empty());
    Recorder recorder;
    auto run = validation::into_inspections_with_syntax_staged(
        std::move(preparation), bytes, {}, syntax,
        InspectionPlan::for_profile(ValidationProfile::PdfUa1), recorder.callback());
    ASSERT_TRUE(run) << run.error().message();
    EXPECT_EQ(recorder.stages, (std::vector<int>{0, 1, 2, 3, 4, 6, 7, 5, 8, 9, 10, 11}));
    EXPECT_EQ(run->document.page_count, 0u);
}

TEST(StagedRunTest, StageErrorsEndTheRun) {
    // The content stream decodes to more than the per-stream limit.
    const std::string bytes = one_page(std::string(64, 'x')).build();
    SafetyLimits limits;
    limits.max_decoded_stream_size = 63;
    auto [preparation, syntax] = prepare(bytes, limits);
    Recorder recorder;
    auto run = validation::into_inspections_with_syntax_staged(
        std::move(preparation), bytes, limits, syntax,
        InspectionPlan::for_profile(ValidationProfile::PdfA1b), recorder.callback());
    ASSERT_FALSE(run);
    EXPECT_EQ(run.error(), PdfError(PdfError::ContentDecodeLimit{63}));
    EXPECT_EQ(recorder.stages, (std::vector<int>{0}));
}

TEST(StagedRunTest, UndecryptableDocumentRunsNoStage) {
    const std::string bytes = undecryptable().build();
    auto [preparation, syntax] = prepare(bytes);
    ASSERT_TRUE(preparation.normalized.encrypted_content_unavailable);
    Recorder recorder;
    auto run = validation::into_inspections_with_syntax_staged(
        std::move(preparation), bytes, {}, syntax,
        InspectionPlan::for_profile(ValidationProfile::PdfA1b), recorder.callback());
    ASSERT_TRUE(run);
    EXPECT_TRUE(recorder.stages.empty());
    model::InspectionSummary expected;
    expected.header = syntax.header;
    EXPECT_EQ(run->summaries.header, expected.header);
    EXPECT_EQ(run->summaries.document_features, expected.document_features);
    EXPECT_EQ(run->summaries.content, expected.content);
    EXPECT_EQ(run->summaries.font_embedding, expected.font_embedding);
    EXPECT_TRUE(run->document.encrypted);

    // The full validation reports over those empty summaries instead of failing: the
    // encryption rule alone, its message naming PDF/A-1b under every part.
    for (ValidationProfile profile : {ValidationProfile::PdfA1b, ValidationProfile::PdfA3u}) {
        auto report = validation::validate_pdf_bytes(bytes, with_profile(profile));
        ASSERT_TRUE(report) << report.error().message();
        EXPECT_TRUE(report->document.encrypted);
        ASSERT_EQ(report->failures.size(), 1u) << as_str(profile);
        EXPECT_EQ(report->failures[0].rule_id, profile == ValidationProfile::PdfA1b
                                                   ? "PDFA1B-ENCRYPTION-001"
                                                   : "PDFA3U-ENCRYPTION-001");
        EXPECT_EQ(report->failures[0].message, "PDF/A-1b does not permit encryption");
    }
}

// ---------------------------------------------------------------------------
// Early-exit check

TEST(EarlyExitTest, PreflightFailureAnswersNoWithoutStages) {
    // No XMP metadata: no PDF/A or PDF/UA profile can be met.
    // The trap raises in any stage that runs: the full validation meets it.
    const std::string bytes = with_reference_cycle_trap(one_page()).build();
    EXPECT_FALSE(validation::validate_pdf_bytes(bytes, with_profile(ValidationProfile::PdfA1b)));
    for (ValidationProfile profile : kAllValidationProfiles) {
        auto result = validation::validate_bytes_lazy(bytes, profile, {});
        ASSERT_TRUE(result) << result.error().message();
        EXPECT_FALSE(result->is_compliant) << as_str(profile);
        EXPECT_EQ(result->profile, profile);
        EXPECT_TRUE(validation::has_preflight_failure(
            model::PdfDocument{}, HeaderSummary{}, profile));
    }
    const std::string encrypted = undecryptable().build();
    auto result = validation::validate_bytes_lazy(encrypted, ValidationProfile::PdfUa1, {});
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->is_compliant);
}

TEST(EarlyExitTest, PreflightFailureStillRaisesContentDecodeLimits) {
    const std::string bytes = one_page(std::string(64, 'x')).build();
    SafetyLimits limits;
    limits.max_decoded_stream_size = 63;
    auto over = validation::is_pdf_compliant_bytes(bytes,
                                                   with_profile(ValidationProfile::PdfA2b, limits));
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().message(),
              "a content stream exceeds the decoded-size limit of 63 bytes");

    limits.max_decoded_stream_size = 64;
    limits.max_total_decoded_content_size = 63;
    over = validation::is_pdf_compliant_bytes(bytes,
                                              with_profile(ValidationProfile::PdfA2b, limits));
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error(), ValidationError(PdfError::TotalContentDecodeLimit{63}));

    limits.max_total_decoded_content_size = 64;
    auto exact = validation::is_pdf_compliant_bytes(
        bytes, with_profile(ValidationProfile::PdfA2b, limits));
    ASSERT_TRUE(exact) << exact.error().message();
    EXPECT_FALSE(*exact);
}

TEST(EarlyExitTest, PreflightWalkRefusesAPageThatIsNotADictionary) {
    PdfBuilder fixture = one_page();
    fixture.add(2, "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >>").add(5, "[1 2 3]");
    // The preparation skips the broken kid; the walk sees a page list built from the tree.
    const std::string bytes = fixture.build();
    auto preparation = model::PdfDocument::prepare_for_validation_without_font_summary(bytes, {});
    ASSERT_TRUE(preparation) << preparation.error().message();
    ASSERT_TRUE(preparation->pages);
    // The broken entry comes first: the walk stops there.
    preparation->pages->insert(preparation->pages->begin(), PageEntry::indirect({5, 0}));
    auto walked = preparation->check_content_limits(SafetyLimits{});
    ASSERT_FALSE(walked);
    EXPECT_EQ(walked.error().message(),
              "required object has an unexpected type: page is not a dictionary");
}

TEST(EarlyExitTest, PreflightWalkWithoutAPageListWalksNothing) {
    // The content stream is over the limit, but an encrypted document has no page list.
    const std::string bytes = undecryptable().build();
    SafetyLimits limits;
    limits.max_decoded_stream_size = 1;
    auto preparation =
        model::PdfDocument::prepare_for_validation_without_font_summary(bytes, limits);
    ASSERT_TRUE(preparation) << preparation.error().message();
    EXPECT_FALSE(preparation->pages);
    EXPECT_TRUE(preparation->check_content_limits(limits));
    auto answer = validation::is_pdf_compliant_bytes(
        bytes, with_profile(ValidationProfile::PdfA1b, limits));
    ASSERT_TRUE(answer) << answer.error().message();
    EXPECT_FALSE(*answer);
}

TEST(EarlyExitTest, ContentWalkDecodesSharedStreamsOnceAndBoundsNesting) {
    PdfBuilder fixture = one_page(std::string(40, 'x'));
    fixture.add(2, "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >>")
        .add(5, "<< /Type /Page /Parent 2 0 R /Contents [4 0 R 4 0 R] >>");
    const std::string bytes = fixture.build();
    auto loaded = testing::load_strict(bytes);
    ASSERT_TRUE(loaded);
    const std::vector<PageEntry> pages = {PageEntry::indirect({3, 0}), PageEntry::indirect({5, 0})};
    SafetyLimits limits;
    limits.max_total_decoded_content_size = 40;  // one decode of the shared stream fits
    EXPECT_TRUE(content_support::check_content_limits(*loaded, pages, limits));

    limits.max_reference_depth = 0;  // an array inside /Contents is one level too deep
    auto deep = content_support::check_content_limits(*loaded, pages, limits);
    ASSERT_FALSE(deep);
    EXPECT_EQ(deep.error(), PdfError(PdfError::ReferenceDepth{0}));
}

TEST(DeclaredProfileTest, DeclarationsReadFromTheDocument) {
    const struct {
        std::string properties;
        std::optional<ValidationProfile> profile;
        std::string message;
    } cases[] = {
        {"<pdfaid:part>2</pdfaid:part><pdfaid:conformance>B</pdfaid:conformance>",
         ValidationProfile::PdfA2b, ""},
        {"<pdfuaid:part>1</pdfuaid:part>", ValidationProfile::PdfUa1, ""},
        {"<pdfaid:part>2</pdfaid:part><pdfaid:conformance>B</pdfaid:conformance>"
         "<pdfuaid:part>1</pdfuaid:part>",
         std::nullopt, "both PDF/A and PDF/UA identification schemas are present"},
        {"<pdfaid:part>2</pdfaid:part><pdfaid:conformance>B</pdfaid:conformance>"
         "</rdf:Description><rdf:Description rdf:about=\"\" "
         "xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\"><pdfaid:part>3</pdfaid:part>",
         std::nullopt,
         // The XMP reader refuses a property given twice before the declaration is read.
         "XMP metadata could not be parsed: XMP property {http://www.aiim.org/pdfa/ns/id/}part "
         "is declared more than once"},
        {"<pdfaid:part>2</pdfaid:part><pdfaid:conformance>b</pdfaid:conformance>", std::nullopt,
         "pdfaid:part 2 and pdfaid:conformance Some(\"b\") do not identify a supported PDF/A "
         "profile"},
        {"<pdfaid:part>5</pdfaid:part><pdfaid:conformance>B</pdfaid:conformance>", std::nullopt,
         "pdfaid:part 5 and pdfaid:conformance Some(\"B\") do not identify a supported PDF/A "
         "profile"},
    };
    for (const auto& c : cases) {
        const std::string bytes = with_metadata(xmp_packet(c.properties)).build();
        auto report = validation::validate_pdf_bytes(bytes, {});
        auto answer = validation::is_pdf_compliant_bytes(bytes, {});
        if (c.profile) {
            ASSERT_TRUE(report) << report.error().message();
            EXPECT_EQ(report->profile, *c.profile);
            ASSERT_TRUE(answer) << answer.error().message();
            continue;
        }
        const ValidationError expected = ValidationError::InvalidProfileDeclaration{c.message};
        ASSERT_FALSE(report) << c.message;
        EXPECT_EQ(report.error(), expected);
        ASSERT_FALSE(answer) << c.message;
        EXPECT_EQ(answer.error(), expected);
    }
}

TEST(EarlyExitTest, DocumentPassingThePreflightRunsTheStagesAndAgreesWithTheReport) {
    const std::string bytes =
        with_metadata(
            xmp_packet("<pdfaid:part>1</pdfaid:part><pdfaid:conformance>B</pdfaid:conformance>"),
            std::string(4000, ' '))
            .build();
    auto preparation = model::PdfDocument::prepare_for_validation_without_font_summary(bytes, {});
    ASSERT_TRUE(preparation) << preparation.error().message();
    const SyntaxSummary syntax = preparation->with_syntax(bytes, 1000000, 256);
    EXPECT_FALSE(validation::has_preflight_failure(preparation->normalized, syntax.header,
                                                   ValidationProfile::PdfA1b));
    auto report = validation::validate_pdf_bytes(bytes, {});
    ASSERT_TRUE(report) << report.error().message();
    auto answer = validation::validate_bytes_lazy(bytes, std::nullopt, {});
    ASSERT_TRUE(answer) << answer.error().message();
    EXPECT_EQ(answer->profile, ValidationProfile::PdfA1b);
    EXPECT_EQ(answer->is_compliant, report->is_compliant);

    // Past the preflight, a content stream over the decode limit raises in the content
    // stage instead.
    SafetyLimits limits;
    limits.max_decoded_stream_size = 3999;
    auto over = validation::is_pdf_compliant_bytes(
        bytes, with_profile(ValidationProfile::PdfA1b, limits));
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error(), ValidationError(PdfError::ContentDecodeLimit{3999}));
}

// ---------------------------------------------------------------------------
// Early-exit probes: which stages are probed and where the run stops

// PDF/A: after every stage but the first; PDF/UA-1: after the structure, content, the
// three interactive stages and the last one.
bool expected_probed(ValidationProfile profile, int stage) {
    if (profile == ValidationProfile::PdfUa1) {
        return stage == 0 || stage == 1 || stage == 5 || stage == 6 || stage == 7 || stage == 11;
    }
    return stage != 0;
}

TEST(ProbeStageTest, ProbesExactlyThePlannedStagesOfEachProfile) {
    for (ValidationProfile profile : kAllValidationProfiles) {
        // Fails a rule that every probe evaluates (no identification at all) ...
        testing::Summaries early = testing::clean(profile);
        early.document.xmp.reset();
        // ... and one that only the evaluation of the font stage reaches.
        testing::Summaries late = testing::clean(profile);
        late.in.font_embedding.failures = {testing::finding("font not embedded")};
        const testing::Summaries passing = testing::clean(profile);
        for (int number = 0; number <= 11; ++number) {
            const auto stage = static_cast<InspectionStage>(number);
            SCOPED_TRACE(std::string(as_str(profile)) + " stage " + std::to_string(number));
            const bool probed = expected_probed(profile, number);
            const auto control = [](bool stop) {
                return stop ? validation::StageControl::Stop : validation::StageControl::GoOn;
            };

            bool stop = false;
            EXPECT_EQ(validation::probe_stage(profile, stop, stage, early.document, early.in),
                      control(probed));
            EXPECT_EQ(stop, probed);

            // The font rules are evaluated only by the probe after the last stage; a
            // stage that is not probed must not reveal them either, although every rule
            // has its inputs by then.
            stop = false;
            EXPECT_EQ(validation::probe_stage(profile, stop, stage, late.document, late.in),
                      control(number == 11));
            EXPECT_EQ(stop, number == 11);

            // A stage that is not probed answers the flag as it stands; a probed stage
            // sets it from its own evaluation.
            stop = true;
            EXPECT_EQ(validation::probe_stage(profile, stop, stage, passing.document, passing.in),
                      control(!probed));
            EXPECT_EQ(stop, !probed);
        }
    }
}

// The staged run of the early-exit check over `bytes`, recording every callback.
std::vector<int> probed_run(const std::string& bytes, ValidationProfile profile, bool& stop) {
    auto preparation = model::PdfDocument::prepare_for_validation_without_font_summary(bytes, {});
    EXPECT_TRUE(preparation) << preparation.error().message();
    if (!preparation) return {};
    SyntaxSummary syntax = preparation->with_syntax(bytes, SafetyLimits{}.max_object_count,
                                                    SafetyLimits{}.max_reference_depth);
    EXPECT_FALSE(validation::has_preflight_failure(preparation->normalized, syntax.header,
                                                   profile));
    std::vector<int> stages;
    stop = false;
    const validation::StageCallback probe =
        [&](InspectionStage stage, const model::PdfDocument& document,
            const model::InspectionSummary& summaries) -> Expected<validation::StageControl,
                                                                   PdfError> {
        stages.push_back(static_cast<int>(stage));
        return validation::probe_stage(profile, stop, stage, document, summaries);
    };
    auto run = validation::into_inspections_with_syntax_staged(
        std::move(*preparation), bytes, {}, std::move(syntax), InspectionPlan::for_profile(profile),
        probe);
    EXPECT_TRUE(run) << run.error().message();
    return stages;
}

TEST(EarlyExitTest, MetadataFailureStopsAfterTheContentStage) {
    const ValidationOptions options = with_profile(ValidationProfile::PdfA1b);
    // The trap shows when the stages after the content stage run: a clean document
    // reaches it and raises.
    const std::string trapped = with_reference_cycle_trap(pdfa1b()).build();
    auto raised = validation::is_pdf_compliant_bytes(trapped, options);
    ASSERT_FALSE(raised);
    EXPECT_EQ(raised.error(), ValidationError(PdfError::ReferenceDepth{256}));

    // With a failing metadata rule the probe after the content stage stops the run
    // before the trap.
    const std::string failing =
        with_unmatched_info_producer(with_reference_cycle_trap(pdfa1b())).build();
    auto answer = validation::is_pdf_compliant_bytes(failing, options);
    ASSERT_TRUE(answer) << answer.error().message();
    EXPECT_FALSE(*answer);

    bool stop = false;
    EXPECT_EQ(probed_run(with_unmatched_info_producer(pdfa1b()).build(),
                         ValidationProfile::PdfA1b, stop),
              (std::vector<int>{0, 1}));
    EXPECT_TRUE(stop);
    auto report = validation::validate_pdf_bytes(with_unmatched_info_producer(pdfa1b()).build(),
                                                 options);
    ASSERT_TRUE(report) << report.error().message();
    ASSERT_EQ(report->failures.size(), 1u);
    EXPECT_EQ(report->failures[0].rule_id, "PDFA1B-INFO-PRODUCER-001");
    EXPECT_EQ(report->failures[0].category, FailureCategory::Metadata);
}

TEST(EarlyExitTest, CompliantOnlyAfterEveryStageRanAndTheLastProbePassed) {
    const std::string bytes = pdfa1b().build();
    bool stop = true;
    EXPECT_EQ(probed_run(bytes, ValidationProfile::PdfA1b, stop),
              (std::vector<int>{0, 1, 2, 3, 4, 6, 7, 5, 8, 9, 10, 11}));
    EXPECT_FALSE(stop);
    auto answer = validation::validate_bytes_lazy(bytes, std::nullopt, {});
    ASSERT_TRUE(answer) << answer.error().message();
    EXPECT_TRUE(answer->is_compliant);
    EXPECT_EQ(answer->profile, ValidationProfile::PdfA1b);
}

// ---------------------------------------------------------------------------
// Early exit against the full report

std::string pdfa_declaration(const std::string& part, const std::string& conformance) {
    return "<pdfaid:part>" + part + "</pdfaid:part><pdfaid:conformance>" + conformance +
           "</pdfaid:conformance>";
}

const std::string kTitle =
    "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Title</rdf:li></rdf:Alt></dc:title>";

struct NamedBytes {
    std::string name;
    std::string bytes;
};

// Clean documents declaring each kind of profile, and documents broken in one way each.
std::vector<NamedBytes> differential_fixtures() {
    std::vector<NamedBytes> out;
    const auto declaring = [](const std::string& properties) {
        return with_metadata(xmp_packet(properties));
    };
    out.push_back({"no metadata", one_page().build()});
    out.push_back({"undecryptable", undecryptable().build()});
    for (const auto& [part, conformance] :
         std::vector<std::pair<std::string, std::string>>{
             {"1", "B"}, {"1", "A"}, {"2", "B"}, {"2", "A"}, {"2", "U"}, {"3", "B"}, {"3", "U"}}) {
        out.push_back({"pdfa" + part + conformance,
                       declaring(pdfa_declaration(part, conformance) + kTitle).build()});
    }
    out.push_back({"pdfua1", declaring("<pdfuaid:part>1</pdfuaid:part>" + kTitle).build()});
    out.push_back({"pdfua1 without title", declaring("<pdfuaid:part>1</pdfuaid:part>").build()});
    out.push_back({"pdfa1b with unmatched Info",
                   with_unmatched_info_producer(pdfa1b()).build()});
    out.push_back({"pdfa2b lower-case conformance", declaring(pdfa_declaration("2", "b")).build()});
    out.push_back({"pdfa2b and pdfua1",
                   declaring(pdfa_declaration("2", "B") + "<pdfuaid:part>1</pdfuaid:part>" +
                             kTitle)
                       .build()});
    out.push_back({"pdfa2b part with another prefix",
                   declaring("<pdfa:part xmlns:pdfa=\"http://www.aiim.org/pdfa/ns/id/\">2"
                             "</pdfa:part><pdfaid:conformance>B</pdfaid:conformance>")
                       .build()});
    const std::string pdfa2b = pdfa_declaration("2", "B") + kTitle;
    {
        PdfBuilder fixture = declaring(pdfa2b);
        fixture.header = "%PDF-1.7\n";
        out.push_back({"pdfa2b without binary comment", fixture.build()});
    }
    {
        PdfBuilder fixture = declaring(pdfa2b);
        fixture.header = "%PDF-2.0\n%\xE2\xE3\xCF\xD3\n";
        out.push_back({"pdfa2b with a PDF 2.0 header", fixture.build()});
    }
    {
        PdfBuilder fixture = declaring(pdfa2b);
        fixture.trailer = "/Root 1 0 R";
        out.push_back({"pdfa2b without trailer ID", fixture.build()});
    }
    out.push_back({"pdfa2b with data after EOF", declaring(pdfa2b).build() + "trailing\n"});
    {
        const std::string packet = xmp_packet(pdfa2b);
        std::string hex;
        for (unsigned char c : packet) {
            char digits[3];
            std::snprintf(digits, sizeof digits, "%02X", c);
            hex += digits;
        }
        PdfBuilder fixture = declaring(pdfa2b);
        fixture.add(
            5, stream_body("/Type /Metadata /Subtype /XML /Filter /ASCIIHexDecode", hex + ">"));
        out.push_back({"pdfa2b with filtered metadata", fixture.build()});
    }
    {
        PdfBuilder fixture = declaring(pdfa2b);
        fixture.add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] "
                       "/Contents [4 0 R 4 0 R] >>");
        out.push_back({"pdfa2b with a content array", fixture.build()});
    }
    return out;
}

TEST(EarlyExitTest, AgreesWithTheFullReportForEveryFixtureAndProfile) {
    size_t agreed_compliant = 0;
    size_t agreed_failing_after_preflight = 0;
    for (const NamedBytes& fixture : differential_fixtures()) {
        std::vector<std::optional<ValidationProfile>> profiles = {std::nullopt};
        profiles.insert(profiles.end(), std::begin(kAllValidationProfiles),
                        std::end(kAllValidationProfiles));
        for (const std::optional<ValidationProfile> profile : profiles) {
            SCOPED_TRACE(fixture.name + " / " +
                         std::string(profile ? as_str(*profile) : "declared"));
            ValidationOptions options;
            options.profile = profile;
            auto report = validation::validate_pdf_bytes(fixture.bytes, options);
            auto answer = validation::is_pdf_compliant_bytes(fixture.bytes, options);
            if (!report || !answer) {
                // Both roads share the preparation and the profile choice.
                ASSERT_EQ(static_cast<bool>(report), static_cast<bool>(answer));
                EXPECT_EQ(report.error(), answer.error());
                continue;
            }
            EXPECT_EQ(*answer, report->is_compliant);
            if (!report->failures.empty()) {
                EXPECT_FALSE(*answer);
            }

            // The preflight rejects only documents that the full report rejects too.
            auto preparation = model::PdfDocument::prepare_for_validation_without_font_summary(
                fixture.bytes, {});
            ASSERT_TRUE(preparation);
            const SyntaxSummary syntax = preparation->with_syntax(
                fixture.bytes, SafetyLimits{}.max_object_count,
                SafetyLimits{}.max_reference_depth);
            const bool preflight_fails = validation::has_preflight_failure(
                preparation->normalized, syntax.header, report->profile);
            if (preflight_fails) {
                EXPECT_FALSE(report->is_compliant);
            }
            if (report->is_compliant) ++agreed_compliant;
            if (!preflight_fails && !report->is_compliant) ++agreed_failing_after_preflight;
        }
    }
    // The table reaches every outcome: compliant, and failing only in a probe.
    EXPECT_GT(agreed_compliant, 0u);
    EXPECT_GT(agreed_failing_after_preflight, 0u);
}

// ---------------------------------------------------------------------------
// Nesting of early-exit checks

TEST(EarlyExitTest, NestedChecksBeyondTheBoundAnswerNoWithoutReading) {
    // Bytes that are not a PDF file: any check that reads them fails.
    const std::string garbage = "not a PDF file";
    EXPECT_EQ(validation::NestedValidationScope::depth(), 0);
    {
        std::vector<std::unique_ptr<validation::NestedValidationScope>> outer;
        for (int i = 0; i + 1 < validation::kMaxNestedValidations; ++i) {
            outer.push_back(std::make_unique<validation::NestedValidationScope>());
        }
        EXPECT_EQ(validation::NestedValidationScope::depth(),
                  validation::kMaxNestedValidations - 1);
        // The innermost permitted check still reads its input.
        auto read = validation::validate_bytes_lazy(garbage, ValidationProfile::PdfA2b, {});
        ASSERT_FALSE(read);
        EXPECT_TRUE(read.error().pdf_error());

        outer.push_back(std::make_unique<validation::NestedValidationScope>());
        auto refused = validation::validate_bytes_lazy(garbage, ValidationProfile::PdfA2b, {});
        ASSERT_TRUE(refused) << refused.error().message();
        EXPECT_FALSE(refused->is_compliant);
        EXPECT_EQ(refused->profile, ValidationProfile::PdfA2b);
        // Every check leaves the count as it found it, whatever its result.
        EXPECT_EQ(validation::NestedValidationScope::depth(), validation::kMaxNestedValidations);
    }
    EXPECT_EQ(validation::NestedValidationScope::depth(), 0);
    // The count is per thread: another thread starts at the top.
    validation::NestedValidationScope scope;
    int other = -1;
    std::thread([&other] { other = validation::NestedValidationScope::depth(); }).join();
    EXPECT_EQ(other, 0);
}

// ---------------------------------------------------------------------------
// Determinism

TEST(DeterminismTest, SameBytesGiveIdenticalReportsAcrossThreads) {
    const std::string bytes = one_page().build();
    const auto render = [&bytes]() {
        auto report = validation::validate_pdf_bytes(bytes,
                                                     with_profile(ValidationProfile::PdfA2u));
        if (!report) return std::string("error: ") + report.error().message();
        return to_string(*report) + "\n" + json::write_report(*report);
    };
    const std::string expected = render();
    std::vector<std::string> results(4);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < results.size(); ++i) {
        threads.emplace_back([&, i] { results[i] = render(); });
    }
    for (auto& thread : threads) thread.join();
    for (const auto& result : results) EXPECT_EQ(result, expected);
}

}  // namespace
}  // namespace dorv

namespace dorv {
namespace {

// Every sample file, under its declared profile and under each of the nine profiles, ends
// in a report, an answer or an error, never a crash; both modes end alike: where neither
// raises, the early-exit answer is exactly the report's compliance, and where one raises,
// the other raises an error of the same kind; the same bytes give the same report twice.
TEST(SampleFilesTest, EveryProfileEndsCleanlyAndBothModesAgree) {
    namespace fs = std::filesystem;
    DORV_SAMPLES_DIR_OR_SKIP(samples);
    const fs::path root = samples;
    std::vector<std::optional<ValidationProfile>> profiles = {std::nullopt};
    for (ValidationProfile profile : kAllValidationProfiles)
        profiles.push_back(profile);
    size_t files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file() || entry.path().extension() != ".pdf") continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
        ++files;
        for (const std::optional<ValidationProfile> profile : profiles) {
            SCOPED_TRACE(entry.path().string() + " / " +
                         std::string(profile ? as_str(*profile) : "declared"));
            ValidationOptions options;
            options.profile = profile;
            if (profile == ValidationProfile::PdfUa1) options.limits = SafetyLimits::unlimited();
            auto report = validation::validate_pdf_bytes(bytes, options);
            auto answer = validation::is_pdf_compliant_bytes(bytes, options);
            ASSERT_EQ(report.has_value(), answer.has_value())
                << (report ? answer.error() : report.error()).message();
            if (!report) {
                EXPECT_FALSE(report.error().message().empty());
                EXPECT_EQ(answer.error().kind(), report.error().kind())
                    << answer.error().message() << " / " << report.error().message();
                continue;
            }
            EXPECT_EQ(*answer, report->is_compliant);
            if (profile == ValidationProfile::PdfA2b) {
                auto again = validation::validate_pdf_bytes(bytes, options);
                ASSERT_TRUE(again);
                EXPECT_EQ(json::write_report(*again), json::write_report(*report));
            }
        }
    }
    EXPECT_GT(files, 0u);
}

// ---------------------------------------------------------------------------
// Each stream is decoded once per validation

// Counts Document::decode() calls per stream content while alive.
class DecodeCounter {
  public:
    DecodeCounter() { pdf::set_decode_observer(&DecodeCounter::record, this); }
    DecodeCounter(const DecodeCounter&) = delete;
    DecodeCounter& operator=(const DecodeCounter&) = delete;
    ~DecodeCounter() { pdf::set_decode_observer(nullptr, nullptr); }
    const std::map<std::string, int>& counts() const { return counts_; }

  private:
    static void record(const pdf::Stream& stream, void* context) {
        ++static_cast<DecodeCounter*>(context)->counts_[std::string(stream.data())];
    }
    std::map<std::string, int> counts_;
};

TEST(DecodeOnceTest, MetadataProfilesAndSharedContentAreDecodedOnce) {
    // Two pages share one content stream; the second page adds one more. The XMP packet
    // and the output profile are read by preparation and by the inspections.
    const std::string packet =
        xmp_packet("<pdfaid:part>2</pdfaid:part><pdfaid:conformance>B</pdfaid:conformance>");
    PdfBuilder fixture = with_metadata(packet, "0 0 m 10 10 l S");
    fixture.add(1, "<< /Type /Catalog /Pages 2 0 R /Metadata 5 0 R /OutputIntents [6 0 R] >>")
        .add(2, "<< /Type /Pages /Kids [3 0 R 8 0 R] /Count 2 >>")
        .add(6, "<< /Type /OutputIntent /S /GTS_PDFA1 /DestOutputProfile 7 0 R >>")
        .add(7, stream_body("/N 3", "output profile bytes"))
        .add(8, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents [4 0 R 9 0 R] >>")
        .add(9, stream_body("", "1 0 0 RG"));
    const std::string bytes = fixture.build();
    const std::map<std::string, int> once = {
        {packet, 1}, {"output profile bytes", 1}, {"0 0 m 10 10 l S", 1}, {"1 0 0 RG", 1}};

    struct Case {
        const char* name;
        std::function<bool()> run;
    };
    const Case cases[] = {
        {"full 2b",
         [&] {
             return validation::validate_pdf_bytes(bytes, with_profile(ValidationProfile::PdfA2b))
                 .has_value();
         }},
        {"full declared",
         [&] {
             auto report = validation::validate_pdf_bytes(bytes, ValidationOptions{});
             if (!report) ADD_FAILURE() << report.error().message();
             return report.has_value();
         }},
        {"full ua1",
         [&] {
             return validation::validate_pdf_bytes(bytes, with_profile(ValidationProfile::PdfUa1))
                 .has_value();
         }},
        {"early exit 2b",
         [&] {
             return validation::is_pdf_compliant_bytes(bytes,
                                                       with_profile(ValidationProfile::PdfA2b))
                 .has_value();
         }},
    };
    for (const Case& c : cases) {
        const DecodeCounter counter;
        ASSERT_TRUE(c.run()) << c.name;
        for (const auto& [data, count] : counter.counts()) {
            EXPECT_EQ(count, 1) << c.name << ": " << data;
        }
        if (std::string_view(c.name).starts_with("full")) {
            EXPECT_EQ(counter.counts(), once) << c.name;
        }
    }
}

}  // namespace
}  // namespace dorv
