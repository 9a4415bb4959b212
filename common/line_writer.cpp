#include "common/line_writer.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "common/write_all.hpp"

namespace bv {

namespace {

// Whether the file at fd ends inside a line: nothing when it is no regular file or cannot
// be read (opened for writing only).
std::optional<bool> ends_inside_a_line(int fd) {
  struct stat file {};
  if (::fstat(fd, &file) != 0 || !S_ISREG(file.st_mode)) return std::nullopt;
  if (file.st_size == 0) return false;
  char last = '\n';
  if (::pread(fd, &last, 1, file.st_size - 1) != 1) return std::nullopt;
  return last != '\n';
}

}  // namespace

void LineWriter::write(int fd, std::string_view line, int echo) {
  std::string whole;
  whole.reserve(line.size() + 2);
  if (ends_inside_a_line(fd).value_or(after_cut_line_)) whole.push_back('\n');
  whole.append(line).push_back('\n');
  const std::size_t written = write_all(fd, whole);
  if (written > 0) after_cut_line_ = written < whole.size();
  if (echo >= 0) write_all(echo, whole);
}

}  // namespace bv
