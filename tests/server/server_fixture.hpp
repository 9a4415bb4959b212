// tests/server/server_fixture.hpp — a server run on a free loopback port, driven over
// HTTP and over raw sockets, with what the process prints captured.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/http_client.hpp"
#include "tests/support/temp_home.hpp"

namespace bv::server::testing {

inline const std::string TRADINGVIEW =
    R"({"ticker": "MES1!", "price": 5234.5, "alert_name": "MES Long Entry", "time": "2026-05-27T14:30:00Z"})";

class ServerTest : public ::testing::Test {
 protected:
  // Writes config.json and serves one run on a free port given as --port.
  void start(const std::string& config_text);
  // POST /restart, then takes the marker as the launcher would; the run must end.
  void restart_and_join();
  void TearDown() override;

  bv::testing::HttpClient client() const;
  // The dashboard's HTML, or "" when it cannot be fetched.
  std::string dashboard() const;

  bv::testing::TempHome home_;
  std::filesystem::path dir_ = home_.path();
  std::filesystem::path marker_ = dir_ / ".restart_requested";
  std::string extension_origins_;  // the relay extension's origins the run is given
  // The desktop notifications the run asked for, "summary\nbody" each.
  std::vector<std::string> notices() const;
  int port_ = 0;
  int status_ = -1;
  std::thread runner_;

 private:
  mutable std::mutex notices_mutex_;
  std::vector<std::string> notices_;
};

// A TCP connection to 127.0.0.1, for requests no HTTP client would send.
class RawConnection {
 public:
  explicit RawConnection(int port);
  ~RawConnection();
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  // False once the server has closed or reset the connection.
  bool send(std::string_view bytes);
  // What arrives until text holds marker, the server closes, or timeout passes.
  std::string read_until(std::string_view marker, std::chrono::milliseconds timeout);
  // What arrives until the server closes (closed() turns true) or timeout passes.
  std::string read_to_end(std::chrono::milliseconds timeout);
  bool closed() const { return closed_; }

 private:
  int fd_ = -1;
  bool closed_ = false;
};

// How many answers a stream of bytes holds.
int count_answers(std::string_view received);

// Everything the process writes to standard output and standard error while this lives.
class CapturedOutput {
 public:
  CapturedOutput();
  ~CapturedOutput();
  CapturedOutput(const CapturedOutput&) = delete;
  CapturedOutput& operator=(const CapturedOutput&) = delete;

  std::string text() const;

 private:
  std::filesystem::path file_;
  int saved_out_ = -1;
  int saved_err_ = -1;
};

}  // namespace bv::server::testing
