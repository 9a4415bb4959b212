#include "server/restart.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <thread>
#include <utility>

#include "server/log_line.hpp"

namespace bv::server {
namespace {

using namespace std::chrono_literals;

constexpr auto RESTART_HANDOVER_LIMIT = 10s;

}  // namespace

Restart::Restart(std::string marker, std::function<void()> stop_serving)
    : marker_(std::move(marker)), stop_serving_(std::move(stop_serving)) {}

// The marker comes first, so a restart that cannot happen (a folder, a link or a pipe at
// its name, a folder that cannot be written) is answered as such while this run goes on
// serving. The launcher starts the fresh run a second after it sees the marker, long after
// this run has stopped accepting (and freed the port, when the socket is its own). Its
// connections go to the next run, or finish on their own within their time limits.
std::optional<std::string> Restart::request() {
  if (requested_.exchange(true)) return std::nullopt;  // on its way already
  const int fd = ::open(marker_.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
  std::string problem = fd < 0 ? std::strerror(errno) : "";
  struct stat found {};
  if (fd >= 0 && (::fstat(fd, &found) != 0 || !S_ISREG(found.st_mode))) problem = "not a plain file";
  if (fd >= 0) ::close(fd);
  if (!problem.empty()) {
    requested_ = false;
    return "cannot create " + marker_ + ": " + problem;
  }
  marker_created_ = std::chrono::steady_clock::now();
  stop_serving_();
  write_line(STDOUT_FILENO, "🔄 Restart requested");
  return std::nullopt;
}

void Restart::wait_for_launcher() const {
  if (!marker_created_) return;
  const auto deadline = *marker_created_ + RESTART_HANDOVER_LIMIT;
  while (std::filesystem::exists(marker_) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(100ms);
  }
}

}  // namespace bv::server
