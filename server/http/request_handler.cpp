#include "server/http/request_handler.hpp"

#include "common/json_text.hpp"

namespace bv::server::http {

Answer refusal(int status, const std::string& reason) {
  Answer answer;
  answer.status = status;
  answer.content_type = "application/json";
  answer.body = to_json_text(JsonValue{{"error", reason}}, JsonStyle::compact);
  answer.reason = reason;
  return answer;
}

Answer json_answer(int status, const JsonValue& body) {
  return {status, "application/json", to_json_text(body, JsonStyle::compact), {}, {}};
}

}  // namespace bv::server::http
