#include "tests/launcher/launcher_fixture.hpp"

#include <signal.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "tests/support/temp_home.hpp"

namespace bv::testing {
namespace {

namespace fs = std::filesystem;

void write_script(const fs::path& path, const std::string& body) {
  std::ofstream(path) << "#!/bin/sh\n" << body;
  fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
}

constexpr const char* OPENER_SCRIPT =
    "echo \"$@\" >> \"$BV_TEST_ROOT/opened.txt\"\n"
    "echo $$ >> \"$BV_TEST_ROOT/opener.pids\"\n"
    "ls -l /proc/$$/fd >> \"$BV_TEST_ROOT/opener-fds.txt\"\n";

}  // namespace

std::string setup_url(int port) { return "http://localhost:" + std::to_string(port) + "/setup"; }

void LauncherTest::SetUp() {
  root_ = make_temp_dir("bv-launcher-");
  home_ = root_ / "home";
  bin_ = root_ / "bin";
  config_dir_ = home_ / ".config" / "brackenvolde";
  fs::create_directories(home_);
  fs::create_directories(root_ / "fakebin");
  fs::copy(BV_BUILD_BIN_DIR, bin_, fs::copy_options::recursive);
  fs::remove(bin_ / "brackenvolde.log");
  write_script(root_ / "fakebin" / "xdg-open", OPENER_SCRIPT);
  write_script(root_ / "fakebin" / "open", OPENER_SCRIPT);
  port_ = free_loopback_port();
  port_text_ = std::to_string(port_);
}

void LauncherTest::TearDown() {
  processes_.clear();
  log_sizes_at_start_.clear();  // kills and reaps whatever still runs
  std::ifstream pids(root_ / "opener.pids");
  for (pid_t pid; pids >> pid;) ::kill(pid, SIGKILL);
  std::error_code ignored;
  fs::remove_all(root_, ignored);
}

void LauncherTest::make_opener_linger() {
  const std::string body = std::string(OPENER_SCRIPT) + "exec sleep 60\n";
  write_script(root_ / "fakebin" / "xdg-open", body);
  write_script(root_ / "fakebin" / "open", body);
}

Process& LauncherTest::start(const std::vector<std::string>& args, fs::path launcher) {
  if (launcher.empty()) launcher = bin_ / "brackenvolde";
  std::vector<std::string> argv{launcher.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  const fs::path output = root_ / ("output-" + std::to_string(processes_.size()) + ".txt");
  ProcessOptions options;
  options.environment = {{"HOME", home_.string()},
                         {"PATH", (root_ / "fakebin").string() + ":" + std::getenv("PATH")},
                         {"BV_TEST_ROOT", root_.string()}};
  options.stdout_file = output;
  options.stderr_file = output;
  log_sizes_at_start_.push_back(log_text().size());
  processes_.push_back(std::make_unique<Process>(argv, options));
  return *processes_.back();
}

std::size_t LauncherTest::index_of(const Process& process) const {
  for (std::size_t i = 0; i < processes_.size(); ++i) {
    if (processes_[i].get() == &process) return i;
  }
  throw std::logic_error("not a process of this test");
}

std::string LauncherTest::output_of(const Process& process) const {
  return read_text(root_ / ("output-" + std::to_string(index_of(process)) + ".txt"));
}

std::string LauncherTest::everything_said(const Process& process) const {
  const std::string log = log_text();
  const std::size_t start = std::min(log.size(), log_sizes_at_start_[index_of(process)]);
  return output_of(process) + log.substr(start);
}

std::string LauncherTest::log_text() const { return read_text(bin_ / "brackenvolde.log"); }

std::string LauncherTest::opened_urls() const { return read_text(root_ / "opened.txt"); }

bool LauncherTest::wait_for_text(const Process& process, const std::string& text,
                                 std::chrono::milliseconds timeout) const {
  return wait_until([&] { return everything_said(process).find(text) != std::string::npos; },
                    timeout);
}

}  // namespace bv::testing
