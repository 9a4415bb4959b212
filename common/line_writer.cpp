#include "common/line_writer.hpp"

#include <string>

#include "common/write_all.hpp"

namespace bv {

void LineWriter::write(int fd, std::string_view line, int echo) {
  std::string whole;
  whole.reserve(line.size() + 2);
  if (after_cut_line_) whole.push_back('\n');
  whole.append(line).push_back('\n');
  const std::size_t written = write_all(fd, whole);
  if (written > 0) after_cut_line_ = written < whole.size();
  if (echo >= 0) write_all(echo, whole);
}

}  // namespace bv
