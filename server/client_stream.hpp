// server/client_stream.hpp — one client connection as the HTTP library reads and writes
// it, with every read bounded: the caller gives each part of a request a deadline and a
// byte budget, so a client that sends slowly, or sends without end, is cut off instead of
// holding a worker or filling memory. Used by one worker thread at a time.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

#include <httplib.h>

namespace bv::server {

class ClientStream final : public httplib::Stream {
 public:
  using Clock = std::chrono::steady_clock;

  // Why the last read gave nothing.
  enum class ReadEnd { none, deadline, budget, closed, failed };

  // Takes ownership of the connected socket fd.
  ClientStream(int fd, std::chrono::milliseconds write_limit);
  ~ClientStream() override;
  ClientStream(const ClientStream&) = delete;
  ClientStream& operator=(const ClientStream&) = delete;

  // The reads that follow get at most max_bytes more, all before deadline.
  void limit_reads(Clock::time_point deadline, std::size_t max_bytes);

  // Waits until a byte can be read: false when the deadline passes, the peer closes, or
  // stopping() turns true (asked every 100 ms).
  bool wait_for_data(Clock::time_point deadline, const std::function<bool()>& stopping);

  ReadEnd read_end() const noexcept { return read_end_; }

  // Bytes that arrived beyond the request read so far (a pipelined request).
  bool has_buffered_data() const noexcept { return begin_ < end_; }

  // Gives the socket up without closing it; the stream is done.
  int release() noexcept {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

  // Ends the connection without losing the last answer: stops sending, reads and drops
  // whatever the client still sends (at most max_bytes, for at most linger), then closes.
  // Closing at once with unread input would reset the connection, and the client could
  // lose the answer it has not read yet.
  void close_lingering(std::chrono::milliseconds linger, std::size_t max_bytes);

  bool is_readable() const override;
  bool is_writable() const override;
  ssize_t read(char* ptr, size_t size) override;
  ssize_t write(const char* ptr, size_t size) override;
  void get_remote_ip_and_port(std::string& ip, int& port) const override;
  void get_local_ip_and_port(std::string& ip, int& port) const override;
  socket_t socket() const override { return fd_; }

 private:
  // Waits for events on the socket until deadline; true when they came.
  bool wait(short events, Clock::time_point deadline) const;
  bool fill_buffer();

  int fd_;
  std::chrono::milliseconds write_limit_;
  Clock::time_point deadline_ = Clock::now();
  std::size_t budget_ = 0;
  ReadEnd read_end_ = ReadEnd::none;
  // The library reads a request line and headers one byte at a time.
  char buffer_[16 * 1024];
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

}  // namespace bv::server
