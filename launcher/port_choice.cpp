#include "launcher/port_choice.hpp"

#include <cmath>
#include <cstdint>
#include <exception>

#include <brackenvolde/config_loader.hpp>

namespace bv::launcher {
namespace {

constexpr std::int64_t MAX_PORT = 65535;

bool is_port(std::int64_t value) { return value >= 1 && value <= MAX_PORT; }

}  // namespace

std::optional<int> parse_port(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::int64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    if (value > MAX_PORT) return std::nullopt;  // also keeps a long text from overflowing
  }
  if (!is_port(value)) return std::nullopt;
  return static_cast<int>(value);
}

int choose_port(std::optional<int> command_line_port) {
  if (command_line_port) return *command_line_port;
  try {
    const config_loader::ConfigNode config = config_loader::load_config();
    const JsonValue& port = config.path("server.port").value();
    // An unsigned value beyond the signed range reads as negative and fails the range. A
    // whole number written with a fraction part (6001.0) is that port, as the server reads it.
    if (port.is_number_integer() && is_port(port.get<std::int64_t>())) {
      return static_cast<int>(port.get<std::int64_t>());
    }
    if (port.is_number_float()) {
      const double value = port.get<double>();
      if (std::trunc(value) == value && value >= 1 && value <= MAX_PORT) return static_cast<int>(value);
    }
  } catch (const std::exception&) {
    // A configuration that does not load leaves the default; the server run reports why.
  }
  return DEFAULT_PORT;
}

}  // namespace bv::launcher
