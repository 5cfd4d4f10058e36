/*
 * Checks the compact JSON text that json::write_report produces from validation reports and from
 * the JSON model directly. Keys come in a fixed order: file first when a source is set, then
 * profile, compliant, rules, checks and failures. Each failure's object id is a nested object or
 * null. Strings are escaped as JSON requires and invalid UTF-8 becomes U+FFFD, so the output stays
 * parseable.
 */
#include "json.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

namespace dorv {
namespace {

using C = FailureCategory;

// The rules triple prints as total 144, passed 142, failed 2; the second failure has no object and
// the metadata category.
ValidationReport two_failures() {
    ValidationReport report;
    report.profile = ValidationProfile::PdfA2b;
    report.is_compliant = false;
    report.rules = {144, 142, 2};
    report.checks.failed = 5;
    report.failures = {
        validation::failure("PDFA2B-A-001", "plain", PdfObjectId{12, 0}, C::Conformance),
        validation::failure("PDFA2B-B-001", "m", std::nullopt, C::Metadata),
    };
    return report;
}

TEST(JsonReportTest, CompactFormWithoutSource) {
    EXPECT_EQ(json::write_report(two_failures()),
              R"({"profile":"2b","compliant":false,"rules":{"total":144,"passed":142,"failed":2},)"
              R"("checks":{"failed":5},"failures":[)"
              R"({"rule":"PDFA2B-A-001","message":"plain",)"
              R"("object_id":{"object_number":12,"generation":0},"category":"conformance"},)"
              R"({"rule":"PDFA2B-B-001","message":"m","object_id":null,"category":"metadata"}]})");
}

// is_compliant is left unset and prints as true; with_source adds the file name, escaped, as the
// first key.
TEST(JsonReportTest, CompliantReportWithSourceStartsWithFile) {
    ValidationReport report;
    report.profile = ValidationProfile::PdfUa1;
    report.rules = {104, 104, 0};
    report = std::move(report).with_source("dir/a \"b\".pdf");
    EXPECT_EQ(json::write_report(report),
              R"({"file":"dir/a \"b\".pdf","profile":"ua1","compliant":true,)"
              R"("rules":{"total":104,"passed":104,"failed":0},"checks":{"failed":0},)"
              R"("failures":[]})");
}

TEST(JsonReportTest, StringEscapes) {
    ValidationReport report;
    report.failures = {validation::failure(
        "R", "q\" b\\ n\n t\t \b \f \r \x01 \x1f \x7f / caf\xc3\xa9 \xf0\x9f\x98\x80",
        PdfObjectId{4294967295u, 65535}, C::Conformance)};
    const std::string text = json::write_report(report);
    EXPECT_NE(text.find(R"("message":"q\" b\\ n\n t\t \b \f \r \u0001 \u001f )"
                        "\x7f / caf\xc3\xa9 \xf0\x9f\x98\x80\""),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(R"({"object_number":4294967295,"generation":65535})"), std::string::npos);
}

// Each invalid byte becomes one U+FFFD (EF BF BD), so the two-byte overlong sequence gives two and
// the three-byte surrogate gives three. A model without a profile writes null, omits rules and
// checks, and appends the error object last.
TEST(JsonReportTest, NeverFailsOnInvalidUtf8AndEmitsOptionalParts) {
    JsonValidationReport model;
    model.file = "a\xff";
    model.compliant = true;
    model.failures.push_back(JsonFailure{"\xc0\x80", "x\xed\xa0\x80y", std::nullopt, C::Metadata});
    model.error = JsonError{JsonErrorKind::Operational, "r\xfe", "m"};
    const std::string text = json::write_report(model);
    EXPECT_EQ(text,
              "{\"file\":\"a\xef\xbf\xbd\",\"profile\":null,\"compliant\":true,\"failures\":["
              "{\"rule\":\"\xef\xbf\xbd\xef\xbf\xbd\",\"message\":\"x\xef\xbf\xbd\xef\xbf\xbd"
              "\xef\xbf\xbdy\",\"object_id\":null,\"category\":\"metadata\"}],"
              "\"error\":{\"kind\":\"operational\",\"rule\":\"r\xef\xbf\xbd\",\"message\":\"m\"}}");
    // The output is well-formed JSON.
    EXPECT_TRUE(nlohmann::json::accept(text));
}

}  // namespace
}  // namespace dorv
