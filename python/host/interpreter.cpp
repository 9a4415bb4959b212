// Python.h first: it sets feature macros the system headers read.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "python/host/interpreter.hpp"

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "python/host/host_module.hpp"
#include "python/host/output_lines.hpp"

namespace bv::python_host {
namespace {

namespace fs = std::filesystem;

void say(const std::string& line) { write_output(STDERR_FILENO, "python host: " + line + "\n"); }

// BASE_DIR: the launcher loads the host from there.
std::string base_dir() {
  Dl_info info{};
  if (::dladdr(reinterpret_cast<void*>(&run_component), &info) == 0 || info.dli_fname == nullptr) return "";
  return fs::absolute(info.dli_fname).lexically_normal().parent_path().string();
}

// Extension modules built the Debian way do not link libpython; they take its symbols from
// the process. The host is loaded RTLD_LOCAL, which keeps the libpython it links out of
// their sight, so it makes that copy global before anything imports one. "" when done.
std::string make_python_global() {
  Dl_info info{};
  if (::dladdr(reinterpret_cast<void*>(&Py_InitializeFromConfig), &info) == 0 || info.dli_fname == nullptr) {
    return "cannot find the loaded libpython";
  }
  if (::dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_GLOBAL) == nullptr) {
    const char* error = ::dlerror();
    return std::string("cannot make libpython's symbols global: ") + (error != nullptr ? error : "");
  }
  return "";
}

std::string status_text(const PyStatus& status) {
  std::string text = status.func != nullptr ? std::string(status.func) + ": " : "";
  return text + (status.err_msg != nullptr ? status.err_msg : "failed");
}

struct Interpreter {
  std::string failure;  // why it could not start; "" when it runs
  // host_module.py's steps of a run.
  PyObject* prepare_run = nullptr;
  PyObject* end_run = nullptr;
  PyObject* print_exception = nullptr;
  PyObject* takes_listen_fd = nullptr;
};

// With the GIL: the host module's functions, and its start. "" when done; otherwise the
// traceback is on standard error.
std::string start_host_module(Interpreter& py) {
  PyObject* module = PyImport_ImportModule(HOST_MODULE_NAME);
  if (module != nullptr) {
    py.prepare_run = PyObject_GetAttrString(module, "_prepare_run");
    py.end_run = PyObject_GetAttrString(module, "_end_run");
    py.print_exception = PyObject_GetAttrString(module, "_print_exception");
    py.takes_listen_fd = PyObject_GetAttrString(module, "_takes_listen_fd");
    PyObject* folder = PyUnicode_DecodeFSDefault(base_dir().c_str());
    PyObject* started = folder != nullptr ? PyObject_CallMethod(module, "_start", "O", folder) : nullptr;
    Py_XDECREF(started);
    Py_XDECREF(folder);
    Py_DECREF(module);
    if (started != nullptr && py.prepare_run != nullptr && py.end_run != nullptr && py.print_exception != nullptr &&
        py.takes_listen_fd != nullptr) {
      return "";
    }
  }
  PyErr_PrintEx(0);
  return std::string("cannot start ") + HOST_MODULE_NAME;
}

Interpreter start_interpreter() {
  Interpreter py;
  py.failure = make_python_global();
  if (!py.failure.empty()) return py;
  register_host_module();
  PyPreConfig preconfig;
  PyPreConfig_InitPythonConfig(&preconfig);
  // The process's locale and environment stay the launcher's: Python reads and writes UTF-8
  // rather than set LC_CTYPE, or put it in the environment, while other threads run.
  preconfig.configure_locale = 0;
  preconfig.coerce_c_locale = 0;
  preconfig.utf8_mode = 1;
  PyStatus status = Py_PreInitialize(&preconfig);
  if (PyStatus_Exception(status)) {
    py.failure = status_text(status);
    return py;
  }
  PyConfig config;
  PyConfig_InitPythonConfig(&config);
  // The launcher alone handles Ctrl-C, SIGTERM and SIGHUP, and has SIGPIPE ignored.
  config.install_signal_handlers = 0;
  config.parse_argv = 0;
  // Its library and sys.executable from the interpreter the host was built against, never
  // from whichever python3 comes first on PATH.
  status = PyConfig_SetBytesString(&config, &config.program_name, BV_PYTHON_EXECUTABLE);
  if (!PyStatus_Exception(status)) status = Py_InitializeFromConfig(&config);
  PyConfig_Clear(&config);
  if (PyStatus_Exception(status)) {
    py.failure = status_text(status);
    return py;
  }
  py.failure = start_host_module(py);
  // Every run, the first included, takes the GIL as it begins.
  PyEval_SaveThread();
  return py;
}

Interpreter& interpreter() {
  static Interpreter py = start_interpreter();
  return py;
}

// The status a SystemExit with this code gives, as Python's own: none or None is 0, an
// integer is itself (1 when it is beyond an int), anything else is written to standard
// error and is 1.
int status_of_exit_code(PyObject* code) {
  if (code == nullptr || code == Py_None) return 0;
  if (PyLong_Check(code)) {
    int overflow = 0;
    const long value = PyLong_AsLongAndOverflow(code, &overflow);
    if (overflow == 0 && value >= INT_MIN && value <= INT_MAX && !PyErr_Occurred()) return static_cast<int>(value);
    PyErr_Clear();
    return 1;
  }
  PyObject* stream = PySys_GetObject("stderr");
  if (stream != nullptr && stream != Py_None && PyFile_WriteObject(code, stream, Py_PRINT_RAW) == 0) {
    PyFile_WriteString("\n", stream);
  }
  PyErr_Clear();
  return 1;
}

// Calls function(argument); an exception it raises is printed, as Python prints one.
void call_printing_errors(PyObject* function, PyObject* argument) {
  PyObject* result = PyObject_CallOneArg(function, argument);
  if (result == nullptr) PyErr_PrintEx(0);
  Py_XDECREF(result);
}

// What the run's code left: its result, or the exception set. Any exception but SystemExit
// is printed with its traceback (host_module.py's _print_exception).
int exit_status(const Interpreter& py, PyObject* result) {
  if (result != nullptr) return 0;
  PyObject* type = nullptr;
  PyObject* value = nullptr;
  PyObject* traceback = nullptr;
  PyErr_Fetch(&type, &value, &traceback);
  PyErr_NormalizeException(&type, &value, &traceback);
  if (value != nullptr && traceback != nullptr) PyException_SetTraceback(value, traceback);
  int status = 1;
  if (value != nullptr && PyErr_GivenExceptionMatches(value, PyExc_SystemExit)) {
    PyObject* code = PyObject_GetAttrString(value, "code");
    if (code == nullptr) PyErr_Clear();
    status = status_of_exit_code(code);
    Py_XDECREF(code);
  } else if (value != nullptr) {
    call_printing_errors(py.print_exception, value);
  }
  Py_XDECREF(type);
  Py_XDECREF(value);
  Py_XDECREF(traceback);
  return status;
}

PyObject* argument_list(const std::vector<std::string>& arguments) {
  PyObject* list = PyList_New(0);
  for (const std::string& argument : arguments) {
    PyObject* item = list != nullptr ? PyUnicode_DecodeFSDefault(argument.c_str()) : nullptr;
    if (item == nullptr || PyList_Append(list, item) != 0) {
      Py_XDECREF(item);
      Py_XDECREF(list);
      return nullptr;
    }
    Py_DECREF(item);
  }
  return list;
}

// With the GIL: the run itself, from a fresh __main__ to its end.
int run_with_gil(const Interpreter& py, const std::string& source, const std::vector<std::string>& arguments) {
  PyObject* path = PyUnicode_DecodeFSDefault(arguments.front().c_str());
  PyObject* argv = argument_list(arguments);
  PyObject* main = path != nullptr && argv != nullptr ? PyObject_CallFunctionObjArgs(py.prepare_run, path, argv, nullptr)
                                                      : nullptr;
  int status = 1;
  if (main == nullptr) {
    PyErr_PrintEx(0);
  } else {
    PyObject* namespace_ = PyModule_GetDict(main);
    PyObject* code = Py_CompileStringObject(source.c_str(), path, Py_file_input, nullptr, -1);
    PyObject* result = code != nullptr ? PyEval_EvalCode(code, namespace_, namespace_) : nullptr;
    status = exit_status(py, result);
    Py_XDECREF(result);
    Py_XDECREF(code);
    call_printing_errors(py.end_run, main);
    Py_DECREF(main);
  }
  Py_XDECREF(argv);
  Py_XDECREF(path);
  return status;
}

}  // namespace

int run_component(const std::vector<std::string>& arguments) {
  Interpreter& py = interpreter();
  if (!py.failure.empty()) {
    say("cannot start Python: " + py.failure);
    return 1;
  }
  const std::string& path = arguments.front();
  std::ifstream file(path, std::ios::binary);
  if (!file.is_open()) {
    say("cannot read " + path + ": " + std::strerror(errno));
    return 1;
  }
  const std::string source{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  const PyGILState_STATE gil = PyGILState_Ensure();
  const int status = run_with_gil(py, source, arguments);
  PyGILState_Release(gil);
  flush_thread_output();
  return status;
}

bool component_takes_listen_fd(const std::string& path) {
  Interpreter& py = interpreter();
  if (!py.failure.empty()) return false;
  const PyGILState_STATE gil = PyGILState_Ensure();
  PyObject* name = PyUnicode_DecodeFSDefault(path.c_str());
  PyObject* answer = name != nullptr ? PyObject_CallOneArg(py.takes_listen_fd, name) : nullptr;
  const bool takes = answer != nullptr && PyObject_IsTrue(answer) == 1;
  PyErr_Clear();
  Py_XDECREF(answer);
  Py_XDECREF(name);
  PyGILState_Release(gil);
  return takes;
}

}  // namespace bv::python_host
