// tools/alert/line_reader.hpp — whole lines from a descriptor, read in large blocks, for
// --lines. A line longer than the cap is counted but not kept, so memory stays bounded
// whatever the input. A reader belongs to one thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace bv::alert_tool {

// A line longer than the cap: an empty line stands in its place in InputLines::input.
struct LongLine {
  std::size_t offset;  // of the empty line in InputLines::input
  std::size_t bytes;   // its length, line ending excluded
};

// Whole lines of input, each ending with a newline.
struct InputLines {
  std::string input;
  std::vector<LongLine> long_lines;
};

class LineReader {
 public:
  // Batches hold about batch_bytes of input each (more for a longer line).
  LineReader(int fd, std::size_t batch_bytes);

  // Appends whole lines to lines.input until it holds about batch_bytes or the input
  // ends. A last line without a newline gets one. With may_stop, or once the batch holds
  // a line, it stops early instead of waiting for input that has not arrived, so that a
  // live stream's records go out at once; the return value says whether it stopped so.
  bool fill(InputLines& lines, bool may_stop);

  bool done() const { return eof_ && pos_ == end_ && !in_line_; }
  // True when a read failed; what was read before it is still handed out.
  bool failed() const { return failed_; }

 private:
  bool refill();
  void add_to_line(std::string_view piece);
  void end_line(InputLines& lines);

  int fd_;
  std::size_t batch_bytes_;
  std::string block_;
  std::size_t pos_ = 0;  // block_[pos_, end_) is read but not yet handed out
  std::size_t end_ = 0;
  bool in_line_ = false;  // a line has begun whose newline has not been read yet
  std::string partial_;   // its bytes, while it is within the cap
  std::size_t line_bytes_ = 0;
  char last_byte_ = '\0';
  bool eof_ = false;
  bool failed_ = false;
};

}  // namespace bv::alert_tool
