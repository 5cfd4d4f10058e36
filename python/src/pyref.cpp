/*
 * Turns the C++ exception currently being handled into a Python exception; the bare rethrow means
 * it may only be called from inside a catch handler.
 */
#include "pyref.h"

#include <stdexcept>

namespace dorv::python {

void set_error_from_current_exception() noexcept {
    try {
        throw;
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    } catch (const std::exception& error) {
        PyErr_Format(PyExc_SystemError, "internal error in _dorv: %s", error.what());
    } catch (...) {
        PyErr_SetString(PyExc_SystemError, "internal error in _dorv");
    }
}

}  // namespace dorv::python
