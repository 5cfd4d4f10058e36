/*
 * Checks how validation reports order, count, clean up and render their failures. Findings sort by
 * object identity, with no identity first, and then by the raw bytes of their description.
 * Failures sort stably by the bytes of their rule identifier. The failure accumulator keeps a
 * check count that clamps at the largest 64-bit value instead of wrapping. Invalid UTF-8 in
 * messages, versions and paths comes out as U+FFFD in text and JSON. A helper builds a passing
 * report, and each test changes a few fields and compares the text or JSON output with exact
 * expected values.
 */
#include "report.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace dorv {
namespace {

using C = FailureCategory;

// Builds a report with fixed document facts (PDF 1.7, 3 pages, 42 objects) and no failures, so
// each text-form test only has to set the fields it is about.
ValidationReport sample_report(ValidationProfile profile) {
    ValidationReport report;
    report.profile = profile;
    report.document.version = "1.7";
    report.document.page_count = 3;
    report.document.object_count = 42;
    // The rules triple is total, passed, failed: {104, 102, 2} renders as "102 passed, 2 failed,
    // 104 total". Total and passed are both the profile's implemented check count, which the text
    // test below expects to be 146 for PDF/A-2u.
    report.rules = {implemented_check_count(profile), implemented_check_count(profile), 0};
    return report;
}

// The list runs from findings without an identity, through object number and then generation, to
// description bytes compared as unsigned values.
TEST(FindingOrderTest, IdentityThenDescriptionBytes) {
    // Each finding sorts strictly before the next one.
    const std::vector<RuleFailure> ascending = {
        {"zzz", std::nullopt},
        {"a", PdfObjectId{1, 0}},
        {"a", PdfObjectId{3, 0}},
        {"a", PdfObjectId{3, 1}},
        {"a", PdfObjectId{9, 5}},
        {"", PdfObjectId{10, 0}},
        {"B", PdfObjectId{10, 0}},      // byte order, not case-insensitive
        {"a", PdfObjectId{10, 0}},
        {"ab", PdfObjectId{10, 0}},     // a prefix comes first
        {"a\xc3\xa9", PdfObjectId{10, 0}},  // bytes above 0x7F compare unsigned
        {"b", PdfObjectId{4294967295u, 65535}},
    };
    // Each adjacent pair is checked in both directions, which proves the order is strict.
    // compare_findings must also agree with FindingOrder.
    for (std::size_t i = 0; i + 1 < ascending.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(FindingOrder{}(ascending[i], ascending[i + 1]));
        EXPECT_FALSE(FindingOrder{}(ascending[i + 1], ascending[i]));
        EXPECT_EQ(compare_findings(ascending[i], ascending[i + 1]), std::strong_ordering::less);
    }
    // Reversing the list and then swapping two entries gives input that is neither sorted nor a
    // plain reversal, and sort_findings must still rebuild the ascending list.
    std::vector<RuleFailure> shuffled(ascending.rbegin(), ascending.rend());
    std::swap(shuffled[2], shuffled[7]);
    sort_findings(shuffled);
    EXPECT_EQ(shuffled, ascending);

    // Usable as the order of a deduplicating set.
    std::set<RuleFailure, FindingOrder> set(ascending.begin(), ascending.end());
    // Re-inserting an existing element leaves the size unchanged, because FindingOrder treats two
    // findings with the same identity and description as equivalent.
    set.insert(ascending[3]);
    EXPECT_EQ(set.size(), ascending.size());
}

// Only the rule identifier bytes decide the order. Ties keep their input order (first, second,
// third), and "PDFA2B-FONT-001" sorts before "PDFA2B-FONT-001X" because a prefix comes first.
TEST(FailureOrderTest, StableByteOrderOfRuleIdentifiers) {
    // Every failure has no object and the same category, so only the rule identifier and the
    // message tell them apart.
    const auto f = [](const char* rule, const char* message) {
        return validation::failure(rule, message, std::nullopt, C::Conformance);
    };
    std::vector<ValidationFailure> failures = {
        f("PDFUA1-ALT-001", "u"),     f("PDFA2B-FONT-002", "first"),
        f("PDFA2B-FONT-001X", "x"),   f("PDFA2B-FONT-002", "second"),
        f("PDFA2B-FONT-001", "p"),    f("PDFA1B-ZZZ-999", "z"),
        f("PDFA2B-FONT-002", "third"),
    };
    sort_failures(failures);
    std::vector<std::string> order;
    for (const ValidationFailure& failure : failures) {
        order.push_back(failure.rule_id + "/" + failure.message);
    }
    EXPECT_EQ(order, (std::vector<std::string>{
                         "PDFA1B-ZZZ-999/z",
                         "PDFA2B-FONT-001/p",
                         "PDFA2B-FONT-001X/x",
                         "PDFA2B-FONT-002/first",
                         "PDFA2B-FONT-002/second",
                         "PDFA2B-FONT-002/third",
                         "PDFUA1-ALT-001/u",
                     }));

    // The accumulator's key sort is stable in the same way.
    ValidationFailures acc;
    acc.push(f("B", "1"));
    acc.push(f("A", "2"));
    acc.push(f("B", "3"));
    // Keyed on rule_id, "A" (message 2) moves to the front, and the two "B" entries keep their
    // push order: 1, then 3.
    acc.sort_by_key([](const ValidationFailure& x) { return x.rule_id; });
    EXPECT_EQ(acc.entries[0].message, "2");
    EXPECT_EQ(acc.entries[1].message, "1");
    EXPECT_EQ(acc.entries[2].message, "3");
}

TEST(ValidationFailuresTest, CountsSaturate) {
    ValidationFailures acc;
    EXPECT_TRUE(acc.is_empty());
    EXPECT_EQ(acc.failed_checks, 0u);
    const ValidationFailure x = validation::failure("R", "m", std::nullopt, C::Metadata);
    // push counts one check and push_with_check_count adds the given count. A count of 0 still
    // appends an entry, so this gives 3 entries and 1 + 5 + 0 = 6 checks.
    acc.push(x);
    acc.push_with_check_count(x, 5);
    acc.push_with_check_count(x, 0);
    EXPECT_FALSE(acc.is_empty());
    EXPECT_EQ(acc.entries.size(), 3u);
    EXPECT_EQ(acc.failed_checks, 6u);

    // 6 + (MAX - 7) = MAX - 1, which fits exactly, so no clamping happens yet.
    acc.push_with_check_count(x, UINT64_MAX - 7);
    EXPECT_EQ(acc.failed_checks, UINT64_MAX - 1);
    // (MAX - 1) + 2 would wrap, so the count stops at MAX.
    acc.push_with_check_count(x, 2);
    EXPECT_EQ(acc.failed_checks, UINT64_MAX);
    // Once the count sits at MAX, later pushes still append entries (7 in all) but leave the count
    // unchanged.
    acc.push(x);
    acc.push_with_check_count(x, UINT64_MAX);
    EXPECT_EQ(acc.failed_checks, UINT64_MAX);
    EXPECT_EQ(acc.entries.size(), 7u);

    EXPECT_EQ(saturating_add(UINT64_MAX, UINT64_MAX), UINT64_MAX);
    EXPECT_EQ(saturating_add(1, 2), 3u);
}

// validation::failure replaces the invalid 0xFF byte with the UTF-8 encoding of U+FFFD.
TEST(ValidationFailureTest, ConstructionCopiesValidUtf8AndTextForm) {
    const ValidationFailure failure =
        validation::failure("PDFA2B-HEADER-001", "bad \xff header", PdfObjectId{12, 0},
                            C::Conformance);
    EXPECT_EQ(failure.message, "bad \xef\xbf\xbd header");
    // The text form is "[rule] Category: message", followed by " (object N G)" only when the
    // failure has an object identity.
    EXPECT_EQ(to_string(failure),
              "[PDFA2B-HEADER-001] Conformance: bad \xef\xbf\xbd header (object 12 0)");
    EXPECT_EQ(to_string(validation::failure("PDFA1B-XMP-001", "m", std::nullopt, C::Metadata)),
              "[PDFA1B-XMP-001] Metadata: m");
    // In text a category uses its capitalised name, and json_name gives the lower-case form.
    EXPECT_EQ(to_string(C::Metadata), "Metadata");
    EXPECT_EQ(to_string(C::Conformance), "Conformance");
    EXPECT_EQ(json_name(C::Metadata), "metadata");
    EXPECT_EQ(json_name(C::Conformance), "conformance");
    // A failure built directly with bad bytes still renders as valid UTF-8.
    EXPECT_EQ(to_string(ValidationFailure{"R\x80", "\xe2\x82", PdfObjectId{4294967295u, 65535},
                                          C::Metadata}),
              "[R\xef\xbf\xbd] Metadata: \xef\xbf\xbd (object 4294967295 65535)");
}

// With no failures, the result line reads "no failures in implemented checks". Failure lines would
// follow the document line.
TEST(ValidationReportTest, TextFormWithoutFailures) {
    const ValidationReport report = sample_report(ValidationProfile::PdfA2u);
    EXPECT_EQ(to_string(report),
              "PDF/A validation\n"
              "Profile: PDF/A-2u\n"
              "Result: no failures in implemented checks\n"
              "Rules: 146 passed, 0 failed, 146 total\n"
              "Checks: 0 failed\n"
              "Document: PDF 1.7, 3 page(s), 42 object(s)\n");
}

TEST(ValidationReportTest, TextFormWithFailures) {
    ValidationReport report = sample_report(ValidationProfile::PdfUa1);
    // Marking the report non-compliant turns the result line into "failed".
    report.is_compliant = false;
    report.rules = {104, 102, 2};
    // The largest uint64_t value is printed as its full decimal form.
    report.checks.failed = 18446744073709551615u;
    // The document version goes through the same UTF-8 repair as failure text.
    report.document.version = "2.\xff";
    // Failures are printed after the document line, in the order they are stored.
    report.failures = {
        validation::failure("PDFUA1-A-001", "first", PdfObjectId{7, 2}, C::Conformance),
        validation::failure("PDFUA1-B-001", "second", std::nullopt, C::Metadata),
    };
    EXPECT_EQ(to_string(report),
              "PDF/UA validation\n"
              "Profile: PDF/UA-1\n"
              "Result: failed\n"
              "Rules: 102 passed, 2 failed, 104 total\n"
              "Checks: 18446744073709551615 failed\n"
              "Document: PDF 2.\xef\xbf\xbd, 3 page(s), 42 object(s)\n"
              "[PDFUA1-A-001] Conformance: first (object 7 2)\n"
              "[PDFUA1-B-001] Metadata: second\n");
}

// Every profile other than PDF/UA-1 gets the "PDF/A validation" heading.
TEST(ValidationReportTest, FirstLineNamesPdfUaOnlyForUa1) {
    for (const ValidationProfile profile : kAllValidationProfiles) {
        const std::string text = to_string(sample_report(profile));
        // If the text had no newline, find would return npos and substr would take the whole text.
        const std::string first = text.substr(0, text.find('\n'));
        EXPECT_EQ(first, profile == ValidationProfile::PdfUa1 ? "PDF/UA validation"
                                                              : "PDF/A validation");
    }
}

TEST(ValidationReportTest, WithSourceAndJsonModel) {
    ValidationReport report = sample_report(ValidationProfile::PdfA1b);
    report.is_compliant = false;
    report.checks.failed = 3;
    report.failures = {
        validation::failure("PDFA1B-A-001", "m1", PdfObjectId{5, 1}, C::Metadata),
    };
    // The JSON model copies the profile, the compliance flag, the rules, the checks and the
    // failures. It has no file until a source is attached, and no error is set here.
    JsonValidationReport json = report.json_report();
    EXPECT_FALSE(json.file.has_value());
    EXPECT_EQ(json.profile, ValidationProfile::PdfA1b);
    EXPECT_FALSE(json.compliant);
    ASSERT_TRUE(json.rules.has_value());
    EXPECT_EQ(*json.rules, report.rules);
    ASSERT_TRUE(json.checks.has_value());
    EXPECT_EQ(json.checks->failed, 3u);
    ASSERT_EQ(json.failures.size(), 1u);
    EXPECT_EQ(json.failures[0].rule, "PDFA1B-A-001");
    EXPECT_EQ(json.failures[0].message, "m1");
    EXPECT_EQ(json.failures[0].object_id, (PdfObjectId{5, 1}));
    EXPECT_EQ(json.failures[0].category, C::Metadata);
    EXPECT_FALSE(json.error.has_value());

    // with_source consumes the report and keeps its failures. It stores the path's raw bytes,
    // while the JSON file field gets the UTF-8-repaired form.
    const ValidationReport with = std::move(report).with_source("/tmp/a\xff.pdf");
    EXPECT_EQ(with.source, "/tmp/a\xff.pdf");  // the path's bytes are kept
    EXPECT_EQ(with.failures.size(), 1u);
    EXPECT_EQ(with.json_report().file, "/tmp/a\xef\xbf\xbd.pdf");
}

}  // namespace
}  // namespace dorv
