// config_check/server_port.hpp — the port of the dashboard, the setup page and the webhook as
// the configuration names it, read alike by the launcher (which serves there), the server
// (which serves there when the launcher names no port) and check (which warns about it).
// Pure functions; safe from any thread.
#pragma once

#include <optional>

#include <brackenvolde/json_value.hpp>

namespace bv::config_check {

// Ports run from 1 to MAX_PORT.
inline constexpr int MAX_PORT = 65535;

constexpr bool is_port_number(long long value) { return value >= 1 && value <= MAX_PORT; }

// server.port of config_loader::DEFAULTS (5555): where the launcher and the server serve
// when neither --port nor the configuration names a port.
int default_port();

// value as a port: a whole number from 1 to MAX_PORT, written as an integer (6001) or with
// a fraction of zero (6001.0). Nothing for anything else: a fraction, a number out of
// range (an unsigned one beyond the signed range included), null, a boolean, text.
std::optional<int> port_number(const JsonValue& value);

// server.port of data, a configuration loaded or as its file holds it, as port_number reads
// it; nothing when data has no server object with a port in it.
std::optional<int> configured_port(const JsonValue& data);

}  // namespace bv::config_check
