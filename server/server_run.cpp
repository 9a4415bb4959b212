#include "server/server_run.hpp"

#include <unistd.h>

#include <filesystem>
#include <utility>
#include <variant>

#include "common/webhook_token.hpp"
#include "server/access.hpp"
#include "server/activity.hpp"
#include "server/alert_endpoint.hpp"
#include "server/http/engine.hpp"
#include "server/log_line.hpp"
#include "server/peer_rule.hpp"
#include "server/restart.hpp"
#include "server/routes.hpp"
#include "server/run_configuration.hpp"

namespace bv::server {
namespace {

namespace fs = std::filesystem;

// The run's request handler: the peer's account as a connection arrives; then for each
// request the other checks of access, the route table, the route's handler. Everything is
// decided once the head is in, before a body is read; a refused request ends its
// connection, so its unread body is never taken for another request.
class Application : public http::RequestHandler {
 public:
  explicit Application(RunParts parts) : run_(parts) {}

  std::optional<http::Answer> on_connect(const http::Peer& peer) override {
    if (const std::optional<Refusal> refused = run_.access.check_peer(peer)) return refusal_answer(*refused);
    return std::nullopt;
  }

  std::variant<http::Answer, http::BodyHandler> on_head(const http::RequestHead& head) override {
    RouteMatch match = match_route(head, run_.access.tunnel_path());
    // Through a tunnel nothing but the secret address exists, whoever asks; on this
    // computer, a page of another site is refused before it learns which paths exist.
    if (head.proxied && match.refusal) return std::move(*match.refusal);
    const std::optional<Refusal> refused =
        head.proxied ? run_.access.check_tunnelled(head) : run_.access.check_local(head);
    if (refused) return refusal_answer(*refused);
    if (match.refusal) return std::move(*match.refusal);
    const Route& route = *match.route;
    if (route.body == Body::none) return route.handler(run_, {head, route, {}});
    // An alert waits for a configuration that loads.
    if (run_.configuration.error) {
      return http::refusal(503, "configuration failed to load: " + *run_.configuration.error);
    }
    return http::BodyHandler([this, &route](const http::RequestHead& request, std::string body) {
      return route.handler(run_, {request, route, std::move(body)});
    });
  }

  // One line for every refused action, so a sender's broken message leaves a trace.
  void on_refusal(const http::RequestHead& head, int status, const std::string& reason) override {
    const std::optional<RefusalTrace> trace = refusal_trace(head, run_.access.tunnel_path());
    if (!trace) return;
    write_line(STDOUT_FILENO, "⚠️ Refused POST " + trace->path + " (" + std::to_string(status) +
                                  "): " + shortened(reason, LOGGED_REASON_BYTES));
    if (trace->listed) run_.activity.add_refusal(trace->path, status, reason);
  }

 private:
  RunParts run_;
};

}  // namespace

ServerRun::ServerRun(RunSettings settings) : settings_(std::move(settings)) {}

int ServerRun::run() {
  const RunConfiguration configuration = load_run_configuration(settings_.config_path, settings_.port);
  const fs::path config_dir = fs::path(settings_.config_path).parent_path();
  const AllowedAccounts allowed = read_allowed_accounts((config_dir / ALLOWED_ACCOUNTS_FILE).string());
  for (const std::string& problem : allowed.problems) write_line(STDERR_FILENO, problem);
  const std::string page_template = read_file_or_empty((fs::path(settings_.resource_dir) / "setup_wizard.html").string());

  Access access(allowed.uids, configuration.port, settings_.extension_origins,
                webhook_token_path(config_dir.string()));
  Activity activity;
  AlertEndpoint alerts(activity, configuration.port, settings_.notify);
  std::optional<http::Engine> engine;  // for the run's length
  Restart restart(settings_.restart_file, [&engine] { engine->stop(); });
  Application application({settings_.config_path, configuration, page_template, access, activity, alerts, restart});
  engine.emplace(application, http::HttpLimits{}, settings_.hand_over);

  // On the launcher's sockets when it passes them: the port then stays bound across
  // restarts and connections made meanwhile wait for the next run.
  const bool listening = settings_.listen_fds.empty() ? engine->bind_loopback(configuration.port)
                                                      : engine->adopt_listening_sockets(settings_.listen_fds);
  if (!listening) {
    write_line(STDERR_FILENO, "❌ Server cannot listen on 127.0.0.1:" + std::to_string(configuration.port));
    return 1;
  }
  write_line(STDOUT_FILENO, "✅ Serving on http://localhost:" + std::to_string(configuration.port));
  engine->run();  // returns once stopped and every connection is answered, handed on or closed
  engine.reset();
  restart.wait_for_launcher();
  return 0;
}

}  // namespace bv::server
