#include <gtest/gtest.h>

#include <exception>
#include <filesystem>
#include <string>
#include <typeinfo>

#include <brackenvolde/config_loader.hpp>
#include "config_check/config_file.hpp"
#include "tests/config/config_files.hpp"
#include "tests/support/temp_home.hpp"

namespace bv::config_check {
namespace {

// The tool answers a missing file without load_config, which would create its folder; the
// answer must still be what load_config gives.
TEST(DefaultsAsLoaded, EqualsWhatLoadConfigGivesForAMissingFile) {
  const testing::TempHome home;
  const std::filesystem::path missing = home.path() / "none" / "config.json";
  EXPECT_EQ(defaults_as_loaded().to_dict(), config_loader::load_config(missing.string()).to_dict());
}

TEST(ReadUserFile, AMissingFileCreatesNothing) {
  const testing::TempHome home;
  const std::filesystem::path missing = home.path() / "none" / "config.json";
  const UserFile file = read_user_file(missing.string(), /*missing_ok=*/true);
  EXPECT_FALSE(file.exists);
  EXPECT_EQ(load_user_file(file).to_dict(), defaults_as_loaded().to_dict());
  EXPECT_EQ(testing::directory_listing(home.path()), "");
}

// The tool loads the tree it parsed rather than the file again: the same configuration, or
// the same error with the same message, as load_config reading the file.
TEST(LoadUserFile, GivesWhatLoadConfigGivesForTheSameFile) {
  const testing::TempHome home;
  const std::string cases[] = {
      "{}",
      R"({"server": {"port": 6000}, "logging": {"file": "~/logs/bot.log"},
          "extra": [1, {"a": null}]})",
      R"({"brokers": {"projectx": {"enabled": true, "accounts": [{"id": 7, "name": "A",
          "enabled": true, "leader": true, "credentials_file": "~/a.json"}]}}})",
      "[1]", "\"text\"", "null",
      R"({"contracts": 5})", R"({"contracts": {"mes": 1}})", R"({"contracts": {"mes": {}}})",
      R"({"server": {"port": 70000}, "brokers": {"projectx": {"enabled": true}}})",
  };
  const std::string path = (home.path() / "config.json").string();
  // The loaded tree's text, or the error's type and message.
  const auto outcome = [](const auto& load) {
    try {
      return load().to_dict().dump();
    } catch (const std::exception& error) {
      return std::string(typeid(error).name()) + ": " + error.what();
    }
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    testing::write_text(path, text);
    EXPECT_EQ(outcome([&] { return load_user_file(read_user_file(path, false)); }),
              outcome([&] { return config_loader::load_config(path); }));
  }
}

}  // namespace
}  // namespace bv::config_check
