// Uses both installed libraries through their installed headers; prints what it got.
#include <iostream>

#include <brackenvolde/alert_normalizer.hpp>
#include <brackenvolde/config_loader.hpp>

int main() {
  const auto record = bv::alert_normalizer::normalize_alert(
      bv::JsonValue{{"ticker", "MES1!"}, {"alert_name", "MES Long Entry"}});
  std::cout << record["text"].get<std::string>() << "\n"
            << bv::config_loader::DEFAULTS["server"]["port"] << "\n";
}
