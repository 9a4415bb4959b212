// Python.h first: it sets feature macros the system headers read.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "python/host/host_module.hpp"

#include <atomic>
#include <string>

#include "python/host/host_module_source.hpp"
#include "python/host/output_lines.hpp"

namespace bv::python_host {
namespace {

// Atomic because the notifier can be replaced while Python threads are calling notify; null means
// that notifications are off.
std::atomic<ServerNotifyFunction> notifier{nullptr};

PyObject* notify(PyObject*, PyObject* args, PyObject* keywords) {
  static const char* names[] = {"summary", "body", nullptr};
  const char* summary = nullptr;
  const char* body = "";
  // body is optional and keeps its "" when left out. Both pointers lead into the argument strings,
  // which the caller's references keep alive during the call below.
  if (!PyArg_ParseTupleAndKeywords(args, keywords, "s|s:notify", const_cast<char**>(names), &summary, &body)) {
    return nullptr;
  }
  // Loaded once into a local, so that a set_notifier(nullptr) between the test and the call cannot
  // leave a null to be called.
  if (ServerNotifyFunction call = notifier.load()) {
    // The notifier copies both texts before it returns; they live until then.
    Py_BEGIN_ALLOW_THREADS
    call(summary, body);
    Py_END_ALLOW_THREADS
  }
  Py_RETURN_NONE;
}

// _write(fd, text or bytes): text is written as UTF-8, a lone surrogate as its escape.
PyObject* write(PyObject*, PyObject* args) {
  int fd = 0;
  PyObject* data = nullptr;
  if (!PyArg_ParseTuple(args, "iO:_write", &fd, &data)) return nullptr;
  // The data is copied while the GIL is held, since a bytearray could be changed by another thread
  // once it is released.
  std::string bytes;
  if (PyUnicode_Check(data)) {
    PyObject* encoded = PyUnicode_AsEncodedString(data, "utf-8", "backslashreplace");
    if (encoded == nullptr) return nullptr;
    bytes.assign(PyBytes_AS_STRING(encoded), static_cast<std::size_t>(PyBytes_GET_SIZE(encoded)));
    Py_DECREF(encoded);
  } else {
    Py_buffer view;
    if (PyObject_GetBuffer(data, &view, PyBUF_CONTIG_RO) != 0) return nullptr;
    bytes.assign(static_cast<const char*>(view.buf), static_cast<std::size_t>(view.len));
    PyBuffer_Release(&view);
  }
  Py_BEGIN_ALLOW_THREADS
  write_output(fd, bytes);
  Py_END_ALLOW_THREADS
  Py_RETURN_NONE;
}

PyMethodDef methods[] = {
    {"notify", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&notify)), METH_VARARGS | METH_KEYWORDS,
     "notify(summary, body='')\n--\n\n"
     "Shows a desktop notification (summary and body, UTF-8 texts) when the launcher was\n"
     "started without a terminal; does nothing otherwise. Returns at once; any thread."},
    {"_write", &write, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// The size of -1 says that the module keeps its state in globals and cannot be set up once per
// sub-interpreter.
PyModuleDef definition = {
    PyModuleDef_HEAD_INIT, HOST_MODULE_NAME, nullptr, -1, methods, nullptr, nullptr, nullptr, nullptr,
};

// The module: notify and _write from here, the rest from host_module.py run in its namespace.
PyObject* make_module() {
  PyObject* module = PyModule_Create(&definition);
  if (module == nullptr) return nullptr;
  PyObject* code = Py_CompileString(HOST_MODULE_SOURCE, "<brackenvolde_host>", Py_file_input);
  // The module's dict serves as both globals and locals, so what the source defines becomes the
  // module's attributes and can call notify and _write by name.
  PyObject* result = code != nullptr ? PyEval_EvalCode(code, PyModule_GetDict(module), PyModule_GetDict(module)) : nullptr;
  Py_XDECREF(code);
  if (result == nullptr) {
    Py_DECREF(module);
    return nullptr;
  }
  Py_DECREF(result);
  return module;
}

}  // namespace

// Python accepts additions to its table of built-in modules only before Py_Initialize, so this has
// to be called first.
void register_host_module() { PyImport_AppendInittab(HOST_MODULE_NAME, &make_module); }

void set_notifier(ServerNotifyFunction notify) { notifier = notify; }

}  // namespace bv::python_host
