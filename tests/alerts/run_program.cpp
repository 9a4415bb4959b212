/*
 * Runs a program in a forked child whose standard streams are files in a fresh temporary
 * directory. The parent polls until the child exits or the deadline passes, then reads the output
 * files and removes the directory.
 */
#include "tests/alerts/run_program.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/temp_home.hpp"

namespace bv::testing {
namespace {

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

ProgramRun run_program(const std::string& program, const std::vector<std::string>& args,
                       const std::string& input, int timeout_seconds) {
  // Files rather than pipes: no deadlock however much the program writes.
  const std::filesystem::path dir = make_temp_dir("bv-run");
  const std::filesystem::path in_path = dir / "in", out_path = dir / "out", err_path = dir / "err";
  // The temporary stream closes at the end of this statement, so the input is fully written before
  // the child opens it.
  std::ofstream(in_path, std::ios::binary) << input;

  // Pointers into the caller's strings, ended by the null that execv requires. Filled before fork,
  // so the child has nothing to allocate.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  ProgramRun run;
  const pid_t pid = fork();
  if (pid == 0) {
    const int in = open(in_path.c_str(), O_RDONLY);
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0) _exit(127);
    dup2(in, STDIN_FILENO);
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    execv(program.c_str(), argv.data());
    // Reached only if execv fails. _exit skips the parent's exit handlers and buffered output,
    // which the child has inherited.
    _exit(127);
  }
  if (pid > 0) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
    int status = 0;
    pid_t done = 0;
    while ((done = waitpid(pid, &status, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (done == 0) {
      kill(pid, SIGKILL);
      // Waits for the killed child so that no zombie remains; exit_code keeps its -1.
      waitpid(pid, &status, 0);
    } else if (WIFEXITED(status)) {
      run.exit_code = WEXITSTATUS(status);
    }
    run.out = read_text(out_path);
    run.err = read_text(err_path);
  }
  std::filesystem::remove_all(dir);
  return run;
}

}  // namespace bv::testing
