#include "server/http/connection_list.hpp"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <vector>

#include "server/http/connection.hpp"

namespace bv::server::http {
namespace {

using namespace std::chrono_literals;

// One timer looks at every connection's deadline this often, so that moving a deadline,
// which happens for every request, costs no system call.
constexpr auto SWEEP_INTERVAL = 250ms;

// Past this many connections the oldest incomplete one is closed, so that accept always
// finds a descriptor for the next one; the limit is raised first where the system allows.
std::size_t connection_limit() {
  constexpr rlim_t WANTED = 8192;
  constexpr rlim_t KEPT_FREE = 256;  // files, the log, pipes, the launcher's own
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 512;
  if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < WANTED) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max == RLIM_INFINITY ? WANTED : std::min(WANTED, limit.rlim_max);
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  const rlim_t open = limit.rlim_cur == RLIM_INFINITY ? WANTED : limit.rlim_cur;
  return static_cast<std::size_t>(open > 2 * KEPT_FREE ? open - KEPT_FREE : open / 2);
}

}  // namespace

ConnectionList::ConnectionList(boost::asio::io_context& io, std::size_t max_connections)
    : max_connections_(max_connections != 0 ? max_connections : connection_limit()), sweep_(io) {}

void ConnectionList::add(const std::shared_ptr<Connection>& connection) {
  connections_.push_back(connection);
  connection->place = std::prev(connections_.end());
  connection->listed = true;
  if (connections_.size() > max_connections_) close_oldest_incomplete();
  arm_sweep();
}

void ConnectionList::forget(Connection& connection) {
  if (connection.listed) connections_.erase(connection.place);
  connection.listed = false;
  if (stopping_ && connections_.empty()) sweep_.cancel();
}

void ConnectionList::close_oldest_incomplete() {
  for (const auto& connection : connections_) {
    if (connection->incomplete()) {
      connection->close_now();
      return;
    }
  }
}

void ConnectionList::stop() {
  stopping_ = true;
  const std::vector<std::shared_ptr<Connection>> open(connections_.begin(), connections_.end());
  for (const auto& connection : open) connection->on_stop();
  if (connections_.empty()) sweep_.cancel();
}

void ConnectionList::arm_sweep() {
  if (sweep_armed_) return;
  sweep_armed_ = true;
  sweep_.expires_after(SWEEP_INTERVAL);
  sweep_.async_wait([this](boost::system::error_code) {
    sweep_armed_ = false;
    sweep_now();
    if (!connections_.empty()) arm_sweep();
  });
}

void ConnectionList::sweep_now() {
  const auto now = std::chrono::steady_clock::now();
  for (auto it = connections_.begin(); it != connections_.end();) {
    const std::shared_ptr<Connection> connection = *it++;  // check_time may remove it
    connection->check_time(now);
  }
}

}  // namespace bv::server::http
