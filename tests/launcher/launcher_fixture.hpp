// tests/launcher/launcher_fixture.hpp — a private world for one launcher run: its own
// HOME, its own copy of the bin folder (so logs never mix), a fake browser opener first on
// PATH that records the URLs it is given, and a free loopback port.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/process.hpp"

namespace bv::testing {

class LauncherTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Starts bin/brackenvolde (or another launcher path) with args; output goes to a file
  // of its own, read back with output_of().
  Process& start(const std::vector<std::string>& args, std::filesystem::path launcher = {});
  std::string output_of(const Process& process) const;  // stdout + stderr
  std::string log_text() const;                         // bin/brackenvolde.log
  // What the launcher said in all: its console output and what the log gained since it
  // started (earlier runs in the same test append to the same log).
  std::string everything_said(const Process& process) const;
  std::string opened_urls() const;                      // one line per opener call

  bool wait_for_text(const Process& process, const std::string& text,
                     std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;

  // Makes the fake opener stay alive for a minute after recording, like a real browser.
  void make_opener_linger();

  std::filesystem::path root_, home_, bin_, config_dir_;
  int port_ = 0;
  std::string port_text_;

 private:
  std::size_t index_of(const Process& process) const;
  std::vector<std::unique_ptr<Process>> processes_;
  std::vector<std::size_t> log_sizes_at_start_;
};

std::string setup_url(int port);

}  // namespace bv::testing
