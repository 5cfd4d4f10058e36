// File specifications: the one check shared by the EmbeddedFiles name tree and the
// actions that carry a file specification.
#pragma once

#include <optional>
#include <string_view>

#include "error.h"
#include "finding.h"
#include "platform/base/expected.h"
#include "platform/pdf/document.h"
#include "platform/pdf/object.h"
#include "safety_limits.h"

namespace dorv::file_spec {

// A file specification must not embed its file: "{context} contains an EF entry" when
// `value` resolves to a dictionary (or a stream's dictionary) with a non-null /EF. The
// finding carries the value's identity when the value is a reference. Only
// ReferenceDepth is an error.
Expected<std::optional<RuleFailure>, PdfError> inspect(const pdf::Document& document,
                                                       const pdf::Object& value,
                                                       const SafetyLimits& limits,
                                                       std::string_view context);

}  // namespace dorv::file_spec
