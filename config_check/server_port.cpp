#include "config_check/server_port.hpp"

#include <cmath>

#include <brackenvolde/config_loader.hpp>
#include "config_check/key_path.hpp"

namespace bv::config_check {

int default_port() { return config_loader::DEFAULTS.at("server").at("port").get<int>(); }

std::optional<int> port_number(const JsonValue& value) {
  // Integers of either sign and doubles alike: a whole double is the port it names, as
  // the launcher and the server both read it. A boolean is no number here.
  if (!value.is_number()) return std::nullopt;
  const double number = value.get<double>();
  if (std::trunc(number) != number || number < 1 || number > MAX_PORT) return std::nullopt;
  return static_cast<int>(number);
}

std::optional<int> configured_port(const JsonValue& data) {
  const JsonValue* port = find_setting(data, {"server", "port"});
  if (port == nullptr) return std::nullopt;
  return port_number(*port);
}

}  // namespace bv::config_check
