#include "python/alert_normalizer/dict_payload.hpp"

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <brackenvolde/alert_payload_view.hpp>

#include "python/common/errors.hpp"
#include "python/common/json_crossing.hpp"

namespace bv::python {
namespace {

namespace an = bv::alert_normalizer;

// The payload keys the normalizer reads, interned once, so that a lookup in the caller's
// dict compares at most one string. A key not listed is still read, by a str made for it.
constexpr std::array<std::string_view, 11> READ_KEYS = {
    "ticker", "price", "close", "alert_name", "alert", "time",
    "timestamp", "exchange", "text", "source", "message"};
std::array<PyObject*, READ_KEYS.size()> read_key_objects{};

// The index of a key in READ_KEYS, or -1; by its length first, as most lengths hold one key.
constexpr int read_key_index(std::string_view key) {
  const auto is = [&](int index) { return READ_KEYS[static_cast<std::size_t>(index)] == key ? index : -1; };
  switch (key.size()) {
    case 4: return key[1] == 'e' ? is(8) : is(5);                          // text, time
    case 5: return key[0] == 'p' ? is(1) : key[0] == 'c' ? is(2) : is(4);  // price, close, alert
    case 6: return key[0] == 't' ? is(0) : is(9);                          // ticker, source
    case 7: return is(10);                                                 // message
    case 8: return is(7);                                                  // exchange
    case 9: return is(6);                                                  // timestamp
    case 10: return is(3);                                                 // alert_name
    default: return -1;
  }
}

constexpr bool every_read_key_found() {
  for (std::size_t i = 0; i < READ_KEYS.size(); ++i) {
    if (read_key_index(READ_KEYS[i]) != static_cast<int>(i)) return false;
  }
  return true;
}
static_assert(every_read_key_found());

// The record's names and the constant values it holds, made once.
struct RecordConstants {
  PyObject* text;
  PyObject* timestamp;
  PyObject* source;
  PyObject* metadata;
  PyObject* original;
  PyObject* ticker;
  PyObject* price;
  PyObject* direction;
  PyObject* alert_name;
  PyObject* empty;
  PyObject* zero;
  // Values the normalizer gives often, by text: sources and directions.
  std::array<std::pair<std::string_view, PyObject*>, 8> texts;
};
RecordConstants constants{};

PyObject* interned(std::string_view text) {
  return PyUnicode_InternFromString(std::string(text).c_str());
}

// The caller's dict, read through the view. Members found are held until the record is
// built, so that a dict changed while the GIL was released cannot pull them away.
class DictPayload final : public an::AlertPayloadView {
 public:
  explicit DictPayload(PyObject* dict) : dict_(dict) {}
  ~DictPayload() {
    for (PyObject* value : found_) Py_XDECREF(value);
  }
  DictPayload(const DictPayload&) = delete;
  DictPayload& operator=(const DictPayload&) = delete;

  bool has(std::string_view key) const override { return member(key) != nullptr; }

  JsonValue get(std::string_view key) const override {
    const int index = read_key_index(key);
    PyObject* value = index >= 0 ? known_member(index) : other_member(key);
    if (value == nullptr) {
      PyErr_SetString(PyExc_KeyError, std::string(key).c_str());
      throw PythonErrorSet{};
    }
    if (index >= 0) return from_python(value, "data", read_key_objects[static_cast<std::size_t>(index)]);
    const Ref name = key_object(key);
    return from_python(value, "data", name.get());
  }

  // The dict's own value for a key (borrowed, held by this view), or nullptr.
  PyObject* member(std::string_view key) const {
    const int index = read_key_index(key);
    return index >= 0 ? known_member(index) : other_member(key);
  }

 private:
  PyObject* known_member(int index) const {
    const auto i = static_cast<std::size_t>(index);
    if (!looked_up_[i]) {
      PyObject* value = PyDict_GetItemWithError(dict_, read_key_objects[i]);
      if (value == nullptr && PyErr_Occurred()) throw PythonErrorSet{};
      found_[i] = Py_XNewRef(value);
      looked_up_[i] = true;
    }
    return found_[i];
  }

  static Ref key_object(std::string_view key) {
    return Ref(checked(PyUnicode_FromStringAndSize(key.data(), static_cast<Py_ssize_t>(key.size()))));
  }

  // A key the table does not list: looked up by a str made for it.
  PyObject* other_member(std::string_view key) const {
    const Ref name = key_object(key);
    PyObject* value = PyDict_GetItemWithError(dict_, name.get());
    if (value == nullptr && PyErr_Occurred()) throw PythonErrorSet{};
    others_.emplace_back(Py_XNewRef(value));
    return value;
  }

  PyObject* dict_;
  mutable std::array<PyObject*, READ_KEYS.size()> found_{};
  mutable std::array<bool, READ_KEYS.size()> looked_up_{};
  mutable std::vector<Ref> others_;
};

// A new reference to a str: a constant when there is one for it.
PyObject* text_object(std::string_view text) {
  if (text.empty()) return Py_NewRef(constants.empty);
  for (const auto& [known, object] : constants.texts) {
    if (known == text) return Py_NewRef(object);
  }
  return checked(PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), nullptr));
}

PyObject* member_object(const an::AlertRecordMember& member, const DictPayload& payload) {
  switch (member.kind) {
    case an::AlertRecordMember::Kind::payload_member: return Py_NewRef(payload.member(member.key));
    case an::AlertRecordMember::Kind::text: return text_object(member.text);
    case an::AlertRecordMember::Kind::zero: return Py_NewRef(constants.zero);
    case an::AlertRecordMember::Kind::null: break;
  }
  Py_RETURN_NONE;
}

void put(PyObject* dict, PyObject* key, PyObject* owned_value) {
  const int failed = PyDict_SetItem(dict, key, owned_value);
  Py_DECREF(owned_value);
  if (failed != 0) throw PythonErrorSet{};
}

PyObject* record_of(const an::AlertRecordPlan& plan, const DictPayload& payload, PyObject* data) {
  Ref record(checked(PyDict_New()));
  put(record.get(), constants.text, member_object(plan.text, payload));
  put(record.get(), constants.timestamp, member_object(plan.timestamp, payload));
  put(record.get(), constants.source, member_object(plan.source, payload));
  Ref metadata(checked(PyDict_New()));
  put(metadata.get(), constants.original, Py_NewRef(data));
  if (plan.tradingview) {
    put(metadata.get(), constants.ticker, member_object(plan.ticker, payload));
    put(metadata.get(), constants.price, member_object(plan.price, payload));
    put(metadata.get(), constants.direction, text_object(plan.direction));
    put(metadata.get(), constants.alert_name, member_object(plan.alert_name, payload));
  }
  put(record.get(), constants.metadata, metadata.release());
  return record.release();
}

// The bytes the rules will read: the text of each value they take.
std::size_t rule_input_bytes(const an::AlertRecordPlan& plan) {
  std::size_t bytes = 0;
  for (const std::optional<JsonValue>* read : {&plan.read.ticker, &plan.read.price, &plan.read.alert_name, &plan.read.time}) {
    if (!read->has_value()) continue;
    const JsonValue* value = &**read;
    if (value->is_string()) {
      bytes += value->get_ref<const std::string&>().size();
    } else if (value->is_structured()) {
      bytes += value->size() * 8;  // a rough lower bound of its text
    }
  }
  return bytes;
}

void apply_rules(const an::AlertNormalizer& normalizer, an::AlertRecordPlan& plan) {
  if (!plan.tradingview) return;
  if (!worth_releasing_gil(rule_input_bytes(plan))) return an::apply_alert_rules(normalizer, plan);
  PyThreadState* state = PyEval_SaveThread();
  try {
    an::apply_alert_rules(normalizer, plan);
  } catch (...) {
    PyEval_RestoreThread(state);
    throw;
  }
  PyEval_RestoreThread(state);
}

// An empty value of the JSON kind of a Python value that is not a dict.
JsonValue json_kind_of(PyObject* value) {
  if (value == Py_None) return nullptr;
  if (PyBool_Check(value)) return false;
  if (PyLong_Check(value) || PyFloat_Check(value)) return 0;
  if (PyUnicode_Check(value)) return "";
  if (PyList_Check(value)) return JsonValue::array();
  return from_python(value, "data");
}

std::string_view hint_text(PyObject* source_hint) {
  if (source_hint == nullptr || source_hint == Py_None) return "unknown";
  if (!PyUnicode_Check(source_hint)) {
    PyErr_Format(PyExc_TypeError, "source_hint must be a str, not %s", Py_TYPE(source_hint)->tp_name);
    throw PythonErrorSet{};
  }
  return utf8_of(source_hint, "source_hint");
}

}  // namespace

bool worth_releasing_gil(std::size_t bytes) {
  // Releasing and taking back the GIL costs little, but a thread that gives it up may wait
  // a whole switch interval (5 ms) to have it again while other threads run: only work on
  // long texts is worth it. The bound is hashlib's for the same decision.
  constexpr std::size_t RELEASE_FROM_BYTES = 2048;
  return bytes >= RELEASE_FROM_BYTES;
}

bool make_record_constants() {
  for (std::size_t i = 0; i < READ_KEYS.size(); ++i) {
    read_key_objects[i] = interned(READ_KEYS[i]);
    if (read_key_objects[i] == nullptr) return false;
  }
  RecordConstants made{};
  const std::pair<PyObject**, std::string_view> names[] = {
      {&made.text, "text"},         {&made.timestamp, "timestamp"}, {&made.source, "source"},
      {&made.metadata, "metadata"}, {&made.original, "original"},   {&made.ticker, "ticker"},
      {&made.price, "price"},       {&made.direction, "direction"}, {&made.alert_name, "alert_name"},
      {&made.empty, ""},
  };
  for (const auto& [slot, text] : names) {
    *slot = interned(text);
    if (*slot == nullptr) return false;
  }
  made.zero = PyLong_FromLong(0);
  const std::string_view texts[] = {"tradingview", "discord", "unknown", "webhook",
                                    "buy",         "sell",    "flat",    "generic"};
  for (std::size_t i = 0; i < made.texts.size(); ++i) {
    made.texts[i] = {texts[i], interned(texts[i])};
    if (made.texts[i].second == nullptr) return false;
  }
  if (made.zero == nullptr) return false;
  constants = made;
  return true;
}

PyObject* normalize_object(const an::AlertNormalizer& normalizer, PyObject* data,
                           PyObject* source_hint) {
  try {
    const std::string_view hint = hint_text(source_hint);
    if (!PyDict_Check(data)) {
      // Not an object: the library says so in its own words, given a value of the same JSON
      // kind (whatever a list holds, it is an array); what is no JSON value is refused as such.
      normalizer.normalize(json_kind_of(data), hint);
      PyErr_SetString(PyExc_TypeError, "alert payload must be a JSON object");
      return nullptr;
    }
    const DictPayload payload(data);
    an::AlertRecordPlan plan = an::read_alert_payload(payload, hint);
    apply_rules(normalizer, plan);
    return record_of(plan, payload, data);
  } catch (const an::AlertTypeError& error) {
    PyErr_SetString(PyExc_TypeError, error.what());
  } catch (...) {
    set_shared_python_error();
  }
  return nullptr;
}

PyObject* normalize_alert_entry(PyObject* /*module*/, PyObject* const* args, Py_ssize_t count,
                                PyObject* keyword_names) {
  PyObject* data = count > 0 ? args[0] : nullptr;
  PyObject* source_hint = count > 1 ? args[1] : nullptr;
  if (count > 2) {
    PyErr_Format(PyExc_TypeError, "normalize_alert() takes at most 2 positional arguments (%zd given)", count);
    return nullptr;
  }
  const Py_ssize_t keywords = keyword_names != nullptr ? PyTuple_GET_SIZE(keyword_names) : 0;
  for (Py_ssize_t i = 0; i < keywords; ++i) {
    PyObject* name = PyTuple_GET_ITEM(keyword_names, i);
    PyObject* value = args[count + i];
    PyObject** slot = nullptr;
    if (PyUnicode_CompareWithASCIIString(name, "data") == 0) {
      slot = &data;
    } else if (PyUnicode_CompareWithASCIIString(name, "source_hint") == 0) {
      slot = &source_hint;
    } else {
      PyErr_Format(PyExc_TypeError, "normalize_alert() got an unexpected keyword argument '%U'", name);
      return nullptr;
    }
    if (*slot != nullptr) {
      PyErr_Format(PyExc_TypeError, "normalize_alert() got multiple values for argument '%U'", name);
      return nullptr;
    }
    *slot = value;
  }
  if (data == nullptr) {
    PyErr_SetString(PyExc_TypeError, "normalize_alert() missing required argument 'data' (pos 1)");
    return nullptr;
  }
  return normalize_object(an::get_normalizer(), data, source_hint);
}

}  // namespace bv::python
