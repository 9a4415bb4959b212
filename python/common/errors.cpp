/*
 * Turns C++ exceptions into Python's error indicator. A catch block calls set_shared_python_error,
 * which rethrows the exception in flight and chooses the Python type from its C++ type; errors
 * with an errno go through set_os_error and raise_error.
 */
#include "python/common/errors.hpp"

#include <filesystem>
#include <new>
#include <system_error>

#include <brackenvolde/input_limits.hpp>

#include "python/common/json_crossing.hpp"

namespace bv::python {
namespace {

// OSError(errno, message): Python makes it the subclass for the errno.
void set_os_error(int error, const char* message) {
  raise_error(PyObject_CallFunction(PyExc_OSError, "is", error, message));
}

}  // namespace

PyObject* new_error(PyObject* type, const char* message) {
  return PyObject_CallFunction(type, "s", message);
}

// Takes over the caller's reference. Null means that making the exception failed and left its own
// Python error set, which stays in place.
void raise_error(PyObject* exception) {
  if (exception == nullptr) return;
  PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(exception)), exception);
  Py_DECREF(exception);
}

void set_shared_python_error() {
  try {
    // Only valid while an exception is being handled; elsewhere a bare throw ends the process.
    // PythonErrorSet needs no work, as its Python error is already set.
    throw;
  } catch (const PythonErrorSet&) {
  } catch (const JsonDepthError& error) {
    PyErr_SetString(PyExc_ValueError, error.what());
  } catch (const RefusedFileError& error) {
    // No errno: the file is there and readable, but not what a reader takes.
    PyErr_SetString(PyExc_OSError, error.what());
  } catch (const std::filesystem::filesystem_error& error) {
    set_os_error(error.code().value(), error.what());
  } catch (const std::system_error& error) {
    // Only these two categories carry numbers that can stand as an errno; a code from another
    // becomes a RuntimeError.
    if (error.code().category() == std::generic_category() ||
        error.code().category() == std::system_category()) {
      set_os_error(error.code().value(), error.what());
    } else {
      PyErr_SetString(PyExc_RuntimeError, error.what());
    }
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
  } catch (const std::exception& error) {
    PyErr_SetString(PyExc_RuntimeError, error.what());
  } catch (...) {
    PyErr_SetString(PyExc_RuntimeError, "unknown C++ exception");
  }
}

}  // namespace bv::python
