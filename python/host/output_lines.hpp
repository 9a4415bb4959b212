// python/host/output_lines.hpp — what a Python component writes to its standard output and
// error, as the log's lines: text arrives in pieces, from any thread; each line goes out
// whole, in one write through a LineWriter (as the launcher's own and a native module's
// lines do), once its thread has ended it. A line its thread has not ended waits for the
// end, for the thread's end, for flush_thread_output() or for flush_all_output(), which then
// end it. Any thread; nothing here touches Python or waits for another thread's write.
#pragma once

#include <string_view>

namespace bv::python_host {

// fd: STDOUT_FILENO or STDERR_FILENO.
void write_output(int fd, std::string_view text);

// This thread's lines not yet ended, each ended: at the end of a run.
void flush_thread_output();

// Every thread's: as the launcher ends.
void flush_all_output();

}  // namespace bv::python_host
