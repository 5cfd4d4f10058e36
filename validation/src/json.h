// Compact JSON text of a report: keys in the model's order, no whitespace, strings with
// the standard escapes and every non-ASCII character written as its UTF-8 bytes.
#pragma once

#include <string>

#include "report.h"

namespace dorv::json {

// Never fails: texts that are not valid UTF-8 are written with U+FFFD in place of each
// ill-formed sequence.
std::string write_report(const JsonValidationReport& report);

// Shorthand for write_report(report.json_report()).
std::string write_report(const ValidationReport& report);

}  // namespace dorv::json
