#include "tools/alert/line_reader.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "common/json_reader.hpp"

namespace bv::alert_tool {
namespace {

constexpr std::size_t READ_SIZE = 1 << 20;
// A line is one payload, at most MAX_PAYLOAD_BYTES before its line ending ("\n" or "\r\n").
constexpr std::size_t MAX_LINE_BYTES = MAX_PAYLOAD_BYTES + 1;  // with a '\r'
// A line that fits in one read block never needs the cap checked while it is gathered.
static_assert(READ_SIZE <= MAX_PAYLOAD_BYTES);

// True when a read would not block: input is waiting, or the end (or an error) is there.
bool input_waiting(int fd) {
  pollfd request{fd, POLLIN, 0};
  while (true) {
    const int n = ::poll(&request, 1, 0);
    if (n >= 0) return n > 0;
    if (errno != EINTR) return true;  // let the read itself report the problem
  }
}

}  // namespace

LineReader::LineReader(int fd, std::size_t batch_bytes)
    : fd_(fd), batch_bytes_(batch_bytes), block_(READ_SIZE, '\0') {}

bool LineReader::fill(InputLines& lines, bool may_stop) {
  while (lines.input.size() < batch_bytes_) {
    if (pos_ == end_) {
      if (!eof_ && (may_stop || !lines.input.empty()) && !input_waiting(fd_)) return true;
      if (!refill()) {
        if (in_line_) end_line(lines);
        return false;
      }
    }
    const std::string_view available(block_.data() + pos_, end_ - pos_);
    if (in_line_) {
      // The rest of a line begun in an earlier block.
      const std::size_t newline = available.find('\n');
      add_to_line(available.substr(0, newline));
      if (newline == std::string_view::npos) {
        pos_ = end_;
        continue;
      }
      pos_ += newline + 1;
      end_line(lines);
      continue;
    }
    const std::size_t room = batch_bytes_ - lines.input.size();
    // The last newline that keeps the batch within its size, else the first at all.
    std::size_t newline = available.rfind('\n', room - 1);
    if (newline == std::string_view::npos) newline = available.find('\n', room);
    if (newline == std::string_view::npos) {
      in_line_ = true;
      add_to_line(available);
      pos_ = end_;
      continue;
    }
    // Lines that lie within one block are shorter than the cap.
    lines.input += available.substr(0, newline + 1);
    pos_ += newline + 1;
  }
  return false;
}

bool LineReader::refill() {
  while (!eof_) {
    const ssize_t n = ::read(fd_, block_.data(), block_.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      failed_ = n < 0;  // what was read before is still normalized
      eof_ = true;
      break;
    }
    pos_ = 0;
    end_ = static_cast<std::size_t>(n);
    return true;
  }
  return false;
}

void LineReader::add_to_line(std::string_view piece) {
  if (piece.empty()) return;
  line_bytes_ += piece.size();
  last_byte_ = piece.back();
  if (line_bytes_ > MAX_LINE_BYTES) {
    // Too long whatever follows: keep counting, stop keeping.
    partial_.clear();
    return;
  }
  partial_ += piece;
}

void LineReader::end_line(InputLines& lines) {
  if (line_bytes_ > MAX_LINE_BYTES) {
    const std::size_t bytes = line_bytes_ - (last_byte_ == '\r' ? 1 : 0);
    lines.long_lines.push_back({lines.input.size(), bytes});
  } else {
    lines.input += partial_;
  }
  lines.input += '\n';
  partial_.clear();
  line_bytes_ = 0;
  in_line_ = false;
}

}  // namespace bv::alert_tool
