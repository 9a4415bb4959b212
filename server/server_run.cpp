#include "server/server_run.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <thread>

#include <httplib.h>

#include "alerts/alert_explanation.hpp"
#include "alerts/alert_normalizer.hpp"
#include "common/error_words.hpp"
#include "common/file_text.hpp"
#include "common/json_reader.hpp"
#include "common/json_text.hpp"
#include "config/config_loader.hpp"
#include "config_check/config_diagnosis.hpp"
#include "server/http_server.hpp"
#include "server/log_line.hpp"
#include "server/pages.hpp"
#include "server/request_guard.hpp"

namespace bv::server {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int DEFAULT_PORT = 5555;
constexpr std::size_t RECENT_ALERT_COUNT = 20;
constexpr auto RESTART_HANDOVER_LIMIT = 10s;
// A parse error can quote a long stretch of the body; a log line keeps the start of it.
// So do the dashboard's reasons and hints, which name keys of the payload.
constexpr std::size_t LOGGED_REASON_BYTES = 300;
// A dashboard row keeps this much of an alert's text, its source and its time.
constexpr std::size_t SHOWN_TEXT_BYTES = 2048;

// The file's bytes, or "" when it cannot be read.
std::string read_file(const std::string& path) {
  try {
    return read_file_text(path, config_loader::MAX_CONFIG_FILE_BYTES);
  } catch (const std::runtime_error&) {
    return {};
  }
}

void send_json(httplib::Response& response, int status, const JsonValue& body) {
  response.status = status;
  response.set_content(to_json_text(body, JsonStyle::compact), "application/json");
}

void send_error(httplib::Response& response, int status, const std::string& message) {
  HttpServer::refuse(response, status, message);
}

// server.port when it is a whole number from 1 to 65535; the checks let null through, and
// a boolean or a fraction is a number to them.
std::optional<int> configured_port(const config_loader::ConfigNode& config) {
  const JsonValue& data = config._data();
  const auto server = data.find("server");
  if (server == data.end() || !server->is_object()) return std::nullopt;
  const auto port = server->find("port");
  if (port == server->end() || !port->is_number()) return std::nullopt;
  const double value = port->get<double>();
  if (std::trunc(value) != value || value < 1 || value > 65535) return std::nullopt;
  return static_cast<int>(value);
}

// The dashboard's lists keep the RECENT_ALERT_COUNT newest entries.
void add_newest(std::deque<JsonValue>& list, JsonValue entry) {
  list.push_back(std::move(entry));
  if (list.size() > RECENT_ALERT_COUNT) list.pop_front();
}

// "2026-05-27T14:30:00Z".
std::string utc_now_text() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  ::gmtime_r(&now, &utc);
  char text[sizeof "YYYY-MM-DDTHH:MM:SSZ"];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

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

bool is_alert_path(const std::string& path) { return path == "/webhook" || path == "/alert"; }

// The start of a value's text as the dashboard shows it, marked when cut.
std::string shown_text(const JsonValue& value) {
  std::string text = value_text(value);
  if (text.size() <= SHOWN_TEXT_BYTES) return text;
  return shortened(text, SHOWN_TEXT_BYTES) + " (" + std::to_string(text.size()) + " bytes in all)";
}

}  // namespace

ServerRun::ServerRun(RunSettings settings) : settings_(std::move(settings)) {}

void ServerRun::load_configuration() {
  config_loader::ConfigNodePtr config;
  try {
    config = config_loader::init_config(settings_.config_path);
  } catch (const std::exception& error) {
    // In check's words: a syntax error as PATH:LINE:COLUMN, the validation message as it is.
    const std::string checked = config_tool::diagnose_config_file(settings_.config_path).error;
    config_error_ = checked.empty() ? error.what() : checked;
    write_line(STDERR_FILENO, "⚠️ Configuration failed to load: " + *config_error_);
  }
  // The launcher names the port; server.port matters only without it.
  if (settings_.port) {
    port_ = *settings_.port;
    return;
  }
  const std::optional<int> configured = config ? configured_port(*config) : std::nullopt;
  port_ = configured.value_or(DEFAULT_PORT);
  if (config && !configured) {
    write_line(STDERR_FILENO, "⚠️ server.port is not a port number; serving on " + std::to_string(port_));
  }
}

// Only what the dashboard shows: a record holds the whole payload, which can take tens of
// megabytes parsed, and the list would keep twenty of them. A text can be as long as the
// body, so only its start is kept: every page copies and escapes what is kept.
void ServerRun::remember_alert(const JsonValue& record, const std::string& hint) {
  JsonValue shown = JsonValue::object();
  for (const char* key : {"timestamp", "source", "text"}) shown[key] = shown_text(record.value(key, JsonValue()));
  shown["direction_rule"] = alert_normalizer::direction_rule(record);
  // A payload copied from an alert template may have lost what it meant to say.
  JsonValue hints = alert_normalizer::alert_hints(record.at("metadata").at("original"), hint);
  for (JsonValue& line : hints) line = shortened(line.get<std::string>(), LOGGED_REASON_BYTES);
  shown["hints"] = std::move(hints);
  std::lock_guard lock(alerts_mutex_);
  add_newest(recent_alerts_, std::move(shown));
}

std::deque<JsonValue> ServerRun::recent_alerts() const {
  std::lock_guard lock(alerts_mutex_);
  return recent_alerts_;
}

void ServerRun::remember_refusal(const std::string& path, int status, const std::string& reason) {
  JsonValue shown = {{"time", utc_now_text()}, {"path", path}, {"status", status},
                     {"reason", shortened(reason, LOGGED_REASON_BYTES)}};
  std::lock_guard lock(alerts_mutex_);
  add_newest(refused_alerts_, std::move(shown));
}

std::deque<JsonValue> ServerRun::refused_alerts() const {
  std::lock_guard lock(alerts_mutex_);
  return refused_alerts_;
}

void ServerRun::answer_alert(const std::string& body, const std::string& hint, httplib::Response& response) {
  parsing_slots_.acquire();
  struct Release {
    std::counting_semaphore<>& slots;
    ~Release() { slots.release(); }
  } release{parsing_slots_};

  JsonValue payload;
  try {
    payload = parse_json(body);
  } catch (const std::exception& error) {
    return send_error(response, 400, not_json_reason(body, error));
  }
  if (!payload.is_object()) return send_error(response, 400, "body is not a JSON object");
  try {
    const JsonValue record = alert_normalizer::normalize_alert(std::move(payload), hint);
    // The record nests the payload two levels down, so a payload at the depth limit
    // makes a record too deep to write.
    response.set_content(to_json_text(record, JsonStyle::compact), "application/json");
    // A relayed message names its own source, which need not be text.
    write_line(STDOUT_FILENO, "📨 Alert [" + value_text(record["source"]) + "] " + value_text(record["text"]));
    remember_alert(record, hint);
  } catch (const alert_normalizer::AlertTypeError& error) {
    send_error(response, 400, error.what());
  } catch (const JsonDepthError& error) {
    send_error(response, 400, error.what());
  }
}

// The marker comes first, so a restart that cannot happen (a folder, a link or a pipe at
// its name, a folder that cannot be written) is answered as such while this run goes on
// serving. The launcher starts the fresh run a second after it sees the marker, long after
// this run has stopped accepting (and freed the port, when the socket is its own).
// Connections already taken finish on their own, within their time limits.
std::optional<std::string> ServerRun::request_restart(HttpServer& http) {
  if (restart_requested_.exchange(true)) return std::nullopt;  // on its way already
  const std::string& marker = settings_.restart_file;
  const int fd = ::open(marker.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
  std::string problem = fd < 0 ? std::strerror(errno) : "";
  struct stat found {};
  if (fd >= 0 && (::fstat(fd, &found) != 0 || !S_ISREG(found.st_mode))) problem = "not a plain file";
  if (fd >= 0) ::close(fd);
  if (!problem.empty()) {
    restart_requested_ = false;
    return "cannot create " + marker + ": " + problem;
  }
  marker_created_ = std::chrono::steady_clock::now();
  http.stop_accepting();
  write_line(STDOUT_FILENO, "🔄 Restart requested");
  return std::nullopt;
}

// Until the launcher has taken the marker this run stays alive, because the launcher ends
// when the run it watches ends.
void ServerRun::wait_for_launcher() const {
  if (!marker_created_) return;
  const auto deadline = *marker_created_ + RESTART_HANDOVER_LIMIT;
  while (fs::exists(settings_.restart_file) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(100ms);
  }
}

// Everything is decided here, before a body is read; a refused request ends its
// connection, so its unread body is never taken for another request.
void ServerRun::guard_requests(HttpServer& http) {
  http.set_pre_routing_handler([this, &http](const httplib::Request& request, httplib::Response& response) {
    const bool reads_only = request.method == "GET" || request.method == "HEAD";
    const RouteCheck route = check_route(request.method, request.path);
    if (request.get_header_value_count("Host") > 1) {
      // Which one a proxy or the browser went by cannot be known.
      send_error(response, 400, "request refused: more than one Host");
    } else if (!is_local_host_header(request.get_header_value("Host"))) {
      send_error(response, 403, "request refused: not addressed to this computer");
    } else if (!reads_only && !is_allowed_origin(request.get_header_value("Origin"), port_, settings_.extension_origins)) {
      send_error(response, 403, "request refused: not from this computer's pages");
    } else if (route.status == 404) {
      send_error(response, 404, "no such page: " + request.path);
    } else if (route.status == 405) {
      send_error(response, 405, request.method + " is not allowed on " + request.path);
      response.set_header("Allow", std::string(route.allow));
    } else if (request.path == "/restart") {
      // Restart takes no body: `curl -X POST .../restart` sends no Content-Length.
      if (const std::optional<std::string> failure = request_restart(http)) {
        send_error(response, 500, *failure);
      } else {
        send_json(response, 200, JsonValue{{"status", "restarting"}});
      }
    } else {
      return httplib::Server::HandlerResponse::Unhandled;
    }
    return httplib::Server::HandlerResponse::Handled;
  });
  // One line for every refused action, so a sender's broken message leaves a trace.
  http.set_refusal_logger([this](const httplib::Request& request, int status, const std::string& reason) {
    if (request.method != "POST" || !is_action_path(request.path)) return;
    write_line(STDOUT_FILENO, "⚠️ Refused POST " + request.path + " (" + std::to_string(status) +
                                  "): " + shortened(reason, LOGGED_REASON_BYTES));
    if (is_alert_path(request.path)) remember_refusal(request.path, status, reason);
  });
}

void ServerRun::add_pages(HttpServer& http) {
  http.Get("/", [](const httplib::Request&, httplib::Response& response) { response.set_redirect("/dashboard"); });
  http.Get("/setup", [this](const httplib::Request&, httplib::Response& response) {
    if (page_template_.empty()) return send_error(response, 500, "setup_wizard.html is missing");
    // Read at every request, so the page shows the user's latest edit and what check
    // finds in it.
    response.set_content(render_setup_page(page_template_, read_file(settings_.config_path),
                                           config_tool::diagnose_config_file(settings_.config_path),
                                           !config_error_, port_),
                         "text/html; charset=utf-8");
  });
  http.Get("/dashboard", [this](const httplib::Request&, httplib::Response& response) {
    response.set_content(render_dashboard_page(config_error_, recent_alerts(), refused_alerts()),
                         "text/html; charset=utf-8");
  });
}

void ServerRun::add_alert_endpoints(HttpServer& http) {
  auto alert_endpoint = [this, &http](std::string hint) {
    return [this, &http, hint](const httplib::Request& request, httplib::Response& response,
                               const httplib::ContentReader& reader) {
      if (config_error_) return send_error(response, 503, "configuration failed to load: " + *config_error_);
      const RequestBody body = http.read_body(request, reader);
      if (body.status != 200) return send_error(response, body.status, body.text);
      answer_alert(body.text, hint, response);
    };
  };
  http.Post("/webhook", alert_endpoint("tradingview"));
  http.Post("/alert", alert_endpoint("discord"));
}

// On the launcher's socket when it passes one: the port then stays bound across restarts
// and connections made meanwhile wait for the next run.
bool ServerRun::start_listening(HttpServer& http) {
  return settings_.listen_fd ? http.adopt_listening_socket(*settings_.listen_fd) : http.bind_loopback(port_);
}

int ServerRun::run() {
  load_configuration();
  page_template_ = read_file((fs::path(settings_.resource_dir) / "setup_wizard.html").string());
  HttpServer http;
  guard_requests(http);
  add_pages(http);
  add_alert_endpoints(http);
  if (!start_listening(http)) {
    write_line(STDERR_FILENO, "❌ Server cannot listen on 127.0.0.1:" + std::to_string(port_));
    return 1;
  }
  write_line(STDOUT_FILENO, "✅ Serving on http://localhost:" + std::to_string(port_));
  http.listen_after_bind();  // returns once stopped and every connection has ended
  http.release_adopted_socket();
  wait_for_launcher();
  return 0;
}

}  // namespace bv::server
