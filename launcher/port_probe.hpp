// launcher/port_probe.hpp — whether something serves on a port of localhost, and the wait
// for a server run to serve: a TCP connect over IPv4, or an HTTP request where a connect
// proves nothing. Main thread only.
#pragma once

#include <functional>

#include "config_check/server_port.hpp"

namespace bv::launcher {

// How a server run shows it serves: it accepts a connection, or, when the launcher holds
// the listening socket (where a connect succeeds before any run accepts), it answers an
// HTTP request.
enum class ReadyProbe { connect, http_answer };

// True when a TCP connection to localhost (IPv4) at port succeeds within one second.
bool check_server_running(int port = config_check::default_port());

// Probes every half second until the server run serves (true), or timeout_seconds have
// passed or give_up() returns true (false). An HTTP probe waits up to a second itself.
bool wait_for_server(int port = config_check::default_port(), double timeout_seconds = 15,
                     const std::function<bool()>& give_up = {}, ReadyProbe how = ReadyProbe::connect);

}  // namespace bv::launcher
