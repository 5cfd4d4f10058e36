// The validation library's entry points that the module calls, one per Python
// function. Each runs one whole validation on the calling thread and touches no
// Python object, so the module calls it with the interpreter lock released.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "error.h"
#include "safety_limits.h"
#include "platform/base/expected.h"
#include "report.h"

namespace dorv::validation {

// Reads the file under max_input_size and validates it in exhaustive mode; the
// report carries the path as its source.
Expected<ValidationReport, ValidationError> validate_pdf(const std::filesystem::path& path,
                                                         const ValidationOptions& options);

// Validates the bytes in exhaustive mode; the report has no source.
Expected<ValidationReport, ValidationError> validate_pdf_bytes(std::string_view bytes,
                                                               const ValidationOptions& options);

// Reads the file and answers whether it complies, stopping at the first failure.
Expected<bool, ValidationError> is_pdf_compliant(const std::filesystem::path& path,
                                                 const ValidationOptions& options);

// Answers whether the bytes comply, stopping at the first failure.
Expected<bool, ValidationError> is_pdf_compliant_bytes(std::string_view bytes,
                                                       const ValidationOptions& options);

}  // namespace dorv::validation
