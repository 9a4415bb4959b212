#include "server/server_run.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <cstring>
#include <thread>

#include <httplib.h>

#include "alerts/alert_normalizer.hpp"
#include "common/file_text.hpp"
#include "common/json_reader.hpp"
#include "common/json_text.hpp"
#include "config/config_loader.hpp"
#include "server/pages.hpp"
#include "server/request_guard.hpp"

namespace bv::server {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::size_t MAX_BODY_BYTES = 1 << 20;
constexpr std::size_t RECENT_ALERT_COUNT = 20;
constexpr auto RESTART_HANDOVER_LIMIT = 10s;

// One write(2) per line, so a line never mixes with another thread's or splits across
// the launcher's switch of standard output to its log.
void write_line(int fd, std::string line) {
  line.push_back('\n');
  std::string_view left = line;
  while (!left.empty()) {
    const ssize_t n = ::write(fd, left.data(), left.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    left.remove_prefix(static_cast<std::size_t>(n));
  }
}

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
  send_json(response, status, JsonValue{{"error", message}});
}

}  // namespace

ServerRun::ServerRun(RunSettings settings) : settings_(std::move(settings)) {}

void ServerRun::load_configuration() {
  try {
    const auto config = config_loader::init_config(settings_.config_path);
    port_ = settings_.port.value_or(config->path("server.port").value().get<int>());
  } catch (const std::exception& error) {
    config_error_ = error.what();
    port_ = settings_.port.value_or(5555);
    write_line(STDERR_FILENO, std::string("⚠️ Configuration failed to load: ") + error.what());
  }
}

void ServerRun::remember_alert(const JsonValue& record) {
  std::lock_guard lock(alerts_mutex_);
  recent_alerts_.push_back(record);
  if (recent_alerts_.size() > RECENT_ALERT_COUNT) recent_alerts_.pop_front();
}

std::deque<JsonValue> ServerRun::recent_alerts() const {
  std::lock_guard lock(alerts_mutex_);
  return recent_alerts_;
}

// The launcher restarts us when it sees the marker; until it has taken it this run stays
// alive, because the launcher ends when the run it watches ends.
void ServerRun::hand_over_restart() const {
  const int fd = ::open(settings_.restart_file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    write_line(STDERR_FILENO, "❌ Cannot create " + settings_.restart_file + ": " + std::strerror(errno));
    return;
  }
  ::close(fd);
  const auto deadline = std::chrono::steady_clock::now() + RESTART_HANDOVER_LIMIT;
  while (fs::exists(settings_.restart_file) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(100ms);
  }
}

int ServerRun::run() {
  load_configuration();
  httplib::Server http;
  http.set_payload_max_length(MAX_BODY_BYTES);
  // Headers and body go out in separate writes: without this, Nagle's algorithm and the
  // client's delayed ACK hold every answer for tens of milliseconds.
  http.set_tcp_nodelay(true);
  bool restart_requested = false;

  // Restart takes no body, so it is answered here, before the HTTP library reads one:
  // `curl -X POST .../restart` sends no Content-Length, which the library would refuse.
  auto restart = [&http, &restart_requested](httplib::Response& response) {
    restart_requested = true;
    send_json(response, 200, JsonValue{{"status", "restarting"}});
    http.stop();  // the listening socket closes now; this answer still goes out
  };
  http.set_pre_routing_handler([this, &restart](const httplib::Request& request,
                                                httplib::Response& response) {
    const bool post = request.method == "POST";
    const bool allowed = post ? is_allowed_origin(request.get_header_value("Origin"), port_)
                              : is_local_host_header(request.get_header_value("Host"));
    if (!allowed) {
      send_error(response, 403, "request refused: not from this computer's pages");
    } else if (post && request.path == "/restart") {
      restart(response);
    } else {
      return httplib::Server::HandlerResponse::Unhandled;
    }
    return httplib::Server::HandlerResponse::Handled;
  });

  // Read once a run; the configuration file itself is read at every request, so the page
  // shows the user's latest edit.
  const std::string page_template =
      read_file((fs::path(settings_.resource_dir) / "setup_wizard.html").string());
  http.Get("/setup", [this, &page_template](const httplib::Request&, httplib::Response& response) {
    if (page_template.empty()) return send_error(response, 500, "setup_wizard.html is missing");
    response.set_content(render_setup_page(page_template, settings_.config_path,
                                           read_file(settings_.config_path), config_error_),
                         "text/html; charset=utf-8");
  });
  http.Get("/dashboard", [this](const httplib::Request&, httplib::Response& response) {
    response.set_content(render_dashboard_page(config_error_, recent_alerts()),
                         "text/html; charset=utf-8");
  });

  auto alert_endpoint = [this](std::string hint) {
    return [this, hint](const httplib::Request& request, httplib::Response& response) {
      if (config_error_) {
        return send_error(response, 503, "configuration failed to load: " + *config_error_);
      }
      JsonValue payload;
      try {
        payload = parse_json(request.body);
      } catch (const std::exception& error) {
        return send_error(response, 400, std::string("body is not JSON: ") + error.what());
      }
      if (!payload.is_object()) return send_error(response, 400, "body is not a JSON object");
      try {
        const JsonValue record = alert_normalizer::normalize_alert(std::move(payload), hint);
        // The record nests the payload two levels down, so a payload at the depth limit
        // makes a record too deep to write.
        response.set_content(to_json_text(record, JsonStyle::compact), "application/json");
        // A relayed message names its own source, which need not be text.
        write_line(STDOUT_FILENO, "📨 Alert [" + value_text(record["source"]) + "] " +
                                      value_text(record["text"]));
        remember_alert(record);
      } catch (const alert_normalizer::AlertTypeError& error) {
        send_error(response, 400, error.what());
      } catch (const JsonDepthError& error) {
        send_error(response, 400, error.what());
      }
    };
  };
  http.Post("/webhook", alert_endpoint("tradingview"));
  http.Post("/alert", alert_endpoint("discord"));

  if (!http.bind_to_port("127.0.0.1", port_)) {
    write_line(STDERR_FILENO, "❌ Server cannot listen on 127.0.0.1:" + std::to_string(port_));
    return 1;
  }
  write_line(STDOUT_FILENO, "✅ Serving on http://localhost:" + std::to_string(port_));
  http.listen_after_bind();  // returns once stopped, after the workers have finished
  if (!restart_requested) return 0;
  write_line(STDOUT_FILENO, "🔄 Restart requested");
  hand_over_restart();
  return 0;
}

}  // namespace bv::server
