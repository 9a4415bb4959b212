/*
 * Answers a status query from the state of the instance lock: its holder selects one of three
 * outcomes, and each prints its lines and yields the exit status. The running and not-running
 * reports both end with the configuration and tunnel lines, worked out afresh from the files at
 * the time of the call. The undecided outcome prints a single line and leaves those out.
 */
#include "launcher/instance_status.hpp"

#include <ctime>
#include <optional>
#include <string>

#include "config_check/config_diagnosis.hpp"
#include "common/webhook_token.hpp"
#include "launcher/config_notice.hpp"
#include "launcher/console.hpp"
#include "launcher/instance_lock.hpp"
#include "launcher/paths.hpp"
#include "launcher/time_text.hpp"

namespace bv::launcher {
namespace {

constexpr int RUNNING = 0;
constexpr int NOT_RUNNING = 3;
constexpr int UNKNOWN = 4;

// The address a tunnel reaches, the webhook's; the token file is read, never made here.
void print_tunnel_line() {
  // Still empty after a read that raised no error means there is no token yet; a failed read is
  // reported apart, with the error's own text.
  std::optional<std::string> token;
  try {
    token = bv::read_webhook_token(paths().WEBHOOK_TOKEN_FILE);
  } catch (const std::exception& error) {
    print_line(std::string("   Tunnel:  none — ") + error.what());
    return;
  }
  print_line(token ? "   Tunnel:  POST /webhook/" + *token + " (the only path a tunnel reaches)"
                   : std::string("   Tunnel:  none yet (the next start makes it)"));
}

void print_config_lines() {
  const config_check::ConfigDiagnosis diagnosis = config_check::diagnose_config_file(paths().CONFIG_FILE);
  print_line("   Config:  " + paths().CONFIG_FILE + (diagnosis.exists ? "" : " (none: the defaults apply)"));
  if (!diagnosis.loads()) {
    print_line("   Loads:   no — " + one_line_error(diagnosis) +
               "; alerts are refused until it is fixed (brackenvolde-config check)");
  } else if (diagnosis.warnings.empty()) {
    print_line("   Loads:   yes, no warnings");
  } else {
    print_line("   Loads:   yes, " + warnings_text(diagnosis.warnings.size()) + " (brackenvolde-config check)");
  }
  print_tunnel_line();
}

int report_not_running() {
  print_line("⚠️ Brackenvolde is not running.");
  print_config_lines();
  return NOT_RUNNING;
}

int report_running(const InstanceRecord& record) {
  // The pid is dereferenced unchecked, so call this only for a record whose holder was found as
  // named_process.
  print_line("✅ Brackenvolde is running (pid " + std::to_string(*record.pid) + ")");
  if (record.port) {
    print_line("   Port:    " + std::to_string(*record.port) + " — http://localhost:" +
               std::to_string(*record.port) + "/dashboard");
  } else {
    print_line("   Port:    not recorded (a launcher older than --status)");
  }
  if (record.started) {
    // A wall-clock difference: started at 1000 and asked at 4600 gives 3600 seconds, and a clock
    // set meanwhile shifts the result.
    print_line("   Uptime:  " + duration_text(std::time(nullptr) - *record.started) + " (since " +
               utc_time_text(*record.started) + ")");
  }
  print_line("   Log:     " + (record.log.empty() ? std::string("not open yet") : record.log));
  print_config_lines();
  return RUNNING;
}

}  // namespace

int report_instance_status() {
  const LockFileView lock;
  const LockFileView::Found found = lock.find_holder();
  switch (found.holder) {
    case LockFileView::Holder::nobody: return report_not_running();
    case LockFileView::Holder::named_process: return report_running(found.record);
    // Leaves the switch for the message below; a Holder value without a case here would end there
    // too.
    case LockFileView::Holder::someone_else: break;
  }
  print_line("❌ Cannot tell: the instance lock is held, but " + paths().STATE_FILE + " names " +
             named_process(found.record.pid) + ", which does not hold it.");
  return UNKNOWN;
}

}  // namespace bv::launcher
