#include "server/http/engine.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <exception>
#include <optional>
#include <string>
#include <thread>

#include <boost/asio/buffer.hpp>

#include "common/socket_flags.hpp"
#include "server/http/connection.hpp"
#include "server/http/engine_state.hpp"
#include "server/http/peer_account.hpp"
#include "server/http/wire.hpp"

namespace bv::server::http {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

constexpr unsigned MAX_PARSING_THREADS = 4;

}  // namespace

EngineState::EngineState(RequestHandler& the_handler, HttpLimits the_limits, HandOver* the_hand_over)
    : handler(the_handler),
      limits(the_limits),
      hand_over(the_hand_over),
      parsing(the_limits.parsing_threads != 0 ? the_limits.parsing_threads
                                              : std::clamp(std::thread::hardware_concurrency(), 1u, MAX_PARSING_THREADS)),
      listener_events{[this](int fd, bool ipv6) { accepted(fd, ipv6); },
                      [this] { connections.close_oldest_incomplete(); }} {}

void EngineState::serve(tcp::socket socket, bool ipv6, std::size_t served, std::string_view bytes) {
  if (refused_at_once(socket)) return;
  auto connection = std::make_shared<Connection>(*this, std::move(socket), ipv6, served);
  connections.add(connection);
  connection->start(bytes);
}

// Whose connection it is is asked before anything of it is read, while the peer's socket
// certainly exists. A connection the handler refuses costs no more than that: its answer
// goes out in one non-blocking send (a few hundred bytes, which an empty socket buffer
// takes), the socket is closed, and nothing of it is read, kept or counted under the cap,
// so another account's flood neither holds memory nor displaces this account's clients.
bool EngineState::refused_at_once(tcp::socket& socket) {
  Peer peer;
  try {
    peer.uid = peer_account(socket.native_handle());
  } catch (const std::exception& error) {
    peer.error = error.what();
    // A client that connected and closed without a byte (a port probe) has nothing to
    // refuse: it is closed as it would have been once its end was read.
    char first = 0;
    if (::recv(socket.native_handle(), &first, 1, MSG_PEEK | MSG_DONTWAIT) == 0) {
      boost::system::error_code ignored;
      socket.close(ignored);
      return true;
    }
  }
  std::optional<Answer> refused;
  try {
    refused = handler.on_connect(peer);
  } catch (const std::exception& error) {
    refused = refusal(500, std::string("internal error: ") + error.what());
  }
  if (!refused) return false;
  if (!refused->reported) handler.on_refusal(RequestHead{}, refused->status, refused->reason);
  const std::string bytes = serialize(*refused, true, false, false);
  boost::system::error_code ignored;
  socket.send(asio::buffer(bytes), 0, ignored);
  socket.close(ignored);
  return true;
}

void EngineState::accepted(int fd, bool ipv6) {
  if (stopping) {
    if (hand_over != nullptr) {
      hand_over->give({fd, ipv6, {}, 0});
    } else {
      ::close(fd);
    }
    return;
  }
  tcp::socket socket(io);
  boost::system::error_code failed;
  socket.assign(ipv6 ? tcp::v6() : tcp::v4(), fd, failed);
  if (failed) {
    ::close(fd);
    return;
  }
  boost::system::error_code ignored;
  socket.set_option(tcp::no_delay(true), ignored);
  socket.non_blocking(true, ignored);  // a direct send never waits
  ignore_sigpipe(fd);
  serve(std::move(socket), ipv6, 0, {});
}

void EngineState::adopt(HandedConnection handed) {
  if (stopping) return hand_over->give(std::move(handed));
  tcp::socket socket(io);
  boost::system::error_code error;
  socket.assign(handed.ipv6 ? tcp::v6() : tcp::v4(), handed.fd, error);
  if (error) {
    ::close(handed.fd);
    return;
  }
  socket.non_blocking(true, error);  // a direct send never waits
  serve(std::move(socket), handed.ipv6, handed.served, handed.bytes);
}

bool EngineState::add_listener(int fd, bool ipv6) {
  auto listener = std::make_unique<Listener>(io, ipv6);
  if (!listener->assign(fd)) return false;
  listeners.push_back(std::move(listener));
  return true;
}

void EngineState::stop() {
  if (stopping) return;
  stopping = true;
  for (const auto& listener : listeners) listener->close();
  if (hand_over != nullptr) hand_over->close_taker();
  connections.stop();
  running.reset();
}

Engine::Engine(RequestHandler& handler, HttpLimits limits, HandOver* hand_over)
    : state_(std::make_unique<EngineState>(handler, limits, hand_over)) {}

Engine::~Engine() = default;

bool Engine::bind_loopback(int port) {
  const int fd = listen_on_loopback(state_->io, port);
  return fd >= 0 && state_->add_listener(fd, false);
}

bool Engine::adopt_listening_sockets(const std::vector<int>& fds) {
  for (const int fd : fds) {
    bool ipv6 = false;
    const int own = duplicate_listening_socket(fd, ipv6);
    if (own < 0 || !state_->add_listener(own, ipv6)) return false;
  }
  return true;
}

void Engine::run() {
  EngineState& state = *state_;
  if (state.hand_over != nullptr) {
    state.hand_over->open_taker([&state](HandedConnection handed) {
      asio::post(state.io, [&state, handed = std::move(handed)]() mutable { state.adopt(std::move(handed)); });
    });
  }
  for (const auto& listener : state.listeners) listener->accept(state.listener_events);
  state.io.run();
}

void Engine::stop() { state_->stop(); }

}  // namespace bv::server::http
