/*
 * Builds a throwaway folder for each test, runs launchers inside it and reads back what they did.
 * SetUp lays down the program copy and fake commands; a test may then swap the server module or
 * write a configuration, and start() turns both into a running process. Results come back through
 * plain files: one output file for each start, the log beside the programs, and the records the
 * fake scripts append to. Output files and log offsets are matched to a process by its position in
 * processes_. TearDown ends what still runs before it deletes the folder.
 */
#include "tests/launcher/launcher_fixture.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "tests/support/http_client.hpp"

#include "common/socket_flags.hpp"
#include "tests/support/temp_home.hpp"

namespace bv::testing {
namespace {

namespace fs = std::filesystem;

// The temporary stream closes at the end of its statement, so the script is complete before it
// becomes executable.
void write_script(const fs::path& path, const std::string& body) {
  std::ofstream(path) << "#!/bin/sh\n" << body;
  fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
}

// `$$` is the script's own shell, so the second file collects process ids that TearDown can kill,
// and the third shows which descriptors the opener inherited.
constexpr const char* OPENER_SCRIPT =
    "echo \"$@\" >> \"$BV_TEST_ROOT/opened.txt\"\n"
    "echo $$ >> \"$BV_TEST_ROOT/opener.pids\"\n"
    "ls -l /proc/$$/fd >> \"$BV_TEST_ROOT/opener-fds.txt\"\n";

// Each call as its arguments on one line (a body's own lines follow), then "---".
constexpr const char* NOTIFIER_SCRIPT = "printf '%s\\n---\\n' \"$*\" >> \"$BV_TEST_ROOT/notified.txt\"\n";

}  // namespace

std::string setup_url(int port) { return "http://localhost:" + std::to_string(port) + "/setup"; }

void LauncherTest::SetUp() {
  root_ = make_temp_dir("bv-launcher-");
  home_ = root_ / "home";
  bin_ = root_ / "bin";
  config_dir_ = home_ / ".config" / "brackenvolde";
  fs::create_directories(home_);
  fs::create_directories(root_ / "fakebin");
  bv::testing::copy_program_folder(BV_BUILD_BIN_DIR, bin_);
  write_script(root_ / "fakebin" / "xdg-open", OPENER_SCRIPT);
  write_script(root_ / "fakebin" / "open", OPENER_SCRIPT);
  write_script(root_ / "fakebin" / "notify-send", NOTIFIER_SCRIPT);
  port_ = free_loopback_port();
  port_text_ = std::to_string(port_);
}

void LauncherTest::TearDown() {
  std::error_code ignored;
  // A test may have made it read-only; removing its files needs write access again.
  fs::permissions(bin_, fs::perms::owner_all, fs::perm_options::add, ignored);
  // The launchers go before the pid list is read, since one still running could open a page and
  // add to it.
  processes_.clear();
  log_sizes_at_start_.clear();  // kills and reaps whatever still runs
  std::ifstream pids(root_ / "opener.pids");
  // Without a pid file the first read fails and nothing is killed; an opener that has already
  // ended just makes kill fail.
  for (pid_t pid; pids >> pid;) ::kill(pid, SIGKILL);
  fs::remove_all(root_, ignored);
}

// `exec` keeps the shell's process id, so the id already written to opener.pids is that of the
// sleep, and TearDown ends it early.
void LauncherTest::make_opener_linger() {
  const std::string body = std::string(OPENER_SCRIPT) + "exec sleep 60\n";
  write_script(root_ / "fakebin" / "xdg-open", body);
  write_script(root_ / "fakebin" / "open", body);
}

// The actions reach the module only through the environment that start() builds, so call this
// before start().
void LauncherTest::use_fake_server(const std::string& actions) {
  fs::copy_file(BV_FAKE_SERVER_MODULE, bin_ / "server_projectx_v2.so",
                fs::copy_options::overwrite_existing);
  fake_server_actions_ = actions;
}

void LauncherTest::use_stand_in() {
  fs::copy_file(fs::path(BV_BUILD_BIN_DIR) / "server_projectx_v2.so", bin_ / "server_projectx_v2.so",
                fs::copy_options::overwrite_existing);
  // Otherwise later starts would still set BV_FAKE_SERVER.
  fake_server_actions_.clear();
}

void LauncherTest::write_config(const std::string& text) {
  fs::create_directories(config_dir_);
  std::ofstream(config_dir_ / "config.json") << text;
}

Process& LauncherTest::start(const std::vector<std::string>& args, const StartOptions& how) {
  std::vector<std::string> argv = how.prefix;
  argv.push_back((how.launcher.empty() ? bin_ / "brackenvolde" : how.launcher).string());
  argv.insert(argv.end(), args.begin(), args.end());
  // Numbered before the process is added, so the first start writes output-0.txt and index_of()
  // later gives the same 0.
  const fs::path output = root_ / ("output-" + std::to_string(processes_.size()) + ".txt");
  ProcessOptions options;
  options.environment = {{"HOME", home_.string()},
                         {"PATH", (root_ / "fakebin").string() + ":" + std::getenv("PATH")},
                         {"BV_TEST_ROOT", root_.string()}};
  if (!fake_server_actions_.empty()) options.environment["BV_FAKE_SERVER"] = fake_server_actions_;
  // Applied last, so a test can replace even HOME, for instance with an empty value.
  for (const auto& [key, value] : how.environment) options.environment[key] = value;
  options.stdout_file = output;
  options.stderr_file = output;
  options.stdout_on_terminal = how.on_terminal;
  // Measured before the process exists, so that its first log line already counts as its own.
  log_sizes_at_start_.push_back(log_text().size());
  processes_.push_back(std::make_unique<Process>(argv, options));
  // The vector holds pointers, so this reference stays valid when later starts make it grow.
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
  // A log of 120 bytes at the start and 300 now yields the last 180. If it has shrunk below the
  // old size, the minimum keeps substr from throwing and the log adds nothing.
  const std::size_t start = std::min(log.size(), log_sizes_at_start_[index_of(process)]);
  return output_of(process) + log.substr(start);
}

std::string LauncherTest::log_text() const { return read_text(bin_ / "brackenvolde.log"); }

std::string LauncherTest::opened_urls() const { return read_text(root_ / "opened.txt"); }

std::string LauncherTest::notifications() const { return read_text(root_ / "notified.txt"); }

// Each poll searches everything since the start, so text said before the call counts too; a second
// wait for the same text does not prove it was said again.
bool LauncherTest::wait_for_text(const Process& process, const std::string& text,
                                 std::chrono::milliseconds timeout) const {
  return wait_until([&] { return everything_said(process).find(text) != std::string::npos; },
                    timeout);
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Matches do not overlap: "aa" is found once in "aaa". The part must not be empty, because the
// search advances by its length.
std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto p = text.find(part); p != std::string::npos; p = text.find(part, p + part.size())) {
    ++count;
  }
  return count;
}

bool lock_is_held(const fs::path& lock) {
  const int fd = ::open(lock.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // A shared request fails at once only while another open of the file holds it exclusively; a
  // shared holder goes unnoticed. If granted, the lock is dropped by the close below.
  const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0;
  ::close(fd);
  return held;
}

int get_status(int port, const std::string& path) {
  bv::testing::HttpClient client("127.0.0.1", port);
  client.set_connection_timeout(2);
  client.set_read_timeout(5);
  auto result = client.get(path.c_str());
  return result ? result->status : -1;
}

PortHolder::PortHolder(int port, bool listen) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
  // A launcher started meanwhile must not inherit the socket, or the port would stay taken after
  // this holder closes it.
  bv::set_cloexec(fd_);
  // A listener may take a port whose last connections linger in TIME_WAIT; a socket that
  // only holds the port must not let the server share it, so it goes without.
  const int on = 1;
  if (listen) ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // When listening, the kernel completes connections from the backlog though nothing here accepts
  // them; when only bound, connection attempts are refused.
  ok_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        (!listen || ::listen(fd_, 8) == 0);
}

PortHolder::~PortHolder() { ::close(fd_); }

}  // namespace bv::testing
