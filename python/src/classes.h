// The seven classes of _dorv: SafetyLimits, which Python code constructs, and the
// read-only views of a finished report. Each class object is created once per
// process on first use and lives for the rest of the process.
#pragma once

#include "pyref.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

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

// What a _dorv.ValidationReport keeps of a finished report: the parts its views read
// (the failures, the counts, and of the document summary only the version, the
// encryption flag and the page and object counts), on the heap. Made without the
// interpreter lock, so that the caller can release the rest of the report (the XMP
// model, the font and output-intent summaries) before taking the lock back.
std::unique_ptr<ValidationReport> detach_report(ValidationReport&& report);

// A new _dorv.ValidationReport that takes ownership of the report.
PyObject* wrap_report(std::unique_ptr<ValidationReport> report);

// True when `object` is a _dorv.SafetyLimits instance; null class means false.
bool is_safety_limits(PyObject* object);

// A shared borrow of a SafetyLimits object, held from argument checking until the
// call returns, so that assignments from other threads fail meanwhile. The object is
// the call's argument, alive for the whole call: no reference of its own is taken,
// so that ending the borrow never touches a reference count (see
// InterpreterUnlocked: a thread ended by the interpreter unwinds without the lock).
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
    PyObject* object_ = nullptr;
};

}  // namespace dorv::python
