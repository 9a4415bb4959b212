// launcher/port_choice.hpp — the one port of a launcher run: the probe, the readiness
// wait, every address printed or opened and the server run all use it. Pure apart from
// reading the configuration file.
#pragma once

#include <optional>
#include <string_view>

namespace bv::launcher {

inline constexpr int DEFAULT_PORT = 5555;

// The port a --port text names: decimal digits only (leading zeros are still decimal),
// 1 to 65535. Nothing for anything else: signs, spaces, "0x", exponents.
std::optional<int> parse_port(std::string_view text);

// command_line_port when given; else server.port of the configuration file when it loads
// and holds a whole number from 1 to 65535 (6001 or 6001.0); else DEFAULT_PORT. Never
// throws for a bad file.
int choose_port(std::optional<int> command_line_port);

}  // namespace bv::launcher
