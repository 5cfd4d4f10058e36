// The seven classes of _dorv: SafetyLimits, which Python code constructs, and the
// read-only views of a finished report. Each class object is created once per
// process on first use and lives for the rest of the process.
#pragma once

#include "pyref.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "safety_limits.h"
#include "report.h"

namespace dorv::python {

enum class ClassId : std::size_t {
    SafetyLimits,
    PdfObjectId,
    ValidationFailure,
    ValidationCounts,
    ValidationCheckCounts,
    PdfDocument,
    ValidationReport,
};
inline constexpr std::size_t kClassCount = 7;

const char* class_name(ClassId id);

// The class object (a borrowed reference), created on first use; null with an
// exception set when creation fails.
PyObject* class_object(ClassId id);

// A new _dorv.ValidationReport that takes ownership of the report.
PyObject* wrap_report(ValidationReport&& report);

// True when `object` is a _dorv.SafetyLimits instance; null class means false.
bool is_safety_limits(PyObject* object);

// A shared borrow of a SafetyLimits object, held from argument checking until the
// call returns, so that assignments from other threads fail meanwhile.
class SafetyLimitsBorrow {
public:
    SafetyLimitsBorrow() = default;
    SafetyLimitsBorrow(const SafetyLimitsBorrow&) = delete;
    SafetyLimitsBorrow& operator=(const SafetyLimitsBorrow&) = delete;
    ~SafetyLimitsBorrow();

    // `object` must be a SafetyLimits instance. False with RuntimeError set when the
    // object is exclusively borrowed.
    bool acquire(PyObject* object);
    // The borrowed object's current values.
    dorv::SafetyLimits values() const;

private:
    Ref object_;
};

}  // namespace dorv::python
