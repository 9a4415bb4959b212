// common/line_writer.hpp — log lines written to a descriptor that may run out of room.
// Each line goes out in one write_all, so it does not mix with another thread's line;
// after a line was cut short (a full disk), the next one starts with a line break of its
// own rather than finish the cut one. Into a regular file opened for reading too (the
// log), whether the last line was cut is read from the file itself, so every writer in the
// process, the server module's included, follows every other's cut. Safe from any thread.
#pragma once

#include <atomic>
#include <string_view>

namespace bv {

// One per stream of lines: what it remembers is whether the last line it wrote was cut.
class LineWriter {
 public:
  // Writes line and a newline to fd, led by a newline when the file's last byte is not one
  // (or, where that cannot be read, when this writer's last line was cut). A write that
  // takes nothing at all leaves that as it was. When echo is not -1, the same bytes go to
  // echo too (a copy whose own cuts are not followed).
  void write(int fd, std::string_view line, int echo = -1);

 private:
  std::atomic<bool> after_cut_line_{false};
};

}  // namespace bv
