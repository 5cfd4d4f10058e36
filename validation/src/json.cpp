/*
 * Serialises a validation report to JSON through the platform writer, with keys in a fixed order:
 * file, profile, compliant, rules, checks, failures, error. Every text taken from the report
 * passes through valid_text first, so the writer only receives valid UTF-8.
 */
#include "json.h"

#include "platform/json/json_writer.h"
#include "platform/unicode/unicode.h"

namespace dorv::json {

namespace {

std::string valid_text(const std::string& text) {
    return unicode::is_valid_utf8(text) ? text : unicode::to_valid_utf8(text);
}

// An absent id is written as JSON null, so every failure object carries an object_id key.
void write_object_id(Writer& out, const std::optional<PdfObjectId>& id) {
    if (!id) {
        out.null();
        return;
    }
    out.begin_object();
    out.key("object_number").value(id->object_number);
    out.key("generation").value(id->generation);
    out.end();
}

}  // namespace

std::string write_report(const JsonValidationReport& report) {
    Writer out;
    out.begin_object();
    // An absent file, rules, checks or error drops its key entirely, whereas profile is always
    // written, as null when absent.
    if (report.file) {
        out.key("file").value(valid_text(*report.file));
    }
    out.key("profile");
    if (report.profile) {
        out.value(as_str(*report.profile));
    } else {
        out.null();
    }
    out.key("compliant").value(report.compliant);
    if (report.rules) {
        out.key("rules").begin_object();
        out.key("total").value(report.rules->total);
        out.key("passed").value(report.rules->passed);
        out.key("failed").value(report.rules->failed);
        out.end();
    }
    if (report.checks) {
        out.key("checks").begin_object();
        out.key("failed").value(report.checks->failed);
        out.end();
    }
    // The failures array is always written, empty when there are no failures.
    out.key("failures").begin_array();
    for (const JsonFailure& failure : report.failures) {
        out.begin_object();
        out.key("rule").value(valid_text(failure.rule));
        out.key("message").value(valid_text(failure.message));
        out.key("object_id");
        write_object_id(out, failure.object_id);
        out.key("category").value(json_name(failure.category));
        out.end();
    }
    out.end();
    if (report.error) {
        out.key("error").begin_object();
        out.key("kind").value(json_name(report.error->kind));
        out.key("rule").value(valid_text(report.error->rule));
        out.key("message").value(valid_text(report.error->message));
        out.end();
    }
    out.end();
    return out.dump();
}

// Converts to the JSON model first, so both overloads emit the same text for the same report.
std::string write_report(const ValidationReport& report) {
    return write_report(report.json_report());
}

}  // namespace dorv::json
