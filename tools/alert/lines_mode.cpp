#include "tools/alert/alert_tool.hpp"

#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "alerts/alert_normalizer.hpp"
#include "common/json_depth.hpp"
#include "common/json_text.hpp"

namespace bv::alert_tool {
namespace {

constexpr std::size_t BLOCK_SIZE = 1 << 20;

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

class LineNormalizer {
 public:
  LineNormalizer(int out_fd, std::string_view source_hint)
      : out_fd_(out_fd), source_hint_(source_hint) {
    out_.reserve(2 * BLOCK_SIZE);
  }

  void line(std::string_view text) {
    ++result_.lines;
    if (text.ends_with('\r')) text.remove_suffix(1);
    const std::size_t start = out_.size();
    try {
      JsonValue record =
          alert_normalizer::normalize_alert(parse_json(text), source_hint_);
      append_json_text(out_, record, JsonStyle::compact);
    } catch (const std::exception& error) {
      ++result_.failed;
      // A record too deep to write may have been written in part.
      out_.resize(start);
      const JsonValue reason = {
          {"error", "line " + std::to_string(result_.lines) + ": " + error_text(error)}};
      append_json_text(out_, reason, JsonStyle::compact);
    }
    out_ += '\n';
    if (out_.size() >= BLOCK_SIZE) flush();
  }

  void flush() {
    if (!result_.write_failed && !write_all(out_fd_, out_)) result_.write_failed = true;
    out_.clear();
  }

  const LinesResult& result() const { return result_; }

 private:
  int out_fd_;
  std::string_view source_hint_;
  std::string out_;
  LinesResult result_;
};

}  // namespace

LinesResult normalize_lines(int in_fd, int out_fd, std::string_view source_hint) {
  LineNormalizer normalizer(out_fd, source_hint);
  std::string buffer(BLOCK_SIZE, '\0');
  std::size_t filled = 0;  // bytes of buffer holding input not yet split into lines
  bool read_failed = false;
  for (;;) {
    // A line longer than the buffer makes the buffer grow.
    if (filled == buffer.size()) buffer.resize(buffer.size() * 2);
    const ssize_t n = ::read(in_fd, buffer.data() + filled, buffer.size() - filled);
    if (n < 0) {
      if (errno == EINTR) continue;
      read_failed = true;  // what was read before is still normalized
      break;
    }
    if (n == 0) break;
    const std::size_t end = filled + static_cast<std::size_t>(n);
    std::size_t line_start = 0;
    const char* data = buffer.data();
    while (const void* found = std::memchr(data + line_start, '\n', end - line_start)) {
      const std::size_t newline = static_cast<std::size_t>(static_cast<const char*>(found) - data);
      normalizer.line(std::string_view(data + line_start, newline - line_start));
      line_start = newline + 1;
    }
    filled = end - line_start;
    std::memmove(buffer.data(), data + line_start, filled);
  }
  // A last line without a newline is still a line.
  if (filled > 0) normalizer.line(std::string_view(buffer.data(), filled));
  normalizer.flush();
  LinesResult result = normalizer.result();
  result.read_failed = read_failed;
  return result;
}

}  // namespace bv::alert_tool
