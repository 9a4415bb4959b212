#include "launcher/shutdown.hpp"

#include <signal.h>

#include <thread>

#include "launcher/console.hpp"
#include "launcher/threads.hpp"

namespace bv::launcher {

void take_over_shutdown_signals() {
  const sigset_t signals = shutdown_signal_set();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  // Every thread has them blocked now, so one waiting in sigwait takes each: the process
  // sleeps until a signal comes rather than looking for one every few milliseconds.
  std::thread([signals] {
    int taken = 0;
    while (::sigwait(&signals, &taken) != 0) {
    }
    print_line("");
    print_line("🛑 Shutting down...");
    exit_now(0);
  }).detach();
}

void sleep_or_shut_down(std::chrono::milliseconds period) { std::this_thread::sleep_for(period); }

}  // namespace bv::launcher
