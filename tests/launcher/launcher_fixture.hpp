// tests/launcher/launcher_fixture.hpp — a private world for one launcher run: its own
// HOME, its own copy of the bin folder (so logs never mix), a fake browser opener and a fake
// notify-send first on PATH that record what they are given, and a free loopback port. Also the small helpers
// the launcher tests share.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/process.hpp"

namespace bv::testing {

using namespace std::chrono_literals;

inline constexpr auto EXIT_WAIT = 5s;
inline const std::string READY = "✅ Server ready";
inline const std::string RESTARTING = "🔄 Restart signal detected — restarting server...";
inline const std::string GOODBYE = "\n🛑 Shutting down...\n";

// How a launcher is started, beyond its arguments.
struct StartOptions {
  std::filesystem::path launcher = {};               // empty: bin/brackenvolde
  std::vector<std::string> prefix = {};              // a program that runs it, such as setpriv
  std::map<std::string, std::string> environment = {};  // over HOME, PATH and the test's own
  bool on_terminal = false;                          // standard output on a pseudo-terminal
};

class LauncherTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  Process& start(const std::vector<std::string>& args, const StartOptions& how = {});
  // Standard output and error (with on_terminal: standard error only).
  std::string output_of(const Process& process) const;
  std::string log_text() const;                         // bin/brackenvolde.log
  // What the launcher said in all: its console output and what the log gained since it
  // started (earlier runs in the same test append to the same log).
  std::string everything_said(const Process& process) const;
  std::string opened_urls() const;                      // one line per opener call
  // Each notify-send call: its arguments joined by spaces, then a line "---".
  std::string notifications() const;

  bool wait_for_text(const Process& process, const std::string& text,
                     std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;

  // Makes the fake opener stay alive for a minute after recording, like a real browser.
  void make_opener_linger();
  // Puts the test server module in place of the stand-in; actions as in fake_server.cpp.
  void use_fake_server(const std::string& actions);
  // Puts the stand-in back.
  void use_stand_in();
  // Writes config.json with this text.
  void write_config(const std::string& text);

  std::filesystem::path root_, home_, bin_, config_dir_;
  int port_ = 0;
  std::string port_text_;

 private:
  std::size_t index_of(const Process& process) const;
  std::vector<std::unique_ptr<Process>> processes_;
  std::vector<std::size_t> log_sizes_at_start_;
  std::string fake_server_actions_;
};

std::string setup_url(int port);

bool contains(const std::string& text, const std::string& part);
std::size_t count_of(const std::string& text, const std::string& part);
// Position of part in text, for checks of order; npos sorts last.
inline std::size_t at(const std::string& text, const std::string& part) { return text.find(part); }

// True when some process holds a flock on the file at lock.
bool lock_is_held(const std::filesystem::path& lock);

// The HTTP status of GET path on 127.0.0.1:port, or -1 without an answer.
int get_status(int port, const std::string& path);

// A socket bound to 127.0.0.1:port: listening, or only holding the port.
class PortHolder {
 public:
  PortHolder(int port, bool listen);
  ~PortHolder();
  PortHolder(const PortHolder&) = delete;
  PortHolder& operator=(const PortHolder&) = delete;
  bool ok() const { return ok_; }

 private:
  int fd_;
  bool ok_ = false;
};

}  // namespace bv::testing
