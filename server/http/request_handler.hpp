// server/http/request_handler.hpp — what the transport hands the application and takes back:
// a request's head, its body once read, and one answer. The transport knows nothing of what
// the paths mean; the handler decides everything. A handler is called on the engine's I/O
// thread, except a body handler for a large body (a parsing thread).
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <brackenvolde/json_value.hpp>

namespace bv::server::http {

// The account at the other end of a connection, or why the system could not tell.
struct Peer {
  std::optional<uid_t> uid;
  std::string error;  // when uid is empty
};

// What the handler knows of a request once its request line and headers are in.
struct RequestHead {
  std::string method;  // "" when the request line could not be read
  std::string path;    // the target without its query
  std::string host;    // the first Host, "" when there is none
  std::string origin;  // the first Origin, "" when there is none
  int host_count = 0;
  int origin_count = 0;
  bool proxied = false;  // it carries a header a proxy adds (is_proxy_header)
};

struct Answer {
  int status = 200;
  std::string content_type;  // none with an empty body
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;  // Allow, Location
  std::string reason;  // why, for an error status
  // An error answer the handler has reported itself: on_refusal is not called for it.
  bool reported = false;
};

// status with the JSON body {"error": reason}, as every error answer goes out.
Answer refusal(int status, const std::string& reason);

// status with body as compact JSON text.
Answer json_answer(int status, const JsonValue& body);

// Answers a request from its head and its whole body (decoded and bounded). Exceptions
// become 500.
using BodyHandler = std::function<Answer(const RequestHead& head, std::string body)>;

class RequestHandler {
 public:
  virtual ~RequestHandler() = default;
  // A connection has been accepted, or taken from an earlier run, and nothing of it read:
  // an answer refuses it, nothing serves it. A refused connection is sent its answer in one
  // try, closed at once, its bytes never read and its place under the cap never taken;
  // on_refusal is called for it (with an empty head) unless the answer is marked reported.
  // An exception refuses it with 500.
  virtual std::optional<Answer> on_connect(const Peer& peer) = 0;
  // The request line and headers have arrived: the answer now, or the handler of its body,
  // which is read first (its framing checked, decoded and bounded). An exception becomes 500.
  virtual std::variant<Answer, BodyHandler> on_head(const RequestHead& head) = 0;
  // Every answer with an error status, the engine's own included, before it goes out;
  // not those the handler marked reported.
  virtual void on_refusal(const RequestHead& head, int status, const std::string& reason) = 0;
};

}  // namespace bv::server::http
