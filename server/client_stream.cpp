/*
 * Reads a client socket through one buffer that is refilled only when empty, and polls before it
 * receives or sends. limit_reads must come before the first read: the budget starts at 0, so a
 * read without it fails at once. wait_for_data may fill the buffer earlier, and those bytes are
 * charged to the budget only when read hands them out. read_end_ keeps why bytes stopped coming.
 * Writes bypass the buffer and get a fresh time limit per call.
 */
#include "server/client_stream.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/socket_flags.hpp"

namespace bv::server {
namespace {

using namespace std::chrono_literals;

// Rounds up, so 0.4 ms left becomes 1 and not a poll that returns at once. A passed deadline gives
// 0, since a negative timeout would make poll wait without end.
int milliseconds_until(ClientStream::Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - ClientStream::Clock::now());
  return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, 1'000'000));
}

// For any other address family ip becomes empty and port keeps the caller's value.
void address_text(const sockaddr_storage& address, std::string& ip, int& port) {
  char text[INET6_ADDRSTRLEN] = {};
  if (address.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
    ::inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
    port = ntohs(v4.sin_port);
  } else if (address.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
    ::inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
    port = ntohs(v6.sin6_port);
  }
  ip = text;
}

}  // namespace

ClientStream::ClientStream(int fd, std::chrono::milliseconds write_limit)
    : fd_(fd), write_limit_(write_limit) {
  ignore_sigpipe(fd_);
}

ClientStream::~ClientStream() {
  if (fd_ >= 0) ::close(fd_);
}

void ClientStream::limit_reads(Clock::time_point deadline, std::size_t max_bytes) {
  deadline_ = deadline;
  budget_ = max_bytes;
  read_end_ = ReadEnd::none;
}

// The deadline is absolute, so a retry after a signal waits only for the time that is left. True
// can also mean an error or hang-up, which poll reports unasked; the recv or send that follows
// tells which.
bool ClientStream::wait(short events, Clock::time_point deadline) const {
  for (;;) {
    pollfd entry{fd_, events, 0};
    const int ready = ::poll(&entry, 1, milliseconds_until(deadline));
    if (ready < 0 && errno == EINTR) continue;
    return ready > 0;
  }
}

bool ClientStream::wait_for_data(Clock::time_point deadline, const std::function<bool()>& stopping) {
  // Buffered bytes count even when the deadline has passed or the server is stopping.
  if (begin_ < end_) return true;
  while (!stopping()) {
    if (Clock::now() >= deadline) return false;
    // Waits in slices so that stopping() is asked in between: a deadline 250 ms away gives waits
    // of about 100, 100 and 50 ms.
    if (wait(POLLIN, std::min(deadline, Clock::now() + 100ms))) {
      // Readable can also mean closed: only data counts.
      return fill_buffer();
    }
  }
  return false;
}

// Call only with an empty buffer: new bytes overwrite it from the start.
bool ClientStream::fill_buffer() {
  for (;;) {
    const ssize_t n = ::recv(fd_, buffer_, sizeof buffer_, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      read_end_ = n == 0 ? ReadEnd::closed : ReadEnd::failed;
      return false;
    }
    begin_ = 0;
    end_ = static_cast<std::size_t>(n);
    return true;
  }
}

bool ClientStream::is_readable() const { return begin_ < end_ || wait(POLLIN, deadline_); }

bool ClientStream::is_writable() const { return wait(POLLOUT, Clock::now() + write_limit_); }

ssize_t ClientStream::read(char* ptr, size_t size) {
  // Checked before the buffer, so bytes that have already arrived are not handed out past the
  // budget either.
  if (budget_ == 0) {
    read_end_ = ReadEnd::budget;
    return -1;
  }
  if (begin_ == end_) {
    if (!wait(POLLIN, deadline_)) {
      read_end_ = ReadEnd::deadline;
      return -1;
    }
    if (!fill_buffer()) return read_end_ == ReadEnd::closed ? 0 : -1;
  }
  // May return less than asked: with size 4096, 10 bytes buffered and a budget of 6, it copies 6,
  // and the next read ends with ReadEnd::budget.
  const std::size_t n = std::min({size, end_ - begin_, budget_});
  std::memcpy(ptr, buffer_ + begin_, n);
  begin_ += n;
  budget_ -= n;
  return static_cast<ssize_t>(n);
}

ssize_t ClientStream::write(const char* ptr, size_t size) {
  // One deadline covers the whole write, so a client that takes a few bytes at a time cannot
  // extend it. On -1 part of the data may already have been sent.
  const Clock::time_point deadline = Clock::now() + write_limit_;
  std::size_t written = 0;
  while (written < size) {
    if (!wait(POLLOUT, deadline)) return -1;
    const ssize_t n = send_without_sigpipe(fd_, ptr + written, size - written);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n < 0) return -1;
    written += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(written);
}

// When the socket has no peer address to give, ip and port stay as the caller set them.
void ClientStream::get_remote_ip_and_port(std::string& ip, int& port) const {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (::getpeername(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0) address_text(address, ip, port);
}

void ClientStream::get_local_ip_and_port(std::string& ip, int& port) const {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0) address_text(address, ip, port);
}

void ClientStream::close_lingering(std::chrono::milliseconds linger, std::size_t max_bytes) {
  ::shutdown(fd_, SHUT_WR);
  const Clock::time_point deadline = Clock::now() + linger;
  std::size_t dropped = 0;
  // The limit is tested between reads, so the total can pass max_bytes by less than one buffer.
  while (dropped < max_bytes && wait(POLLIN, deadline)) {
    const ssize_t n = ::recv(fd_, buffer_, sizeof buffer_, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    dropped += static_cast<std::size_t>(n);
  }
  ::close(fd_);
  // Keeps the destructor from closing this number again, which by then may belong to another
  // connection.
  fd_ = -1;
  begin_ = end_ = 0;
}

}  // namespace bv::server
