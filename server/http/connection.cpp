#include "server/http/connection.hpp"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <utility>

#include <boost/asio/buffer.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/field.hpp>

#include "common/file_text.hpp"
#include "server/http/body_decoding.hpp"
#include "server/http/engine_state.hpp"
#include "server/http/wire.hpp"

namespace bv::server::http {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

constexpr std::size_t READ_SIZE = 16 * 1024;
constexpr std::size_t LARGE_READ_SIZE = 256 * 1024;

std::string seconds_text(std::chrono::milliseconds limit) {
  return std::to_string(limit.count() / 1000) + " s";
}

// A handler's exception, as the client gets it.
Answer internal_error(const std::exception& error) {
  return refusal(500, std::string("internal error: ") + error.what());
}

}  // namespace

Connection::Connection(EngineState& engine, tcp::socket socket, bool ipv6, std::size_t served)
    : engine_(engine), limits_(engine.limits), socket_(std::move(socket)), ipv6_(ipv6), served_(served) {}

void Connection::start(std::string_view bytes) {
  if (!bytes.empty()) buffer_.commit(asio::buffer_copy(buffer_.prepare(bytes.size()), asio::buffer(bytes)));
  wait_for_request();
  advance();
}

void Connection::check_time(Clock::time_point now) {
  if (handing_over_) return;
  switch (state_) {
    case State::waiting:
    case State::writing:
    case State::lingering:
      if (now >= deadline_) close_now();
      return;
    case State::header:
      if (now >= deadline_) {
        cancel_reads();
        refuse({408, "request headers did not arrive within " + seconds_text(limits_.header_limit)});
      }
      return;
    case State::body:
      if (now >= deadline_) {
        cancel_reads();
        refuse({408, "body did not arrive within " + seconds_text(limits_.body_limit)});
      } else if (now - rate_mark_time_ >= 1s) {
        const auto seconds = std::chrono::duration<double>(now - rate_mark_time_).count();
        if (static_cast<double>(buffer_.size() - rate_mark_bytes_) <
            seconds * static_cast<double>(limits_.min_body_bytes_per_second)) {
          cancel_reads();
          refuse({408, "body arrives slower than " + size_text(limits_.min_body_bytes_per_second) + " a second"});
          return;
        }
        rate_mark_time_ = now;
        rate_mark_bytes_ = buffer_.size();
      }
      return;
    case State::working:
    case State::gone:
      return;
  }
}

void Connection::on_stop() {
  if (engine_.hand_over != nullptr) {
    if (incomplete()) hand_over_after_read();
    return;
  }
  // A kept connection has had its answers; a new one was opened for a request its
  // client has sent or is sending to this run, so that one is still served.
  if (state_ == State::waiting && served_ > 0) close_now();
}

void Connection::close_now() {
  const auto self = shared_from_this();
  if (state_ == State::gone) return;
  state_ = State::gone;
  ++epoch_;
  beast::error_code ignored;
  socket_.close(ignored);
  engine_.connections.forget(*this);
}

void Connection::wait_for_request() {
  state_ = State::waiting;
  deadline_ = Clock::now() + limits_.idle_limit;
}

void Connection::begin_request() {
  state_ = State::header;
  deadline_ = Clock::now() + limits_.header_limit;
  parser_.emplace();
  parser_->header_limit(static_cast<std::uint32_t>(limits_.max_header_bytes));
  parser_->body_limit(boost::none);  // the declared length is checked after the guards
  head_ = {};
  body_handler_ = nullptr;
}

std::string_view Connection::raw() const {
  const auto data = buffer_.data();
  return {static_cast<const char*>(data.data()), data.size()};
}

void Connection::read() {
  std::size_t size = READ_SIZE;
  if (state_ == State::body && parser_->content_length_remaining()) {
    size = std::clamp<std::size_t>(*parser_->content_length_remaining(), READ_SIZE, LARGE_READ_SIZE);
  }
  socket_.async_read_some(buffer_.prepare(size),
                          [self = shared_from_this(), epoch = epoch_](beast::error_code error, std::size_t n) {
                            self->on_read(epoch, error, n);
                          });
}

void Connection::cancel_reads() {
  ++epoch_;
  beast::error_code ignored;
  socket_.cancel(ignored);
}

void Connection::on_read(unsigned epoch, beast::error_code error, std::size_t n) {
  if (epoch != epoch_ || state_ == State::gone) return;
  if (state_ == State::lingering) return on_lingering_read(error, n);
  if (handing_over_) {
    if (error && error != asio::error::operation_aborted) return close_now();
    if (!error) buffer_.commit(n);
    return hand_over_now();
  }
  if (error) {
    // The client closed or reset: nobody to tell, except one whose body was cut short.
    if (state_ == State::body && error == asio::error::eof) {
      return refuse({400, "the connection ended before the body did"});
    }
    return close_now();
  }
  buffer_.commit(n);
  advance();
}

// Parses what has arrived and acts on it; reads more when it needs more.
void Connection::advance() {
  for (;;) {
    if (state_ == State::waiting) {
      if (buffer_.size() == 0) return read();
      begin_request();
    }
    const std::string_view bytes = raw();
    beast::error_code error;
    const std::size_t used = parser_->put(asio::const_buffer(bytes.data() + parsed_, bytes.size() - parsed_), error);
    parsed_ += used;
    if (error == beast::http::error::need_more) error = {};
    if (error) return refuse_unreadable(error);
    if (state_ == State::header) {
      if (!parser_->is_header_done()) return read();
      if (!take_head()) return;
      continue;
    }
    if (buffer_.size() - header_bytes_ > limits_.max_body_wire_bytes) {
      return refuse({413, "body takes more than " + size_text(limits_.max_body_wire_bytes) + " with its framing"});
    }
    if (parser_->is_done()) return complete();
    if (used == 0) return read();
  }
}

void Connection::refuse_unreadable(beast::error_code error) {
  const bool in_header = state_ == State::header;
  if (in_header) head_ = head_from_request_line(raw());
  refuse(unreadable(error, raw().substr(0, in_header ? raw().size() : header_bytes_), state_ == State::body, limits_));
}

// The request line and headers are in: refused or answered now (false), or the body is
// to be read (true).
bool Connection::take_head() {
  // Being answered: a stop the handler causes (a restart) must not hand it over first.
  state_ = State::working;
  const auto& message = parser_->get();
  header_bytes_ = parsed_;
  head_ = request_head(message);
  head_only_ = message.method() == beast::http::verb::head;
  http10_ = message.version() < 11;
  keep_alive_ = parser_->keep_alive();
  const bool body_declared = parser_->chunked() || parser_->content_length().value_or(0) > 0;

  if (const std::optional<Refused> refused = check_head(*parser_, limits_)) return refuse(*refused), false;
  std::variant<Answer, BodyHandler> decision;
  try {
    decision = engine_.handler.on_head(head_);
  } catch (const std::exception& error) {
    decision = internal_error(error);
  }
  if (Answer* answer = std::get_if<Answer>(&decision)) {
    // Its body unread, the connection cannot carry another request.
    respond(std::move(*answer), body_declared);
    return false;
  }
  body_handler_ = std::move(std::get<BodyHandler>(decision));

  if (const std::optional<Refused> refused = check_body_framing(*parser_, limits_)) return refuse(*refused), false;
  encoding_ = std::string(message[beast::http::field::content_encoding]);
  if (!body_declared) {
    // Without Content-Length or Transfer-Encoding a request has no body.
    complete();
    return false;
  }
  if (beast::iequals(message[beast::http::field::expect], "100-continue")) send_continue();
  parser_->body_limit(limits_.max_body_bytes);
  parser_->eager(true);
  state_ = State::body;
  const Clock::time_point now = Clock::now();
  deadline_ = now + limits_.body_limit;
  rate_mark_time_ = now;
  rate_mark_bytes_ = buffer_.size();
  return true;
}

// Sent now without waiting, so that it never overlaps the answer's write; what does not
// fit goes out ahead of the answer, in its one write.
void Connection::send_continue() {
  beast::error_code ignored;
  const std::size_t sent = socket_.send(asio::buffer(CONTINUE), 0, ignored);
  unsent_continue_ = CONTINUE.substr(std::min(sent, CONTINUE.size()));
}

// The whole request is in: answered here when its body is small, else on a parsing thread.
void Connection::complete() {
  state_ = State::working;
  std::string body = std::move(parser_->get().body());
  const bool plain = encoding_.empty() || encoding_ == "identity";
  if (plain && body.size() <= limits_.inline_body_bytes) return respond(answer_body(std::move(body)), false);
  auto work = std::make_shared<WorkGuard>(engine_.io.get_executor());
  engine_.parsing.post([self = shared_from_this(), work, body = std::move(body)]() mutable {
    DecodedBody decoded = decode_body(self->encoding_, std::move(body), self->limits_.max_body_bytes);
    Answer answer = decoded.status == 200 ? self->answer_body(std::move(decoded.text))
                                          : refusal(decoded.status, decoded.text);
    asio::post(self->engine_.io, [self, work, answer = std::move(answer)]() mutable {
      self->respond(std::move(answer), false);
    });
  });
}

Answer Connection::answer_body(std::string body) {
  try {
    return body_handler_(head_, std::move(body));
  } catch (const std::exception& error) {
    return internal_error(error);
  }
}

void Connection::refuse(const Refused& refused) { respond(refusal(refused.status, refused.reason), true); }

void Connection::respond(Answer answer, bool close) {
  if (state_ == State::gone) return;
  if (answer.status >= 400) {
    close = true;
    if (!answer.reported) engine_.handler.on_refusal(head_, answer.status, answer.reason);
  }
  // Stopping without a hand-over, the connection ends with this answer.
  const bool keep = !close && keep_alive_ && served_ + 1 < limits_.max_requests_per_connection &&
                    !(engine_.stopping && engine_.hand_over == nullptr);
  out_ = std::exchange(unsent_continue_, {}) + serialize(answer, !head_only_, keep, http10_);
  close_after_ = !keep;
  state_ = State::writing;
  deadline_ = Clock::now() + limits_.write_limit;
  asio::async_write(socket_, asio::buffer(out_),
                    [self = shared_from_this(), epoch = epoch_](beast::error_code error, std::size_t) {
                      self->on_written(epoch, error);
                    });
}

void Connection::on_written(unsigned epoch, beast::error_code error) {
  if (epoch != epoch_ || state_ == State::gone) return;
  if (error) return close_now();
  ++served_;
  out_.clear();
  if (close_after_) {
    // A client that asked to close with this request and sent nothing after it has
    // nothing more to send: closing at once cannot reset its answer away.
    const bool whole_and_last = !keep_alive_ && parser_ && parser_->is_done() && buffer_.size() == parsed_;
    return whole_and_last ? close_now() : linger();
  }
  buffer_.consume(parsed_);
  // What a large request took is given back; a kept connection waits with a small buffer.
  if (buffer_.capacity() > LARGE_READ_SIZE) buffer_.shrink_to_fit();
  parsed_ = 0;
  parser_.reset();
  wait_for_request();
  if (engine_.stopping) return hand_over_now();
  advance();
}

// Ends the connection without losing the last answer: stops sending, reads and drops
// whatever the client still sends (bounded in bytes and time), then closes. Closing at
// once with unread input would reset the connection, and the client could lose the
// answer it has not read yet.
void Connection::linger() {
  state_ = State::lingering;
  deadline_ = Clock::now() + limits_.linger_limit;
  lingered_ = buffer_.size() - std::min(parsed_, buffer_.size());
  buffer_.clear();
  buffer_.shrink_to_fit();  // what is drained is dropped: no need for the request's room
  parser_.reset();
  beast::error_code error;
  socket_.shutdown(tcp::socket::shutdown_send, error);
  if (error) return close_now();
  read();
}

void Connection::on_lingering_read(beast::error_code error, std::size_t n) {
  lingered_ += n;
  if (error || lingered_ > limits_.max_linger_bytes) return close_now();
  buffer_.clear();
  read();
}

// Every incomplete connection has a read outstanding, and that read may have taken bytes
// already, its handler queued behind this one: so the read is cancelled and the connection
// handed over from its handler, with whatever it took.
void Connection::hand_over_after_read() {
  handing_over_ = true;
  beast::error_code ignored;
  socket_.cancel(ignored);
}

void Connection::hand_over_now() {
  if (engine_.hand_over == nullptr) return close_now();
  const auto self = shared_from_this();
  state_ = State::gone;
  ++epoch_;
  beast::error_code error;
  HandedConnection handed{socket_.release(error), ipv6_, std::string(raw()), served_};
  engine_.connections.forget(*this);
  if (error || handed.fd < 0) return;
  engine_.hand_over->give(std::move(handed));
}

}  // namespace bv::server::http
