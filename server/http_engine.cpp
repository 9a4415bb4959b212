#include "server/http_engine.hpp"

#include <fcntl.h>
#include <strings.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <list>
#include <mutex>
#include <string_view>
#include <thread>
#include <utility>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/status.hpp>
#include <boost/beast/http/string_body.hpp>

#include "common/file_text.hpp"
#include "common/json_text.hpp"
#include "common/socket_flags.hpp"
#include "server/body_decoding.hpp"
#include "server/hand_over.hpp"
#include "server/peer_account.hpp"
#include "server/request_guard.hpp"

namespace bv::server {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using Parser = http::request_parser<http::string_body>;
using WorkGuard = asio::executor_work_guard<asio::io_context::executor_type>;
using namespace std::chrono_literals;

constexpr int LISTEN_BACKLOG = 1024;
constexpr int ACCEPT_BATCH = 16;
// One timer looks at every connection's deadline this often, so that moving a deadline,
// which happens for every request, costs no system call.
constexpr auto SWEEP_INTERVAL = 250ms;
constexpr unsigned MAX_PARSING_THREADS = 4;
constexpr std::size_t READ_SIZE = 16 * 1024;
constexpr std::size_t LARGE_READ_SIZE = 256 * 1024;
const std::string CONTINUE = "HTTP/1.1 100 Continue\r\n\r\n";

std::string seconds_text(std::chrono::milliseconds limit) {
  return std::to_string(limit.count() / 1000) + " s";
}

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

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

bool parse_position(std::string_view text, std::uint64_t& value) {
  if (text.empty() || text.size() > 18) return false;
  value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return true;
}

// "bytes=0-5", "bytes=100-", "bytes=-20", several separated by commas. Ranges are not
// served (a server may ignore them), but one that cannot be read is refused, before
// anything acts on its request.
bool is_readable_range(std::string_view range) {
  if (!range.starts_with("bytes=")) return false;
  range.remove_prefix(6);
  while (true) {
    const auto comma = range.find(',');
    const std::string_view piece = trimmed(range.substr(0, comma));
    const auto dash = piece.find('-');
    if (dash == std::string_view::npos) return false;
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    const std::string_view first_text = piece.substr(0, dash);
    const std::string_view last_text = piece.substr(dash + 1);
    if (first_text.empty() && !parse_position(last_text, last)) return false;
    if (!first_text.empty()) {
      if (!parse_position(first_text, first)) return false;
      if (!last_text.empty() && (!parse_position(last_text, last) || last < first)) return false;
    }
    if (comma == std::string_view::npos) return true;
    range.remove_prefix(comma + 1);
  }
}

// Method and path of a request whose headers never arrived whole, for its refusal.
RequestHead head_from_request_line(std::string_view bytes) {
  RequestHead head;
  const auto line_end = bytes.find_first_of("\r\n");
  const std::string_view line = bytes.substr(0, line_end);
  const auto space = line.find(' ');
  if (space == std::string_view::npos || line_end == std::string_view::npos) return head;
  head.method = std::string(line.substr(0, space));
  const std::string_view target = line.substr(space + 1);
  head.path = std::string(target.substr(0, std::min(target.find(' '), target.find('?'))));
  return head;
}

// Whether the raw header names field at the start of one of its lines.
bool header_has_field(std::string_view head, std::string_view field) {
  for (auto at = head.find('\n'); at != std::string_view::npos; at = head.find('\n', at + 1)) {
    const std::string_view line = head.substr(at + 1);
    if (line.size() > field.size() && line[field.size()] == ':' && iequals(line.substr(0, field.size()), field)) {
      return true;
    }
  }
  return false;
}

// The whole answer in one buffer, so that it goes out in one write.
std::string serialize(const Answer& answer, bool with_body, bool keep_alive, bool http10) {
  std::string out;
  out.reserve(128 + answer.content_type.size() + (with_body ? answer.body.size() : 0));
  out += "HTTP/1.1 ";
  out += std::to_string(answer.status);
  out += ' ';
  out += http::obsolete_reason(static_cast<http::status>(answer.status));
  out += "\r\n";
  if (!answer.content_type.empty()) {
    out += "Content-Type: ";
    out += answer.content_type;
    out += "\r\n";
  }
  out += "Content-Length: ";
  out += std::to_string(answer.body.size());
  out += "\r\n";
  for (const auto& [name, value] : answer.headers) {
    out += name;
    out += ": ";
    out += value;
    out += "\r\n";
  }
  if (!keep_alive) {
    out += "Connection: close\r\n";
  } else if (http10) {
    out += "Connection: keep-alive\r\n";
  }
  out += "\r\n";
  if (with_body) out += answer.body;
  return out;
}

// Threads for the bodies too large to parse on the I/O thread; started at the first one.
class ParsingPool {
 public:
  explicit ParsingPool(unsigned threads) : size_(threads) {}
  ~ParsingPool() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    for (std::thread& thread : threads_) thread.join();
  }
  ParsingPool(const ParsingPool&) = delete;
  ParsingPool& operator=(const ParsingPool&) = delete;

  void submit(std::function<void()> job) {
    {
      std::lock_guard lock(mutex_);
      jobs_.push_back(std::move(job));
      if (threads_.empty()) {
        for (unsigned i = 0; i < size_; ++i) threads_.emplace_back([this] { work(); });
      }
    }
    changed_.notify_one();
  }

 private:
  void work() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        if (jobs_.empty()) return;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      job();
    }
  }

  unsigned size_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace

Answer refusal(int status, const std::string& reason) {
  Answer answer;
  answer.status = status;
  answer.content_type = "application/json";
  answer.body = to_json_text(JsonValue{{"error", reason}}, JsonStyle::compact);
  answer.reason = reason;
  return answer;
}

class Connection;

class HttpEngine::Impl {
 public:
  Impl(RequestHandler& the_handler, HttpLimits the_limits, HandOver* the_hand_over)
      : handler(the_handler),
        limits(the_limits),
        hand_over(the_hand_over),
        pool(the_limits.parsing_threads != 0
                 ? the_limits.parsing_threads
                 : std::clamp(std::thread::hardware_concurrency(), 1u, MAX_PARSING_THREADS)),
        max_connections(the_limits.max_connections != 0 ? the_limits.max_connections : connection_limit()) {}

  bool add_acceptor(int fd, bool ipv6);
  void accept(std::size_t index);
  void take_connections(std::size_t index);
  void add(const std::shared_ptr<Connection>& connection);
  void forget(Connection& connection);
  void adopt(HandedConnection handed);
  void stop();
  void arm_sweep();
  void sweep_now();

  RequestHandler& handler;
  const HttpLimits limits;
  HandOver* const hand_over;
  asio::io_context io{1};
  std::optional<WorkGuard> running{asio::make_work_guard(io)};
  ParsingPool pool;
  std::size_t max_connections;

  struct Listener {
    tcp::acceptor acceptor;
    bool ipv6;
  };
  std::vector<std::unique_ptr<Listener>> listeners;
  std::list<std::shared_ptr<Connection>> connections;  // oldest first
  asio::steady_timer sweep{io};
  bool sweep_armed = false;
  bool stopping = false;
};

// One client connection, on the I/O thread. The raw bytes of the request under way stay in
// buffer_ until it is answered, so that a connection can be handed over at any point
// before its answer and its request read again from the start by the next run.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  enum class State { waiting, header, body, working, writing, lingering, gone };

  Connection(HttpEngine::Impl& engine, tcp::socket socket, bool ipv6, std::size_t served)
      : engine_(engine), limits_(engine.limits), socket_(std::move(socket)), ipv6_(ipv6), served_(served) {}

  void start(std::string_view bytes) {
    if (!bytes.empty()) buffer_.commit(asio::buffer_copy(buffer_.prepare(bytes.size()), asio::buffer(bytes)));
    wait_for_request();
    advance();
  }

  // Where the engine lists it, while listed.
  std::list<std::shared_ptr<Connection>>::iterator place;
  bool listed = false;

  bool incomplete() const { return state_ == State::waiting || state_ == State::header || state_ == State::body; }

  // A deadline or the body rate, looked at by the engine's sweep.
  void check_time(Clock::time_point now) {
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
          refuse(408, "request headers did not arrive within " + seconds_text(limits_.header_limit));
        }
        return;
      case State::body:
        if (now >= deadline_) {
          cancel_reads();
          refuse(408, "body did not arrive within " + seconds_text(limits_.body_limit));
        } else if (now - rate_mark_time_ >= 1s) {
          const auto seconds = std::chrono::duration<double>(now - rate_mark_time_).count();
          if (static_cast<double>(buffer_.size() - rate_mark_bytes_) < seconds * static_cast<double>(limits_.min_body_bytes_per_second)) {
            cancel_reads();
            refuse(408, "body arrives slower than " + size_text(limits_.min_body_bytes_per_second) + " a second");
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

  // The engine stops: see HttpEngine::stop.
  void on_stop() {
    if (engine_.hand_over != nullptr) {
      if (incomplete()) hand_over_after_read();
      return;
    }
    // A kept connection has had its answers; a new one was opened for a request its
    // client has sent or is sending to this run, so that one is still served.
    if (state_ == State::waiting && served_ > 0) close_now();
  }

  void close_now() {
    const auto self = shared_from_this();
    if (state_ == State::gone) return;
    state_ = State::gone;
    ++epoch_;
    beast::error_code ignored;
    socket_.close(ignored);
    engine_.forget(*this);
  }

 private:
  void wait_for_request() {
    state_ = State::waiting;
    deadline_ = Clock::now() + limits_.idle_limit;
  }

  void begin_request() {
    state_ = State::header;
    deadline_ = Clock::now() + limits_.header_limit;
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(limits_.max_header_bytes));
    parser_->body_limit(boost::none);  // the declared length is checked after the guards
    head_ = {};
  }

  std::string_view raw() const {
    const auto data = buffer_.data();
    return {static_cast<const char*>(data.data()), data.size()};
  }

  void read() {
    std::size_t size = READ_SIZE;
    if (state_ == State::body && parser_->content_length_remaining()) {
      size = std::clamp<std::size_t>(*parser_->content_length_remaining(), READ_SIZE, LARGE_READ_SIZE);
    }
    socket_.async_read_some(buffer_.prepare(size),
                            [self = shared_from_this(), epoch = epoch_](beast::error_code error, std::size_t n) {
                              self->on_read(epoch, error, n);
                            });
  }

  void cancel_reads() {
    ++epoch_;
    beast::error_code ignored;
    socket_.cancel(ignored);
  }

  void on_read(unsigned epoch, beast::error_code error, std::size_t n) {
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
        return refuse(400, "the connection ended before the body did");
      }
      return close_now();
    }
    buffer_.commit(n);
    advance();
  }

  // Parses what has arrived and acts on it; reads more when it needs more.
  void advance() {
    for (;;) {
      if (state_ == State::waiting) {
        if (buffer_.size() == 0) return read();
        begin_request();
      }
      const std::string_view bytes = raw();
      beast::error_code error;
      const std::size_t used = parser_->put(asio::const_buffer(bytes.data() + parsed_, bytes.size() - parsed_), error);
      parsed_ += used;
      if (error == http::error::need_more) error = {};
      if (error) return refuse_unreadable(error);
      if (state_ == State::header) {
        if (!parser_->is_header_done()) return read();
        if (!take_head()) return;
        continue;
      }
      if (buffer_.size() - header_bytes_ > limits_.max_body_wire_bytes) {
        return refuse(413, "body takes more than " + size_text(limits_.max_body_wire_bytes) + " with its framing");
      }
      if (parser_->is_done()) return complete();
      if (used == 0) return read();
    }
  }

  void refuse_unreadable(beast::error_code error) {
    if (state_ == State::header) head_ = head_from_request_line(raw());
    const std::string_view head = raw().substr(0, state_ == State::header ? raw().size() : header_bytes_);
    if (error == http::error::header_limit) {
      // What was read may run past the limit, and past the line's end with it.
      if (head.substr(0, limits_.max_header_bytes).find('\n') == std::string_view::npos) {
        return refuse(414, "request line takes more than " + size_text(limits_.max_header_bytes));
      }
      return refuse(431, "request headers take more than " + size_text(limits_.max_header_bytes));
    }
    if (error == http::error::body_limit) return refuse(413, "body is larger than " + size_text(limits_.max_body_bytes));
    if ((error == http::error::bad_transfer_encoding || error == http::error::bad_content_length) &&
        header_has_field(head, "content-length") && header_has_field(head, "transfer-encoding")) {
      // RFC 9112, 6.3: which one frames the body cannot be trusted, so neither does.
      return refuse(400, "request has both Content-Length and Transfer-Encoding");
    }
    if (error == http::error::multiple_content_length) return refuse(400, "more than one Content-Length");
    if (error == http::error::bad_content_length) return refuse(400, "Content-Length is not a number");
    if (state_ == State::body) return refuse(400, "body framing or compression is broken");
    refuse(400, "request cannot be read");
  }

  // The request line and headers are in: refused or answered now (false), or the body is
  // to be read (true).
  bool take_head() {
    // Being answered: a stop the handler causes (a restart) must not hand it over first.
    state_ = State::working;
    const auto& message = parser_->get();
    header_bytes_ = parsed_;
    const std::string_view target = message.target();
    head_.method = std::string(message.method_string());
    head_.path = std::string(target.substr(0, target.find('?')));
    for (const auto& field : message) {
      if (field.name() == http::field::host) {
        if (head_.host_count++ == 0) head_.host = std::string(field.value());
      } else if (field.name() == http::field::origin) {
        if (head_.origin_count++ == 0) head_.origin = std::string(field.value());
      } else if (is_proxy_header(field.name_string())) {
        head_.proxied = true;
      }
    }
    find_peer();
    head_.peer_uid = peer_uid_;
    head_.peer_error = peer_error_;
    head_only_ = message.method() == http::verb::head;
    http10_ = message.version() < 11;
    keep_alive_ = parser_->keep_alive();
    const bool body_declared = parser_->chunked() || parser_->content_length().value_or(0) > 0;

    if (target.size() > limits_.max_target_bytes) return refuse(414, "request line is too long"), false;
    if (const auto range = message.find(http::field::range);
        range != message.end() && !is_readable_range(range->value())) {
      return refuse(416, "range not satisfiable"), false;
    }
    std::optional<Answer> answer;
    try {
      answer = engine_.handler.on_head(head_);
    } catch (const std::exception& error) {
      answer = refusal(500, std::string("internal error: ") + error.what());
    }
    if (answer) {
      // Its body unread, the connection cannot carry another request.
      respond(std::move(*answer), body_declared);
      return false;
    }

    if (message.count(http::field::content_length) > 1) return refuse(400, "more than one Content-Length"), false;
    if (const auto te = message.find(http::field::transfer_encoding);
        te != message.end() && !iequals(trimmed(te->value()), "chunked")) {
      return refuse(501, "Transfer-Encoding " + std::string(te->value()) + " is not supported"), false;
    }
    encoding_ = std::string(message[http::field::content_encoding]);
    if (!is_known_encoding(encoding_)) {
      return refuse(415, "Content-Encoding " + encoding_ + " is not supported"), false;
    }
    if (parser_->content_length().value_or(0) > limits_.max_body_bytes) {
      return refuse(413, "body is larger than " + size_text(limits_.max_body_bytes)), false;
    }
    if (!body_declared) {
      // Without Content-Length or Transfer-Encoding a request has no body.
      complete();
      return false;
    }
    if (iequals(message[http::field::expect], "100-continue")) {
      // Sent now without waiting, so that it never overlaps the answer's write; what does
      // not fit goes out ahead of the answer, in its one write.
      beast::error_code ignored;
      const std::size_t sent = socket_.send(asio::buffer(CONTINUE), 0, ignored);
      unsent_continue_ = CONTINUE.substr(std::min(sent, CONTINUE.size()));
    }
    parser_->body_limit(limits_.max_body_bytes);
    parser_->eager(true);
    state_ = State::body;
    const Clock::time_point now = Clock::now();
    deadline_ = now + limits_.body_limit;
    rate_mark_time_ = now;
    rate_mark_bytes_ = buffer_.size();
    return true;
  }

  // The whole request is in: answered here when its body is small, else on the pool.
  void complete() {
    state_ = State::working;
    std::string body = std::move(parser_->get().body());
    const bool plain = encoding_.empty() || encoding_ == "identity";
    if (plain && body.size() <= limits_.inline_body_bytes) return respond(answer_body(std::move(body)), false);
    auto work = std::make_shared<WorkGuard>(engine_.io.get_executor());
    engine_.pool.submit([self = shared_from_this(), work, body = std::move(body)]() mutable {
      DecodedBody decoded = decode_body(self->encoding_, std::move(body), self->limits_.max_body_bytes);
      Answer answer = decoded.status == 200 ? self->answer_body(std::move(decoded.text))
                                            : refusal(decoded.status, decoded.text);
      asio::post(self->engine_.io, [self, work, answer = std::move(answer)]() mutable {
        self->respond(std::move(answer), false);
      });
    });
  }

  Answer answer_body(std::string body) {
    try {
      return engine_.handler.on_body(head_, std::move(body));
    } catch (const std::exception& error) {
      return refusal(500, std::string("internal error: ") + error.what());
    }
  }

  void refuse(int status, const std::string& reason) { respond(refusal(status, reason), true); }

  void respond(Answer answer, bool close) {
    if (state_ == State::gone) return;
    if (answer.status >= 400) {
      close = true;
      engine_.handler.on_refusal(head_, answer.status, answer.reason);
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

  void on_written(unsigned epoch, beast::error_code error) {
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
  void linger() {
    state_ = State::lingering;
    deadline_ = Clock::now() + limits_.linger_limit;
    lingered_ = buffer_.size() - std::min(parsed_, buffer_.size());
    buffer_.clear();
    beast::error_code error;
    socket_.shutdown(tcp::socket::shutdown_send, error);
    if (error) return close_now();
    read();
  }

  void on_lingering_read(beast::error_code error, std::size_t n) {
    lingered_ += n;
    if (error || lingered_ > limits_.max_linger_bytes) return close_now();
    buffer_.clear();
    read();
  }

  // Every incomplete connection has a read outstanding, and that read may have taken bytes
  // already, its handler queued behind this one: so the read is cancelled and the connection
  // handed over from its handler, with whatever it took.
  void hand_over_after_read() {
    handing_over_ = true;
    beast::error_code ignored;
    socket_.cancel(ignored);
  }

  // Asked once a connection, when its first request is in: the peer's socket exists then.
  void find_peer() {
    if (peer_asked_) return;
    peer_asked_ = true;
    try {
      peer_uid_ = peer_account(socket_.native_handle());
    } catch (const std::exception& error) {
      peer_error_ = error.what();
    }
  }

  void hand_over_now() {
    if (engine_.hand_over == nullptr) return close_now();
    const auto self = shared_from_this();
    state_ = State::gone;
    ++epoch_;
    beast::error_code error;
    HandedConnection handed{socket_.release(error), ipv6_, std::string(raw()), served_};
    engine_.forget(*this);
    if (error || handed.fd < 0) return;
    engine_.hand_over->give(std::move(handed));
  }

  HttpEngine::Impl& engine_;
  const HttpLimits& limits_;
  tcp::socket socket_;
  const bool ipv6_;
  std::size_t served_;

  beast::flat_buffer buffer_;  // the request under way from its first byte, and what follows
  std::size_t parsed_ = 0;     // bytes of buffer_ the parser has taken
  std::size_t header_bytes_ = 0;
  std::optional<Parser> parser_;
  RequestHead head_;
  bool peer_asked_ = false;
  std::optional<uid_t> peer_uid_;
  std::string peer_error_;
  std::string encoding_;
  bool head_only_ = false;
  bool http10_ = false;
  bool keep_alive_ = false;

  State state_ = State::waiting;
  Clock::time_point deadline_;
  Clock::time_point rate_mark_time_;
  std::size_t rate_mark_bytes_ = 0;
  unsigned epoch_ = 0;  // a read or write begun before the last cancel is stale
  std::string out_;
  bool close_after_ = false;
  std::size_t lingered_ = 0;
  bool handing_over_ = false;  // the run stops: the outstanding read ends in a hand-over
  std::string unsent_continue_;  // the part of "100 Continue" the socket did not take
};

bool HttpEngine::Impl::add_acceptor(int fd, bool ipv6) {
  auto listener = std::make_unique<Listener>(Listener{tcp::acceptor(io), ipv6});
  beast::error_code error;
  listener->acceptor.assign(ipv6 ? tcp::v6() : tcp::v4(), fd, error);
  // take_connections accepts until the backlog is empty.
  if (!error) listener->acceptor.non_blocking(true, error);
  if (error) {
    ::close(fd);
    errno = error.value();
    return false;
  }
  listeners.push_back(std::move(listener));
  return true;
}

void HttpEngine::Impl::accept(std::size_t index) {
  listeners[index]->acceptor.async_wait(tcp::acceptor::wait_read, [this, index](beast::error_code error) {
    if (error == asio::error::operation_aborted || error == asio::error::bad_descriptor) return;
    if (!error) take_connections(index);
    accept(index);
  });
}

// What the listening socket holds, up to a batch, so that the connections already open get
// their turn between batches.
void HttpEngine::Impl::take_connections(std::size_t index) {
  Listener& listener = *listeners[index];
  for (int taken = 0; taken < ACCEPT_BATCH; ++taken) {
    const int fd = accept_cloexec(listener.acceptor.native_handle());
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if (errno == EMFILE || errno == ENFILE) {
        // Free one for the next connection rather than spin on the error.
        for (const auto& connection : connections) {
          if (connection->incomplete()) {
            connection->close_now();
            break;
          }
        }
      }
      return;  // EAGAIN: none left
    }
    if (stopping) {
      if (hand_over != nullptr) {
        hand_over->give({fd, listener.ipv6, {}, 0});
      } else {
        ::close(fd);
      }
      continue;
    }
    tcp::socket socket(io);
    beast::error_code failed;
    socket.assign(listener.ipv6 ? tcp::v6() : tcp::v4(), fd, failed);
    if (failed) {
      ::close(fd);
      continue;
    }
    beast::error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    socket.non_blocking(true, ignored);  // a direct send never waits
    ignore_sigpipe(fd);
    auto connection = std::make_shared<Connection>(*this, std::move(socket), listener.ipv6, 0);
    add(connection);
    connection->start({});
  }
}

void HttpEngine::Impl::add(const std::shared_ptr<Connection>& connection) {
  connections.push_back(connection);
  connection->place = std::prev(connections.end());
  connection->listed = true;
  if (connections.size() > max_connections) {
    for (const auto& oldest : connections) {
      if (oldest->incomplete()) {
        oldest->close_now();
        break;
      }
    }
  }
  arm_sweep();
}

void HttpEngine::Impl::forget(Connection& connection) {
  if (connection.listed) connections.erase(connection.place);
  connection.listed = false;
  if (stopping && connections.empty()) sweep.cancel();
}

void HttpEngine::Impl::adopt(HandedConnection handed) {
  if (stopping) return hand_over->give(std::move(handed));
  tcp::socket socket(io);
  beast::error_code error;
  socket.assign(handed.ipv6 ? tcp::v6() : tcp::v4(), handed.fd, error);
  if (error) {
    ::close(handed.fd);
    return;
  }
  socket.non_blocking(true, error);  // a direct send never waits
  auto connection = std::make_shared<Connection>(*this, std::move(socket), handed.ipv6, handed.served);
  add(connection);
  connection->start(handed.bytes);
}

void HttpEngine::Impl::arm_sweep() {
  if (sweep_armed) return;
  sweep_armed = true;
  sweep.expires_after(SWEEP_INTERVAL);
  sweep.async_wait([this](beast::error_code) {
    sweep_armed = false;
    sweep_now();
    if (!connections.empty()) arm_sweep();
  });
}

void HttpEngine::Impl::sweep_now() {
  const Clock::time_point now = Clock::now();
  for (auto it = connections.begin(); it != connections.end();) {
    const std::shared_ptr<Connection> connection = *it++;  // check_time may remove it
    connection->check_time(now);
  }
}

void HttpEngine::Impl::stop() {
  if (stopping) return;
  stopping = true;
  for (const auto& listener : listeners) {
    beast::error_code ignored;
    listener->acceptor.close(ignored);
  }
  if (hand_over != nullptr) hand_over->close_taker();
  const std::vector<std::shared_ptr<Connection>> open(connections.begin(), connections.end());
  for (const auto& connection : open) connection->on_stop();
  running.reset();
  if (connections.empty()) sweep.cancel();
}

HttpEngine::HttpEngine(RequestHandler& handler, HttpLimits limits, HandOver* hand_over)
    : impl_(std::make_unique<Impl>(handler, limits, hand_over)) {}

HttpEngine::~HttpEngine() = default;

bool HttpEngine::bind_loopback(int port) {
  beast::error_code error;
  tcp::acceptor acceptor(impl_->io);
  const tcp::endpoint endpoint(asio::ip::address_v4::loopback(), static_cast<unsigned short>(port));
  acceptor.open(endpoint.protocol(), error);
  if (!error) ::fcntl(acceptor.native_handle(), F_SETFD, FD_CLOEXEC);
  if (!error) acceptor.set_option(tcp::acceptor::reuse_address(true), error);  // despite TIME_WAIT
  if (!error) acceptor.bind(endpoint, error);
  if (!error) acceptor.listen(LISTEN_BACKLOG, error);
  if (error) {
    errno = error.value();
    return false;
  }
  return impl_->add_acceptor(acceptor.release(), false);
}

bool HttpEngine::adopt_listening_sockets(const std::vector<int>& fds) {
  for (const int fd : fds) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return false;
    if (address.ss_family != AF_INET && address.ss_family != AF_INET6) {
      errno = EAFNOSUPPORT;
      return false;
    }
    const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (own < 0 || !impl_->add_acceptor(own, address.ss_family == AF_INET6)) return false;
  }
  return true;
}

void HttpEngine::run() {
  Impl& impl = *impl_;
  if (impl.hand_over != nullptr) {
    impl.hand_over->open_taker([&impl](HandedConnection handed) {
      asio::post(impl.io, [&impl, handed = std::move(handed)]() mutable { impl.adopt(std::move(handed)); });
    });
  }
  for (std::size_t i = 0; i < impl.listeners.size(); ++i) impl.accept(i);
  impl.io.run();
}

void HttpEngine::stop() { impl_->stop(); }

}  // namespace bv::server
