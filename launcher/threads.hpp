// launcher/threads.hpp — detached threads that never take Ctrl-C: the main thread alone
// handles SIGINT, so every other thread starts with it blocked.
#pragma once

#include <signal.h>

#include <thread>
#include <utility>

namespace bv::launcher {

// The set holding SIGINT alone.
inline sigset_t interrupt_signal_set() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  return set;
}

template <typename Fn>
void start_detached_without_sigint(Fn&& fn) {
  const sigset_t block = interrupt_signal_set();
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
