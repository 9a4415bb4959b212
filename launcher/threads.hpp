// launcher/threads.hpp — detached threads that never take a shutdown signal: the main
// thread alone handles Ctrl-C, SIGTERM and SIGHUP, so every other thread starts with them
// blocked.
#pragma once

#include <signal.h>

#include <thread>
#include <utility>

namespace bv::launcher {

// SIGINT (Ctrl-C), SIGTERM (kill, a service manager, --stop) and SIGHUP (the terminal or
// the session went away).
inline sigset_t shutdown_signal_set() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, signal);
  return set;
}

template <typename Fn>
void start_detached_without_shutdown_signals(Fn&& fn) {
  const sigset_t block = shutdown_signal_set();
  sigset_t previous;
  pthread_sigmask(SIG_BLOCK, &block, &previous);  // the new thread inherits this mask
  try {
    std::thread(std::forward<Fn>(fn)).detach();
  } catch (...) {
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    throw;
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

}  // namespace bv::launcher
