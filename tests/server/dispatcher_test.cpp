// What the dispatcher does with connections between requests, on socket pairs: the side
// the dispatcher holds stands for the server's, the other for the client's.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "server/connection_dispatcher.hpp"
#include "tests/support/process.hpp"

namespace bv::server {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct Pair {
  int server = -1;
  int client = -1;
  Pair() {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, ends) == 0) {
      server = ends[0];
      client = ends[1];
    }
  }
  ~Pair() { ::close(client); }
  // The dispatcher closed its side: the client reads the end of the stream.
  bool closed_by_server(std::chrono::milliseconds timeout) const {
    pollfd entry{client, POLLIN, 0};
    if (::poll(&entry, 1, static_cast<int>(timeout.count())) <= 0) return false;
    char byte;
    return ::recv(client, &byte, 1, MSG_PEEK) == 0;
  }
};

// Records the connections handed to a worker, closes them, keeps none.
struct Served {
  std::mutex mutex;
  std::vector<int> fds;
  ConnectionDispatcher::Serve serve() {
    return [this](WaitingConnection connection) -> std::optional<WaitingConnection> {
      std::lock_guard lock(mutex);
      fds.push_back(connection.fd);
      ::close(connection.fd);
      return std::nullopt;
    };
  }
  std::size_t count() {
    std::lock_guard lock(mutex);
    return fds.size();
  }
};

TEST(ConnectionDispatcher, OnlyConnectionsWithBytesReachAWorker) {
  Served served;
  ConnectionDispatcher dispatcher(2, 100, served.serve());
  Pair silent;
  Pair talking;
  dispatcher.wait({silent.server, Clock::now() + 300ms, 0});
  dispatcher.wait({talking.server, Clock::now() + 10s, 0});
  ASSERT_EQ(::send(talking.client, "G", 1, 0), 1);
  ASSERT_TRUE(bv::testing::wait_until([&] { return served.count() == 1; }, 5s));
  EXPECT_EQ(served.fds, std::vector<int>{talking.server});
  // The silent one is closed at its deadline, without a worker.
  EXPECT_TRUE(silent.closed_by_server(5s));
  EXPECT_EQ(served.count(), 1u);
}

TEST(ConnectionDispatcher, TheOldestSilentConnectionsGoFirstPastTheLimit) {
  Served served;
  ConnectionDispatcher dispatcher(1, 2, served.serve());
  Pair pairs[3];
  for (Pair& pair : pairs) dispatcher.wait({pair.server, Clock::now() + 10s, 0});
  EXPECT_TRUE(pairs[0].closed_by_server(5s));
  EXPECT_FALSE(pairs[1].closed_by_server(200ms));
  EXPECT_FALSE(pairs[2].closed_by_server(0ms));
}

TEST(ConnectionDispatcher, ShutdownAwaitsFirstRequestsAndClosesKeptConnections) {
  Served served;
  Pair silent;
  Pair kept;
  Pair sending_late;
  {
    ConnectionDispatcher dispatcher(1, 100, served.serve());
    dispatcher.wait({silent.server, Clock::now() + 300ms, 0});
    dispatcher.wait({kept.server, Clock::now() + 10s, 1});
    dispatcher.wait({sending_late.server, Clock::now() + 10s, 0});
    // Its client sent the request to this run, so it arrives during the stop.
    std::thread sender([&] {
      std::this_thread::sleep_for(100ms);
      (void)::send(sending_late.client, "G", 1, 0);
    });
    dispatcher.shutdown();
    sender.join();
    EXPECT_EQ(served.fds, std::vector<int>{sending_late.server});
    EXPECT_TRUE(silent.closed_by_server(0ms));  // at its deadline
    EXPECT_TRUE(kept.closed_by_server(0ms));
    // Kept open by a worker after the stop: closed, not left waiting.
    Pair late;
    dispatcher.wait({late.server, Clock::now() + 10s, 1});
    EXPECT_TRUE(late.closed_by_server(0ms));
  }
}

}  // namespace
}  // namespace bv::server
