// python/common/errors.hpp — the exceptions both libraries share, as Python errors. Each
// module turns its own library's exceptions into Python errors first, then calls this for
// the rest. Needs the GIL.
#pragma once

#include <Python.h>

namespace bv::python {

// Call only inside a catch block: sets the Python error for the exception being handled.
// A PythonErrorSet leaves the error already set; JsonDepthError is ValueError;
// RefusedFileError OSError (without an errno); std::system_error and std::filesystem::filesystem_error OSError
// with their errno, so that Python picks FileNotFoundError, PermissionError, ...;
// std::bad_alloc MemoryError; any other std::exception RuntimeError. Each keeps the
// library's message.
void set_shared_python_error();

// A new exception of `type` with message, not yet raised, so that the caller can give it
// attributes; nullptr with the error set when even that fails.
PyObject* new_error(PyObject* type, const char* message);

// Raises exception (a new reference, or nullptr for an error already set), taking it over.
void raise_error(PyObject* exception);

}  // namespace bv::python
