// launcher/console.hpp — whole-line output shared by the launcher and the server threads.
// Each line is one write(2) of the complete line, and the switch of stdout/stderr to the log
// file takes the same lock, so a line lands wholly on the console or wholly in the log.
#pragma once

#include <string>
#include <string_view>

namespace bv::launcher {

void print_line(std::string_view line);        // standard output
void print_error_line(std::string_view line);  // standard error

// Appends stdout and stderr to the file at path. False (streams unchanged) when the file
// cannot be opened.
bool redirect_output_to(const std::string& path);

// Flushes the C streams and ends the process at once: server threads that may still run
// must not see static destructors.
[[noreturn]] void exit_now(int status);

}  // namespace bv::launcher
