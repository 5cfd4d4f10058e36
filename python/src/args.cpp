#include "args.h"

#include <array>
#include <string_view>
#include <utility>

namespace dorv::python {

void add_processing_note(const char* name) {
    PyObject* raised = PyErr_GetRaisedException();
    if (raised == nullptr) {
        return;
    }
    Ref exception(raised);
    Ref note(PyUnicode_FromFormat("while processing '%s'", name));
    if (!note) {
        return;
    }
    Ref add_note(PyUnicode_InternFromString("add_note"));
    if (!add_note) {
        return;
    }
    Ref result(PyObject_CallMethodOneArg(exception.get(), add_note.get(), note.get()));
    if (!result) {
        return;  // the failure of add_note replaces the original exception
    }
    PyErr_SetRaisedException(exception.release());
}

void raise_not_instance(PyObject* object, const char* expected) {
    if (object == Py_None) {
        PyErr_Format(PyExc_TypeError, "'None' is not an instance of '%s'", expected);
        return;
    }
    Ref name(PyType_GetQualName(Py_TYPE(object)));
    if (!name) {
        return;
    }
    PyErr_Format(PyExc_TypeError, kNotInstanceFormat, name.get(), expected);
}

void raise_too_many_positional(const char* function, Py_ssize_t max, Py_ssize_t given) {
    PyErr_Format(PyExc_TypeError, "%s takes %zd positional arguments but %zd %s given", function,
                 max, given, given == 1 ? "was" : "were");
}

void raise_unexpected_keyword(const char* function, PyObject* keyword) {
    PyErr_Format(PyExc_TypeError, "%s got an unexpected keyword argument '%U'", function,
                 keyword);
}

bool parse_call_arguments(const char* function, const char* first_name, PyObject* const* args,
                          Py_ssize_t nargs, PyObject* kwnames, CallArguments& out) {
    if (nargs > 1) {
        raise_too_many_positional(function, 1, nargs);
        return false;
    }
    if (nargs == 1) {
        out.first = args[0];
    }
    const Py_ssize_t keywords = kwnames == nullptr ? 0 : PyTuple_GET_SIZE(kwnames);
    for (Py_ssize_t i = 0; i < keywords; ++i) {
        PyObject* keyword = PyTuple_GET_ITEM(kwnames, i);
        PyObject* value = args[nargs + i];
        if (PyUnicode_CompareWithASCIIString(keyword, first_name) == 0) {
            if (out.first != nullptr) {
                PyErr_Format(PyExc_TypeError, "%s got multiple values for argument '%s'",
                             function, first_name);
                return false;
            }
            out.first = value;
        } else if (PyUnicode_CompareWithASCIIString(keyword, "profile") == 0) {
            out.profile = value;
        } else if (PyUnicode_CompareWithASCIIString(keyword, "limits") == 0) {
            out.limits = value;
        } else {
            raise_unexpected_keyword(function, keyword);
            return false;
        }
    }
    if (out.first == nullptr) {
        PyErr_Format(PyExc_TypeError, "%s missing %d required %s %s: '%s'", function, 1,
                     "positional", "argument", first_name);
        return false;
    }
    return true;
}

bool convert_path(PyObject* object, std::string& out) {
    Ref path(PyOS_FSPath(object));
    if (path && !PyUnicode_Check(path.get())) {
        raise_not_instance(path.get(), "str");
        path = Ref();
    }
    Ref encoded;
    if (path) {
        encoded = Ref(PyUnicode_EncodeFSDefault(path.get()));
    }
    if (!encoded) {
        add_processing_note("path");
        return false;
    }
    out.assign(PyBytes_AS_STRING(encoded.get()),
               static_cast<std::size_t>(PyBytes_GET_SIZE(encoded.get())));
    return true;
}

bool convert_u64(PyObject* value, const char* name, uint64_t& out) {
    Ref integer = PyLong_Check(value) ? Ref::borrow(value) : Ref(PyNumber_Index(value));
    if (integer) {
        const unsigned long long converted = PyLong_AsUnsignedLongLong(integer.get());
        if (!(converted == static_cast<unsigned long long>(-1) && PyErr_Occurred())) {
            out = converted;
            return true;
        }
    }
    add_processing_note(name);
    return false;
}

PyObject* text_to_str(const std::string& text) {
    return PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace");
}

}  // namespace dorv::python

namespace dorv::python {

namespace {

// An interned str made on first use and kept for the life of the process (the module
// runs in one interpreter only); null with an exception set when it cannot be made.
PyObject* interned(PyObject*& slot, const char* text) {
    if (slot == nullptr) {
        slot = PyUnicode_InternFromString(text);
    }
    return slot;
}

PyObject* g_enums_name = nullptr;

// The classes asked of dorv._enums by name, each name made once; null (without an
// exception) for another name.
PyObject* class_attribute_name(std::string_view name) {
    static std::array<std::pair<std::string_view, PyObject*>, 2> names{{
        {"ValidationProfile", nullptr},
        {"FailureCategory", nullptr},
    }};
    for (auto& [text, slot] : names) {
        if (text == name) {
            return interned(slot, text.data());
        }
    }
    return nullptr;
}

}  // namespace

PyObject* enums_attribute(const char* name) {
    PyObject* module_name = interned(g_enums_name, "dorv._enums");
    if (module_name == nullptr) {
        return nullptr;
    }
    // The import statement's own road: a module already imported comes straight from
    // the module cache (which, like the import statement, waits for a thread that is
    // still importing it), anything else takes the full import with its errors. A
    // non-empty from-list makes the full import give the submodule itself rather than
    // the package. The cache road touches few objects: it runs on every call, while
    // other threads wait for the interpreter lock.
    Ref module(PyImport_GetModule(module_name));
    if (!module && PyErr_Occurred()) {
        return nullptr;
    }
    if (!module || module.get() == Py_None) {
        Ref from_list(Py_BuildValue("(s)", name));
        if (!from_list) {
            return nullptr;
        }
        module = Ref(
            PyImport_ImportModuleLevelObject(module_name, nullptr, nullptr, from_list.get(), 0));
        if (!module) {
            return nullptr;
        }
    }
    if (PyObject* attribute = class_attribute_name(name)) {
        return PyObject_GetAttr(module.get(), attribute);
    }
    if (PyErr_Occurred()) {
        return nullptr;
    }
    return PyObject_GetAttrString(module.get(), name);
}

}  // namespace dorv::python
