/*
 * Runs child programs with their streams tied to files, /dev/null or a pseudo-terminal, and learns
 * of their exit by polling. The exit status is the state that the process methods share: it stays
 * empty until the child has been reaped, and the pid is signalled or waited for only while it is
 * empty. Running a program to completion builds on this, passing input and output through a
 * temporary directory and reading the results once the child is gone. The remaining helpers poll a
 * condition, read files and probe loopback ports.
 */
#include "tests/support/process.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <tuple>

#include "common/socket_flags.hpp"
#include "tests/support/temp_home.hpp"

extern char** environ;

namespace bv::testing {
namespace {

std::vector<std::string> merged_environment(const std::map<std::string, std::string>& overrides) {
  // The map gives each variable one entry, so an override replaces the inherited value instead of
  // standing beside it. Splitting at the first equals sign keeps later ones: "A=b=c" becomes A
  // with the value "b=c".
  std::map<std::string, std::string> merged;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const auto equals = text.find('=');
    if (equals != std::string::npos) merged[text.substr(0, equals)] = text.substr(equals + 1);
  }
  for (const auto& [key, value] : overrides) merged[key] = value;
  std::vector<std::string> out;
  for (const auto& [key, value] : merged) out.push_back(key + "=" + value);
  return out;
}

// The pointers lead into the given strings, which must stay alive and unchanged while the array is
// in use. The null at the end is how the spawned program's argv and environment are delimited.
std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// An empty path means /dev/null: reading gives end of file at once, and output is discarded.
void redirect(posix_spawn_file_actions_t& actions, int fd, const std::filesystem::path& file,
              int flags) {
  const std::string path = file.empty() ? "/dev/null" : file.string();
  posix_spawn_file_actions_addopen(&actions, fd, path.c_str(), flags, 0644);
}

// An exit with code 3 gives 3; death by SIGKILL, signal 9, gives 137, as a shell reports it.
int decode(int status) {
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

sockaddr_in loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// A pseudo-terminal in raw mode: {controlling side, other side}, both close-on-exec.
std::pair<int, int> open_raw_terminal() {
  const int controller = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (controller < 0 || ::grantpt(controller) != 0 || ::unlockpt(controller) != 0) {
    throw std::system_error(errno, std::generic_category(), "cannot open a pseudo-terminal");
  }
  const int other = ::open(::ptsname(controller), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (other < 0) throw std::system_error(errno, std::generic_category(), "cannot open its other side");
  // Raw mode passes output through unchanged; otherwise the terminal could turn "\n" into "\r\n".
  // The controlling side is made non-blocking so that collecting text stops when nothing is
  // waiting.
  termios mode{};
  ::tcgetattr(other, &mode);
  ::cfmakeraw(&mode);
  ::tcsetattr(other, TCSANOW, &mode);
  ::fcntl(controller, F_SETFL, ::fcntl(controller, F_GETFL) | O_NONBLOCK);
  return {controller, other};
}

}  // namespace

Process::Process(const std::vector<std::string>& argv, const ProcessOptions& options) {
  std::vector<std::string> arguments = argv;
  std::vector<std::string> environment = merged_environment(options.environment);
  // The child carries out these actions in the order they are added, so descriptor 1 must be set
  // up before it can be copied to 2.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  redirect(actions, 0, options.stdin_file, O_RDONLY);
  if (options.stdout_on_terminal) {
    std::tie(terminal_, terminal_child_) = open_raw_terminal();
    // The copy on descriptor 1 survives exec although the original is close-on-exec. This process
    // keeps its own handle to that side, so the terminal does not hang up when the child exits.
    posix_spawn_file_actions_adddup2(&actions, terminal_child_, 1);
  } else {
    redirect(actions, 1, options.stdout_file, O_WRONLY | O_CREAT | O_TRUNC);
  }
  if (!options.stdout_on_terminal && !options.stderr_file.empty() &&
      options.stderr_file == options.stdout_file) {
    // One open file, so the two streams share one offset rather than overwrite each other.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
  } else {
    redirect(actions, 2, options.stderr_file, O_WRONLY | O_CREAT | O_TRUNC);
  }
  // The child starts with no signal blocked and default handling, whatever the test did.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  // The program is looked up in PATH when its name has no slash, and argv must hold at least that
  // name. Failure comes back as the return value, not through errno.
  const int error = posix_spawnp(&pid_, arguments[0].c_str(), &actions, &attributes,
                                 pointers(arguments).data(), pointers(environment).data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) {
    // A constructor that throws gets no destructor call, so the terminal descriptors have to be
    // closed here.
    for (int fd : {terminal_, terminal_child_}) {
      if (fd >= 0) ::close(fd);
    }
    throw std::system_error(error, std::generic_category(), "cannot start " + argv[0]);
  }
}

Process::~Process() {
  // An empty status means that the child has not been reaped, so the pid is still its own. The
  // wait after the kill keeps it from staying behind as a zombie.
  if (!status_ && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  if (terminal_ >= 0) ::close(terminal_);
  if (terminal_child_ >= 0) ::close(terminal_child_);
}

// Drains what is waiting and returns everything collected since the start, not just the new part.
// A child that writes more than the terminal can buffer blocks until a call here makes room.
std::string Process::terminal_text() {
  char buffer[4096];
  for (ssize_t n; terminal_ >= 0 && (n = ::read(terminal_, buffer, sizeof buffer)) > 0;) {
    terminal_text_.append(buffer, static_cast<std::size_t>(n));
  }
  return terminal_text_;
}

void Process::send_signal(int signal) const {
  // Once reaped, the pid may be given to an unrelated process, so nothing is sent after that.
  if (!status_) ::kill(pid_, signal);
}

bool Process::running() {
  if (status_) return false;
  int status = 0;
  // With WNOHANG, waitpid returns 0 while the child runs. On its exit this call reaps it, which
  // works only once, so the result is stored for later calls.
  if (::waitpid(pid_, &status, WNOHANG) == pid_) status_ = decode(status);
  return !status_;
}

// Returns an empty value when the child outlasts the timeout, and leaves it running.
std::optional<int> Process::wait_for_exit(std::chrono::milliseconds timeout) {
  wait_until([this] { return !running(); }, timeout);
  return status_;
}

ProgramRun run_program(const std::string& program, const std::vector<std::string>& args,
                       const std::string& input,
                       const std::map<std::string, std::string>& environment,
                       std::chrono::seconds timeout) {
  // Files rather than pipes: no deadlock however much the program writes.
  const std::filesystem::path dir = make_temp_dir("bv-run-");
  ProcessOptions options{environment, dir / "out", dir / "err", dir / "in"};
  // The temporary stream closes at the end of this statement, so the input is on disk before the
  // child opens it.
  std::ofstream(options.stdin_file, std::ios::binary) << input;
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), args.begin(), args.end());
  ProgramRun run;
  {
    Process process(argv, options);
    // -1 marks a timeout and cannot be confused with a decoded status, which is not negative.
    run.exit_code = process.wait_for_exit(timeout).value_or(-1);
  }  // killed and reaped here when it outlived the timeout
  run.out = read_text(options.stdout_file);
  run.err = read_text(options.stderr_file);
  std::filesystem::remove_all(dir);
  return run;
}

// The condition is tested before the clock, so even a zero timeout checks it once. It runs about
// every 20 ms, and a slow condition can overrun the timeout.
bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::string read_text(const std::filesystem::path& path) {
  std::error_code error;
  // A missing file also gives "", because the overload with an error code does not throw.
  if (!std::filesystem::is_regular_file(path, error)) return "";  // a pipe would hold the test
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Binding to port 0 lets the system choose a port, and getsockname tells which. The socket is
// closed before returning so that the caller's program can bind the port itself.
int free_loopback_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  bv::set_cloexec(fd);
  sockaddr_in address = loopback(0);
  socklen_t length = sizeof address;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    if (fd >= 0) ::close(fd);
    throw std::runtime_error("cannot find a free loopback port");
  }
  ::close(fd);
  return ntohs(address.sin_port);
}

// Makes a real connection and closes it without sending anything, so a listening server sees a
// brief, empty connection for each successful probe.
bool port_accepts(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  bv::set_cloexec(fd);
  if (fd < 0) return false;
  const sockaddr_in address = loopback(port);
  const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return ok;
}

}  // namespace bv::testing
