// The native half of the Python package alert_normalizer: the alert library's normalizer
// with Python values in and out. Every rule is the library's; this file only converts.
#include <Python.h>

#include <array>
#include <string>
#include <string_view>

#include <pybind11/pybind11.h>

#include <brackenvolde/alert_normalizer.hpp>

#include "python/alert_normalizer/dict_payload.hpp"
#include "python/common/errors.hpp"
#include "python/common/json_crossing.hpp"

namespace py = pybind11;
namespace an = bv::alert_normalizer;
using bv::JsonValue;

namespace {

// The patterns as a tuple of str in the library's own order, which matters to nobody here but is
// what Python callers see. The size goes along with the pointer because a string_view need not end
// in a null byte.
template <std::size_t N>
py::tuple pattern_table(const std::array<std::string_view, N>& patterns) {
  py::tuple table(N);
  for (std::size_t i = 0; i < N; ++i) table[i] = py::str(patterns[i].data(), patterns[i].size());
  return table;
}

// Converts the whole value, nested members included, whereas normalize and normalize_alert convert
// only the members the mapping reads. name is what an error message calls the value. Needs the
// GIL.
JsonValue json_of(py::handle value, std::string_view name) {
  return bv::python::from_python(value.ptr(), name);
}

// The steal takes over the new reference that to_python returns; borrowing it instead would leave
// one count too many and leak the object.
py::object python_of(const JsonValue& value) {
  return py::reinterpret_steal<py::object>(bv::python::to_python(value));
}

// Returns a copy, so the text stays usable after the GIL is released, as the direction in
// _build_alert_text must. None is refused here with a TypeError, although normalize takes a
// source_hint of None as 'unknown'.
std::string text_of(py::handle str, std::string_view name) {
  if (!PyUnicode_Check(str.ptr())) {
    throw py::type_error(std::string(name) + " must be a str, not " + Py_TYPE(str.ptr())->tp_name);
  }
  return std::string(bv::python::utf8_of(str.ptr(), name));
}

// Runs rules that read a value of this size, without the GIL when it is long.
template <typename Rules>
auto run_rules(const JsonValue& input, Rules&& rules) {
  // A list or object has no text length at hand, so it counts 8 bytes for each top-level entry:
  // 256 entries make 2048, the bound from which the GIL is released. Numbers, booleans and null
  // count 0 and keep it held.
  const std::size_t bytes = input.is_string() ? input.get_ref<const std::string&>().size()
                                              : input.is_structured() ? input.size() * 8 : 0;
  if (!bv::python::worth_releasing_gil(bytes)) return rules();
  // From here the rules may touch C++ values only, no Python object. The destructor takes the GIL
  // back on return and on a throw alike, so callers can build Python objects from the result
  // straight away.
  const py::gil_scoped_release unlocked;
  return rules();
}

// A record of the private mappings, holding the caller's payload as metadata.original as
// normalize's records do.
py::object record_with_original(const JsonValue& record, py::handle data) {
  py::object result = python_of(record);
  // Looking up "metadata" gives the record's own dict, not a copy, so the assignment lands inside
  // result. The payload is stored by reference: a later change to the caller's dict shows in the
  // record too.
  result["metadata"]["original"] = data;
  return result;
}

// normalize_alert is a plain C API function, not a pybind11 one: pybind11's dispatch of the
// same call costs nearly as much as building a whole small record, on the path every alert
// takes. The C API holds every entry as a PyCFunction; the flags say how it is called.
PyMethodDef normalize_alert_definition = {
    "normalize_alert",
    reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&bv::python::normalize_alert_entry)),
    METH_FASTCALL | METH_KEYWORDS,
    "normalize_alert(data, source_hint='unknown')\n--\n\n"
    "The internal alert record of one payload, made by the process-wide normalizer\n"
    "(get_normalizer()): a new dict {'text', 'timestamp', 'source', 'metadata'}, in that order.\n"
    "metadata['original'] is data itself, not a copy; for a TradingView payload metadata then\n"
    "holds 'ticker', 'price', 'direction' and 'alert_name', the payload's own values where it\n"
    "has them.\n\n"
    "data must be a dict with str keys (else TypeError). Only the members the mapping reads\n"
    "are converted: one that JSON cannot hold is a TypeError or ValueError naming it, such as\n"
    "\"data['alert_name']: tuple is not a JSON value\". source_hint (a str, or None for\n"
    "'unknown') says where the payload came from; it matters only when its keys do not tell.\n"
    "A TradingView payload whose ticker is truthy but not a str is a TypeError.\n"
    "Safe from any number of threads at once; the GIL is released while the rules read long\n"
    "texts."};

}  // namespace

// Runs once at import. The constants come first, then the error translator, the class with its
// patterns, and the module-level functions; a Python error on the way makes the import fail.
PYBIND11_MODULE(_alert_normalizer, m) {
  m.doc() = "The alert library's normalizer; import it as alert_normalizer.";
  // Records are built from these interned names without a null check, so they must exist before
  // normalize can be called. On failure the Python error is already set, and error_already_set
  // picks it up.
  if (!bv::python::make_record_constants()) throw py::error_already_set();

  // Serves only the functions that pybind11 dispatches in this module. The normalize_alert entry
  // is a plain C function and never gets here, so normalize_object does the same mapping itself; a
  // new exception type has to be handled in both.
  py::register_local_exception_translator([](std::exception_ptr raised) {
    try {
      if (raised) std::rethrow_exception(raised);
    } catch (const py::builtin_exception&) {
      throw;  // pybind11's own, which it sets itself
    } catch (const an::AlertTypeError& error) {
      // Needs its own case ahead of the catch-all, because set_shared_python_error knows nothing
      // of this type and would not make it a TypeError.
      PyErr_SetString(PyExc_TypeError, error.what());
    } catch (...) {
      // Must be called from inside a catch block, as it rethrows the exception being handled to
      // find its type.
      bv::python::set_shared_python_error();
    }
  });

  const py::tuple buy = pattern_table(an::AlertNormalizer::BUY_PATTERNS);
  const py::tuple sell = pattern_table(an::AlertNormalizer::SELL_PATTERNS);
  const py::tuple flat = pattern_table(an::AlertNormalizer::FLAT_PATTERNS);

  py::class_<an::AlertNormalizer> normalizer_class(m, "AlertNormalizer", R"(Turns alert payloads into internal alert records.

An AlertNormalizer holds the three compiled direction patterns and never changes, so
any number of threads may share one. get_normalizer() returns the process-wide one.)");
  // Makes the class show up under the public package name, in its repr for instance, rather than
  // under the native module _alert_normalizer.
  normalizer_class.attr("__module__") = "alert_normalizer";
  normalizer_class.attr("BUY_PATTERNS") = buy;
  normalizer_class.attr("SELL_PATTERNS") = sell;
  normalizer_class.attr("FLAT_PATTERNS") = flat;
  normalizer_class
      .def(py::init([] {
             // Compiling the patterns touches no Python object, so other threads may run
             // meanwhile. The GIL is back before pybind11 takes ownership of the pointer.
             const py::gil_scoped_release unlocked;
             return new an::AlertNormalizer();
           }),
           "Compiles the three direction patterns (BUY_PATTERNS, SELL_PATTERNS, FLAT_PATTERNS).")
      .def(
          "normalize",
          [](const an::AlertNormalizer& self, py::handle data, py::handle source_hint) {
            // normalize_object follows the C API convention: nullptr means a Python error is set,
            // anything else is a new reference. The check therefore comes before the steal, and
            // the error travels on as an exception.
            PyObject* record = bv::python::normalize_object(self, data.ptr(), source_hint.ptr());
            if (record == nullptr) throw py::error_already_set();
            return py::reinterpret_steal<py::object>(record);
          },
          py::arg("data"), py::arg("source_hint") = "unknown",
          "normalize(data, source_hint='unknown') -> dict\n\n"
          "The internal alert record of data, as normalize_alert() makes it, with this\n"
          "normalizer's patterns.")
      .def(
          "_detect_source",
          [](const an::AlertNormalizer& self, py::handle data, py::handle hint) {
            return self._detect_source(json_of(data, "data"), text_of(hint, "hint"));
          },
          py::arg("data"), py::arg("hint"),
          "'tradingview' for a payload with a 'ticker', 'alert_name' or 'exchange' key; else\n"
          "'discord' for one with both 'text' and 'source'; else the hint lower-cased, or\n"
          "'unknown' when it is empty. data must be a dict (else TypeError).")
      .def(
          "_normalize_tradingview",
          [](const an::AlertNormalizer& self, py::handle data) {
            // Converted while the GIL is still held and kept in a local, since the rules read it
            // by reference, possibly with the GIL released.
            const JsonValue payload = json_of(data, "data");
            return record_with_original(
                run_rules(payload, [&] { return self._normalize_tradingview(payload); }), data);
          },
          py::arg("data"),
          "The record of data by the TradingView mapping, whatever its keys. data is converted\n"
          "whole (metadata['original'] is data itself).")
      .def(
          "_normalize_discord",
          [](const an::AlertNormalizer& self, py::handle data) {
            return record_with_original(self._normalize_discord(json_of(data, "data")), data);
          },
          py::arg("data"), "The record of data by the Discord mapping, whatever its keys.")
      .def(
          "_normalize_generic",
          [](const an::AlertNormalizer& self, py::handle data, py::handle source) {
            return record_with_original(
                self._normalize_generic(json_of(data, "data"), text_of(source, "source")), data);
          },
          py::arg("data"), py::arg("source"),
          "The record of data by the generic mapping, with source as its source.")
      .def(
          "_detect_direction",
          [](const an::AlertNormalizer& self, py::handle text) {
            // The conversion reads a Python object, so it has to be finished before run_rules,
            // which may give up the GIL.
            const JsonValue value = json_of(text, "text");
            return run_rules(value, [&] { return self._detect_direction(value); });
          },
          py::arg("text"),
          "'buy', 'sell', 'flat' or 'unknown': the first of the buy, sell and flat tables whose\n"
          "patterns match the text, lower-cased, anywhere; 'unknown' for a text that is not truthy.")
      .def(
          "_build_alert_text",
          [](const an::AlertNormalizer& self, py::handle ticker, py::handle direction,
             py::handle price, py::handle alert_name) {
            // All four arguments become C++ values before run_rules, because the lambda may run
            // without the GIL. Only the alert name decides on the release: "MES Long Entry" is 14
            // bytes and keeps the GIL, a name of 3000 bytes gives it up. When several arguments
            // are bad, the error names the first in this order: alert_name, ticker, price,
            // direction.
            const JsonValue name = json_of(alert_name, "alert_name");
            const JsonValue ticker_value = json_of(ticker, "ticker");
            const JsonValue price_value = json_of(price, "price");
            const std::string direction_text = text_of(direction, "direction");
            return run_rules(name, [&] {
              return self._build_alert_text(ticker_value, direction_text, price_value, name);
            });
          },
          py::arg("ticker"), py::arg("direction"), py::arg("price"), py::arg("alert_name"),
          "'MES1! BUY @ 5234.5 — MES Long Entry': the truthy ones of ticker, the direction in\n"
          "upper case ('unknown' gives none) and '@ ' with the price, joined by spaces, then ' — '\n"
          "and the alert name when it is truthy. A truthy ticker that is not a str is a TypeError.")
      .def(
          "_parse_timestamp",
          [](const an::AlertNormalizer& self, py::handle time_str) {
            // The library's result is a JSON value rather than a string because it may be null,
            // which python_of turns into None.
            return python_of(self._parse_timestamp(json_of(time_str, "time_str")));
          },
          py::arg("time_str"),
          "An ISO 8601 UTC text for an epoch time in seconds or milliseconds (a number or a\n"
          "decimal str) or a 'YYYY-MM-DD HH:MM:SS' text; a text holding 'T' or 'Z' and any other\n"
          "value as its own text; None for a value that is not truthy.");

  m.def(
      "get_normalizer",
      [] {
        // One Python object for the one instance, kept for the life of the process.
        static py::object* instance = new py::object(
            py::cast(&an::get_normalizer(), py::return_value_policy::reference));
        // Copies the handle, not the normalizer, so each call returns the same Python object. The
        // reference policy leaves the instance with the library, and the holder is never deleted,
        // so no reference is dropped after the interpreter has shut down.
        return *instance;
      },
      "The process-wide AlertNormalizer, made on first use (safe when threads race to it).");

  // The function object keeps a pointer to the definition, which must therefore outlive it, as a
  // namespace-scope variable does. The null second argument is the self that the entry ignores;
  // the third becomes the function's __module__.
  py::object entry = py::reinterpret_steal<py::object>(
      PyCFunction_NewEx(&normalize_alert_definition, nullptr, py::str("alert_normalizer").ptr()));
  if (!entry) throw py::error_already_set();
  m.attr("normalize_alert") = entry;

  // The very tuples set on the class, so the module's and the class's attributes are one object
  // each.
  m.attr("BUY_PATTERNS") = buy;
  m.attr("SELL_PATTERNS") = sell;
  m.attr("FLAT_PATTERNS") = flat;
}
