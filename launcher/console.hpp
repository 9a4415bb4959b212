// launcher/console.hpp — whole-line output shared by the launcher and the server threads.
// Each line is one write(2) of the complete line, and every switch of stdout/stderr to a
// log file takes the same lock, so a line lands wholly on one side of the switch.
// Once the output goes to the log, the launcher's own lines are also shown on the terminal
// it was started from (when standard output was a tty); the server's lines are not.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace bv::launcher {

void print_line(std::string_view line);        // standard output (and the terminal, see above)
void print_error_line(std::string_view line);  // standard error

// A line for the person who started the launcher: on standard error, and once the output
// goes to the log, also on the standard error the launcher started with.
void print_failure_line(std::string_view line);

// True when standard output, as the launcher started, is a terminal.
bool started_on_terminal();

// Calls open_next under the output lock; when it returns a descriptor, stdout and stderr
// go to it from then on (it is closed afterwards). False, streams unchanged, when it
// returns -1. The first switch keeps the original streams for the lines above.
bool redirect_output(const std::function<int()>& open_next);

// Opens /dev/null onto each of descriptors 0 to 2 that is closed, so that no file the
// launcher opens later becomes standard output (the lock file written over, or released
// when the output moves to the log). First thing in main.
void fill_closed_standard_streams();

// Runs the flush set last (if any), flushes the C streams, runs the cleanup set last (if
// any) and ends the process at once:
// server threads that may still run must not see static destructors.
[[noreturn]] void exit_now(int status);

// What exit_now does before the process ends, such as removing the instance's state file.
void set_exit_cleanup(void (*cleanup)());

// What exit_now does first, before the cleanup: the hosted module's writing out of the
// output it still holds (see <brackenvolde/server_module.hpp>).
void set_exit_flush(void (*flush)());

}  // namespace bv::launcher
