// server/http/limits.hpp — every byte and every second a client can take of the engine, with
// the defaults the server runs with. Plain values.
#pragma once

#include <chrono>
#include <cstddef>

namespace bv::server::http {

struct HttpLimits {
  std::chrono::milliseconds idle_limit{2000};    // for a request to start, on a new or kept connection
  std::chrono::milliseconds header_limit{3000};  // request line and headers, from their first byte
  std::chrono::milliseconds body_limit{5000};    // the body, from the end of the headers
  std::chrono::milliseconds write_limit{5000};   // an answer, from its start
  std::chrono::milliseconds linger_limit{1000};  // draining what a client sends after the last answer
  // Past its first second, a body that arrives slower than this is cut off with 408.
  std::size_t min_body_bytes_per_second = 1024;
  std::size_t max_header_bytes = std::size_t{64} << 10;  // request line and headers together
  std::size_t max_target_bytes = 8192;
  std::size_t max_body_bytes = std::size_t{1} << 20;       // decoded: unchunked, inflated
  std::size_t max_body_wire_bytes = std::size_t{3} << 20;  // as sent, chunk framing included
  // Drained after the last answer, so that a client still sending its body can read that
  // answer rather than have the connection reset under it.
  std::size_t max_linger_bytes = std::size_t{64} << 20;
  std::size_t max_requests_per_connection = 100;
  // A body up to this size is parsed on the I/O thread: a hand-off would cost more.
  std::size_t inline_body_bytes = std::size_t{16} << 10;
  // Threads that parse larger bodies; 0: one per core, at most 4.
  unsigned parsing_threads = 0;
  // Past this many open connections the oldest one without a whole request is closed;
  // 0: from the descriptor limit, which is raised first where the system allows.
  std::size_t max_connections = 0;
};

}  // namespace bv::server::http
