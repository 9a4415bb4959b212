// launcher/port_choice.hpp — the one port of a launcher run: the probe, the readiness
// wait, every address printed or opened and the server run all use it. parse_port is a
// pure function; choose_port reads the configuration file (at the default path, from HOME).
#pragma once

#include <optional>
#include <string_view>

namespace bv::launcher {

// The port a --port text names: decimal digits only (leading zeros are still decimal),
// 1 to 65535. Nothing for anything else: signs, spaces, "0x", exponents.
std::optional<int> parse_port(std::string_view text);

// command_line_port when given; else server.port of the configuration file when it loads
// and is a port number as config_check::port_number reads it (6001 or 6001.0); else
// config_check::default_port(). Never throws for a bad file.
int choose_port(std::optional<int> command_line_port);

}  // namespace bv::launcher
