// server/http/connection.hpp — one client connection, on the engine's I/O thread: it reads a
// request, hands its head and then its body to the handler, writes the answer in one write,
// and keeps every deadline. The raw bytes of the request under way stay in its buffer until
// it is answered, so that a connection can be handed over at any point before its answer and
// its request read again from the start by the next run.
#pragma once

#include <chrono>
#include <cstddef>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>

#include "server/http/framing.hpp"
#include "server/http/request_handler.hpp"

namespace bv::server::http {

struct EngineState;

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  using Clock = std::chrono::steady_clock;

  // served: the requests it has carried so far, in an earlier run too.
  Connection(EngineState& engine, boost::asio::ip::tcp::socket socket, bool ipv6, std::size_t served);

  // Begins with bytes already read of its next request (from a hand-over), then reads.
  void start(std::string_view bytes);
  // Waiting for, or reading, a request: nothing is being done for it.
  bool incomplete() const { return state_ == State::waiting || state_ == State::header || state_ == State::body; }
  // A deadline or the body rate, looked at by the engine's sweep.
  void check_time(Clock::time_point now);
  // The engine stops: see Engine::stop.
  void on_stop();
  void close_now();

  // Where the ConnectionList lists it, while listed.
  std::list<std::shared_ptr<Connection>>::iterator place;
  bool listed = false;

 private:
  enum class State { waiting, header, body, working, writing, lingering, gone };

  void wait_for_request();
  void begin_request();
  std::string_view raw() const;
  void read();
  void cancel_reads();
  void on_read(unsigned epoch, boost::beast::error_code error, std::size_t n);
  void advance();
  void refuse_unreadable(boost::beast::error_code error);
  bool take_head();
  void send_continue();
  void complete();
  Answer answer_body(std::string body);
  void refuse(const Refused& refused);
  void respond(Answer answer, bool close);
  void on_written(unsigned epoch, boost::beast::error_code error);
  void linger();
  void on_lingering_read(boost::beast::error_code error, std::size_t n);
  void hand_over_after_read();
  void hand_over_now();

  EngineState& engine_;
  const HttpLimits& limits_;
  boost::asio::ip::tcp::socket socket_;
  const bool ipv6_;
  std::size_t served_;

  // The request under way.
  boost::beast::flat_buffer buffer_;  // from its first byte, and what follows
  std::size_t parsed_ = 0;            // bytes of buffer_ the parser has taken
  std::size_t header_bytes_ = 0;
  std::optional<Parser> parser_;
  RequestHead head_;
  BodyHandler body_handler_;
  std::string encoding_;
  bool head_only_ = false;
  bool http10_ = false;
  bool keep_alive_ = false;

  State state_ = State::waiting;
  Clock::time_point deadline_;
  // The body's rate: bytes in buffer_ at the last mark.
  Clock::time_point rate_mark_time_;
  std::size_t rate_mark_bytes_ = 0;
  unsigned epoch_ = 0;  // a read or write begun before the last cancel is stale

  // The answer.
  std::string out_;
  bool close_after_ = false;
  std::string unsent_continue_;  // the part of "100 Continue" the socket did not take
  std::size_t lingered_ = 0;
  bool handing_over_ = false;  // the run stops: the outstanding read ends in a hand-over
};

}  // namespace bv::server::http
