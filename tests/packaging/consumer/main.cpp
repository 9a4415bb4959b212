// Uses both installed libraries through their installed headers; prints what it got.
#include <iostream>

#include "alerts/alert_normalizer.hpp"
#include "config/config_loader.hpp"

int main() {
  const auto record = bv::alert_normalizer::normalize_alert(
      bv::JsonValue{{"ticker", "MES1!"}, {"alert_name", "MES Long Entry"}});
  std::cout << record["text"].get<std::string>() << "\n"
            << bv::config_loader::DEFAULTS["server"]["port"] << "\n";
}
