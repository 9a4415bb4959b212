#include "python/host/output_lines.hpp"

#include <unistd.h>

#include <array>
#include <mutex>
#include <set>
#include <string>

#include "common/line_writer.hpp"

namespace bv::python_host {
namespace {

// One thread's text since its last ended line, for standard output and standard error.
using Pending = std::array<std::string, 2>;

struct Registry {
  std::mutex mutex;           // over every Pending and the set; held for no write
  std::set<Pending*> threads;  // every thread's that wrote
  std::array<LineWriter, 2> writers;
};

// Never destroyed: a thread may write after static destructors would have run.
Registry& registry() {
  static Registry* const r = new Registry;
  return *r;
}

constexpr int stream_index(int fd) { return fd == STDERR_FILENO ? 1 : 0; }
constexpr int stream_fd(int index) { return index == 1 ? STDERR_FILENO : STDOUT_FILENO; }

// Ends what pending holds, each stream's in one write. Taken under the lock, written after.
void end_lines(Pending& pending) {
  Pending taken;
  {
    std::lock_guard lock(registry().mutex);
    taken.swap(pending);
  }
  for (int i = 0; i < 2; ++i) {
    if (!taken[i].empty()) registry().writers[i].write(stream_fd(i), taken[i]);
  }
}

// The calling thread's Pending, registered while the thread lives; what it holds when the
// thread ends is ended then.
class ThreadPending {
 public:
  ThreadPending() {
    std::lock_guard lock(registry().mutex);
    registry().threads.insert(&pending_);
  }
  ~ThreadPending() {
    end_lines(pending_);
    std::lock_guard lock(registry().mutex);
    registry().threads.erase(&pending_);
  }
  ThreadPending(const ThreadPending&) = delete;
  ThreadPending& operator=(const ThreadPending&) = delete;
  Pending& pending() { return pending_; }

 private:
  Pending pending_;
};

Pending& this_threads() {
  thread_local ThreadPending pending;
  return pending.pending();
}

}  // namespace

void write_output(int fd, std::string_view text) {
  const int i = stream_index(fd);
  Pending& pending = this_threads();
  std::string lines;
  {
    std::lock_guard lock(registry().mutex);
    std::string& held = pending[i];
    held.append(text);
    const std::size_t last_end = held.rfind('\n');
    if (last_end == std::string::npos) return;
    lines.assign(held, 0, last_end);
    held.erase(0, last_end + 1);
  }
  // One write for all the lines this piece ended: a traceback written whole stays together.
  registry().writers[i].write(fd, lines);
}

void flush_thread_output() { end_lines(this_threads()); }

void flush_all_output() {
  std::array<std::string, 2> taken;
  {
    std::lock_guard lock(registry().mutex);
    for (Pending* pending : registry().threads) {
      for (int i = 0; i < 2; ++i) {
        if ((*pending)[i].empty()) continue;
        taken[i] += (*pending)[i];
        taken[i] += '\n';
        (*pending)[i].clear();
      }
    }
  }
  for (int i = 0; i < 2; ++i) {
    if (taken[i].empty()) continue;
    taken[i].pop_back();  // the writer ends the last line
    registry().writers[i].write(stream_fd(i), taken[i]);
  }
}

}  // namespace bv::python_host
