// launcher/listen_socket.hpp — the launcher's own listening sockets for a server module that
// takes them, on 127.0.0.1 and [::1]: bound once before the first run and kept until the
// process ends, so the port is never free between two runs, connections made meanwhile
// wait for the next run, and no other program can serve "localhost" on either loopback.
// Main thread only, before any other thread starts.
#pragma once

namespace bv::launcher {

// Connections that arrive while no run accepts (about two seconds of a restart) wait in the
// backlog; 100 alerts a second fill a fifth of it. The kernel caps it at
// net.core.somaxconn (4096 by default).
inline constexpr int LISTEN_BACKLOG = 1024;

// A TCP socket bound to 127.0.0.1:port and listening, close-on-exec, with SO_REUSEADDR (so
// connections of an earlier run in TIME_WAIT do not keep it off the port) and without
// SO_REUSEPORT (so no other process can share the port). -1, errno set, when it cannot be
// bound: typically EADDRINUSE while something else holds the port.
int listen_on_loopback(int port);

// The same on [::1], IPv6 only. -1, errno set, when it cannot be bound: EADDRINUSE while
// something else holds the port there; EADDRNOTAVAIL or EAFNOSUPPORT where the system has
// no IPv6 loopback.
int listen_on_loopback6(int port);

}  // namespace bv::launcher
