// python/alert_normalizer/dict_payload.hpp — normalize for a Python dict: the normalizer reads
// the members it needs from the dict in place, and the record is built from the caller's own
// values, with the dict itself as metadata.original, as a Python implementation would.
// Needs the GIL; releases it while the rules run on long texts.
#pragma once

#include <Python.h>

#include <brackenvolde/alert_normalizer.hpp>

namespace bv::python {

// Interns the names and constant texts records are made of; once, at import. False with a
// Python error set when that fails.
bool make_record_constants();

// normalizer.normalize(data, source_hint) as a new dict; data may be any Python value (not
// a dict: TypeError), source_hint a str or None ("unknown"). nullptr with a Python error set
// on failure.
PyObject* normalize_object(const alert_normalizer::AlertNormalizer& normalizer, PyObject* data,
                           PyObject* source_hint);

// The Python entry normalize_alert(data, source_hint="unknown") over the process-wide
// normalizer, as a METH_FASTCALL | METH_KEYWORDS function.
PyObject* normalize_alert_entry(PyObject* module, PyObject* const* args, Py_ssize_t count,
                                PyObject* keyword_names);

// Whether rules on a text of this many bytes are worth releasing the GIL for.
bool worth_releasing_gil(std::size_t bytes);

}  // namespace bv::python
