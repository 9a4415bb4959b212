/*
 * Turns JSON values into Python objects and Python objects into JSON values, setting a Python
 * error and throwing PythonErrorSet whenever a value cannot cross. Going in, a plain str, float or
 * int is converted directly, and anything else goes to a walker that recurses through dicts and
 * lists. The walker keeps two stacks in step with that recursion: the path taken, for the error's
 * text, and the containers open, to bound depth and spot cycles. A refusal leaves both stacks as
 * they were, so each conversion gets a walker of its own. Going out, unfinished containers sit in
 * a Ref, so a throw part-way releases them.
 */
#include "python/common/json_crossing.hpp"

#include <cmath>
#include <string>
#include <vector>

#include <brackenvolde/input_limits.hpp>

namespace bv::python {
namespace {

// The null error handler means strict decoding: bytes that are not valid UTF-8 raise
// UnicodeDecodeError instead of being replaced.
Ref decoded(const std::string& text) {
  return Ref(checked(PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), nullptr)));
}

// A walk over a Python value, keeping the path to where it is, for the error's message.
class Walker {
 public:
  // A key becomes the first step of the path without opening a container, so base_ is 1 with a key
  // and 0 without. The key is borrowed and must outlive the walker.
  explicit Walker(std::string_view name, PyObject* key = nullptr) : name_(name) {
    if (key != nullptr) path_.push_back({key, 0});
    base_ = path_.size();
  }

  JsonValue walk(PyObject* object) {
    if (object == Py_None) return nullptr;
    // bool is a subclass of int in Python, so it must be tested before PyLong_Check, or True would
    // become 1.
    if (PyBool_Check(object)) return object == Py_True;
    if (PyLong_Check(object)) return integer(object);
    if (PyFloat_Check(object)) {
      const double value = PyFloat_AS_DOUBLE(object);
      if (!std::isfinite(value)) {
        fail(PyExc_ValueError, text_of(object) + " is not a JSON number", path_.size());
      }
      return value;
    }
    if (PyUnicode_Check(object)) return std::string(text(object));
    if (PyDict_Check(object)) return object_of(object);
    if (PyList_Check(object)) return array_of(object);
    std::string what = std::string(Py_TYPE(object)->tp_name) + " is not a JSON value";
    if (PyTuple_Check(object)) what += " (a list is)";
    fail(PyExc_TypeError, what, path_.size());
  }

  std::string_view text(PyObject* str) {
    Py_ssize_t size = 0;
    const char* bytes = PyUnicode_AsUTF8AndSize(str, &size);
    // The encoding error is cleared before fail builds the path, since that calls repr on the
    // keys, and Python code must not run while an error is set.
    if (bytes == nullptr) {
      PyErr_Clear();
      fail(PyExc_ValueError, "str holds a lone surrogate, which UTF-8 cannot encode",
           path_.size());
    }
    return {bytes, static_cast<std::size_t>(size)};
  }

 private:
  // One step down from a container: a key of a dict (borrowed) or an index of a list.
  struct Step {
    PyObject* key;
    Py_ssize_t index;
  };

  JsonValue integer(PyObject* object) {
    int overflow = 0;
    const long long value = PyLong_AsLongLongAndOverflow(object, &overflow);
    if (overflow == 0) {
      // -1 is both a valid result and the mark of a failure; only PyErr_Occurred tells them apart.
      if (value == -1 && PyErr_Occurred()) throw PythonErrorSet{};
      return static_cast<JsonValue::number_integer_t>(value);
    }
    // Values from 2**63 to 2**64-1 overflow long long but fit unsigned: 2**63 is kept here, while
    // 2**64 sets an OverflowError, which is cleared for the message below. An int under -2**63 has
    // overflow -1 and goes straight to that message.
    if (overflow > 0) {
      const unsigned long long unsigned_value = PyLong_AsUnsignedLongLong(object);
      if (!(unsigned_value == static_cast<unsigned long long>(-1) && PyErr_Occurred())) {
        return static_cast<JsonValue::number_unsigned_t>(unsigned_value);
      }
      PyErr_Clear();
    }
    fail(PyExc_ValueError,
         "int is beyond the JSON integers (-2**63 to 2**64-1) that the libraries hold",
         path_.size());
  }

  JsonValue object_of(PyObject* dict) {
    enter(dict);
    JsonValue result(JsonValue::value_t::object);
    auto& members = result.get_ref<JsonValue::object_t&>();
    members.reserve(static_cast<std::size_t>(PyDict_GET_SIZE(dict)));
    Py_ssize_t position = 0;
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    while (PyDict_Next(dict, &position, &key, &value)) {
      if (!PyUnicode_Check(key)) {
        fail(PyExc_TypeError,
             "key " + text_of(key) + " is a " + Py_TYPE(key)->tp_name + ", not a str",
             path_.size());
      }
      Py_ssize_t size = 0;
      const char* bytes = PyUnicode_AsUTF8AndSize(key, &size);
      if (bytes == nullptr) {
        PyErr_Clear();
        fail(PyExc_ValueError,
             "key " + text_of(key) + " holds a lone surrogate, which UTF-8 cannot encode",
             path_.size());
      }
      // The step is pushed before the value is walked, so that a refusal anywhere below names this
      // key. PyDict_Next lends the key, and the step borrows it in turn.
      path_.push_back({key, 0});
      // A dict's keys are distinct, so each is appended without a lookup.
      members.emplace_back(std::string(bytes, static_cast<std::size_t>(size)), walk(value));
      path_.pop_back();
    }
    open_.pop_back();
    return result;
  }

  JsonValue array_of(PyObject* list) {
    enter(list);
    JsonValue result(JsonValue::value_t::array);
    auto& elements = result.get_ref<JsonValue::array_t&>();
    const Py_ssize_t size = PyList_GET_SIZE(list);
    elements.reserve(static_cast<std::size_t>(size));
    for (Py_ssize_t i = 0; i < size; ++i) {
      // A null key marks the step as a list index, which path_text prints as a number.
      path_.push_back({nullptr, i});
      elements.push_back(walk(PyList_GET_ITEM(list, i)));
      path_.pop_back();
    }
    open_.pop_back();
    return result;
  }

  // Nesting is bounded as the libraries bound it; a container within itself goes past any
  // bound, and is named as what it is.
  void enter(PyObject* container) {
    // The container is pushed before the search so that it can be the repeated one. The search
    // finds the shortest prefix that ends in a repeat: for a list holding itself as its first
    // element, open_[1] equals open_[0], so the path is base_ + 1 steps long and reads data[0]
    // instead of a thousandfold chain.
    if (open_.size() >= MAX_JSON_DEPTH) {
      open_.push_back(container);
      for (std::size_t later = 1; later < open_.size(); ++later) {
        for (std::size_t earlier = 0; earlier < later; ++earlier) {
          if (open_[earlier] == open_[later]) {
            fail(PyExc_ValueError, "circular reference: it contains itself", base_ + later);
          }
        }
      }
      fail(PyExc_ValueError,
           "nested deeper than " + std::to_string(MAX_JSON_DEPTH) + " levels", path_.size());
    }
    open_.push_back(container);
  }

  // repr(object), or its type's name when even that fails.
  static std::string text_of(PyObject* object) {
    // repr may run a class's own code and raise; that error is dropped so that the refusal being
    // reported is the one the caller sees.
    Ref repr(PyObject_Repr(object));
    if (!repr) {
      PyErr_Clear();
      return std::string("a ") + Py_TYPE(object)->tp_name;
    }
    Py_ssize_t size = 0;
    const char* bytes = PyUnicode_AsUTF8AndSize(repr.get(), &size);
    if (bytes == nullptr) {
      PyErr_Clear();
      return std::string("a ") + Py_TYPE(object)->tp_name;
    }
    return {bytes, static_cast<std::size_t>(size)};
  }

  // The path of the first `steps` steps: data['accounts'][0]; a long one with its middle
  // left out.
  std::string path_text(std::size_t steps) const {
    constexpr std::size_t HEAD = 8, TAIL = 2;
    std::string text(name_);
    for (std::size_t i = 0; i < steps; ++i) {
      // With 12 steps, 0 to 7 are written, then at 8 the mark is added and i becomes 9, which the
      // loop raises to 10, so 10 and 11 follow. Eleven steps are written in full, as the mark
      // would replace just one.
      if (steps > HEAD + TAIL + 1 && i == HEAD) {
        text += "[…]";
        i = steps - TAIL - 1;
        continue;
      }
      const Step& step = path_[i];
      text += '[';
      text += step.key != nullptr ? text_of(step.key) : std::to_string(step.index);
      text += ']';
    }
    return text;
  }

  // The message is built before the error is set, because path_text may call repr. steps can be
  // fewer than path_ holds, as for a cycle.
  [[noreturn]] void fail(PyObject* type, const std::string& what, std::size_t steps) const {
    PyErr_SetString(type, (path_text(steps) + ": " + what).c_str());
    throw PythonErrorSet{};
  }

  std::string_view name_;
  std::vector<Step> path_;
  std::size_t base_ = 0;  // steps before the first container
  std::vector<PyObject*> open_;  // the containers walked into, outermost first
};

}  // namespace

PyObject* to_python(const JsonValue& value) {
  switch (value.type()) {
    case JsonValue::value_t::null:
      Py_RETURN_NONE;
    case JsonValue::value_t::boolean:
      return PyBool_FromLong(value.get<bool>() ? 1 : 0);
    case JsonValue::value_t::number_integer:
      return checked(PyLong_FromLongLong(value.get<JsonValue::number_integer_t>()));
    case JsonValue::value_t::number_unsigned:
      return checked(PyLong_FromUnsignedLongLong(value.get<JsonValue::number_unsigned_t>()));
    case JsonValue::value_t::number_float:
      return checked(PyFloat_FromDouble(value.get<JsonValue::number_float_t>()));
    case JsonValue::value_t::string:
      return decoded(value.get_ref<const std::string&>()).release();
    case JsonValue::value_t::array: {
      Ref list(checked(PyList_New(static_cast<Py_ssize_t>(value.size()))));
      Py_ssize_t i = 0;
      // PyList_SET_ITEM takes over the new reference. If an element throws, the slots not yet
      // filled are null, which the list's deallocation allows.
      for (const JsonValue& element : value) PyList_SET_ITEM(list.get(), i++, to_python(element));
      return list.release();
    }
    case JsonValue::value_t::object: {
      Ref dict(checked(PyDict_New()));
      for (const auto& [key, member] : value.get_ref<const JsonValue::object_t&>()) {
        const Ref name = decoded(key);
        // PyDict_SetItem adds its own references, so the key's and the item's must be released
        // here, unlike a list's element.
        const Ref item(to_python(member));
        if (PyDict_SetItem(dict.get(), name.get(), item.get()) != 0) throw PythonErrorSet{};
      }
      return dict.release();
    }
    case JsonValue::value_t::binary:
    case JsonValue::value_t::discarded:
      break;
  }
  PyErr_SetString(PyExc_TypeError, "a JSON value of no JSON kind");
  throw PythonErrorSet{};
}

JsonValue from_python(PyObject* object, std::string_view name, PyObject* key) {
  // The values alert payloads hold most, converted without setting up a walk; anything
  // else, and any value refused, takes the walk, which names where it sits.
  if (PyUnicode_CheckExact(object)) {
    Py_ssize_t size = 0;
    if (const char* bytes = PyUnicode_AsUTF8AndSize(object, &size)) {
      return std::string_view(bytes, static_cast<std::size_t>(size));
    }
    // A str that cannot be encoded falls through to the walk, which encodes it again to give the
    // error its path; the first error must be gone by then.
    PyErr_Clear();
  } else if (PyFloat_CheckExact(object)) {
    const double value = PyFloat_AS_DOUBLE(object);
    if (std::isfinite(value)) return value;
  } else if (PyLong_CheckExact(object)) {
    int overflow = 0;
    const long long value = PyLong_AsLongLongAndOverflow(object, &overflow);
    if (overflow == 0 && !(value == -1 && PyErr_Occurred())) {
      return static_cast<JsonValue::number_integer_t>(value);
    }
    // An int from 2**63 up also arrives here and is retried by the walk, which can hold it as
    // unsigned.
    PyErr_Clear();
  }
  return Walker(name, key).walk(object);
}

std::string_view utf8_of(PyObject* str, std::string_view name) {
  return Walker(name).text(str);
}

}  // namespace bv::python
