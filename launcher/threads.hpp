// launcher/threads.hpp — detached threads that never take Ctrl-C: the main thread alone
// handles SIGINT, so every other thread starts with it blocked.
#pragma once

#include <signal.h>

#include <thread>
#include <utility>

namespace bv::launcher {

template <typename Fn>
void start_detached_without_sigint(Fn&& fn) {
  sigset_t block, previous;
  sigemptyset(&block);
  sigaddset(&block, SIGINT);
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
