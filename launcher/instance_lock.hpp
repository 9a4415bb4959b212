// launcher/instance_lock.hpp — the lock file, as the running launcher, --stop and --status
// see it: it carries the flock of the instance and nothing else. What that instance is
// goes in STATE_FILE beside it (0600, replaced whole, removed at exit): its process id on
// the first line, then "port N", "started EPOCH-SECONDS" and, once the log is open,
// "log PATH". Its id is trusted only while the lock is held. Main thread only.
#pragma once

#include <sys/types.h>

#include <ctime>
#include <functional>
#include <optional>
#include <string>

#include "config_check/server_port.hpp"

namespace bv::launcher {

// What the state file says about the instance; each part is missing when the file does not
// hold it (not written yet, or written by an older launcher).
struct InstanceRecord {
  std::optional<pid_t> pid;
  std::optional<int> port;
  std::optional<std::time_t> started;
  std::string log;
};

// Opens LOCK_FILE with flags (O_RDONLY, or O_RDWR | O_CREAT), close-on-exec, never
// following a symlink in its last component and never waiting on a pipe. -1 when it does
// not exist and flags do not create it. Throws std::system_error when it cannot be opened,
// std::runtime_error when it is not a regular file.
int open_lock_file(int flags);

// What a state file's text says; a line that is not whole is left out.
InstanceRecord parse_instance_record(std::string text);

// Everything the state file holds; empty when there is none or it cannot be read.
InstanceRecord read_instance_record();

// Waits up to a second for a process id (a launcher writes it just after taking the lock),
// then returns what the state file holds.
InstanceRecord wait_for_instance_record();

// True when nobody holds the instance lock: a shared lock is granted only then, and given
// back at once.
bool lock_is_free(int fd);

// The lock file as --stop and --status look at it: opened read-only for as long as this
// lives, and asked who holds its lock.
class LockFileView {
 public:
  // Throws as open_lock_file does.
  LockFileView();
  ~LockFileView();
  LockFileView(const LockFileView&) = delete;
  LockFileView& operator=(const LockFileView&) = delete;

  // True when there is no lock file or nobody holds its lock.
  bool is_free() const;

  enum class Holder {
    nobody,         // no lock file, or nobody holds its lock (any more)
    named_process,  // the process the record names, as the system shows it
    someone_else,   // held, but not by the process the record names, or it names none
  };
  struct Found {
    Holder holder;
    InstanceRecord record;  // empty for nobody
  };

  // Who holds the lock. The record is waited for as wait_for_instance_record does; then,
  // when it names a process, before_check runs with its id before the system is asked, so
  // that a handle --stop takes there is on the very process checked.
  Found find_holder(const std::function<void(pid_t)>& before_check = {}) const;

 private:
  int fd_;
};

// "process 1234", or "no process" when the record names none: for Holder::someone_else.
std::string named_process(const std::optional<pid_t>& pid);

// Takes the per-user instance lock, empties the lock file, writes this process's id and
// the port it serves into the state file beside it (a line says so when it cannot) and
// keeps the lock for the life of the process. False when another process
// holds it or the lock call fails. Throws as open_lock_file does.
bool acquire_lock(int port = config_check::default_port());

// Adds the log this instance writes to the state file. Nothing when it holds no lock or
// the write fails.
void record_log_file(const std::string& path);

// Removes the state file when this process holds the lock; for the way out.
void remove_instance_state();

}  // namespace bv::launcher
