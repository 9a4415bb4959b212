// common/socket_flags.hpp — the socket settings that differ between Linux and macOS, so
// that callers stay plain POSIX. Safe from any thread.
#pragma once

#include <sys/types.h>

#include <cstddef>

namespace bv {

// Makes fd non-blocking and close-on-exec with fcntl. Linux's socket() would take both as
// flags, macOS's does not; every system takes this one path. False, with errno set, on
// failure.
bool set_nonblocking_and_cloexec(int fd);

// The same for close-on-exec alone, for a socket that stays blocking.
bool set_cloexec(int fd);

// A connection taken from the listening socket listener, close-on-exec from the start
// (Linux's accept4 takes the flag; macOS sets it after accept). -1 with errno on failure,
// EAGAIN when none is waiting on a non-blocking listener.
int accept_cloexec(int listener);

// A send to a peer that has gone fails with EPIPE instead of raising SIGPIPE. Linux asks
// for that on each send (MSG_NOSIGNAL), macOS once on the socket (SO_NOSIGPIPE): call
// ignore_sigpipe once on every socket that send_without_sigpipe writes to.
bool ignore_sigpipe(int fd);
ssize_t send_without_sigpipe(int fd, const void* data, std::size_t size);

}  // namespace bv
