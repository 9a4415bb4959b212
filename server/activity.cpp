#include "server/activity.hpp"

#include <algorithm>
#include <utility>

#include <brackenvolde/alert_explanation.hpp>
#include <brackenvolde/alert_normalizer.hpp>
#include "server/log_line.hpp"
#include "server/pages.hpp"

namespace bv::server {
namespace {

// A dashboard row keeps this much of an alert's text, its source and its time.
constexpr std::size_t SHOWN_TEXT_BYTES = 2048;
// The dashboard's hints look at the start of a payload, this much of its JSON text.
constexpr std::size_t HINTED_PAYLOAD_BYTES = 2048;

// The dashboard's lists keep the RECENT_ALERT_COUNT newest entries.
void add_newest(std::deque<JsonValue>& list, JsonValue entry) {
  list.push_back(std::move(entry));
  if (list.size() > RECENT_ALERT_COUNT) list.pop_front();
}

// About the length of value's JSON text; past limit, something past limit.
std::size_t text_size_up_to(const JsonValue& value, std::size_t limit) {
  if (value.is_string()) return value.get_ref<const std::string&>().size() + 2;
  if (!value.is_structured()) return 8;
  std::size_t size = 2;
  for (const auto& [key, member] : value.items()) {
    size += key.size() + 4 + text_size_up_to(member, limit - std::min(size, limit));
    if (size > limit) break;
  }
  return size;
}

// The payload's first members, as many as fit in HINTED_PAYLOAD_BYTES of JSON text.
JsonValue payload_start(const JsonValue& payload) {
  if (!payload.is_object()) return payload;
  JsonValue start = JsonValue::object();
  std::size_t size = 2;
  for (const auto& [key, member] : payload.items()) {
    size += key.size() + 4 + text_size_up_to(member, HINTED_PAYLOAD_BYTES);
    if (size > HINTED_PAYLOAD_BYTES) break;
    start[key] = member;
  }
  return start;
}

// The start of a value's text as the dashboard shows it, marked when cut.
std::string shown_text(const JsonValue& value) {
  std::string text = value_text(value);
  if (text.size() <= SHOWN_TEXT_BYTES) return text;
  return shortened(text, SHOWN_TEXT_BYTES) + " (" + std::to_string(text.size()) + " bytes in all)";
}

}  // namespace

// Only what the dashboard shows: a record holds the whole payload, which can take tens of
// megabytes parsed, and the list would keep twenty of them. A text can be as long as the
// body, so only its start is kept: every page copies and escapes what is kept.
void Activity::add_alert(const JsonValue& record, const std::string& source, const std::string& also_matched) {
  JsonValue shown = JsonValue::object();
  shown["received"] = utc_now_text();
  for (const char* key : {"timestamp", "source", "text"}) shown[key] = shown_text(record.value(key, JsonValue()));
  shown["direction_rule"] = alert_normalizer::direction_rule(record);
  shown["also_matched"] = shortened(also_matched, LOGGED_REASON_BYTES);
  // A payload copied from an alert template may have lost what it meant to say. Worked out
  // once, on the start of the payload only: a template is small, and a body of ten thousand
  // keys would cost as much again as its parsing.
  JsonValue hints = alert_normalizer::alert_hints(payload_start(record.at("metadata").at("original")), source);
  for (JsonValue& line : hints) line = shortened(line.get<std::string>(), LOGGED_REASON_BYTES);
  shown["hints"] = std::move(hints);
  std::lock_guard lock(mutex_);
  add_newest(recent_alerts_, std::move(shown));
}

void Activity::add_refusal(const std::string& path, int status, const std::string& reason) {
  JsonValue shown = {{"time", utc_now_text()}, {"path", path}, {"status", status},
                     {"reason", shortened(reason, LOGGED_REASON_BYTES)}};
  std::lock_guard lock(mutex_);
  add_newest(refused_alerts_, std::move(shown));
}

std::deque<JsonValue> Activity::recent_alerts() const {
  std::lock_guard lock(mutex_);
  return recent_alerts_;
}

std::deque<JsonValue> Activity::refused_alerts() const {
  std::lock_guard lock(mutex_);
  return refused_alerts_;
}

}  // namespace bv::server
