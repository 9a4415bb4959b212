#include "launcher/shutdown.hpp"

#include <signal.h>

#include <algorithm>
#include <thread>

#include "launcher/console.hpp"
#include "launcher/threads.hpp"

namespace bv::launcher {
namespace {

using namespace std::chrono_literals;

bool shutdown_signals_taken_over() {
  sigset_t current;
  pthread_sigmask(SIG_BLOCK, nullptr, &current);
  return sigismember(&current, SIGTERM) == 1;
}

// Looked for every POLL rather than waited for with sigtimedwait, which macOS does not have.
constexpr auto POLL = 50ms;

// True, and the signal taken, when a shutdown signal waits. sigwait returns at once then.
bool take_pending_shutdown_signal() {
  const sigset_t signals = shutdown_signal_set();
  sigset_t pending;
  if (::sigpending(&pending) != 0) return false;
  for (int signal = 1; signal < NSIG; ++signal) {
    if (sigismember(&signals, signal) == 1 && sigismember(&pending, signal) == 1) {
      int taken = 0;
      return ::sigwait(&signals, &taken) == 0;
    }
  }
  return false;
}

}  // namespace

void take_over_shutdown_signals() {
  const sigset_t signals = shutdown_signal_set();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

void sleep_or_shut_down(std::chrono::milliseconds period) {
  // Pending signals are taken only while blocked; before the take-over a plain sleep
  // leaves them their default effect.
  if (!shutdown_signals_taken_over()) return std::this_thread::sleep_for(period);
  const auto deadline = std::chrono::steady_clock::now() + period;
  for (;;) {
    if (take_pending_shutdown_signal()) {
      print_line("");
      print_line("🛑 Shutting down...");
      exit_now(0);
    }
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= 0ms) return;
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(left, POLL));
  }
}

}  // namespace bv::launcher
