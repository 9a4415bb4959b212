// The native half of the Python package config_loader: the configuration library with Python
// values in and out. Every rule is the library's; this file only converts.
#include <Python.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <brackenvolde/config_loader.hpp>

#include "python/common/errors.hpp"
#include "python/common/json_crossing.hpp"

namespace py = pybind11;
namespace cl = bv::config_loader;
using bv::JsonValue;

namespace {

// A ConfigNode in Python holds the library's node, which shares its tree: a child handed
// out keeps the whole configuration alive. pybind11 needs a holder of a non-const type;
// nothing here changes a node.
using NodeHolder = std::shared_ptr<cl::ConfigNode>;

// The cast shares ownership and keeps the address, and by that address pybind11 finds the Python
// object already standing for a node.
NodeHolder held(const cl::ConfigNodePtr& node) {
  return std::const_pointer_cast<cl::ConfigNode>(node);
}

// Both are filled in once, as the module is set up, and keep their own reference from then on, so
// raising stays possible even if someone deletes the names from the module.
PyObject* validation_error_type = nullptr;
PyObject* parse_error_type = nullptr;

// to_python gives a new reference, so it is stolen, not borrowed; borrowing would leak one object
// per call.
py::object python_of(const JsonValue& value) {
  return py::reinterpret_steal<py::object>(bv::python::to_python(value));
}

// A member as the node holds it: a node, a list of nodes and plain values, or a
// plain value. Nodes come back as the same Python object while one is alive.
py::object member_object(const cl::ConfigMember& member) {
  // The order matters: value() is reached only for a member that is neither a node nor a list.
  // Lists recurse, so a list within a list also has its objects turned into nodes.
  if (member.is_node()) return py::cast(held(member.node_ptr()));
  if (member.is_list()) {
    const std::vector<cl::ConfigMember>& elements = member.list();
    py::list list(elements.size());
    for (std::size_t i = 0; i < elements.size(); ++i) list[i] = member_object(elements[i]);
    return list;
  }
  return python_of(member.value());
}

// A path argument: None or "" for DEFAULT_CONFIG_PATH, else a str, bytes or os.PathLike.
std::string path_of(py::handle path) {
  // The empty string stands for the default path, so None and "" reach the library as the same
  // argument.
  if (path.is_none()) return {};
  PyObject* converted = nullptr;
  // The converter accepts str, bytes and os.PathLike and gives a new bytes object in the file
  // system's encoding. Zero means failure with the Python error set, for example a TypeError for
  // an int or a ValueError for an embedded null character.
  if (PyUnicode_FSConverter(path.ptr(), &converted) == 0) throw py::error_already_set();
  const py::bytes bytes = py::reinterpret_steal<py::bytes>(converted);
  return std::string(bytes);
}

// The reverse of path_of: bytes that the file system's encoding cannot decode become surrogate
// escapes, so an unusual file name survives the trip to Python and back.
py::str fs_text(const std::string& path) {
  return py::reinterpret_steal<py::str>(
      bv::python::checked(PyUnicode_DecodeFSDefaultAndSize(path.data(), static_cast<Py_ssize_t>(path.size()))));
}

// "parse error at line 3, column 7: ..." gives 3 and 7.
std::pair<int, int> line_and_column(const char* message) {
  const char* at = std::strstr(message, " at line ");
  int line = 0;
  int column = 0;
  // Both numbers must be read; a message with no position, or just half of one, gives 0 and 0,
  // which the caller turns into None.
  if (at == nullptr || std::sscanf(at, " at line %d, column %d", &line, &column) != 2) return {0, 0};
  return {line, column};
}

// An exception of type with message and attributes, raised. The attributes are set before
// it is raised: no Python call may run while an error is set.
void raise_with(PyObject* type, const char* message,
                std::initializer_list<std::pair<const char*, py::object>> attributes) {
  // A null exception means that an error is already set. The loop then does nothing and
  // raise_error leaves that error in place; a failing attribute takes the same way out, so the
  // caller gets some error in every case.
  PyObject* exception = bv::python::new_error(type, message);
  for (const auto& [name, value] : attributes) {
    if (exception != nullptr && PyObject_SetAttrString(exception, name, value.ptr()) != 0) {
      Py_CLEAR(exception);
    }
  }
  bv::python::raise_error(exception);
}

void set_config_python_error() {
  try {
    // The bare throw rethrows the exception being handled, which lets one chain of catch clauses
    // sort it. It therefore has to be called from inside a catch block, as the translator below
    // does.
    throw;
  } catch (const py::builtin_exception&) {
    // Throwing out of a translator hands the exception to pybind11's next one. The py::type_error
    // of node_of leaves this way.
    throw;  // pybind11's own, which it sets itself
  } catch (const cl::ValidationError& error) {
    raise_with(validation_error_type, error.what(), {{"problems", py::cast(error.problems())}});
  } catch (const cl::ConfigTypeError& error) {
    PyErr_SetString(PyExc_TypeError, error.what());
  } catch (const cl::NotInitializedError& error) {
    PyErr_SetString(PyExc_RuntimeError, error.what());
  } catch (const cl::ConfigLockTimeout& error) {
    PyErr_SetString(PyExc_TimeoutError, error.what());
  } catch (const nlohmann::json::parse_error& error) {
    // Line and column count from 1, so 0 can mean unknown and becomes None. A byte count of 7
    // gives pos 6; a count of 0 stays 0, since subtracting from an unsigned 0 would wrap to a huge
    // offset.
    const auto [line, column] = line_and_column(error.what());
    raise_with(parse_error_type, error.what(),
               {{"lineno", line > 0 ? py::object(py::int_(line)) : py::none()},
                {"colno", column > 0 ? py::object(py::int_(column)) : py::none()},
                // nlohmann counts the bytes read; Python's JSON errors give the offset, from 0.
                {"pos", py::int_(error.byte > 0 ? error.byte - 1 : 0)}});
  } catch (const nlohmann::json::type_error& error) {
    PyErr_SetString(PyExc_TypeError, error.what());
  } catch (const nlohmann::json::out_of_range& error) {
    PyErr_SetString(PyExc_ValueError, error.what());
  } catch (...) {
    // Whatever is not the configuration library's own ends here, including PythonErrorSet, whose
    // Python error is already set and stays as it is.
    bv::python::set_shared_python_error();
  }
}

// Missing attribute: AttributeError with name and obj, as Python's own, so that the
// interpreter suggests a close key.
[[noreturn]] void raise_attribute_error(const char* message, py::handle name, py::handle node) {
  // The handles belong to the caller, so each is borrowed into an object with its own reference
  // for the exception to keep.
  raise_with(PyExc_AttributeError, message,
             {{"name", py::reinterpret_borrow<py::object>(name)},
              {"obj", py::reinterpret_borrow<py::object>(node)}});
  // error_already_set picks up the Python error just raised and carries it through the C++ frames
  // to pybind11, which sets it again for the interpreter.
  throw py::error_already_set();
}

// KeyError(key), whatever the key (a None or a tuple included).
[[noreturn]] void raise_key_error(py::handle key) {
  // The exception is made by calling KeyError with one argument. Setting the error from the bare
  // key would let Python spread a tuple over several arguments and turn None into no argument at
  // all.
  bv::python::raise_error(PyObject_CallFunctionObjArgs(PyExc_KeyError, key.ptr(), nullptr));
  throw py::error_already_set();
}

// The key as UTF-8, or nothing when it is not a str.
std::optional<std::string> key_text(py::handle key) {
  // A key that is not a str cannot be in a JSON object, so it counts as missing: 3 in node is
  // False, node[3] a KeyError, and node.get(3) the default. A str with a lone surrogate is a
  // ValueError instead.
  if (!PyUnicode_Check(key.ptr())) return std::nullopt;
  return std::string(bv::python::utf8_of(key.ptr(), "key"));
}

cl::ConfigNode node_of(py::handle data, const char* name) {
  // An existing node is taken as it is, with no trip through Python values; a dict is converted
  // and checked as a whole before anything is saved.
  if (py::isinstance<cl::ConfigNode>(data)) return *data.cast<NodeHolder>();
  if (!PyDict_Check(data.ptr())) {
    throw py::type_error(std::string(name) + " must be a ConfigNode or a dict, not " +
                         Py_TYPE(data.ptr())->tp_name);
  }
  return cl::ConfigNode(bv::python::from_python(data.ptr(), name));
}

py::list node_list(const std::vector<cl::ConfigNodePtr>& nodes) {
  py::list list(nodes.size());
  for (std::size_t i = 0; i < nodes.size(); ++i) list[i] = py::cast(held(nodes[i]));
  return list;
}

// The library's call without the GIL: it reads files, or waits for the current
// configuration's lock.
template <typename Call>
auto unlocked(Call&& call) {
  // The result is built before this object's destructor takes the GIL back, and the destructor
  // also runs when the call throws. So the call must not touch a Python object: callers turn their
  // arguments into C++ values first and make Python objects from the result afterwards.
  const py::gil_scoped_release released;
  return call();
}

}  // namespace

PYBIND11_MODULE(_config_loader, m) {
  m.doc() = "The configuration library; import it as config_loader.";
  // Registered for this module alone, so other pybind11 modules in the process keep their own
  // handling of the same C++ types. The rethrow inside the try gives set_config_python_error the
  // active exception it needs.
  py::register_local_exception_translator([](std::exception_ptr raised) {
    try {
      if (raised) std::rethrow_exception(raised);
    } catch (...) {
      set_config_python_error();
    }
  });

  validation_error_type = PyErr_NewExceptionWithDoc(
      "config_loader.ConfigValidationError",
      "The configuration breaks the loader's checks. str() is \"Config validation failed:\" and\n"
      "one \"\\n  - <problem>\" line per problem; problems lists them, in check order.",
      PyExc_ValueError, nullptr);
  parse_error_type = PyErr_NewExceptionWithDoc(
      "config_loader.ConfigParseError",
      "The configuration file is not JSON: the reader's message, which names the line and\n"
      "column; also as lineno and colno (from 1), and pos, the offset from 0 of the byte where\n"
      "reading stopped.",
      PyExc_ValueError, nullptr);
  // One check serves both calls, and it comes before the types are used as attributes, which would
  // need a valid object.
  if (validation_error_type == nullptr || parse_error_type == nullptr) throw py::error_already_set();
  // The attribute takes its own reference; the one from creating the type stays with the global.
  m.attr("ConfigValidationError") = py::handle(validation_error_type);
  m.attr("ConfigParseError") = py::handle(parse_error_type);

  py::class_<cl::ConfigNode, NodeHolder> node_class(m, "ConfigNode", R"(One JSON object of the configuration, read-only.

Member access: node.brokers.projectx.accounts. A member whose value is an object is a
ConfigNode, one whose value is an array a new list of ConfigNodes (object elements) and
plain values, any other the value; a missing key is an AttributeError. Item access,
node['key'], gives the raw value (dicts stay dicts); a missing key is a KeyError. 'key' in
node, node.get(key, default=None) and node.to_dict() read the same raw values. Every value
handed out is a new object: changing it changes nothing in the node. A node never changes,
so any thread may read it.)");
  // pickle finds a class by its module and name, so this must name the public package, from which
  // ConfigNode can be imported.
  node_class.attr("__module__") = "config_loader";
  // Neither a sequence nor an iterable of keys: to_dict() is.
  node_class.attr("__iter__") = py::none();
  node_class.def(py::init([](py::handle data) {
             return std::make_shared<cl::ConfigNode>(bv::python::from_python(data.ptr(), "data"));
           }),
           py::arg("data"),
           "A node over a copy of data, a dict with str keys holding JSON values; anything else\n"
           "is a TypeError (or ValueError) naming where it sits.")
      .def(
          "__getattr__",
          [](py::handle self, py::str name) -> py::object {
            // Python calls __getattr__ only after the normal lookup has failed, so a key named
            // like a method, such as get or to_dict, is reached by node['get'] and not by
            // node.get. self arrives as a handle because the error carries the Python object
            // itself.
            const NodeHolder& node = self.cast<const NodeHolder&>();
            try {
              // The library's out_of_range has to become an AttributeError, since hasattr and
              // getattr with a default understand nothing else.
              return member_object(node->attr(std::string(name)));
            } catch (const std::out_of_range& missing) {
              raise_attribute_error(missing.what(), name, self);
            }
          },
          py::arg("name"))
      .def(
          "__getitem__",
          [](const cl::ConfigNode& self, py::handle key) -> py::object {
            const std::optional<std::string> text = key_text(key);
            // The test comes before the lookup, so that a missing key gives a KeyError holding the
            // caller's own key object, not the library's message.
            if (!text || !self.contains(*text)) raise_key_error(key);
            return python_of(self[*text]);
          },
          py::arg("key"))
      .def(
          "__contains__",
          [](const cl::ConfigNode& self, py::handle key) {
            const std::optional<std::string> text = key_text(key);
            return text && self.contains(*text);
          },
          py::arg("key"))
      .def(
          "get",
          [](const cl::ConfigNode& self, py::handle key, py::object fallback) -> py::object {
            const std::optional<std::string> text = key_text(key);
            // The fallback is returned as the very object passed in, with no conversion, so it
            // need not be a JSON value.
            if (!text || !self.contains(*text)) return fallback;
            return python_of(self[*text]);
          },
          py::arg("key"), py::arg("default") = py::none(),
          "The raw value of key, or default when the node has no such key (a key present with\n"
          "the value None gives None).")
      .def(
          "to_dict", [](const cl::ConfigNode& self) { return python_of(self._data()); },
          "A new dict equal to the node's object, keys in order, for writing out.")
      .def_property_readonly(
          "_data", [](const cl::ConfigNode& self) { return python_of(self._data()); },
          "The wrapped object as supplied, as a new dict.")
      .def("__repr__",
           [](const cl::ConfigNode& self) {
             // The length is passed along, so text holding a null character is not cut short.
             const std::string text = self.text();
             return py::str(text.data(), text.size());
           })
      .def("__dir__",
           [](py::handle self) {
             // A set, because a key may share its name with a method; dir() sorts whatever it
             // gets. The base names come from object's own __dir__, as calling dir(self) here
             // would come back to this function without end.
             py::set names;
             for (py::handle name : py::module_::import("builtins").attr("object").attr("__dir__")(self)) {
               names.add(name);
             }
             for (const auto& [key, value] : self.cast<const cl::ConfigNode&>()._data().items()) {
               names.add(py::str(key));
             }
             return names;
           })
      .def("__reduce__", [](py::handle self) {
        // pickle and copy rebuild the node by calling its type with this dict, so the copy goes
        // through the same conversion as any new node and shares nothing with the old one.
        return py::make_tuple(self.get_type(),
                              py::make_tuple(python_of(self.cast<const cl::ConfigNode&>()._data())));
      });

  m.def(
      "load_config",
      [](py::handle path) {
        // path_of calls into Python, so it must finish before the GIL is released; the lambda then
        // sees just a std::string.
        const std::string file = path_of(path);
        return unlocked([&] { return std::make_shared<cl::ConfigNode>(cl::load_config(file)); });
      },
      py::arg("path") = py::none(),
      R"(The configuration: the defaults with the file at path merged over them, the contract
search texts set, home-relative paths expanded, validated. path is a str or os.PathLike;
None or "" means DEFAULT_CONFIG_PATH. A missing file gives the defaults (its folder is
created, the file is not) and skips the ProjectX account checks.

Raises ConfigValidationError (a ValueError) listing every problem, ConfigParseError (a
ValueError) for a file that is not JSON, TypeError for a value of the wrong JSON kind where
the loader needs another, ValueError for nesting deeper than 1000, OSError for a file or
folder it cannot read or make (FileNotFoundError, PermissionError, ... by errno). The GIL is
released while it works.)");

  m.def(
      "save_config",
      [](py::handle data, py::handle path) {
        // Both arguments become C++ values while the GIL is held. Another thread may change the
        // dict during the write, and the file still gets the state it had at this call.
        const cl::ConfigNode node = node_of(data, "data");
        const std::string file = path_of(path);
        unlocked([&] { cl::save_config(node, file); });
      },
      py::arg("data"), py::arg("path") = py::none(),
      R"(Writes data (a ConfigNode, or a dict) to path in the file's text form: two-space
indentation, non-ASCII as \u escapes, no final line break. None or "" means
DEFAULT_CONFIG_PATH; missing folders are created. The file is replaced atomically, under the
configuration file's lock (TimeoutError after 30 s of another program holding it). Raises
OSError when it cannot write. The GIL is released while it works.)");

  m.def(
      "init_config",
      [](py::handle path) {
        const std::string file = path_of(path);
        // Only the C++ call runs unlocked; pybind11 makes the Python object from the returned
        // pointer once the GIL is back.
        return held(unlocked([&] { return cl::init_config(file); }));
      },
      py::arg("path") = py::none(),
      R"(load_config(path), made the process's current configuration, which the accessors
read; returns it. Calling it again replaces it; nodes handed out before stay valid. Raises
what load_config raises.)");

  // The list is new on each call, but its nodes come back as the same Python objects for as long
  // as one is alive. node_list creates Python objects, so it takes the result after unlocked has
  // returned.
  m.def(
      "get_accounts", [] { return node_list(unlocked(cl::get_accounts)); },
      R"(The enabled accounts of brokers.projectx.accounts, in list order: those whose 'enabled'
is absent or truthy. The nodes themselves, not copies. RuntimeError before init_config.)");
  m.def(
      "get_leader_account",
      []() -> py::object {
        // A null pointer is the library's way of saying that no account is enabled, and is tested
        // before it is wrapped.
        const cl::ConfigNodePtr leader = unlocked(cl::get_leader_account);
        if (!leader) return py::none();
        return py::cast(held(leader));
      },
      R"(The first enabled account whose 'leader' is truthy, else the first enabled account, else
None. RuntimeError before init_config.)");
  m.def(
      "get_order_routing_accounts",
      [] { return node_list(unlocked(cl::get_order_routing_accounts)); },
      R"(The enabled accounts whose 'follower' is absent or not truthy, in list order.
RuntimeError before init_config.)");
  m.def(
      "is_test_mode", [] { return python_of(unlocked(cl::is_test_mode)); },
      "strategy.test_mode as stored (False by default). RuntimeError before init_config.");
  m.def(
      "get_test_account_id", [] { return python_of(unlocked(cl::get_test_account_id)); },
      "strategy.practice_account_id as stored (None by default). RuntimeError before init_config.");

  // The constants are made on each read: a caller that changes what it got cannot change
  // the process's defaults, nor what the next reader gets.
  m.def(
      "__getattr__",
      [](py::str name) -> py::object {
        // Python asks a module's __getattr__ only for names missing from its namespace, so the
        // functions and exception types above never come through here.
        const std::string key = name;
        if (key == "DEFAULTS") return python_of(cl::DEFAULTS);
        if (key == "POINT_VALUES") return python_of(cl::POINT_VALUES);
        if (key == "DEFAULT_CONFIG_PATH") return fs_text(cl::DEFAULT_CONFIG_PATH.str());
        if (key == "CONFIG_DIR") {
          // The folder is derived from the default path, so the two cannot disagree: a path
          // /a/b.json gives /a.
          return fs_text(std::filesystem::path(cl::DEFAULT_CONFIG_PATH.str()).parent_path().string());
        }
        const std::string message = "module 'config_loader' has no attribute '" + key + "'";
        // This throws, so the lambda needs no return at its end. message lives in this frame,
        // which is enough, as the exception is created before the stack unwinds.
        raise_attribute_error(message.c_str(), name, py::none());
      },
      py::arg("name"));
}
