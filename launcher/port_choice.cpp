#include "launcher/port_choice.hpp"

#include <cstdint>
#include <exception>

#include <brackenvolde/config_loader.hpp>
#include "config_check/server_port.hpp"

namespace bv::launcher {

std::optional<int> parse_port(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::int64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    if (value > config_check::MAX_PORT) return std::nullopt;  // also keeps a long text from overflowing
  }
  if (!config_check::is_port_number(value)) return std::nullopt;
  return static_cast<int>(value);
}

int choose_port(std::optional<int> command_line_port) {
  if (command_line_port) return *command_line_port;
  try {
    if (const std::optional<int> port = config_check::configured_port(config_loader::load_config()._data())) {
      return *port;
    }
  } catch (const std::exception&) {
    // A configuration that does not load leaves the default; the server run reports why.
  }
  return config_check::default_port();
}

}  // namespace bv::launcher
