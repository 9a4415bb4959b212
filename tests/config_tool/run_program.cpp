/*
 * Runs a program in a forked child with a chosen HOME and returns its exit code and output. The
 * child writes to files in a fresh temporary directory instead of pipes, so a program that prints
 * a lot cannot block while the parent is only waiting. The parent polls until the child is reaped
 * or the deadline passes, and reads the files after that.
 */
#include "tests/config_tool/run_program.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "tests/config/config_files.hpp"
#include "tests/support/temp_home.hpp"

extern char** environ;

namespace bv::testing {

ProgramResult run_program(const std::string& program, const std::vector<std::string>& args,
                          const std::string& home, int timeout_seconds) {
  const std::filesystem::path capture = make_temp_dir("bv-run-");
  const std::string out_path = (capture / "out").string();
  const std::string err_path = (capture / "err").string();

  // Everything the child needs is prepared before fork: after it, only exec-safe calls.
  std::vector<std::string> env_text{"HOME=" + home};
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::strncmp(*e, "HOME=", 5) != 0) env_text.emplace_back(*e);
  }
  // envp and argv point into the strings of env_text and arg_text, so those vectors must not
  // change between here and execve.
  std::vector<char*> envp;
  for (std::string& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> arg_text{program};
  arg_text.insert(arg_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : arg_text) argv.push_back(a.data());
  argv.push_back(nullptr);

  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int in = open("/dev/null", O_RDONLY);
    if (out < 0 || err < 0 || in < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 || dup2(in, 0) < 0) _exit(126);
    execve(program.c_str(), argv.data(), envp.data());
    // execve returns only on failure, so 127 here means the program did not start, while 126 above
    // means its redirection failed.
    _exit(127);
  }

  ProgramResult result;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
  int status = 0;
  for (;;) {
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      break;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      // The blocking wait reaps the killed child, so no zombie is left and it writes nothing more
      // to the files read below; exit_code keeps its initial -1.
      waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  result.out = read_text(out_path);
  result.err = read_text(err_path);
  std::filesystem::remove_all(capture);
  return result;
}

}  // namespace bv::testing
