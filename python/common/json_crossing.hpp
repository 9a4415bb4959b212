// python/common/json_crossing.hpp — JSON values into and out of Python, for both modules:
// dict (keys in insertion order), list, str, int, float, bool and None. What JSON cannot hold
// (a tuple, a set, bytes, a NaN, a key that is not a str, an int beyond 64 bits, a cycle) is
// refused with TypeError or ValueError naming where it sits: "data['accounts'][0]: tuple is
// not a JSON value". Every function needs the GIL.
#pragma once

#include <Python.h>

#include <string_view>

#include <brackenvolde/json_value.hpp>

namespace bv::python {

// Thrown where a Python error has been set already: whoever turns exceptions into Python
// errors leaves it as it is.
struct PythonErrorSet {};

// A new reference. Throws PythonErrorSet (MemoryError, or a str that is not UTF-8).
PyObject* to_python(const JsonValue& value);

// The JSON value of object; name is how the error names the root ("data"), and key, when
// given, the member of the root that object is ("data['price']").
// Throws PythonErrorSet with TypeError or ValueError set.
JsonValue from_python(PyObject* object, std::string_view name, PyObject* key = nullptr);

// The text of a str as UTF-8 (valid while the str lives). Throws PythonErrorSet with
// ValueError naming `name` for a str holding a lone surrogate.
std::string_view utf8_of(PyObject* str, std::string_view name);

// An owned reference, released at the end of its scope.
class Ref {
 public:
  Ref() = default;
  explicit Ref(PyObject* owned) : object_(owned) {}
  ~Ref() { Py_XDECREF(object_); }
  Ref(Ref&& other) noexcept : object_(other.release()) {}
  Ref& operator=(Ref&& other) noexcept {
    Py_XSETREF(object_, other.release());
    return *this;
  }
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;

  PyObject* get() const { return object_; }
  PyObject* release() {
    PyObject* object = object_;
    object_ = nullptr;
    return object;
  }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  PyObject* object_ = nullptr;
};

// The new reference of a C API call, or PythonErrorSet when the call failed.
inline PyObject* checked(PyObject* result) {
  if (result == nullptr) throw PythonErrorSet{};
  return result;
}

}  // namespace bv::python
