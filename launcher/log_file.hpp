// launcher/log_file.hpp — the log that receives the process's output once the server
// starts: LOG_FILE beside the executable, or FALLBACK_LOG_FILE when that cannot be
// written or its folder is open to other accounts, and its rotation. Every log file is
// this account's alone (private_log.hpp). Safe from any thread; every switch of the output
// streams happens under the console's lock.
#pragma once

#include <cstdint>
#include <string>

namespace bv::launcher {

// A log that has grown past this is kept as brackenvolde.log.1 and a fresh one started.
inline constexpr std::uintmax_t MAX_LOG_BYTES = 10 * 1024 * 1024;
// How many rotated files are kept: brackenvolde.log.1 (newest) to .3.
inline constexpr int KEPT_LOG_FILES = 3;

// Sends stdout and stderr to the log, appending. The first call chooses the file and says
// which on the current standard output (still the terminal), with a line for each earlier
// log file of this account's that other accounts could read, narrowed to 0600; later calls
// reopen that file, with the same checks. False, with the output left where it was, when
// no log file can be opened.
bool redirect_output_to_log();

// The line the first redirect_output_to_log writes into the log before anything else, so
// that each start can be found in it. Set before the first server thread.
void set_log_header(std::string line);

// The file chosen by the first redirect_output_to_log; empty before, or when none could
// be opened.
std::string log_file_in_use();

// Rotates the log when the file the output goes to has passed MAX_LOG_BYTES: .2 becomes
// .3, .1 becomes .2, the log becomes .1 and output continues in a fresh file; the oldest is
// dropped. A line written meanwhile lands whole in the old file or the new one. When the
// fresh file cannot be made, nothing is renamed and the next call tries again.
void rotate_log_if_full();

}  // namespace bv::launcher
