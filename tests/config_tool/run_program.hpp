// tests/config_tool/run_program.hpp — runs a built program as a user would, with its own
// HOME, and captures what it prints. The run is bounded in time: a program still running
// after the limit is killed and the test sees exit code -1.
#pragma once

#include <string>
#include <vector>

namespace bv::testing {

struct ProgramResult {
  int exit_code = -1;
  std::string out;
  std::string err;
};

ProgramResult run_program(const std::string& program, const std::vector<std::string>& args,
                          const std::string& home, int timeout_seconds = 20);

}  // namespace bv::testing
