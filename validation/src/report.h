// The values in which every result of a validation travels: the findings of the
// inspections, the failed rules of a report, the accumulator of the rule evaluation, the
// finished report with its text form, and the JSON model of the report. Also the two
// orders that make every output deterministic.
#pragma once

#include <algorithm>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "finding.h"
#include "model.h"
#include "object_id.h"
#include "platform/base/saturating.h"
#include "profile.h"
#include "safety_limits.h"
#include "validation_options.h"

namespace dorv {

enum class FailureCategory : uint8_t {
    Metadata,
    Conformance,
};

// "Metadata" or "Conformance".
std::string_view to_string(FailureCategory category);
// "metadata" or "conformance".
std::string_view json_name(FailureCategory category);

// One failed rule in a report.
struct ValidationFailure {
    std::string rule_id;
    std::string message;
    std::optional<PdfObjectId> object_id;
    FailureCategory category = FailureCategory::Conformance;

    friend bool operator==(const ValidationFailure&, const ValidationFailure&) = default;
};

// "[{rule}] {category}: {message}" with " (object {n} {g})" when there is an identity.
std::string to_string(const ValidationFailure& failure);

namespace validation {

// A failure holding copies of both texts, made valid UTF-8 (an invalid sequence becomes
// U+FFFD).
ValidationFailure failure(std::string_view rule_id, std::string_view message,
                          std::optional<PdfObjectId> object_id, FailureCategory category);

}  // namespace validation

// Failure order: by rule identifier, byte by byte (a prefix first). Used with a stable
// sort, so failures of the same rule keep the evaluator's order.
struct FailureOrder {
    bool operator()(const ValidationFailure& a, const ValidationFailure& b) const {
        return a.rule_id < b.rule_id;
    }
};

void sort_failures(std::vector<ValidationFailure>& failures);

// The accumulator of one rule evaluation.
struct ValidationFailures {
    std::vector<ValidationFailure> entries;  // in order of appending
    uint64_t failed_checks = 0;              // saturates at 2^64 - 1

    // Appends and counts one failed finding.
    void push(ValidationFailure failure);
    // Appends and counts `count` failed findings.
    void push_with_check_count(ValidationFailure failure, uint64_t count);
    bool is_empty() const { return entries.empty(); }

    // Stable sort of the entries by a key function.
    template <typename KeyFn>
    void sort_by_key(KeyFn key) {
        std::stable_sort(entries.begin(), entries.end(),
                         [&key](const ValidationFailure& a, const ValidationFailure& b) {
                             return key(a) < key(b);
                         });
    }
};

struct ValidationCounts {
    uint64_t total = 0;
    uint64_t passed = 0;
    uint64_t failed = 0;

    friend bool operator==(const ValidationCounts&, const ValidationCounts&) = default;
};

struct ValidationCheckCounts {
    uint64_t failed = 0;

    friend bool operator==(const ValidationCheckCounts&, const ValidationCheckCounts&) = default;
};

enum class JsonErrorKind : uint8_t {
    Parser,
    Operational,
};

// "parser" or "operational".
std::string_view json_name(JsonErrorKind kind);

struct JsonError {
    JsonErrorKind kind = JsonErrorKind::Parser;
    std::string rule;
    std::string message;
};

struct JsonFailure {
    std::string rule;
    std::string message;
    std::optional<PdfObjectId> object_id;
    FailureCategory category = FailureCategory::Conformance;
};

// The JSON model of a report; fields in the order of the JSON keys.
struct JsonValidationReport {
    std::optional<std::string> file;
    std::optional<ValidationProfile> profile;
    bool compliant = false;
    std::optional<ValidationCounts> rules;
    std::optional<ValidationCheckCounts> checks;
    std::vector<JsonFailure> failures;
    std::optional<JsonError> error;
};

// The result of one full validation; it owns all its parts.
struct ValidationReport {
    model::PdfDocument document;
    std::vector<ValidationFailure> failures;  // in failure order
    std::optional<std::string> source;        // the validated path's bytes; absent for bytes
    ValidationCounts rules;
    ValidationCheckCounts checks;
    bool is_compliant = true;
    ValidationProfile profile = ValidationProfile::PdfA1b;

    // The report with `source` set to the path; nothing else changes.
    ValidationReport with_source(std::string path) &&;

    JsonValidationReport json_report() const;
};

// The multi-line text form, each line ending with a line feed. Always valid UTF-8.
std::string to_string(const ValidationReport& report);

}  // namespace dorv
