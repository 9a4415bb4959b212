#include "tools/alert/alert_tool.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <ostream>
#include <stdexcept>
#include <unistd.h>

#include "alerts/alert_normalizer.hpp"
#include "common/json_depth.hpp"
#include "common/json_text.hpp"

namespace bv::alert_tool {
namespace {

// Thrown for a file that cannot be read; the message already names the reason.
class ReadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

std::string read_all(int fd) {
  std::string text;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0) return text;
    if (n < 0) {
      if (errno == EINTR) continue;
      throw ReadError(std::string("cannot read: ") + std::strerror(errno));
    }
    text.append(buf, static_cast<std::size_t>(n));
  }
}

std::string read_file(const std::string& path) {
  if (path == "-") return read_all(STDIN_FILENO);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw ReadError(std::string("cannot read: ") + std::strerror(errno));
  try {
    std::string text = read_all(fd);
    ::close(fd);
    return text;
  } catch (...) {
    ::close(fd);
    throw;
  }
}

}  // namespace

bool normalize_files(const std::vector<std::string>& files, std::string_view source_hint,
                     std::ostream& out, std::ostream& err) {
  bool all_ok = true;
  for (const std::string& file : files) {
    try {
      JsonValue payload = parse_json(read_file(file));
      const JsonValue record = alert_normalizer::normalize_alert(std::move(payload), source_hint);
      std::string text;
      try {
        text = to_json_text(record);
      } catch (const JsonDepthError& error) {
        throw std::runtime_error(unwritable_record_text(error));
      }
      out << text << '\n';
    } catch (const std::exception& error) {
      all_ok = false;
      const std::string name = file == "-" ? "<stdin>" : file;
      err << "brackenvolde-alert: " << name << ": " << error_text(error) << '\n';
    }
  }
  out.flush();
  return all_ok;
}

}  // namespace bv::alert_tool
