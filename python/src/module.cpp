// The _dorv extension module: its exception classes, its four functions and the
// module definition with multi-phase initialisation.
#include <array>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <string>
#include <utility>

#include "args.h"
#include "classes.h"
#include "pyref.h"
#include "validation.h"

namespace dorv::python {
namespace {

// ---------------------------------------------------------------------------------
// Exception classes, created once per process on first use.

enum class ExceptionId : std::size_t {
    ValidationError,
    ParseError,
    SafetyLimitError,
    ProfileError,
};
constexpr std::size_t kExceptionCount = 4;

struct ExceptionSpec {
    const char* short_name;
    const char* qualified_name;
};
constexpr std::array<ExceptionSpec, kExceptionCount> kExceptions = {{
    {"ValidationError", "_dorv.ValidationError"},
    {"ParseError", "_dorv.ParseError"},
    {"SafetyLimitError", "_dorv.SafetyLimitError"},
    {"ProfileError", "_dorv.ProfileError"},
}};

std::array<PyObject*, kExceptionCount> g_exceptions{};

// A borrowed reference to the exception class; null with an exception set.
PyObject* exception_class(ExceptionId id) {
    PyObject*& slot = g_exceptions[static_cast<std::size_t>(id)];
    if (slot != nullptr) {
        return slot;
    }
    PyObject* base = PyExc_Exception;
    if (id != ExceptionId::ValidationError) {
        base = exception_class(ExceptionId::ValidationError);
        if (base == nullptr) {
            return nullptr;
        }
    }
    PyObject* created = PyErr_NewExceptionWithDoc(
        kExceptions[static_cast<std::size_t>(id)].qualified_name, nullptr, base, nullptr);
    if (created == nullptr) {
        return nullptr;
    }
    // Creating a class can run Python code and so switch threads; the first class
    // stored stays.
    if (slot == nullptr) {
        slot = created;
    } else {
        Py_DECREF(created);
    }
    return slot;
}

// Raises the Python exception for a validation error.
void raise_validation_error(const ValidationError& error) {
    PyObject* cls = nullptr;
    std::string text;
    if (const auto* io = error.get_if<ValidationError::InputIo>()) {
        // The system's own text; the exception carries no errno or file name.
        cls = io->os_error == ENOENT ? PyExc_FileNotFoundError : PyExc_OSError;
        text = io->text;
    } else {
        switch (error.kind()) {
            case ValidationErrorKind::SafetyLimit:
                cls = exception_class(ExceptionId::SafetyLimitError);
                break;
            case ValidationErrorKind::Profile:
                cls = exception_class(ExceptionId::ProfileError);
                break;
            case ValidationErrorKind::InputIo:
            case ValidationErrorKind::Parser:
                cls = exception_class(ExceptionId::ParseError);
                break;
        }
        if (cls == nullptr) {
            return;
        }
        text = error.message();
    }
    Ref message(text_to_str(text));
    if (!message) {
        return;
    }
    // The class called with the message as its one argument; raising it this way also
    // chains it to an exception being handled, as a raise statement would.
    PyErr_SetObject(cls, message.get());
}

// ---------------------------------------------------------------------------------
// Options

// TypeError "'{type}' object is not an instance of '{expected}'" for any object.
void raise_wrong_type(PyObject* object, const char* expected) {
    Ref name(PyType_GetQualName(Py_TYPE(object)));
    if (name) {
        PyErr_Format(PyExc_TypeError, kNotInstanceFormat, name.get(), expected);
    }
}

// The UTF-8 text of a str; false with UnicodeEncodeError for lone surrogates.
bool utf8_of(PyObject* text, std::string& out) {
    Py_ssize_t size = 0;
    const char* data = PyUnicode_AsUTF8AndSize(text, &size);
    if (data == nullptr) {
        return false;
    }
    out.assign(data, static_cast<std::size_t>(size));
    return true;
}

std::optional<ValidationProfile> parse_validation_profile(PyObject* profile) {
    Ref profile_class(enums_attribute("ValidationProfile"));
    if (!profile_class) {
        return std::nullopt;
    }
    std::string name;
    if (PyUnicode_Check(profile)) {
        if (!utf8_of(profile, name)) {
            return std::nullopt;
        }
    } else {
        const int is_member = PyObject_IsInstance(profile, profile_class.get());
        if (is_member < 0) {
            return std::nullopt;
        }
        if (is_member == 0) {
            PyErr_SetString(PyExc_TypeError,
                            "profile must be a ValidationProfile, a string, or None");
            return std::nullopt;
        }
        Ref value(PyObject_GetAttrString(profile, "value"));
        if (!value) {
            return std::nullopt;
        }
        if (!PyUnicode_Check(value.get())) {
            raise_wrong_type(value.get(), "str");
            return std::nullopt;
        }
        if (!utf8_of(value.get(), name)) {
            return std::nullopt;
        }
    }
    auto parsed = validation_profile_from_str(name);
    if (!parsed) {
        Ref message(text_to_str(to_string(parsed.error())));
        if (message) {
            PyErr_SetObject(PyExc_ValueError, message.get());
        }
        return std::nullopt;
    }
    return *parsed;
}

// The options of one call: the profile parsed through dorv._enums (only when one is
// given) and a snapshot of the limits.
bool validation_options(PyObject* profile, const SafetyLimitsBorrow* limits,
                        ValidationOptions& out) {
    if (profile != Py_None) {
        std::optional<ValidationProfile> parsed = parse_validation_profile(profile);
        if (!parsed) {
            return false;
        }
        out.profile = *parsed;
    }
    out.limits = limits != nullptr ? limits->values() : dorv::SafetyLimits{};
    return true;
}

// ---------------------------------------------------------------------------------
// The four functions

enum class Input { Path, Bytes };
enum class Answer { Report, Compliance };

template <Input kInput, Answer kAnswer>
PyObject* run_validation(const char* function, PyObject* const* args, Py_ssize_t nargs,
                         PyObject* kwnames) {
    CallArguments arguments;
    if (!parse_call_arguments(function, kInput == Input::Path ? "path" : "data", args, nargs,
                              kwnames, arguments)) {
        return nullptr;
    }

    // Only borrowed references from here on: the arguments live for the whole call,
    // and nothing below may drop a reference on the way out of the unlocked region.
    std::string path;
    PyObject* data = nullptr;
    if constexpr (kInput == Input::Path) {
        if (!convert_path(arguments.first, path)) {
            return nullptr;
        }
    } else {
        if (!PyBytes_Check(arguments.first)) {
            raise_not_instance(arguments.first, "bytes");
            add_processing_note("data");
            return nullptr;
        }
        data = arguments.first;
    }

    SafetyLimitsBorrow limits;
    const bool have_limits = arguments.limits != Py_None;
    if (have_limits) {
        if (!is_safety_limits(arguments.limits)) {
            raise_not_instance(arguments.limits, "SafetyLimits");
            add_processing_note("limits");
            return nullptr;
        }
        if (!limits.acquire(arguments.limits)) {
            return nullptr;
        }
    }

    std::string_view bytes;
    if constexpr (kInput == Input::Bytes) {
        bytes = std::string_view(PyBytes_AS_STRING(data),
                                 static_cast<std::size_t>(PyBytes_GET_SIZE(data)));
    }

    ValidationOptions options;
    if (!validation_options(arguments.profile, have_limits ? &limits : nullptr, options)) {
        return nullptr;
    }

    using Result =
        std::conditional_t<kAnswer == Answer::Report, std::unique_ptr<ValidationReport>, bool>;
    std::optional<Expected<Result, ValidationError>> result;
    {
        // From here until the lock is back, no Python object is touched: the path is
        // bytes, the options are copies and `data` is the caller's argument, alive for
        // the whole call.
        InterpreterUnlocked unlocked;
        if constexpr (kAnswer == Answer::Report) {
            auto report = [&] {
                if constexpr (kInput == Input::Path) {
                    return validation::validate_pdf(std::filesystem::path(std::move(path)),
                                                    options);
                } else {
                    return validation::validate_pdf_bytes(bytes, options);
                }
            }();
            // What the Python object does not keep of the report is released here, at
            // the end of this scope, while other threads can run.
            if (report) {
                result.emplace(detach_report(std::move(*report)));
            } else {
                result.emplace(Unexpected(std::move(report).error()));
            }
        } else if constexpr (kInput == Input::Path) {
            result.emplace(
                validation::is_pdf_compliant(std::filesystem::path(std::move(path)), options));
        } else {
            result.emplace(validation::is_pdf_compliant_bytes(bytes, options));
        }
    }

    if (!result->has_value()) {
        raise_validation_error(result->error());
        return nullptr;
    }
    if constexpr (kAnswer == Answer::Report) {
        return wrap_report(std::move(*result).value());
    } else {
        return PyBool_FromLong(result->value() ? 1 : 0);
    }
}

template <Input kInput, Answer kAnswer>
PyObject* function_entry(const char* function, PyObject* const* args, Py_ssize_t nargs,
                         PyObject* kwnames) {
    return guarded<PyObject*>(nullptr, [&] {
        return run_validation<kInput, kAnswer>(function, args, nargs, kwnames);
    });
}

PyObject* validate_pdf(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return function_entry<Input::Path, Answer::Report>("validate_pdf()", args, nargs, kwnames);
}

PyObject* validate_pdf_bytes(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                             PyObject* kwnames) {
    return function_entry<Input::Bytes, Answer::Report>("validate_pdf_bytes()", args, nargs,
                                                        kwnames);
}

PyObject* is_pdf_compliant(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                           PyObject* kwnames) {
    return function_entry<Input::Path, Answer::Compliance>("is_pdf_compliant()", args, nargs,
                                                           kwnames);
}

PyObject* is_pdf_compliant_bytes(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                                 PyObject* kwnames) {
    return function_entry<Input::Bytes, Answer::Compliance>("is_pdf_compliant_bytes()", args,
                                                            nargs, kwnames);
}

#define DORV_FASTCALL(fn) reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(fn))

PyMethodDef g_functions[] = {
    {"is_pdf_compliant", DORV_FASTCALL(is_pdf_compliant), METH_FASTCALL | METH_KEYWORDS,
     "is_pdf_compliant(path, *, profile=None, limits=None)\n--\n\n"},
    {"is_pdf_compliant_bytes", DORV_FASTCALL(is_pdf_compliant_bytes),
     METH_FASTCALL | METH_KEYWORDS,
     "is_pdf_compliant_bytes(data, *, profile=None, limits=None)\n--\n\n"},
    {"validate_pdf", DORV_FASTCALL(validate_pdf), METH_FASTCALL | METH_KEYWORDS,
     "validate_pdf(path, *, profile=None, limits=None)\n--\n\n"},
    {"validate_pdf_bytes", DORV_FASTCALL(validate_pdf_bytes), METH_FASTCALL | METH_KEYWORDS,
     "validate_pdf_bytes(data, *, profile=None, limits=None)\n--\n\n"},
};

#undef DORV_FASTCALL

// ---------------------------------------------------------------------------------
// Module execution

// Adds `value` under `name` and appends the name to __all__, which the first addition
// creates. `all` holds the list from then on, so that no lookup (which could fail)
// stands between an addition and its name.
bool add_entry(PyObject* module, Ref& all, const char* name, PyObject* value) {
    if (PyModule_AddObjectRef(module, name, value) < 0) {
        return false;
    }
    if (!all) {
        all = Ref(PyList_New(0));
        if (!all || PyModule_AddObjectRef(module, "__all__", all.get()) < 0) {
            return false;
        }
    }
    Ref text(PyUnicode_FromString(name));
    return text && PyList_Append(all.get(), text.get()) == 0;
}

int exec_module(PyObject* module) {
    return guarded<int>(-1, [&] {
        if (!PyModule_Check(module)) {
            PyErr_SetString(PyExc_TypeError, "_dorv can only initialise a module object");
            return -1;
        }
        Ref all;
        for (std::size_t i = 0; i < kExceptionCount; ++i) {
            PyObject* cls = exception_class(static_cast<ExceptionId>(i));
            if (cls == nullptr || !add_entry(module, all, kExceptions[i].short_name, cls)) {
                return -1;
            }
        }
        for (std::size_t i = 0; i < kClassCount; ++i) {
            const auto id = static_cast<ClassId>(i);
            PyObject* cls = class_object(id);
            if (cls == nullptr || !add_entry(module, all, class_name(id), cls)) {
                return -1;
            }
        }
        Ref module_name(PyModule_GetNameObject(module));
        if (!module_name) {
            return -1;
        }
        for (PyMethodDef& def : g_functions) {
            Ref function(PyCMethod_New(&def, module, module_name.get(), nullptr));
            if (!function || !add_entry(module, all, def.ml_name, function.get())) {
                return -1;
            }
        }
        return 0;
    });
}

// The classes live in process-wide statics, which one interpreter alone may use.
PyModuleDef_Slot g_slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(exec_module)},
    {Py_mod_multiple_interpreters, Py_MOD_MULTIPLE_INTERPRETERS_NOT_SUPPORTED},
    {0, nullptr},
};

PyModuleDef g_module = {
    PyModuleDef_HEAD_INIT,
    "_dorv",  // name
    "",       // documentation
    0,        // no per-module state
    nullptr,  // functions are added during execution
    g_slots,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace
}  // namespace dorv::python

PyMODINIT_FUNC PyInit__dorv(void) { return PyModuleDef_Init(&dorv::python::g_module); }
