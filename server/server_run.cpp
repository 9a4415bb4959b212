#include "server/server_run.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <thread>

#include <brackenvolde/alert_explanation.hpp>
#include <brackenvolde/alert_normalizer.hpp>
#include "common/error_words.hpp"
#include "common/file_text.hpp"
#include "common/json_reader.hpp"
#include "common/json_text.hpp"
#include <brackenvolde/config_loader.hpp>
#include "config_check/config_diagnosis.hpp"
#include "server/hand_over.hpp"
#include "server/log_line.hpp"
#include "common/webhook_token.hpp"
#include "server/pages.hpp"
#include "server/peer_rule.hpp"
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
// The dashboard's hints look at the start of a payload, this much of its JSON text.
constexpr std::size_t HINTED_PAYLOAD_BYTES = 2048;
// A refused connection is logged at most this often: a flood must not fill the log.
constexpr auto PEER_LOG_INTERVAL = 60s;
constexpr auto TUNNEL_PATH_REREAD = 1s;
const std::string ANOTHER_ACCOUNT = "request refused: this bot belongs to another account";
const std::string UNKNOWN_ACCOUNT = "request refused: cannot tell which account this connection comes from";

// The file's bytes, or "" when it cannot be read.
std::string read_file(const std::string& path) {
  try {
    return read_file_text(path, config_loader::MAX_CONFIG_FILE_BYTES);
  } catch (const std::runtime_error&) {
    return {};
  }
}

Answer json_answer(int status, const JsonValue& body) {
  return {status, "application/json", to_json_text(body, JsonStyle::compact), {}, {}};
}

Answer html_answer(std::string page) { return {200, "text/html; charset=utf-8", std::move(page), {}, {}}; }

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

bool is_alert_path(const std::string& path) { return path == "/webhook" || path == "/alert"; }

// A 404 that says nothing, not even which page is missing: what a request through a
// tunnel gets for any address but the tunnel path.
Answer nothing_here() { return {404, {}, {}, {}, "no such page"}; }

// The account's name for a log line, or its number alone.
std::string account_text(uid_t uid) {
  passwd entry{};
  passwd* found = nullptr;
  std::string buffer(16 * 1024, '\0');
  std::string text = "uid " + std::to_string(uid);
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
    text = std::string(found->pw_name) + " (" + text + ")";
  }
  return text;
}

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
  // What check finds in the file this run loads, for the dashboard: warnings are what loads
  // yet may trade the wrong way, such as an account flag that is the text "false".
  const config_check::ConfigDiagnosis diagnosis = config_check::diagnose_config_file(settings_.config_path);
  config_warnings_ = diagnosis.warnings;
  try {
    config = config_loader::init_config(settings_.config_path);
  } catch (const std::exception& error) {
    // In check's words: a syntax error as PATH:LINE:COLUMN, the validation message as it is.
    const std::string& checked = diagnosis.error;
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
void ServerRun::remember_alert(const JsonValue& record, const std::string& hint, const std::string& also_matched) {
  JsonValue shown = JsonValue::object();
  shown["received"] = utc_now_text();
  for (const char* key : {"timestamp", "source", "text"}) shown[key] = shown_text(record.value(key, JsonValue()));
  shown["direction_rule"] = alert_normalizer::direction_rule(record);
  shown["also_matched"] = shortened(also_matched, LOGGED_REASON_BYTES);
  // A payload copied from an alert template may have lost what it meant to say. Worked out
  // once, on the start of the payload only: a template is small, and a body of ten thousand
  // keys would cost as much again as its parsing.
  JsonValue hints = alert_normalizer::alert_hints(payload_start(record.at("metadata").at("original")), hint);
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

// The answer is a short acknowledgement, not the record: the record holds the whole
// payload, which would cost as much to write back as to parse, and would send a secret in
// the body back too.
Answer ServerRun::answer_alert(const std::string& body, const std::string& hint) {
  JsonValue payload;
  try {
    payload = parse_json(body);
  } catch (const std::exception& error) {
    return refusal(400, not_json_reason(body, error));
  }
  if (!payload.is_object()) return refusal(400, "body is not a JSON object");
  try {
    // A field the record is built from that still holds "{{close}}" would have the bot act
    // on a text or time that was never filled in: refused, and the trader told.
    const JsonValue unfilled = alert_normalizer::unfilled_fields(payload, hint);
    if (!unfilled.empty()) return unfilled_refusal(unfilled);
    const JsonValue record = alert_normalizer::normalize_alert(std::move(payload), hint);
    const JsonValue& metadata = record.at("metadata");
    const auto direction = metadata.find("direction");
    const JsonValue acknowledgement = {{"text", record.at("text")},
                                       {"direction", direction != metadata.end() ? *direction : JsonValue()},
                                       {"timestamp", record.at("timestamp")},
                                       {"source", record.at("source")}};
    Answer answer = json_answer(200, acknowledgement);
    // Words of more than one direction table: the order decided, and the trader should see
    // that the alert also read as another direction.
    const std::string also_matched = alert_normalizer::also_matched(record);
    // A relayed message names its own source, which need not be text.
    write_line(STDOUT_FILENO, "📨 Alert [" + value_text(record["source"]) + "] " + value_text(record["text"]) +
                                  (also_matched.empty() ? "" : " ⚠️ " + also_matched));
    remember_alert(record, hint, also_matched);
    return answer;
  } catch (const alert_normalizer::AlertTypeError& error) {
    return refusal(400, error.what());
  } catch (const JsonDepthError& error) {
    return refusal(400, error.what());
  }
}

// 422: the body is JSON and an alert, but not one to act on. The fields are named in the
// reason (for the log, the dashboard and the notification) and listed for a program.
Answer ServerRun::unfilled_refusal(const JsonValue& unfilled) {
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
  Answer answer = refusal(422, reason);
  answer.body = to_json_text(JsonValue{{"error", reason}, {"fields", std::move(fields)}}, JsonStyle::compact);
  if (settings_.notify) {
    settings_.notify("Brackenvolde refused an alert",
                     shortened(reason, LOGGED_REASON_BYTES) + " \u2014 see the dashboard, http://localhost:" +
                         std::to_string(port_) + "/dashboard");
  }
  return answer;
}

// The marker comes first, so a restart that cannot happen (a folder, a link or a pipe at
// its name, a folder that cannot be written) is answered as such while this run goes on
// serving. The launcher starts the fresh run a second after it sees the marker, long after
// this run has stopped accepting (and freed the port, when the socket is its own). Its
// connections go to the next run, or finish on their own within their time limits.
std::optional<std::string> ServerRun::request_restart() {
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
  engine_->stop();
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
std::optional<Answer> ServerRun::on_head(const RequestHead& request) {
  if (std::optional<Answer> refused = check_peer(request)) return refused;
  const std::string tunnel = current_tunnel_path();
  if (request.proxied) return on_proxied_head(request, tunnel);
  const bool reads_only = request.method == "GET" || request.method == "HEAD";
  const RouteCheck route = !tunnel.empty() && request.path == tunnel ? check_route(request.method, "/webhook")
                                                                     : check_route(request.method, request.path);
  if (request.host_count > 1) {
    // Which one a proxy or the browser went by cannot be known.
    return refusal(400, "request refused: more than one Host");
  }
  if (request.origin_count > 1) return refusal(400, "request refused: more than one Origin");
  if (!is_local_host_header(request.host)) return refusal(403, "request refused: not addressed to this computer");
  if (!reads_only && !is_allowed_origin(request.origin, port_, settings_.extension_origins)) {
    return refusal(403, "request refused: not from this computer's pages");
  }
  if (route.status == 404) return refusal(404, "no such page: " + request.path);
  if (route.status == 405) {
    Answer answer = refusal(405, request.method + " is not allowed on " + request.path);
    answer.headers.emplace_back("Allow", std::string(route.allow));
    return answer;
  }
  if (request.path == "/restart") {
    // Restart takes no body: `curl -X POST .../restart` sends no Content-Length.
    if (const std::optional<std::string> failure = request_restart()) return refusal(500, *failure);
    return json_answer(200, JsonValue{{"status", "restarting"}});
  }
  if (reads_only) return page(request.path);
  if (config_error_) return refusal(503, "configuration failed to load: " + *config_error_);
  return std::nullopt;  // an alert: its body is read next
}

std::optional<Answer> ServerRun::check_peer(const RequestHead& request) {
  if (request.peer_uid && is_allowed_peer(*request.peer_uid, allowed_accounts_)) return std::nullopt;
  const std::string line = request.peer_uid
                               ? "⚠️ Refused a connection from " + account_text(*request.peer_uid) +
                                     ": this bot belongs to another account"
                               : "⚠️ Refused a connection: cannot tell which account it comes from (" +
                                     request.peer_error + ")";
  {
    std::lock_guard lock(peer_log_mutex_);
    const auto now = std::chrono::steady_clock::now();
    if (!peer_refusal_logged_ || now - *peer_refusal_logged_ >= PEER_LOG_INTERVAL) {
      peer_refusal_logged_ = now;
      write_line(STDOUT_FILENO, line);
    }
  }
  return refusal(403, request.peer_uid ? ANOTHER_ACCOUNT : UNKNOWN_ACCOUNT);
}

// A request through a tunnel reaches the webhook at its secret address and nothing else,
// whatever Host the tunnel gives it: it is not a browser's, and whoever sent it knows the
// token.
std::optional<Answer> ServerRun::on_proxied_head(const RequestHead& request, const std::string& tunnel) {
  if (tunnel.empty() || request.path != tunnel || request.method != "POST") return nothing_here();
  if (request.host_count > 1) return refusal(400, "request refused: more than one Host");
  if (request.origin_count > 1) return refusal(400, "request refused: more than one Origin");
  if (!request.origin.empty()) return refusal(403, "request refused: not from this computer's pages");
  if (config_error_) return refusal(503, "configuration failed to load: " + *config_error_);
  return std::nullopt;
}

// Read again at most once a second, so that a token the launcher replaces stops working
// within a second while a stream of requests costs no system call for it.
std::string ServerRun::current_tunnel_path() const {
  std::lock_guard lock(tunnel_mutex_);
  const auto now = std::chrono::steady_clock::now();
  if (tunnel_read_at_ && now - *tunnel_read_at_ < TUNNEL_PATH_REREAD) return tunnel_path_;
  tunnel_read_at_ = now;
  try {
    const auto token = bv::read_webhook_token(
        bv::webhook_token_path(fs::path(settings_.config_path).parent_path().string()));
    tunnel_path_ = token ? tunnel_path(*token) : std::string();
  } catch (const std::exception&) {
    tunnel_path_.clear();  // a link or a pipe planted there: no tunnel path until the launcher makes one
  }
  return tunnel_path_;
}

Answer ServerRun::on_body(const RequestHead& request, std::string body) {
  return answer_alert(body, request.path.starts_with("/webhook") ? "tradingview" : "discord");
}

// One line for every refused action, so a sender's broken message leaves a trace.
void ServerRun::on_refusal(const RequestHead& request, int status, const std::string& reason) {
  // The tunnel path is a secret: the log and the dashboard name it without its token.
  const bool tunnel = request.path.starts_with("/webhook/") && request.path == current_tunnel_path();
  const std::string path = tunnel ? "/webhook/<token>" : request.path;
  if (request.method != "POST" || (!tunnel && !is_action_path(request.path))) return;
  if (status == 403 && (reason == ANOTHER_ACCOUNT || reason == UNKNOWN_ACCOUNT)) return;  // check_peer logs it
  write_line(STDOUT_FILENO, "⚠️ Refused POST " + path + " (" + std::to_string(status) +
                                "): " + shortened(reason, LOGGED_REASON_BYTES));
  if (tunnel || is_alert_path(request.path)) remember_refusal(path, status, reason);
}

Answer ServerRun::page(const std::string& path) {
  if (path == "/") {
    Answer answer{302, {}, {}, {{"Location", "/dashboard"}}, {}};
    return answer;
  }
  if (path == "/setup") {
    if (page_template_.empty()) return refusal(500, "setup_wizard.html is missing");
    // Read at every request, so the page shows the user's latest edit and what check
    // finds in it.
    return html_answer(render_setup_page(page_template_, read_file(settings_.config_path),
                                         config_check::diagnose_config_file(settings_.config_path),
                                         !config_error_, port_));
  }
  DashboardState state;
  state.config_error = config_error_;
  state.warnings = config_warnings_;
  if (std::string tunnel = current_tunnel_path(); !tunnel.empty()) state.tunnel_path = std::move(tunnel);
  state.recent_alerts = recent_alerts();
  state.refused_alerts = refused_alerts();
  return html_answer(render_dashboard_page(state));
}

// On the launcher's sockets when it passes them: the port then stays bound across restarts
// and connections made meanwhile wait for the next run.
bool ServerRun::start_listening() {
  return settings_.listen_fds.empty() ? engine_->bind_loopback(port_)
                                      : engine_->adopt_listening_sockets(settings_.listen_fds);
}

int ServerRun::run() {
  load_configuration();
  const AllowedAccounts allowed = read_allowed_accounts(
      (fs::path(settings_.config_path).parent_path() / ALLOWED_ACCOUNTS_FILE).string());
  for (const std::string& problem : allowed.problems) write_line(STDERR_FILENO, problem);
  allowed_accounts_ = allowed.uids;
  page_template_ = read_file((fs::path(settings_.resource_dir) / "setup_wizard.html").string());
  engine_.emplace(static_cast<RequestHandler&>(*this), HttpLimits{}, settings_.hand_over);
  if (!start_listening()) {
    write_line(STDERR_FILENO, "❌ Server cannot listen on 127.0.0.1:" + std::to_string(port_));
    return 1;
  }
  write_line(STDOUT_FILENO, "✅ Serving on http://localhost:" + std::to_string(port_));
  engine_->run();  // returns once stopped and every connection is answered, handed on or closed
  engine_.reset();
  wait_for_launcher();
  return 0;
}

}  // namespace bv::server
