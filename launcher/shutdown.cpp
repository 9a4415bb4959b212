#include "launcher/shutdown.hpp"

#include <signal.h>
#include <time.h>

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

}  // namespace

void take_over_shutdown_signals() {
  const sigset_t signals = shutdown_signal_set();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

void sleep_or_shut_down(std::chrono::milliseconds period) {
  // sigtimedwait is only defined for blocked signals; before the take-over a plain sleep
  // leaves them their default effect.
  if (!shutdown_signals_taken_over()) return std::this_thread::sleep_for(period);
  const sigset_t signals = shutdown_signal_set();
  const auto deadline = std::chrono::steady_clock::now() + period;
  for (;;) {
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= 0ms) return;
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
    const timespec timeout{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
    if (::sigtimedwait(&signals, nullptr, &timeout) > 0) {
      print_line("");
      print_line("🛑 Shutting down...");
      exit_now(0);
    }
  }
}

}  // namespace bv::launcher
