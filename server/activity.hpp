// server/activity.hpp — what the dashboard lists of a run: the newest alerts taken and the
// newest refused, RECENT_ALERT_COUNT of each, holding only what the page shows of them.
// Safe from any thread.
#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <string>

#include <brackenvolde/json_value.hpp>

namespace bv::server {

inline constexpr std::size_t RECENT_ALERT_COUNT = 20;

class Activity {
 public:
  // record: the normalized alert; source: the mapping its body was read with first;
  // also_matched: the other direction tables its words matched, "" for none.
  void add_alert(const JsonValue& record, const std::string& source, const std::string& also_matched);
  // path as the log names it ("/webhook/<token>" for the tunnel's).
  void add_refusal(const std::string& path, int status, const std::string& reason);

  // Oldest first: received, timestamp, source, text, direction_rule, also_matched, hints.
  std::deque<JsonValue> recent_alerts() const;
  // Oldest first: time, path, status, reason.
  std::deque<JsonValue> refused_alerts() const;

 private:
  mutable std::mutex mutex_;
  std::deque<JsonValue> recent_alerts_;
  std::deque<JsonValue> refused_alerts_;
};

}  // namespace bv::server
