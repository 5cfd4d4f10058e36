// A thin RAII layer over the CPython C API: owned references, the released
// interpreter lock, and the guard that keeps C++ exceptions out of CPython.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cxxabi.h>

#include <exception>
#include <new>
#include <utility>

namespace dorv::python {

// Owns one strong reference (or none). Constructing from a raw pointer steals it.
class Ref {
public:
    Ref() = default;
    explicit Ref(PyObject* object) : object_(object) {}
    static Ref borrow(PyObject* object) {
        Py_XINCREF(object);
        return Ref(object);
    }
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    Ref(Ref&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    Ref& operator=(Ref&& other) noexcept {
        Ref old(std::exchange(object_, std::exchange(other.object_, nullptr)));
        return *this;
    }
    ~Ref() { Py_XDECREF(object_); }

    PyObject* get() const { return object_; }
    // Gives up ownership: the caller now holds the reference.
    PyObject* release() { return std::exchange(object_, nullptr); }
    explicit operator bool() const { return object_ != nullptr; }

private:
    PyObject* object_ = nullptr;
};

// Releases the interpreter lock for the lifetime of the object and takes it back
// on every way out of the scope, an unwinding exception included. No Python
// object may be touched while it lives.
//
// Taking the lock back once the interpreter is finalizing ends the thread there
// (a daemon thread still validating when the program exits): the interpreter
// exits it with pthread_exit, whose unwinding must be let through this
// destructor and up to the thread's start, as through the interpreter's own
// frames. Hence noexcept(false), and `guarded` rethrows it.
class InterpreterUnlocked {
public:
    InterpreterUnlocked() : state_(PyEval_SaveThread()) {}
    InterpreterUnlocked(const InterpreterUnlocked&) = delete;
    InterpreterUnlocked& operator=(const InterpreterUnlocked&) = delete;
    ~InterpreterUnlocked() noexcept(false) { PyEval_RestoreThread(state_); }

private:
    PyThreadState* state_;
};

// Sets the Python exception for a C++ exception that reached the module boundary.
void set_error_from_current_exception() noexcept;

// Runs `body` (which follows the C API convention of returning a null or error
// value with an exception set) and turns any escaping C++ exception into a
// Python exception: std::bad_alloc becomes MemoryError.
template <typename Result, typename Body>
Result guarded(Result on_error, Body&& body) {
    try {
        return body();
    } catch (abi::__forced_unwind&) {
        throw;  // the thread is ending (see InterpreterUnlocked): no error to report
    } catch (...) {
        set_error_from_current_exception();
        return on_error;
    }
}

}  // namespace dorv::python
