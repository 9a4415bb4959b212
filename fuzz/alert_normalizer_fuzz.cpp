// Arbitrary bytes -> JSON -> alert record, with and without source hints, then written out
// and compared with the record written straight from the payload; the explanation of each
// payload, checked against the record; and the reader's tree checked against nlohmann's own
// parser. Only the failures the libraries document are expected; anything else, a
// disagreement, and any sanitizer report, is a fault.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <typeinfo>

#include <brackenvolde/alert_explanation.hpp>
#include <brackenvolde/alert_normalizer.hpp>
#include "common/json_reader.hpp"
#include "common/json_text.hpp"
#include <brackenvolde/json_value.hpp>

namespace {

using bv::JsonValue;
namespace alerts = bv::alert_normalizer;

[[noreturn]] void disagree(const char* what, const JsonValue& payload, std::string_view hint) {
  std::fprintf(stderr, "explanation disagrees with the record on %s: %s hint \"%.*s\"\n", what,
               bv::to_json_text(payload, bv::JsonStyle::compact).c_str(),
               static_cast<int>(hint.size()), hint.data());
  std::abort();
}

std::string text_of(const JsonValue& value) {
  try {
    return bv::to_json_text(value, bv::JsonStyle::compact);
  } catch (const bv::JsonDepthError&) {
    return "(too deep)";
  }
}

// The explanation tells what normalize_alert does: the same record or the same failure, and
// the text, time, direction and source it derives on its own agree with that record.
void check_explanation(const JsonValue& payload, std::string_view hint) {
  if (!payload.is_object()) return;
  const JsonValue explanation = alerts::explain_alert(payload, hint);
  JsonValue record;
  try {
    record = alerts::normalize_alert(payload, hint);
  } catch (const alerts::AlertTypeError& error) {
    if (!explanation["record"].is_null() || explanation.value("error", "") != error.what() ||
        !explanation["text"]["value"].is_null()) {
      disagree("the failure", payload, hint);
    }
    return;
  }
  if (explanation.contains("error")) disagree("the failure", payload, hint);
  if (text_of(explanation["record"]) != text_of(record)) disagree("the record", payload, hint);
  if (text_of(explanation["text"]["value"]) != text_of(record["text"])) {
    disagree("the text", payload, hint);
  }
  if (text_of(explanation["time"]["value"]) != text_of(record["timestamp"])) {
    disagree("the time", payload, hint);
  }
  const JsonValue& source = explanation["source"];
  if (source["mapping"] == "tradingview") {
    const JsonValue& direction = explanation["direction"];
    if (record["source"] != "tradingview" || record["metadata"].size() != 5 ||
        direction["value"] != record["metadata"]["direction"]) {
      disagree("the direction", payload, hint);
    }
    // The dashboard's cell: the deciding table and the first word it matched.
    std::string rule;
    if (direction["decided_by"].is_null()) {
      rule = direction["tested"].is_null() ? "no alert name" : "no table matched";
    } else {
      for (const JsonValue& table : direction["tables"]) {
        if (table["table"] != direction["decided_by"]) continue;
        rule = table["table"].get<std::string>() + ": \"" +
               table["words"].front()["word"].get<std::string>() + "\"";
      }
    }
    if (alerts::direction_rule(record) != rule) disagree("the direction rule", payload, hint);
    if (alerts::also_matched(record).empty() != direction["also_matched"].empty()) {
      disagree("the tables also matched", payload, hint);
    }
  } else if (!explanation["direction"].is_null() || !alerts::direction_rule(record).empty() ||
             record["metadata"].size() != 1 ||
             (source["mapping"] == "generic" && record["source"] != source["name"])) {
    disagree("the source", payload, hint);
  }
}

// Equal values of the same kinds (1 read as unsigned is not 1 read as signed), keys in the
// same order. The reader bounds the depth, so the recursion is bounded too.
bool same_tree(const JsonValue& a, const JsonValue& b) {
  if (a.type() != b.type()) return false;
  if (a.is_object()) {
    const auto& x = a.get_ref<const JsonValue::object_t&>();
    const auto& y = b.get_ref<const JsonValue::object_t&>();
    if (x.size() != y.size()) return false;
    for (auto i = x.begin(), j = y.begin(); i != x.end(); ++i, ++j) {
      if (i->first != j->first || !same_tree(i->second, j->second)) return false;
    }
    return true;
  }
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (std::size_t k = 0; k < a.size(); ++k) {
      if (!same_tree(a[k], b[k])) return false;
    }
    return true;
  }
  if (a.is_number_float()) {  // bit for bit: -0.0 is not 0.0
    const double x = a.get<double>();
    const double y = b.get<double>();
    return std::memcmp(&x, &y, sizeof x) == 0;
  }
  return a == b;
}

// The reader must build exactly nlohmann's tree, or fail exactly as it does: with the same
// message. Either tree or error is given. Texts of every size are compared: the reader's
// fast path reads all of them up to the largest a caller accepts.
void check_reader(std::string_view bytes, const JsonValue* tree, const char* error) {
  // nlohmann stops at a NUL byte, which the reader refuses; and it has no depth bound.
  if (std::memchr(bytes.data(), '\0', bytes.size()) != nullptr) return;
  JsonValue want;
  try {
    want = JsonValue::parse(bytes.begin(), bytes.end());
  } catch (const JsonValue::exception& refused) {
    if (tree != nullptr) std::abort();  // the reader accepted text nlohmann refuses
    if (std::strcmp(refused.what(), error) != 0) {
      std::fprintf(stderr, "reader says \"%s\", nlohmann \"%s\"\n", error, refused.what());
      std::abort();
    }
    return;
  }
  if (tree == nullptr) std::abort();  // the reader refused text nlohmann reads
  if (!same_tree(want, *tree)) std::abort();
}

// What normalizing and writing a payload gave: the record's compact text, or the failure.
std::string write_failure(const std::exception& error) {
  return std::string(typeid(error).name()) + ": " + error.what();
}

// The record built and then written, in both styles, and the record written straight from
// the payload: the same bytes, or the same failure.
void normalize_and_write(const JsonValue& payload, std::string_view hint) {
  std::string built;
  try {
    const JsonValue record = alerts::normalize_alert(payload, hint);
    // A record nests the payload two levels deeper, so a payload near the depth bound
    // gives a record the writer refuses.
    try {
      built = bv::to_json_text(record, bv::JsonStyle::compact);
      std::string indented;
      bv::append_json_text(indented, record, bv::JsonStyle::indented);
    } catch (const bv::JsonDepthError& error) {
      built = write_failure(error);
    }
  } catch (const alerts::AlertTypeError& error) {
    built = write_failure(error);
  }
  std::string written;
  try {
    alerts::append_alert_record(written, payload, hint);
  } catch (const alerts::AlertTypeError& error) {
    written = write_failure(error);
  } catch (const bv::JsonDepthError& error) {
    written = write_failure(error);
  }
  if (written != built) {
    std::fprintf(stderr,
                 "record written straight differs from the record built: %s hint \"%.*s\"\n",
                 text_of(payload).c_str(), static_cast<int>(hint.size()), hint.data());
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  JsonValue payload;
  try {
    payload = bv::parse_json(bytes);
  } catch (const nlohmann::json::parse_error& error) {
    check_reader(bytes, nullptr, error.what());
    return 0;
  } catch (const nlohmann::json::out_of_range& error) {  // a number beyond the range of a double
    check_reader(bytes, nullptr, error.what());
    return 0;
  } catch (const bv::JsonDepthError&) {
    return 0;
  }
  check_reader(bytes, &payload, nullptr);
  const alerts::AlertNormalizer& normalizer = alerts::get_normalizer();
  for (const std::string_view hint : {"unknown", "", "tradingview", "Discord", "Webhook"}) {
    normalize_and_write(payload, hint);
    check_explanation(payload, hint);
  }
  // The rules one by one, on the whole payload and on each member.
  normalizer._parse_timestamp(payload);
  normalizer._detect_direction(payload);
  if (payload.is_object()) {
    for (const auto& [key, value] : payload.items()) {
      normalizer._parse_timestamp(value);
      normalizer._detect_direction(value);
      try {
        normalizer._build_alert_text(value, key, value, value);
      } catch (const alerts::AlertTypeError&) {
      }
    }
  }
  normalize_and_write(JsonValue(payload), "x");
  return 0;
}
