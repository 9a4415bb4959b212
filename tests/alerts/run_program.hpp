// tests/alerts/run_program.hpp — runs a program as a user would, with a given standard
// input, and collects its output and exit status. Bounded in time; cleans up after itself.
#pragma once

#include <string>
#include <vector>

namespace bv::testing {

struct ProgramRun {
  int exit_code = -1;  // -1 when the program did not exit normally (killed, crashed)
  std::string out;
  std::string err;
};

// Kills the program after timeout_seconds.
ProgramRun run_program(const std::string& program, const std::vector<std::string>& args,
                       const std::string& input = {}, int timeout_seconds = 120);

}  // namespace bv::testing
