// Argument checking and conversion shared by the module's functions and the
// SafetyLimits constructor. Every helper returns false (or null) with a Python
// exception set when it fails.
#pragma once

#include "pyref.h"

#include <cstdint>
#include <string>

namespace dorv::python {

// Adds the note "while processing '{name}'" to the exception being raised.
void add_processing_note(const char* name);

// TypeError "'{type}' object is not an instance of '{expected}'" ("'None' is not an
// instance of '{expected}'" for None), naming the object's qualified type.
void raise_not_instance(PyObject* object, const char* expected);
// Its format for an object other than None: the qualified type name (%U) and the
// expected type (%s).
inline constexpr const char* kNotInstanceFormat = "'%U' object is not an instance of '%s'";

// TypeError "{function} takes {max} positional arguments but {given} was/were given".
void raise_too_many_positional(const char* function, Py_ssize_t max, Py_ssize_t given);

// TypeError "{function} got an unexpected keyword argument '{keyword}'".
void raise_unexpected_keyword(const char* function, PyObject* keyword);

// The arguments of validate_pdf and its siblings, as borrowed references.
struct CallArguments {
    PyObject* first = nullptr;  // path or data
    PyObject* profile = Py_None;
    PyObject* limits = Py_None;
};

// Sorts a fast call's arguments into `first(, *, profile=None, limits=None)`.
// `function` is the name used in messages ("validate_pdf()").
bool parse_call_arguments(const char* function, const char* first_name, PyObject* const* args,
                          Py_ssize_t nargs, PyObject* kwnames, CallArguments& out);

// The file-system bytes of a str or a path-like object returning str; errors carry
// the note naming `path`.
bool convert_path(PyObject* object, std::string& out);

// An unsigned 64-bit value from an int or an object with __index__; errors carry the
// note naming `name`.
bool convert_u64(PyObject* value, const char* name, uint64_t& out);

// A new str from UTF-8 bytes; ill-formed sequences become U+FFFD instead of failing.
PyObject* text_to_str(const std::string& text);

}  // namespace dorv::python

namespace dorv::python {

// The attribute `name` of the module dorv._enums, imported afresh on every call
// (a lookup in the interpreter's module cache after the first time).
PyObject* enums_attribute(const char* name);

}  // namespace dorv::python
