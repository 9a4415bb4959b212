// server/alert_endpoint.hpp — what the alert endpoints do with a body: read it as JSON,
// refuse it with a reason or normalize it, answer the sender with a short acknowledgement,
// write the alert's log line and hand it to the dashboard's lists. Safe from any thread: a
// large body is answered on a parsing thread.
#pragma once

#include <functional>
#include <string>

#include <brackenvolde/json_value.hpp>
#include "server/activity.hpp"
#include "server/http/request_handler.hpp"

namespace bv::server {

class AlertEndpoint {
 public:
  // Shows a desktop notification (summary, body); any thread, never throws. Empty: none.
  using Notify = std::function<void(const std::string&, const std::string&)>;

  // port: the one the run serves on, for the dashboard's address in a notification.
  AlertEndpoint(Activity& activity, int port, Notify notify);

  // The answer to an alert's body, read with the mapping of source ("tradingview",
  // "discord") unless it names its own: 200 with the acknowledgement, 400 for a body that
  // is not a JSON object or not an alert, 422 for one whose mapped fields hold unfilled
  // placeholders.
  http::Answer answer(const std::string& body, const std::string& source);

 private:
  http::Answer unfilled_refusal(const JsonValue& unfilled) const;

  Activity& activity_;
  const int port_;
  const Notify notify_;
};

}  // namespace bv::server
