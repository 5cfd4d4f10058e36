/*
 * Defines the Python classes of the extension through PyType_FromSpec, each instance being a
 * PyObject header followed by a C++ payload that is built in place by make_instance and destroyed
 * by dealloc. SafetyLimits is the only class Python code can construct or modify: its getters,
 * setters, __new__, repr and DEFAULT_ constants are all generated from kLimitFields, and a
 * BorrowFlag in its payload lets a SafetyLimitsBorrow held during a call make concurrent setters
 * fail with RuntimeError. The other classes are read-only views, and ValidationReport owns a
 * detached report and builds fresh view objects each time an attribute is read. class_object
 * creates each class lazily and caches it in g_classes, and make goes through it for every
 * instance built from C++.
 */
#include "classes.h"

#include <array>
#include <new>
#include <string>
#include <string_view>
#include <utility>

#include "args.h"
#include "json.h"
#include "quoted.h"

namespace dorv::python {
namespace {

// Strong references to the class objects, created on first use and kept for the
// life of the process (the module declares that it does not run in several
// interpreters, so one set serves the process).
std::array<PyObject*, kClassCount> g_classes{};

// Shared borrows counted up from 0; -1 marks the one exclusive borrow.
class BorrowFlag {
public:
    // Succeeds only while no exclusive borrow exists. On a lost race, compare_exchange_weak
    // reloads `state`, so the loop re-checks the sign before retrying; for example, state 2
    // becomes 3, while state -1 returns false at once.
    bool try_shared() {
        int64_t state = state_.load(std::memory_order_relaxed);
        do {
            if (state < 0) {
                return false;
            }
        } while (!state_.compare_exchange_weak(state, state + 1, std::memory_order_acquire,
                                               std::memory_order_relaxed));
        return true;
    }
    // The release ordering pairs with the acquire in try_exclusive, so a setter that sees the
    // count back at 0 also sees every read made under the shared borrow.
    void release_shared() { state_.fetch_sub(1, std::memory_order_release); }
    // Only succeeds from 0, meaning no reader and no other writer; with any shared borrow held
    // (state 3, say) it fails without waiting.
    bool try_exclusive() {
        int64_t expected = 0;
        return state_.compare_exchange_strong(expected, -1, std::memory_order_acquire,
                                              std::memory_order_relaxed);
    }
    // A plain store of 0 is enough because, while the state is -1, no other party can change it.
    void release_exclusive() { state_.store(0, std::memory_order_release); }

private:
    std::atomic<int64_t> state_{0};
};

// The C++ value behind each class, placed after the object header.
struct LimitsPayload {
    // The borrow flag starts at 0, unborrowed.
    explicit LimitsPayload(const dorv::SafetyLimits& values) : limits(values) {}
    dorv::SafetyLimits limits;
    BorrowFlag borrow;
};

// Holds a copy of the four document summary fields, so a PdfDocument view does not depend on the
// report it came from; make_instance fills it by brace initialisation in declaration order.
struct DocumentPayload {
    std::string version;
    bool encrypted = false;
    uint64_t page_count = 0;
    uint64_t object_count = 0;
};

struct ReportPayload {
    // Sole owner of the report; it is freed when dealloc runs the payload's destructor.
    std::unique_ptr<const dorv::ValidationReport> report;
};

template <typename Payload>
struct Boxed {
    // The layout is the object header followed by the payload; sizeof of this struct is the basic
    // size given in g_specs.
    PyObject_HEAD Payload payload;
};

template <typename Payload>
Payload& payload_of(PyObject* self) {
    // Performs no type check, so callers must pass an instance of the class whose payload is
    // Payload.
    return reinterpret_cast<Boxed<Payload>*>(self)->payload;
}

template <typename Payload>
void dealloc(PyObject* self) {
    // The type is read before tp_free, because `self` is gone afterwards. The reference each
    // heap-type instance holds on its type is dropped last.
    PyTypeObject* type = Py_TYPE(self);
    payload_of<Payload>(self).~Payload();
    type->tp_free(self);
    Py_DECREF(type);
}

// A new instance of `type` holding a payload built from `args`.
template <typename Payload, typename... Args>
PyObject* make_instance(PyTypeObject* type, Args&&... args) {
    // tp_alloc also takes a reference on the heap type for the new instance; it returns null with
    // an exception set on failure.
    PyObject* self = type->tp_alloc(type, 0);
    if (self == nullptr) {
        return nullptr;
    }
    try {
        // Brace initialisation lets aggregate payloads such as DocumentPayload take their fields
        // positionally, and lets the others take a single value to copy or move.
        new (&payload_of<Payload>(self)) Payload{std::forward<Args>(args)...};
    } catch (...) {
        // The payload does not exist, so the object must not reach its dealloc.
        type->tp_free(self);
        // Gives back the type reference that tp_alloc took for this instance.
        Py_DECREF(type);
        // The exception propagates to the guarded wrapper of the calling slot, which turns it into
        // a Python error.
        throw;
    }
    return self;
}

template <typename Payload, typename... Args>
PyObject* make(ClassId id, Args&&... args) {
    // Creates the class on its first use; null here already carries the creation error.
    PyObject* type = class_object(id);
    if (type == nullptr) {
        return nullptr;
    }
    return make_instance<Payload>(reinterpret_cast<PyTypeObject*>(type),
                                  std::forward<Args>(args)...);
}

PyObject* str_from(const std::string& text) { return text_to_str(text); }

PyObject* u64(uint64_t value) { return PyLong_FromUnsignedLongLong(value); }

const char* bool_text(bool value) { return value ? "true" : "false"; }

// dorv._enums.<class_name>(value): whatever the class returns.
PyObject* python_enum_value(const char* class_name, std::string_view value) {
    Ref cls(enums_attribute(class_name));
    if (!cls) {
        return nullptr;
    }
    Ref text(PyUnicode_FromStringAndSize(value.data(), static_cast<Py_ssize_t>(value.size())));
    if (!text) {
        return nullptr;
    }
    return PyObject_CallOneArg(cls.get(), text.get());
}

// Wraps a slot body so that no C++ exception reaches the interpreter.
#define DORV_GUARDED_OBJECT(...) return guarded<PyObject*>(nullptr, [&]() -> PyObject* __VA_ARGS__)
// Setters report failure with -1, so a caught exception maps to -1 here and to null in the object
// variant.
#define DORV_GUARDED_INT(...) return guarded<int>(-1, [&]() -> int __VA_ARGS__)

// ---------------------------------------------------------------------------------
// SafetyLimits

struct LimitField {
    const char* name;
    // A pointer to member, so one getter, setter and conversion loop serves all twelve fields.
    uint64_t dorv::SafetyLimits::*member;
    uint64_t default_value;
    // The name of the class attribute that create_class sets to default_value.
    const char* constant;
};

using L = dorv::SafetyLimits;
// The order of this table fixes the order of the __new__ signature, of the repr fields, of the
// getset entries and of the DEFAULT_ constants.
const std::array<LimitField, 12> kLimitFields = {{
    {"max_input_size", &L::max_input_size, L::DEFAULT_MAX_INPUT_SIZE, "DEFAULT_MAX_INPUT_SIZE"},
    {"max_decoded_stream_size", &L::max_decoded_stream_size, L::DEFAULT_MAX_DECODED_STREAM_SIZE,
     "DEFAULT_MAX_DECODED_STREAM_SIZE"},
    {"max_total_decoded_content_size", &L::max_total_decoded_content_size,
     L::DEFAULT_MAX_TOTAL_DECODED_CONTENT_SIZE, "DEFAULT_MAX_TOTAL_DECODED_CONTENT_SIZE"},
    {"max_form_invocations", &L::max_form_invocations, L::DEFAULT_MAX_FORM_INVOCATIONS,
     "DEFAULT_MAX_FORM_INVOCATIONS"},
    {"max_object_count", &L::max_object_count, L::DEFAULT_MAX_OBJECT_COUNT,
     "DEFAULT_MAX_OBJECT_COUNT"},
    {"max_reference_depth", &L::max_reference_depth, L::DEFAULT_MAX_REFERENCE_DEPTH,
     "DEFAULT_MAX_REFERENCE_DEPTH"},
    {"max_xref_revisions", &L::max_xref_revisions, L::DEFAULT_MAX_XREF_REVISIONS,
     "DEFAULT_MAX_XREF_REVISIONS"},
    {"max_table_span", &L::max_table_span, L::DEFAULT_MAX_TABLE_SPAN, "DEFAULT_MAX_TABLE_SPAN"},
    {"max_table_grid_rows", &L::max_table_grid_rows, L::DEFAULT_MAX_TABLE_GRID_ROWS,
     "DEFAULT_MAX_TABLE_GRID_ROWS"},
    {"max_table_grid_columns", &L::max_table_grid_columns, L::DEFAULT_MAX_TABLE_GRID_COLUMNS,
     "DEFAULT_MAX_TABLE_GRID_COLUMNS"},
    {"max_table_grid_cells", &L::max_table_grid_cells, L::DEFAULT_MAX_TABLE_GRID_CELLS,
     "DEFAULT_MAX_TABLE_GRID_CELLS"},
    {"max_unicode_cmap_mappings", &L::max_unicode_cmap_mappings,
     L::DEFAULT_MAX_UNICODE_CMAP_MAPPINGS, "DEFAULT_MAX_UNICODE_CMAP_MAPPINGS"},
}};

// Shared by the getters, repr and SafetyLimitsBorrow::acquire, the three places that take a shared
// borrow.
void raise_mutably_borrowed() { PyErr_SetString(PyExc_RuntimeError, "Already mutably borrowed"); }

// `closure` is the LimitField that make_limits_getset stored with this getset entry.
PyObject* limits_get(PyObject* self, void* closure) {
    DORV_GUARDED_OBJECT({
        const auto* field = static_cast<const LimitField*>(closure);
        LimitsPayload& payload = payload_of<LimitsPayload>(self);
        if (!payload.borrow.try_shared()) {
            // Only reached while a setter on another thread holds the exclusive borrow.
            raise_mutably_borrowed();
            return static_cast<PyObject*>(nullptr);
        }
        const uint64_t value = payload.limits.*(field->member);
        payload.borrow.release_shared();
        return u64(value);
    });
}

// The value is converted before the exclusive borrow is taken, so the borrow covers only the plain
// store and never the Python code that conversion may run.
int limits_set(PyObject* self, PyObject* value, void* closure) {
    DORV_GUARDED_INT({
        const auto* field = static_cast<const LimitField*>(closure);
        if (value == nullptr) {
            // A null value means `del obj.field`, which these properties do not allow.
            PyErr_SetString(PyExc_AttributeError, "property has no deleter");
            return -1;
        }
        uint64_t converted = 0;
        if (!convert_u64(value, field->name, converted)) {
            return -1;
        }
        LimitsPayload& payload = payload_of<LimitsPayload>(self);
        if (!payload.borrow.try_exclusive()) {
            // Fails while any shared borrow is held, for example by a validation call that took
            // this object as its argument, or while another setter is mid-store.
            PyErr_SetString(PyExc_RuntimeError, "Already borrowed");
            return -1;
        }
        payload.limits.*(field->member) = converted;
        payload.borrow.release_exclusive();
        return 0;
    });
}

// All arguments are keyword-only; a field given as None, or not given at all, keeps the value a
// default-constructed SafetyLimits has.
PyObject* limits_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    DORV_GUARDED_OBJECT({
        static const char* const kFunction = "SafetyLimits.__new__()";
        const Py_ssize_t positional = PyTuple_GET_SIZE(args);
        if (positional > 0) {
            // For example, SafetyLimits(5) reports 0 positional arguments allowed and 1 given.
            raise_too_many_positional(kFunction, 0, positional);
            return static_cast<PyObject*>(nullptr);
        }
        // Each keyword is matched to its field in one pass over the call's keywords (an
        // unknown one fails before anything is converted), then the values are converted
        // in signature order. The references keep them alive while __index__ runs.
        std::array<Ref, kLimitFields.size()> given;
        if (kwargs != nullptr) {
            PyObject* key = nullptr;
            PyObject* value = nullptr;
            Py_ssize_t pos = 0;
            while (PyDict_Next(kwargs, &pos, &key, &value)) {
                std::size_t index = 0;
                // A linear search of the twelve names for each keyword, compared as ASCII.
                while (index < kLimitFields.size() &&
                       PyUnicode_CompareWithASCIIString(key, kLimitFields[index].name) != 0) {
                    ++index;
                }
                if (index == kLimitFields.size()) {
                    raise_unexpected_keyword(kFunction, key);
                    return static_cast<PyObject*>(nullptr);
                }
                given[index] = Ref::borrow(value);
            }
        }
        dorv::SafetyLimits limits;
        for (std::size_t i = 0; i < kLimitFields.size(); ++i) {
            if (given[i] && given[i].get() != Py_None &&
                !convert_u64(given[i].get(), kLimitFields[i].name,
                             limits.*(kLimitFields[i].member))) {
                return static_cast<PyObject*>(nullptr);
            }
        }
        return make_instance<LimitsPayload>(type, limits);
    });
}

PyObject* limits_unlimited(PyObject*, PyObject*) {
    DORV_GUARDED_OBJECT({
        return make<LimitsPayload>(ClassId::SafetyLimits, dorv::SafetyLimits::unlimited());
    });
}

PyObject* limits_repr(PyObject* self) {
    DORV_GUARDED_OBJECT({
        LimitsPayload& payload = payload_of<LimitsPayload>(self);
        if (!payload.borrow.try_shared()) {
            raise_mutably_borrowed();
            return static_cast<PyObject*>(nullptr);
        }
        const dorv::SafetyLimits limits = payload.limits;
        payload.borrow.release_shared();
        std::string text = "SafetyLimits(";
        for (std::size_t i = 0; i < kLimitFields.size(); ++i) {
            if (i > 0) {
                text += ", ";
            }
            text += kLimitFields[i].name;
            text += '=';
            // Gives text such as "SafetyLimits(max_input_size=N, max_decoded_stream_size=N, …)"
            // with all twelve fields in table order.
            text += std::to_string(limits.*(kLimitFields[i].member));
        }
        text += ')';
        return str_from(text);
    });
}

std::array<PyGetSetDef, 13> make_limits_getset() {
    // The thirteenth entry stays value-initialised, all null, as the sentinel the getset table
    // needs.
    std::array<PyGetSetDef, 13> getset{};
    for (std::size_t i = 0; i < kLimitFields.size(); ++i) {
        // The const_cast only fits the void* closure slot; limits_get and limits_set read the
        // field through a const pointer.
        getset[i] = {kLimitFields[i].name, limits_get, limits_set, nullptr,
                     const_cast<LimitField*>(&kLimitFields[i])};
    }
    return getset;
}
// Built during static initialisation, before any class is created from the slots that point at it.
std::array<PyGetSetDef, 13> g_limits_getset = make_limits_getset();

PyMethodDef g_limits_methods[] = {
    {"unlimited", limits_unlimited, METH_NOARGS | METH_STATIC,
     "unlimited()\n--\n\nDisable all configurable safety limits. Use only with trusted files."},
    {nullptr, nullptr, 0, nullptr},
};

// Because it has a tp_new slot and lacks the disallow flag, SafetyLimits is the one class
// constructible from Python.
PyType_Slot g_limits_slots[] = {
    {Py_tp_new, reinterpret_cast<void*>(limits_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc<LimitsPayload>)},
    {Py_tp_repr, reinterpret_cast<void*>(limits_repr)},
    {Py_tp_getset, g_limits_getset.data()},
    {Py_tp_methods, g_limits_methods},
    {Py_tp_doc, const_cast<char*>(
                    "SafetyLimits(*, max_input_size=None, max_decoded_stream_size=None, "
                    "max_total_decoded_content_size=None, max_form_invocations=None, "
                    "max_object_count=None, max_reference_depth=None, "
                    "max_xref_revisions=None, max_table_span=None, max_table_grid_rows=None, "
                    "max_table_grid_columns=None, max_table_grid_cells=None, "
                    "max_unicode_cmap_mappings=None)\n--\n\n")},
    {0, nullptr},
};

// ---------------------------------------------------------------------------------
// PdfObjectId

PyObject* id_object_number(PyObject* self, void*) {
    // PdfObjectId uses the C++ struct itself as its payload; these getters are not guarded because
    // nothing in them can throw.
    return PyLong_FromUnsignedLong(payload_of<PdfObjectId>(self).object_number);
}
PyObject* id_generation(PyObject* self, void*) {
    return PyLong_FromUnsignedLong(payload_of<PdfObjectId>(self).generation);
}
PyObject* id_repr(PyObject* self) {
    const PdfObjectId& id = payload_of<PdfObjectId>(self);
    // Both fields are cast to unsigned long to match %lu.
    return PyUnicode_FromFormat("PdfObjectId(%lu, %lu)",
                                static_cast<unsigned long>(id.object_number),
                                static_cast<unsigned long>(id.generation));
}

PyGetSetDef g_id_getset[] = {
    {"object_number", id_object_number, nullptr, nullptr, nullptr},
    {"generation", id_generation, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// No tp_new, and the view flags in g_specs forbid instantiation, so instances exist only through
// make.
PyType_Slot g_id_slots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc<PdfObjectId>)},
    {Py_tp_repr, reinterpret_cast<void*>(id_repr)},
    {Py_tp_getset, g_id_getset},
    {0, nullptr},
};

PyObject* new_object_id(const std::optional<PdfObjectId>& id) {
    // An absent id becomes None rather than an object.
    if (!id) {
        Py_RETURN_NONE;
    }
    return make<PdfObjectId>(ClassId::PdfObjectId, *id);
}

// ---------------------------------------------------------------------------------
// ValidationFailure

using Failure = dorv::ValidationFailure;

PyObject* failure_rule_id(PyObject* self, void*) {
    // Each read builds a new str from the stored C++ string.
    DORV_GUARDED_OBJECT({ return str_from(payload_of<Failure>(self).rule_id); });
}
PyObject* failure_message(PyObject* self, void*) {
    DORV_GUARDED_OBJECT({ return str_from(payload_of<Failure>(self).message); });
}
PyObject* failure_object_id(PyObject* self, void*) {
    DORV_GUARDED_OBJECT({ return new_object_id(payload_of<Failure>(self).object_id); });
}
PyObject* failure_category(PyObject* self, void*) {
    DORV_GUARDED_OBJECT({
        return python_enum_value("FailureCategory", json_name(payload_of<Failure>(self).category));
    });
}
PyObject* failure_repr(PyObject* self) {
    DORV_GUARDED_OBJECT({
        const Failure& failure = payload_of<Failure>(self);
        std::string text = "ValidationFailure(rule_id=";
        text += validation::quoted_for_repr(failure.rule_id);
        text += ", category=";
        text += to_string(failure.category);
        text += ", message=";
        text += validation::quoted_for_repr(failure.message);
        text += ')';
        return str_from(text);
    });
}

PyGetSetDef g_failure_getset[] = {
    {"rule_id", failure_rule_id, nullptr, nullptr, nullptr},
    {"message", failure_message, nullptr, nullptr, nullptr},
    {"object_id", failure_object_id, nullptr, nullptr, nullptr},
    {"category", failure_category, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot g_failure_slots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc<Failure>)},
    {Py_tp_repr, reinterpret_cast<void*>(failure_repr)},
    {Py_tp_getset, g_failure_getset},
    {0, nullptr},
};

// ---------------------------------------------------------------------------------
// ValidationCounts and ValidationCheckCounts

PyObject* counts_total(PyObject* self, void*) {
    // These getters only box integers, so they run without the guard.
    return u64(payload_of<ValidationCounts>(self).total);
}
PyObject* counts_passed(PyObject* self, void*) {
    return u64(payload_of<ValidationCounts>(self).passed);
}
PyObject* counts_failed(PyObject* self, void*) {
    return u64(payload_of<ValidationCounts>(self).failed);
}
PyObject* counts_repr(PyObject* self) {
    DORV_GUARDED_OBJECT({
        const ValidationCounts& counts = payload_of<ValidationCounts>(self);
        return str_from("ValidationCounts(total=" + std::to_string(counts.total) +
                        ", passed=" + std::to_string(counts.passed) +
                        ", failed=" + std::to_string(counts.failed) + ")");
    });
}

PyGetSetDef g_counts_getset[] = {
    {"total", counts_total, nullptr, nullptr, nullptr},
    {"passed", counts_passed, nullptr, nullptr, nullptr},
    {"failed", counts_failed, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot g_counts_slots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc<ValidationCounts>)},
    {Py_tp_repr, reinterpret_cast<void*>(counts_repr)},
    {Py_tp_getset, g_counts_getset},
    {0, nullptr},
};

PyObject* check_counts_failed(PyObject* self, void*) {
    // Only the failed count is exposed for checks.
    return u64(payload_of<ValidationCheckCounts>(self).failed);
}
PyObject* check_counts_repr(PyObject* self) {
    DORV_GUARDED_OBJECT({
        return str_from("ValidationCheckCounts(failed=" +
                        std::to_string(payload_of<ValidationCheckCounts>(self).failed) + ")");
    });
}

PyGetSetDef g_check_counts_getset[] = {
    {"failed", check_counts_failed, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot g_check_counts_slots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc<ValidationCheckCounts>)},
    {Py_tp_repr, reinterpret_cast<void*>(check_counts_repr)},
    {Py_tp_getset, g_check_counts_getset},
    {0, nullptr},
};

// ---------------------------------------------------------------------------------
// PdfDocument

PyObject* document_version(PyObject* self, void*) {
    DORV_GUARDED_OBJECT({ return str_from(payload_of<DocumentPayload>(self).version); });
}
PyObject* document_encrypted(PyObject* self, void*) {
    // The bool is passed as a long, 0 or 1, giving False or True.
    return PyBool_FromLong(payload_of<DocumentPayload>(self).encrypted);
}
PyObject* document_page_count(PyObject* self, void*) {
    return u64(payload_of<DocumentPayload>(self).page_count);
}
PyObject* document_object_count(PyObject* self, void*) {
    return u64(payload_of<DocumentPayload>(self).object_count);
}
PyObject* document_repr(PyObject* self) {
    DORV_GUARDED_OBJECT({
        const DocumentPayload& document = payload_of<DocumentPayload>(self);
        return str_from("PdfDocument(version=" + validation::quoted_for_repr(document.version) +
                        ", encrypted=" + bool_text(document.encrypted) +
                        ", page_count=" + std::to_string(document.page_count) +
                        ", object_count=" + std::to_string(document.object_count) + ")");
    });
}

PyGetSetDef g_document_getset[] = {
    {"version", document_version, nullptr, nullptr, nullptr},
    {"encrypted", document_encrypted, nullptr, nullptr, nullptr},
    {"page_count", document_page_count, nullptr, nullptr, nullptr},
    {"object_count", document_object_count, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot g_document_slots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc<DocumentPayload>)},
    {Py_tp_repr, reinterpret_cast<void*>(document_repr)},
    {Py_tp_getset, g_document_getset},
    {0, nullptr},
};

// ---------------------------------------------------------------------------------
// ValidationReport

const dorv::ValidationReport& report_of(PyObject* self) {
    // Dereferences without checking, so wrap_report must be given a non-null report.
    return *payload_of<ReportPayload>(self).report;
}

PyObject* report_source(PyObject* self, void*) {
    DORV_GUARDED_OBJECT({
        const auto& source = report_of(self).source;
        if (!source) {
            Py_RETURN_NONE;
        }
        return str_from(*source);
    });
}
PyObject* report_profile(PyObject* self, void*) {
    DORV_GUARDED_OBJECT({
        return python_enum_value("ValidationProfile", as_str(report_of(self).profile));
    });
}
PyObject* report_is_compliant(PyObject* self, void*) {
    return PyBool_FromLong(report_of(self).is_compliant);
}
PyObject* report_rules(PyObject* self, void*) {
    DORV_GUARDED_OBJECT({
        return make<ValidationCounts>(ClassId::ValidationCounts, report_of(self).rules);
    });
}
PyObject* report_checks(PyObject* self, void*) {
    DORV_GUARDED_OBJECT({
        return make<ValidationCheckCounts>(ClassId::ValidationCheckCounts, report_of(self).checks);
    });
}
PyObject* report_document(PyObject* self, void*) {
    DORV_GUARDED_OBJECT({
        const model::PdfDocument& document = report_of(self).document;
        return make<DocumentPayload>(ClassId::PdfDocument, document.version, document.encrypted,
                                     document.page_count, document.object_count);
    });
}
PyObject* report_failures(PyObject* self, void*) {
    DORV_GUARDED_OBJECT({
        const auto& failures = report_of(self).failures;
        Ref list(PyList_New(static_cast<Py_ssize_t>(failures.size())));
        if (!list) {
            return static_cast<PyObject*>(nullptr);
        }
        for (std::size_t i = 0; i < failures.size(); ++i) {
            PyObject* failure = make<Failure>(ClassId::ValidationFailure, failures[i]);
            if (failure == nullptr) {
                // Returning drops the Ref, which frees the partly filled list; slots not yet set
                // are still null, which list deallocation accepts.
                return static_cast<PyObject*>(nullptr);
            }
            // PyList_SET_ITEM steals the reference that make returned.
            PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), failure);
        }
        return list.release();
    });
}
PyObject* report_to_json(PyObject* self, PyObject*) {
    // METH_NOARGS passes null as the second argument, which is ignored.
    DORV_GUARDED_OBJECT({ return str_from(json::write_report(report_of(self))); });
}
PyObject* report_str(PyObject* self) {
    // __str__ renders the whole report through to_string, while __repr__ gives only a one-line
    // summary.
    DORV_GUARDED_OBJECT({ return str_from(to_string(report_of(self))); });
}
PyObject* report_repr(PyObject* self) {
    DORV_GUARDED_OBJECT({
        const dorv::ValidationReport& report = report_of(self);
        return str_from(
            "ValidationReport(profile=" + validation::quoted_for_repr(as_str(report.profile)) +
            ", is_compliant=" + bool_text(report.is_compliant) +
            ", failures=" + std::to_string(report.failures.size()) + ")");
    });
}

PyGetSetDef g_report_getset[] = {
    {"source", report_source, nullptr, nullptr, nullptr},
    {"profile", report_profile, nullptr, nullptr, nullptr},
    {"is_compliant", report_is_compliant, nullptr, nullptr, nullptr},
    {"rules", report_rules, nullptr, nullptr, nullptr},
    {"checks", report_checks, nullptr, nullptr, nullptr},
    {"document", report_document, nullptr, nullptr, nullptr},
    {"failures", report_failures, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyMethodDef g_report_methods[] = {
    {"to_json", report_to_json, METH_NOARGS, "to_json($self)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot g_report_slots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc<ReportPayload>)},
    {Py_tp_repr, reinterpret_cast<void*>(report_repr)},
    {Py_tp_str, reinterpret_cast<void*>(report_str)},
    {Py_tp_getset, g_report_getset},
    {Py_tp_methods, g_report_methods},
    {0, nullptr},
};

#undef DORV_GUARDED_OBJECT
#undef DORV_GUARDED_INT

// ---------------------------------------------------------------------------------
// Class creation

constexpr unsigned kViewFlags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION;

// Full names carry no module of their own: __module__ reads "builtins".
PyType_Spec g_specs[kClassCount] = {
    {"builtins.SafetyLimits", sizeof(Boxed<LimitsPayload>), 0, Py_TPFLAGS_DEFAULT, g_limits_slots},
    {"builtins.PdfObjectId", sizeof(Boxed<PdfObjectId>), 0, kViewFlags, g_id_slots},
    {"builtins.ValidationFailure", sizeof(Boxed<Failure>), 0, kViewFlags, g_failure_slots},
    {"builtins.ValidationCounts", sizeof(Boxed<ValidationCounts>), 0, kViewFlags, g_counts_slots},
    {"builtins.ValidationCheckCounts", sizeof(Boxed<ValidationCheckCounts>), 0, kViewFlags,
     g_check_counts_slots},
    {"builtins.PdfDocument", sizeof(Boxed<DocumentPayload>), 0, kViewFlags, g_document_slots},
    {"builtins.ValidationReport", sizeof(Boxed<ReportPayload>), 0, kViewFlags, g_report_slots},
};

PyObject* create_class(ClassId id) {
    // On failure the Ref drops the half-built class and null is returned with the error set.
    Ref type(PyType_FromSpec(&g_specs[static_cast<std::size_t>(id)]));
    if (!type || id != ClassId::SafetyLimits) {
        return type.release();
    }
    // Only SafetyLimits gets the DEFAULT_ constants, for example
    // SafetyLimits.DEFAULT_MAX_INPUT_SIZE.
    for (const LimitField& field : kLimitFields) {
        Ref value(u64(field.default_value));
        if (!value || PyObject_SetAttrString(type.get(), field.constant, value.get()) < 0) {
            return nullptr;
        }
    }
    return type.release();
}

}  // namespace

const char* class_name(ClassId id) {
    // Same order as ClassId.
    static const char* const kNames[kClassCount] = {
        "SafetyLimits",          "PdfObjectId", "ValidationFailure", "ValidationCounts",
        "ValidationCheckCounts", "PdfDocument", "ValidationReport",
    };
    return kNames[static_cast<std::size_t>(id)];
}

PyObject* class_object(ClassId id) {
    // A reference to the cache entry, so the later store lands in g_classes, which keeps its
    // strong reference for the life of the process.
    PyObject*& slot = g_classes[static_cast<std::size_t>(id)];
    if (slot != nullptr) {
        return slot;
    }
    PyObject* created = create_class(id);
    if (created == nullptr) {
        return nullptr;
    }
    // Creating a class can run Python code and so switch threads; when another
    // thread finished first, its class stays and ours is dropped.
    if (slot == nullptr) {
        slot = created;
    } else {
        Py_DECREF(created);
    }
    return slot;
}

std::unique_ptr<ValidationReport> detach_report(ValidationReport&& report) {
    // Version, failures and source are moved out, so the caller must not read those fields of
    // `report` afterwards; the fields that are not copied keep their defaults in `kept`.
    auto kept = std::make_unique<ValidationReport>();
    kept->document.version = std::move(report.document.version);
    kept->document.encrypted = report.document.encrypted;
    kept->document.page_count = report.document.page_count;
    kept->document.object_count = report.document.object_count;
    kept->failures = std::move(report.failures);
    kept->source = std::move(report.source);
    kept->rules = report.rules;
    kept->checks = report.checks;
    kept->is_compliant = report.is_compliant;
    kept->profile = report.profile;
    return kept;
}

PyObject* wrap_report(std::unique_ptr<ValidationReport> report) {
    // If allocation fails before the payload is built, the report is still held by the parameter
    // and is freed when this function returns.
    return make<ReportPayload>(ClassId::ValidationReport, std::move(report));
}

bool is_safety_limits(PyObject* object) {
    PyObject* type = g_classes[static_cast<std::size_t>(ClassId::SafetyLimits)];
    // No instance can exist before its class is created, so a null cache entry safely answers
    // false.
    return type != nullptr && PyObject_TypeCheck(object, reinterpret_cast<PyTypeObject*>(type));
}

SafetyLimitsBorrow::~SafetyLimitsBorrow() {
    // object_ is set only by a successful acquire, so a borrow that was never taken is never
    // released.
    if (object_) {
        payload_of<LimitsPayload>(object_).borrow.release_shared();
    }
}

bool SafetyLimitsBorrow::acquire(PyObject* object) {
    if (!payload_of<LimitsPayload>(object).borrow.try_shared()) {
        raise_mutably_borrowed();
        return false;
    }
    // Recorded only after the borrow is taken, which keeps the destructor's release matched
    // one-to-one with the acquire.
    object_ = object;
    return true;
}

dorv::SafetyLimits SafetyLimitsBorrow::values() const {
    // Returned by value, a snapshot that setters cannot change while this borrow is held.
    return payload_of<LimitsPayload>(object_).limits;
}

}  // namespace dorv::python
