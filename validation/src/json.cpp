#include "json.h"

#include <nlohmann/json.hpp>

#include "platform/unicode/unicode.h"

namespace dorv::json {

namespace {

using Json = nlohmann::ordered_json;

std::string valid_text(const std::string& text) {
    return unicode::is_valid_utf8(text) ? text : unicode::to_valid_utf8(text);
}

Json object_id_json(const std::optional<PdfObjectId>& id) {
    if (!id) {
        return nullptr;
    }
    Json out = Json::object();
    out["object_number"] = id->object_number;
    out["generation"] = id->generation;
    return out;
}

}  // namespace

std::string write_report(const JsonValidationReport& report) {
    Json out = Json::object();
    if (report.file) {
        out["file"] = valid_text(*report.file);
    }
    if (report.profile) {
        out["profile"] = std::string(as_str(*report.profile));
    } else {
        out["profile"] = nullptr;
    }
    out["compliant"] = report.compliant;
    if (report.rules) {
        Json rules = Json::object();
        rules["total"] = report.rules->total;
        rules["passed"] = report.rules->passed;
        rules["failed"] = report.rules->failed;
        out["rules"] = std::move(rules);
    }
    if (report.checks) {
        Json checks = Json::object();
        checks["failed"] = report.checks->failed;
        out["checks"] = std::move(checks);
    }
    Json failures = Json::array();
    for (const JsonFailure& failure : report.failures) {
        Json item = Json::object();
        item["rule"] = valid_text(failure.rule);
        item["message"] = valid_text(failure.message);
        item["object_id"] = object_id_json(failure.object_id);
        item["category"] = std::string(json_name(failure.category));
        failures.push_back(std::move(item));
    }
    out["failures"] = std::move(failures);
    if (report.error) {
        Json error = Json::object();
        error["kind"] = std::string(json_name(report.error->kind));
        error["rule"] = valid_text(report.error->rule);
        error["message"] = valid_text(report.error->message);
        out["error"] = std::move(error);
    }
    // The texts are valid UTF-8 already; the replace handler is a second guard so that
    // dumping can never throw.
    return out.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string write_report(const ValidationReport& report) {
    return write_report(report.json_report());
}

}  // namespace dorv::json
