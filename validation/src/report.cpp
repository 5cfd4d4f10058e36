/*
 * Builds the one-line text of a failure, the multi-line text of a report, its JSON model, and the
 * orders used to sort findings and failures. Texts pass through valid_text or append_valid, which
 * keep the bytes as they are when they are already valid UTF-8 and otherwise use the repaired copy
 * from unicode::to_valid_utf8. append_failure writes the failure line that both to_string
 * overloads share. ValidationFailures keeps its count of failed checks apart from its entries, so
 * one entry can stand for many findings, and the count saturates instead of wrapping.
 */
#include "report.h"

#include <limits>

#include "platform/unicode/unicode.h"

namespace dorv {

namespace {

// Copies a text, replacing ill-formed UTF-8 only when there is some.
std::string valid_text(std::string_view text) {
    // Checking first skips building a repaired copy in the usual valid case; both branches return
    // an owned string.
    if (unicode::is_valid_utf8(text)) {
        return std::string(text);
    }
    return unicode::to_valid_utf8(text);
}

// Same choice as valid_text, but appending in place, so a valid text needs no temporary string.
void append_valid(std::string& out, std::string_view text) {
    if (unicode::is_valid_utf8(text)) {
        out.append(text);
    } else {
        out.append(unicode::to_valid_utf8(text));
    }
}

// Both texts are checked again here because the fields of a ValidationFailure are public and can
// hold any bytes. Category names and numbers are ASCII. Example: rule "R-1", Conformance, message
// "bad", object 12 0 gives "[R-1] Conformance: bad (object 12 0)".
void append_failure(std::string& out, const ValidationFailure& failure) {
    out.push_back('[');
    append_valid(out, failure.rule_id);
    out.append("] ");
    out.append(to_string(failure.category));
    out.append(": ");
    append_valid(out, failure.message);
    if (failure.object_id) {
        out.append(" (object ");
        out.append(std::to_string(failure.object_id->object_number));
        out.push_back(' ');
        out.append(std::to_string(failure.object_id->generation));
        out.push_back(')');
    }
}

}  // namespace

std::strong_ordering compare_findings(const RuleFailure& a, const RuleFailure& b) {
    // Findings are grouped by object first, and only findings on the same object (or on none) are
    // ordered by description.
    if (a.object_id != b.object_id) {
        // std::optional orders an absent value before every present one.
        return a.object_id < b.object_id ? std::strong_ordering::less
                                         : std::strong_ordering::greater;
    }
    // std::char_traits<char> compares as unsigned char, so this is byte order.
    const int c = a.description.compare(b.description);
    return c < 0 ? std::strong_ordering::less
                 : (c > 0 ? std::strong_ordering::greater : std::strong_ordering::equal);
}

// Stable, so findings that compare equal keep the order in which the inspections produced them.
void sort_findings(std::vector<RuleFailure>& findings) {
    std::stable_sort(findings.begin(), findings.end(), FindingOrder{});
}

std::string_view to_string(FailureCategory category) {
    // Any value other than Metadata prints as Conformance.
    return category == FailureCategory::Metadata ? "Metadata" : "Conformance";
}

std::string_view json_name(FailureCategory category) {
    return category == FailureCategory::Metadata ? "metadata" : "conformance";
}

std::string_view json_name(JsonErrorKind kind) {
    return kind == JsonErrorKind::Parser ? "parser" : "operational";
}

std::string to_string(const ValidationFailure& failure) {
    std::string out;
    append_failure(out, failure);
    return out;
}

namespace validation {

ValidationFailure failure(std::string_view rule_id, std::string_view message,
                          std::optional<PdfObjectId> object_id, FailureCategory category) {
    return ValidationFailure{valid_text(rule_id), valid_text(message), object_id, category};
}

}  // namespace validation

void sort_failures(std::vector<ValidationFailure>& failures) {
    std::stable_sort(failures.begin(), failures.end(), FailureOrder{});
}

void ValidationFailures::push(ValidationFailure failure) {
    push_with_check_count(std::move(failure), 1);
}

void ValidationFailures::push_with_check_count(ValidationFailure failure, uint64_t count) {
    entries.push_back(std::move(failure));
    // A count of 0 appends an entry without counting a check; at 2^64 - 1 the count stays put.
    failed_checks = saturating_add(failed_checks, count);
}

// Rvalue-qualified, so it consumes the report, as in std::move(report).with_source(p); the old
// object is left moved-from.
ValidationReport ValidationReport::with_source(std::string path) && {
    source = std::move(path);
    return std::move(*this);
}

JsonValidationReport ValidationReport::json_report() const {
    JsonValidationReport json;
    if (source) {
        // The path's raw bytes stay in `source`; only the JSON copy is repaired.
        json.file = valid_text(*source);
    }
    // Profile, rules and checks always become present optionals here, while error stays absent.
    json.profile = profile;
    json.compliant = is_compliant;
    json.rules = rules;
    json.checks = checks;
    json.failures.reserve(failures.size());
    for (const ValidationFailure& failure : failures) {
        // Rule and message are copied as stored, without the repair applied to the file name.
        json.failures.push_back(JsonFailure{failure.rule_id, failure.message, failure.object_id,
                                            failure.category});
    }
    return json;
}

std::string to_string(const ValidationReport& report) {
    std::string out;
    // PdfUa1 gives the "PDF/UA" heading; every other profile gives "PDF/A".
    out.append(report.profile == ValidationProfile::PdfUa1 ? "PDF/UA" : "PDF/A");
    out.append(" validation\nProfile: ");
    out.append(to_string(report.profile));
    out.append("\nResult: ");
    // Compliance means only that the implemented checks found nothing.
    out.append(report.is_compliant ? "no failures in implemented checks" : "failed");
    out.append("\nRules: ");
    out.append(std::to_string(report.rules.passed));
    out.append(" passed, ");
    out.append(std::to_string(report.rules.failed));
    out.append(" failed, ");
    out.append(std::to_string(report.rules.total));
    out.append(" total\nChecks: ");
    out.append(std::to_string(report.checks.failed));
    out.append(" failed\nDocument: PDF ");
    append_valid(out, report.document.version);
    out.append(", ");
    out.append(std::to_string(report.document.page_count));
    out.append(" page(s), ");
    out.append(std::to_string(report.document.object_count));
    out.append(" object(s)\n");
    // One line per failure, in vector order, which the report keeps in failure order.
    for (const ValidationFailure& failure : report.failures) {
        append_failure(out, failure);
        out.push_back('\n');
    }
    return out;
}

}  // namespace dorv
