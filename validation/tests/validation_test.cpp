// The validation driver: report finishing, input reading, the profile declaration and
// the preflight, and reports that do not depend on the thread.
#include "validation.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "json.h"
#include "rules_support.h"
#include "validation_fixtures.h"

namespace dorv {
namespace {

using validation_fixtures::one_page;
using validation_fixtures::with_profile;

// A file in a fresh temporary directory, removed with the object.
class TemporaryFile {
  public:
    // mkdtemp fills in the trailing XXXXXX of `pattern` in place, so the pattern has to be a
    // writable char array and not a string literal. The contents are written in binary mode, so
    // the file holds exactly those bytes.
    explicit TemporaryFile(const std::string& contents) {
        char pattern[] = "/tmp/dorv-validation-XXXXXX";
        directory_ = mkdtemp(pattern);
        path_ = directory_ / "input.pdf";
        std::ofstream(path_, std::ios::binary) << contents;
    }
    // remove_all deletes the directory together with input.pdf, so each test cleans up after
    // itself even when an assertion returns early.
    ~TemporaryFile() { std::filesystem::remove_all(directory_); }
    const std::filesystem::path& path() const { return path_; }

  private:
    // The directory is kept apart from the file path because the destructor removes the whole
    // directory, not just the file.
    std::filesystem::path directory_;
    std::filesystem::path path_;
};

// ---------------------------------------------------------------------------
// Rule identifiers and report finishing

TEST(RemapLocalRuleIdTest, RewritesPartOneIdentifiersForPartsTwoAndThree) {
    using P = ValidationProfile;
    // Each case pairs a profile and an input identifier with the identifier expected back. The
    // last six rows cover inputs that must come back unchanged: too short, another family, the
    // wrong case, or a target profile outside parts 2 and 3.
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
        {P::PdfA2b, "PDFA1B", "PDFA1B"},      // shorter than the prefix
        {P::PdfA2b, "PDFUA1-X", "PDFUA1-X"},  // not a PDF/A-1 identifier
        {P::PdfA2b, "pdfa1b-X", "pdfa1b-X"},  // case-sensitive
        {P::PdfA1a, "PDFA1B-X", "PDFA1B-X"},
        {P::PdfA1b, "PDFA1A-X", "PDFA1A-X"},
        {P::PdfUa1, "PDFA1B-X", "PDFA1B-X"},
    };
    // The streamed profile and identifier show which row failed, because the loop itself has no
    // row index.
    for (const auto& c : cases) {
        EXPECT_EQ(validation::remap_local_rule_id(c.profile, c.id), c.expected)
            << as_str(c.profile) << " " << c.id;
    }
}

// Builds a conformance failure with only an identifier and a message, leaving the optional third
// field empty, so the report tests can focus on identifiers and counts.
ValidationFailure failure(std::string id, std::string message) {
    return ValidationFailure{std::move(id), std::move(message), std::nullopt,
                             FailureCategory::Conformance};
}

// Trace: the two PDFA1*-X identifiers both become PDFA2B-X and PDFA1B-Z becomes PDFA2B-Z. PDFUA1-Y
// keeps its identifier. Sorting by identifier then gives X, X, Z, Y.
TEST(FinishReportTest, RemapsSortsAndCountsDistinctRules) {
    ValidationFailures failures;
    failures.push(failure("PDFA1B-Z", "z"));
    failures.push(failure("PDFA1A-X", "from level a"));
    failures.push_with_check_count(failure("PDFA1B-X", "from level b"), 3);
    failures.push(failure("PDFUA1-Y", "y"));
    model::PdfDocument document;
    document.version = "1.7";
    const ValidationReport report =
        validation::finish_report(document, ValidationProfile::PdfA2b, std::move(failures), 10);
    ASSERT_EQ(report.failures.size(), 4u);
    EXPECT_EQ(report.failures[0].rule_id, "PDFA2B-X");
    // The sort must be stable: "from level a" was pushed before "from level b" and has to stay
    // first once both share PDFA2B-X.
    EXPECT_EQ(report.failures[0].message, "from level a");  // stable among equal identifiers
    EXPECT_EQ(report.failures[1].rule_id, "PDFA2B-X");
    EXPECT_EQ(report.failures[2].rule_id, "PDFA2B-Z");
    EXPECT_EQ(report.failures[3].rule_id, "PDFUA1-Y");
    // Rule counts are {total, passed, failed}. The three distinct identifiers X, Z and Y make 3
    // failed rules, so 10 - 3 = 7 passed. The duplicate X counts once.
    EXPECT_EQ(report.rules, (ValidationCounts{10, 7, 3}));
    // Check counts are not deduplicated: 1 + 1 + 3 + 1 = 6, where the 3 comes from
    // push_with_check_count.
    EXPECT_EQ(report.checks.failed, 6u);
    EXPECT_FALSE(report.is_compliant);
    // finish_report receives no path, so the source stays empty; only validate_pdf fills it in.
    EXPECT_FALSE(report.source);
    EXPECT_EQ(report.profile, ValidationProfile::PdfA2b);
    EXPECT_EQ(report.document.version, "1.7");
}

// Two distinct failed rules against a total of 1 would make passed 1 - 2 = -1. The expected {1, 0,
// 2} shows passed is clamped at zero instead of wrapping around.
TEST(FinishReportTest, PassedNeverGoesBelowZeroAndNoFailureIsCompliant) {
    ValidationFailures failures;
    failures.push(failure("A", "a"));
    failures.push(failure("B", "b"));
    ValidationReport report =
        validation::finish_report({}, ValidationProfile::PdfA1a, std::move(failures), 1);
    EXPECT_EQ(report.rules, (ValidationCounts{1, 0, 2}));

    // With no failures the report is compliant, and passed equals the whole total of 5.
    report = validation::finish_report({}, ValidationProfile::PdfUa1, ValidationFailures{}, 5);
    EXPECT_TRUE(report.is_compliant);
    EXPECT_EQ(report.rules, (ValidationCounts{5, 5, 0}));
    EXPECT_EQ(report.checks.failed, 0u);
}

// ---------------------------------------------------------------------------
// Reading files

TEST(ReadFileTest, AcceptsExactlyTheLimitAndRefusesOneByteMore) {
    // A 100-byte file read against limits of 100, then 99, then unlimited pins down the exact
    // boundary.
    const std::string contents(100, 'x');
    TemporaryFile file(contents);
    SafetyLimits limits;
    limits.max_input_size = 100;
    // A file whose size equals max_input_size is still accepted: the limit is inclusive.
    auto read = validation::read_file(file.path(), limits);
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, contents);

    limits.max_input_size = 99;
    read = validation::read_file(file.path(), limits);
    ASSERT_FALSE(read);
    // InputTooLarge carries the actual size first and the limit second, and the message text is
    // built from those two numbers.
    EXPECT_EQ(read.error(), ValidationError(PdfError::InputTooLarge{100, 99}));
    EXPECT_EQ(read.error().message(), "input is 100 bytes, exceeding the 99-byte limit");

    // The largest limit must not overflow when one byte is added to it.
    read = validation::read_file(file.path(), SafetyLimits::unlimited());
    // Passing this shows that an unlimited limit lets a 100-byte file through, so the
    // limit-plus-one check does not wrap around at the largest value.
    ASSERT_TRUE(read);
    EXPECT_EQ(read->size(), 100u);
}

// /dev/zero reports no size and never ends. The expected error is InputTooLarge{1000001, 1000000},
// so the reader stops after limit + 1 bytes and reports that count rather than a true size.
TEST(ReadFileTest, InputsWithoutASizeAreCutOneByteBeyondTheLimit) {
    // An endless device: the limit error after limit + 1 bytes, not memory exhaustion.
    SafetyLimits limits;
    limits.max_input_size = 1000000;
    auto endless = validation::read_file("/dev/zero", limits);
    ASSERT_FALSE(endless);
    EXPECT_EQ(endless.error(), ValidationError(PdfError::InputTooLarge{1000001, 1000000}));

    // A pipe, whose size only its end tells: up to the limit it is read whole.
    const std::string contents(100000, 'p');
    // The first limit equals the pipe's total of 100000 bytes and must succeed. The second is one
    // byte short and must fail.
    for (const uint64_t limit : {uint64_t{100000}, uint64_t{99999}}) {
        // ends[0] is the read end and ends[1] the write end.
        int ends[2];
        ASSERT_EQ(::pipe(ends), 0);
        // The writer runs on its own thread because the pipe buffer is finite: writing 100000
        // bytes before anyone reads could block forever. Closing the write end afterwards is what
        // gives the reader end-of-file.
        std::thread writer([&] {
            for (size_t at = 0; at < contents.size();) {
                // write can accept fewer bytes than asked for, so the loop advances by what was
                // actually written until everything is sent or the write fails.
                const ssize_t put = ::write(ends[1], contents.data() + at, contents.size() - at);
                if (put <= 0)
                    break;
                at += static_cast<size_t>(put);
            }
            ::close(ends[1]);
        });
        limits.max_input_size = limit;
        // The read end is opened through its /proc/self/fd path, so read_file gets an ordinary
        // path whose size is known only once the data ends.
        auto read = validation::read_file("/proc/self/fd/" + std::to_string(ends[0]), limits);
        // Both reads take every byte written (limit + 1 is the whole pipe at most).
        ::close(ends[0]);
        // Joining only after the read has finished lets the writer's blocked writes drain into
        // read_file before the thread ends.
        writer.join();
        if (limit == contents.size()) {
            ASSERT_TRUE(read);
            EXPECT_EQ(*read, contents);
        } else {
            ASSERT_FALSE(read);
            // With a limit of 99999 the reader stops at limit + 1 = 100000 bytes, which is the
            // whole pipe. That count is the size the error reports.
            EXPECT_EQ(read.error(), ValidationError(PdfError::InputTooLarge{100000, 99999}));
        }
    }
}

// A missing file gives InputIo whose message carries the system's text and error number, here 2
// for a nonexistent entry.
TEST(ReadFileTest, SystemErrorsAndUnusablePathsAreInputErrors) {
    auto missing = validation::read_file("/nonexistent-dorv-dir/missing.pdf", {});
    ASSERT_FALSE(missing);
    ASSERT_TRUE(missing.error().is<ValidationError::InputIo>());
    EXPECT_EQ(missing.error().message(),
              "could not read input: No such file or directory (os error 2)");

    // The part after the NUL names an existing file; nothing may be opened.
    TemporaryFile file("%PDF-1.7");
    // If the path were cut at the embedded NUL it would name the real temporary file. The expected
    // InputIo with os_error 0 shows the path is refused before any system call is made.
    const std::string with_nul = file.path().string() + std::string(1, '\0') + "x";
    auto refused = validation::read_file(std::filesystem::path(with_nul), {});
    ASSERT_FALSE(refused);
    const auto* io = refused.error().get_if<ValidationError::InputIo>();
    ASSERT_NE(io, nullptr);
    EXPECT_EQ(io->os_error, 0);

    // A directory path is also reported as InputIo rather than being read as input.
    auto directory = validation::read_file("/tmp", {});
    ASSERT_FALSE(directory);
    EXPECT_TRUE(directory.error().is<ValidationError::InputIo>());
}

// The same input limit applies to bytes already in memory: equal to the limit passes in both
// modes, one byte over fails both with the same error.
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

// validate_pdf records the given path as the report source. A read failure is passed on: an
// oversized file keeps its PdfError inside the ValidationError, and a missing path stays InputIo.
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
    // A default document has neither XMP nor a parse error, which counts as a missing declaration
    // rather than an invalid one.
    model::PdfDocument document;
    auto declared = validation::declared_profile(document);
    ASSERT_FALSE(declared);
    EXPECT_TRUE(declared.error().is<ValidationError::MissingProfileDeclaration>());

    // An XMP parse error turns into an invalid declaration, with its text appended after a fixed
    // prefix.
    document.xmp_parse_error = "XML nesting depth exceeds 128";
    declared = validation::declared_profile(document);
    ASSERT_FALSE(declared);
    EXPECT_EQ(declared.error(),
              ValidationError(ValidationError::InvalidProfileDeclaration{
                  "XMP metadata could not be parsed: XML nesting depth exceeds 128"}));
}

// Builds a document whose only content is the given XMP, so declared_profile sees nothing else.
model::PdfDocument with_xmp(const XmpMetadata& xmp) {
    model::PdfDocument document;
    document.xmp = xmp;
    return document;
}

// Sets only the PDF/A identification flag and its value lists; everything else keeps its default.
XmpMetadata pdfa_identification(std::vector<std::string> parts,
                                std::vector<std::string> conformances) {
    XmpMetadata xmp;
    xmp.pdfa_identification_present = true;
    xmp.pdfa_parts = std::move(parts);
    xmp.pdfa_conformances = std::move(conformances);
    return xmp;
}

// The PDF/UA counterpart sets only its flag and part list.
XmpMetadata pdfua_identification(std::vector<std::string> parts) {
    XmpMetadata xmp;
    xmp.pdfua_identification_present = true;
    xmp.pdfua_parts = std::move(parts);
    return xmp;
}

// Each row is the single part and conformance pair, or the single PDF/UA part, that maps to one
// profile. Conformance letters are upper case.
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

// `both` starts from a valid 2B declaration and adds a PDF/UA part, so the only fault is that both
// schemas are present.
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
        // The messages show the optional conformance rendered as Some("x") or None. Lower case,
        // doubled letters, part 4 and U under part 1 are all rejected by the same message.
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
    // Pairs the document summary with the header facts, because has_preflight_failure takes both.
    model::PdfDocument document;
    HeaderSummary header;
};

// A document and header that pass the preflight of `profile`.
PreflightCase passing(ValidationProfile profile) {
    // The header sets every flag the preflight checks and a non-empty last trailer identifier.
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
        // pdfa_part and pdfa_conformance are dereferenced only on this branch, which excludes
        // PDF/UA-1. For PDF/A-2b this yields part "2" and conformance "B".
        xmp.pdfa_parts = {std::to_string(*pdfa_part(profile))};
        xmp.pdfa_conformances = {std::string(1, *pdfa_conformance(profile))};
    }
    c.document.xmp = xmp;
    return c;
}

// Each lambda breaks exactly one fact of a passing case. A failure is reported with its index,
// which points to the lambda in this list.
TEST(PreflightTest, EachFactAloneFailsThePdfaPreflight) {
    using P = ValidationProfile;
    const std::function<void(PreflightCase&)> breaks[] = {
        [](PreflightCase& c) { c.header.last_trailer_id.reset(); },
        [](PreflightCase& c) { c.header.last_trailer_id = ""; },
        [](PreflightCase& c) { c.header.is_linearized = true; },  // no first-page trailer id
        [](PreflightCase& c) { c.document.encrypted = true; },
        [](PreflightCase& c) { c.document.catalog_present = false; },
        [](PreflightCase& c) { c.document.catalog_metadata.type_is_metadata = false; },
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
        // The untouched case must pass first, so that any failure inside the loop can only come
        // from the single break applied there.
        EXPECT_FALSE(validation::has_preflight_failure(passing(profile).document,
                                                       passing(profile).header, profile));
        for (size_t i = 0; i < std::size(breaks); ++i) {
            // A fresh passing case is built for every break, so no two breaks are ever combined.
            PreflightCase c = passing(profile);
            breaks[i](c);
            EXPECT_TRUE(validation::has_preflight_failure(c.document, c.header, profile))
                << as_str(profile) << " case " << i;
        }
    }
}

// Part 1 is more lenient than parts 2 and 3 in places and stricter in one.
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
    // Of the prefix tests, only test 7 is tolerated; a failed test 6 still fails part 1.
    EXPECT_TRUE(validation::has_preflight_failure(c.document, c.header, P::PdfA1b));

    // Only part 1 forbids a filtered metadata stream.
    for (P profile : {P::PdfA1b, P::PdfA1a, P::PdfA2b, P::PdfA3u}) {
        // Each profile starts again from its own passing case, with the filter flag as the only
        // change.
        c = passing(profile);
        c.document.catalog_metadata.has_filter = true;
        // Expected to fail only when the profile belongs to part 1; part 2 and part 3 profiles
        // accept the filter.
        EXPECT_EQ(validation::has_preflight_failure(c.document, c.header, profile),
                  pdfa_part(profile) == 1)
            << as_str(profile);
    }

    // The document summary's /ID stands in for the last trailer's when it is absent.
    c = passing(P::PdfA1b);
    // Without either trailer identifier the case fails. Adding the summary's two-element /ID makes
    // it pass again.
    c.header.last_trailer_id.reset();
    EXPECT_TRUE(validation::has_preflight_failure(c.document, c.header, P::PdfA1b));
    c.document.trailer_id = std::vector<std::string>{"a", "b"};
    EXPECT_FALSE(validation::has_preflight_failure(c.document, c.header, P::PdfA1b));

    // Linearized: the first-page trailer's identifier must equal the last one.
    c = passing(P::PdfA1b);
    // A linearized file needs a first-page trailer identifier equal to the last one: "id" matches
    // and passes, "other" fails.
    c.header.is_linearized = true;
    c.header.has_first_linearized_trailer_id = true;
    c.header.first_linearized_trailer_id = "id";
    EXPECT_FALSE(validation::has_preflight_failure(c.document, c.header, P::PdfA1b));
    c.header.first_linearized_trailer_id = "other";
    EXPECT_TRUE(validation::has_preflight_failure(c.document, c.header, P::PdfA1b));
    // A PDF/A-2b declaration checked as PDF/A-1b fails on the part number.
    c = passing(P::PdfA2b);
    // The declaration says part 2, but checking under PDF/A-1b needs part 1.
    EXPECT_TRUE(validation::has_preflight_failure(c.document, c.header, P::PdfA1b));
}

// Same one-fact-at-a-time scheme for PDF/UA-1, whose facts differ from those of PDF/A.
TEST(PreflightTest, EachFactAloneFailsThePdfuaPreflight) {
    using P = ValidationProfile;
    const std::function<void(PreflightCase&)> breaks[] = {
        [](PreflightCase& c) { c.document.xmp.reset(); },
        [](PreflightCase& c) { c.document.xmp->pdfua_identification_present = false; },
        [](PreflightCase& c) {
            c.document.xmp->pdfua_parts = {"1", "1"};
        },
        [](PreflightCase& c) { c.document.xmp->pdfua_parts = {"2"}; },
        [](PreflightCase& c) { c.document.xmp->pdfua_identification_prefix_failed_tests = {4}; },
        [](PreflightCase& c) { c.document.encrypted = true; },
        [](PreflightCase& c) {
            c.document.encrypted = true;
            // 0xFFFFFDFF has every bit set except 0x200. Without that bit, encryption fails
            // PDF/UA-1.
            c.document.encryption_permissions = 0xFFFFFDFF;  // bit 0x200 clear
        },
        [](PreflightCase& c) { c.header.has_valid_pdfa23_header = false; },
        [](PreflightCase& c) { c.document.catalog_metadata.present = false; },
        [](PreflightCase& c) { c.document.xmp->dc_title_present = false; },
    };
    // The baseline PDF/UA case has to pass before any break can be blamed for a failure.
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
    // All of these changes together still pass, which shows PDF/UA-1 ignores each of them.
    // Permissions of 0x200 are enough to make encryption acceptable.
    c.document.catalog_metadata.has_filter = true;
    c.header.last_trailer_id.reset();
    c.document.xmp->pdfua_identification_prefix_failed_tests = {1, 2, 6};
    c.document.encrypted = true;
    c.document.encryption_permissions = 0x200;
    EXPECT_FALSE(validation::has_preflight_failure(c.document, c.header, P::PdfUa1));
}

// The fixture has no XMP. Without a given profile validation stops at MissingProfileDeclaration;
// with PDF/UA-1 given it runs, and the total equals that profile's implemented check count.
TEST(DeclaredProfileTest, GivenProfileOverridesAMissingDeclaration) {
    const std::string bytes = one_page().build();
    auto missing = validation::validate_pdf_bytes(bytes, {});
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().is<ValidationError::MissingProfileDeclaration>());
    auto given = validation::validate_pdf_bytes(bytes, with_profile(ValidationProfile::PdfUa1));
    ASSERT_TRUE(given) << given.error().message();
    EXPECT_EQ(given->profile, ValidationProfile::PdfUa1);
    EXPECT_EQ(given->rules.total, implemented_check_count(ValidationProfile::PdfUa1));
}

// ---------------------------------------------------------------------------
// Determinism

TEST(DeterminismTest, SameBytesGiveIdenticalReportsAcrossThreads) {
    // A report is rendered both as text and as JSON, so a difference in either form makes the
    // results differ. An error becomes a string too, so it can be compared the same way.
    const std::string bytes = one_page().build();
    const auto render = [&bytes]() {
        auto report =
            validation::validate_pdf_bytes(bytes, with_profile(ValidationProfile::PdfA2u));
        if (!report)
            return std::string("error: ") + report.error().message();
        return to_string(*report) + "\n" + json::write_report(*report);
    };
    const std::string expected = render();
    std::vector<std::string> results(4);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < results.size(); ++i) {
        // Each thread writes only its own slot and captures i by value, so the threads never write
        // to the same string.
        threads.emplace_back([&, i] { results[i] = render(); });
    }
    for (auto& thread : threads)
        thread.join();
    for (const auto& result : results)
        EXPECT_EQ(result, expected);
}

}  // namespace
}  // namespace dorv
