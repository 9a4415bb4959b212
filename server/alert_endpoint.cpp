#include "server/alert_endpoint.hpp"

#include <unistd.h>

#include <exception>
#include <utility>

#include <brackenvolde/alert_explanation.hpp>
#include <brackenvolde/alert_normalizer.hpp>
#include "common/error_words.hpp"
#include "common/json_reader.hpp"
#include "common/json_text.hpp"
#include "server/log_line.hpp"

namespace bv::server {
namespace {

// "body is not JSON (line 1, column 1: unexpected 'hello'; text values need double quotes)":
// where and why in plain words, without the reader's internal error id.
std::string not_json_reason(const std::string& body, const std::exception& error) {
  std::string words;
  if (const auto* syntax = dynamic_cast<const JsonValue::parse_error*>(&error)) {
    const SyntaxProblem problem = syntax_problem(body, *syntax, "body");
    if (problem.at) {
      words = "line " + std::to_string(problem.at->line) + ", column " + std::to_string(problem.at->column) + ": ";
    }
    words += problem.words;
  } else {
    words = plain_words(error);
  }
  return "body is not JSON (" + words + ")";
}

}  // namespace

AlertEndpoint::AlertEndpoint(Activity& activity, int port, Notify notify)
    : activity_(activity), port_(port), notify_(std::move(notify)) {}

// The answer is a short acknowledgement, not the record: the record holds the whole
// payload, which would cost as much to write back as to parse, and would send a secret in
// the body back too.
http::Answer AlertEndpoint::answer(const std::string& body, const std::string& source) {
  JsonValue payload;
  try {
    payload = parse_json(body);
  } catch (const std::exception& error) {
    return http::refusal(400, not_json_reason(body, error));
  }
  if (!payload.is_object()) return http::refusal(400, "body is not a JSON object");
  try {
    // A field the record is built from that still holds "{{close}}" would have the bot act
    // on a text or time that was never filled in: refused, and the trader told.
    const JsonValue unfilled = alert_normalizer::unfilled_fields(payload, source);
    if (!unfilled.empty()) return unfilled_refusal(unfilled);
    const JsonValue record = alert_normalizer::normalize_alert(std::move(payload), source);
    const JsonValue& metadata = record.at("metadata");
    const auto direction = metadata.find("direction");
    const JsonValue acknowledgement = {{"text", record.at("text")},
                                       {"direction", direction != metadata.end() ? *direction : JsonValue()},
                                       {"timestamp", record.at("timestamp")},
                                       {"source", record.at("source")}};
    http::Answer answer = http::json_answer(200, acknowledgement);
    // Words of more than one direction table: the order decided, and the trader should see
    // that the alert also read as another direction.
    const std::string also_matched = alert_normalizer::also_matched(record);
    // A relayed message names its own source, which need not be text.
    write_line(STDOUT_FILENO, "📨 Alert [" + value_text(record["source"]) + "] " + value_text(record["text"]) +
                                  (also_matched.empty() ? "" : " ⚠️ " + also_matched));
    activity_.add_alert(record, source, also_matched);
    return answer;
  } catch (const alert_normalizer::AlertTypeError& error) {
    return http::refusal(400, error.what());
  } catch (const JsonDepthError& error) {
    return http::refusal(400, error.what());
  }
}

// 422: the body is JSON and an alert, but not one to act on. The fields are named in the
// reason (for the log, the dashboard and the notification) and listed for a program.
http::Answer AlertEndpoint::unfilled_refusal(const JsonValue& unfilled) const {
  std::string reason = "fields with unfilled placeholders: ";
  JsonValue fields = JsonValue::array();
  for (const JsonValue& field : unfilled) {
    if (!fields.empty()) reason += ", ";
    reason += field.at("key").get<std::string>() + " (";
    // A few name the mistake; a body full of them would only make the answer long.
    constexpr std::size_t NAMED_PLACEHOLDERS = 3;
    const JsonValue& found = field.at("placeholders");
    std::string placeholders;
    for (std::size_t k = 0; k < found.size() && k < NAMED_PLACEHOLDERS; ++k) {
      placeholders += (k == 0 ? "" : ", ") + to_json_text(found[k], JsonStyle::compact);
    }
    if (found.size() > NAMED_PLACEHOLDERS) placeholders += ", \u2026";
    reason += placeholders + ")";
    fields.push_back(field.at("key"));
  }
  http::Answer answer = http::refusal(422, reason);
  answer.body = to_json_text(JsonValue{{"error", reason}, {"fields", std::move(fields)}}, JsonStyle::compact);
  if (notify_) {
    notify_("Brackenvolde refused an alert",
            shortened(reason, LOGGED_REASON_BYTES) + " \u2014 see the dashboard, http://localhost:" +
                std::to_string(port_) + "/dashboard");
  }
  return answer;
}

}  // namespace bv::server
