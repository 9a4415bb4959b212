// The peer's account as Linux tells it, both ways, for connections from this account and
// from another one (nobody, through setpriv), over every route a client of this host takes
// to a loopback listener.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/socket_flags.hpp"
#include "server/http/peer_account.hpp"
#include "server/http/peer_account_linux.hpp"
#include "tests/support/process.hpp"

namespace bv::server::http {
namespace {

using namespace std::chrono_literals;

// The ways a client of this host reaches a loopback listener. An IPv6 socket that connects
// to ::ffff:127.0.0.1 is what dual-stack clients (Java's HttpClient among them) use for
// 127.0.0.1 and localhost; a dual-stack listener takes IPv4 clients on an IPv6 socket.
struct Route {
  const char* name;
  int listen_family;
  const char* listen_address;
  int client_family;
  const char* client_address;
};
const Route ROUTES[] = {
    {"IPv4", AF_INET, "127.0.0.1", AF_INET, "127.0.0.1"},
    {"IPv6", AF_INET6, "::1", AF_INET6, "::1"},
    {"IPv6 client to ::ffff:127.0.0.1", AF_INET, "127.0.0.1", AF_INET6, "::ffff:127.0.0.1"},
    {"IPv4 client to a dual-stack listener", AF_INET6, "::ffff:127.0.0.1", AF_INET, "127.0.0.1"},
    {"IPv6 client to a dual-stack listener", AF_INET6, "::ffff:127.0.0.1", AF_INET6, "::ffff:127.0.0.1"},
};

sockaddr_storage socket_address(int family, const char* text, int port, socklen_t& size) {
  sockaddr_storage address{};
  if (family == AF_INET) {
    auto& v4 = reinterpret_cast<sockaddr_in&>(address);
    v4.sin_family = AF_INET;
    v4.sin_port = htons(static_cast<std::uint16_t>(port));
    EXPECT_EQ(::inet_pton(AF_INET, text, &v4.sin_addr), 1) << text;
    size = sizeof v4;
  } else {
    auto& v6 = reinterpret_cast<sockaddr_in6&>(address);
    v6.sin6_family = AF_INET6;
    v6.sin6_port = htons(static_cast<std::uint16_t>(port));
    EXPECT_EQ(::inet_pton(AF_INET6, text, &v6.sin6_addr), 1) << text;
    size = sizeof v6;
  }
  return address;
}

// A listening socket on a loopback address and a free port, for one route.
class Listener {
 public:
  explicit Listener(const Route& route) : route_(route) {
    fd_ = ::socket(route.listen_family, SOCK_STREAM, 0);
    bv::set_cloexec(fd_);
    if (route.listen_family == AF_INET6) {
      // A mapped address is bound only by a socket that takes IPv4 too.
      const int v6_only = 0;
      ::setsockopt(fd_, IPPROTO_IPV6, IPV6_V6ONLY, &v6_only, sizeof v6_only);
    }
    socklen_t size = 0;
    sockaddr_storage address = socket_address(route.listen_family, route.listen_address, 0, size);
    ok_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&address), size) == 0 && ::listen(fd_, 8) == 0 &&
          ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) == 0;
    port_ = ntohs(route.listen_family == AF_INET ? reinterpret_cast<sockaddr_in&>(address).sin_port
                                                 : reinterpret_cast<sockaddr_in6&>(address).sin6_port);
  }
  ~Listener() { ::close(fd_); }
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  bool ok() const { return ok_; }
  int port() const { return port_; }
  // The next connection, or -1 when none comes within ten seconds.
  int accept_one() const {
    pollfd waiting{fd_, POLLIN, 0};
    return ::poll(&waiting, 1, 10'000) == 1 ? ::accept(fd_, nullptr, nullptr) : -1;
  }

  // A connection from this process, the route's way.
  int connect_here() const {
    const int fd = ::socket(route_.client_family, SOCK_STREAM, 0);
    bv::set_cloexec(fd);
    socklen_t size = 0;
    const sockaddr_storage address = socket_address(route_.client_family, route_.client_address, port_, size);
    EXPECT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&address), size), 0);
    return fd;
  }

  // A connection from another account, the route's way: nobody runs a client that holds
  // it open until it is killed.
  std::unique_ptr<bv::testing::Process> connect_as_nobody() const {
    const std::string client = R"(
import socket, sys, time
family = socket.AF_INET6 if ":" in sys.argv[1] else socket.AF_INET
connection = socket.socket(family, socket.SOCK_STREAM)
connection.connect((sys.argv[1], int(sys.argv[2])))
time.sleep(20)
)";
    return std::make_unique<bv::testing::Process>(
        std::vector<std::string>{"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "/usr/bin/python3",
                                 "-c", client, route_.client_address, std::to_string(port_)},
        bv::testing::ProcessOptions{});
  }

 private:
  Route route_;
  int fd_;
  int port_ = 0;
  bool ok_ = false;
};

// Runs check with a listener for each route; the IPv6 ones are passed over on a host
// without IPv6, where only 127.0.0.1 must be there.
template <typename Check>
void for_each_route(Check check) {
  for (const Route& route : ROUTES) {
    SCOPED_TRACE(route.name);
    const Listener listener(route);
    if (!listener.ok()) {
      EXPECT_NE(route.listen_family, AF_INET) << "127.0.0.1 must be there";
      continue;
    }
    check(listener);
  }
}

void expect_account_both_ways(int accepted, uid_t account) {
  EXPECT_EQ(peer_account(accepted), account);
  EXPECT_EQ(peer_account_from_netlink(accepted), account);
  EXPECT_EQ(peer_account_from_table(accepted), account);
}

TEST(PeerAccount, BothWaysFindTheAccountOfAConnectionFromHere) {
  for_each_route([](const Listener& listener) {
    const int client = listener.connect_here();
    const int accepted = listener.accept_one();
    ASSERT_GE(accepted, 0);
    expect_account_both_ways(accepted, ::geteuid());
    ::close(client);
    ::close(accepted);
  });
}

TEST(PeerAccount, BothWaysFindAnotherAccount) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can act as another account here";
  if (std::system("command -v setpriv > /dev/null 2>&1") != 0 || ::access("/usr/bin/python3", X_OK) != 0) {
    GTEST_SKIP() << "needs setpriv and /usr/bin/python3";
  }
  for_each_route([](const Listener& listener) {
    const auto client = listener.connect_as_nobody();
    const int accepted = listener.accept_one();
    ASSERT_GE(accepted, 0);
    expect_account_both_ways(accepted, 65534);
    ::close(accepted);
  });
}

// A client can send a whole request and close before the server asks who it is. Its end is
// then orphaned, and once the close is acknowledged a time-wait entry listed as root's:
// taken at its word, another account's request would pass as root's.
TEST(PeerAccount, APeerThatClosedItsEndIsNobodyToTell) {
  for_each_route([](const Listener& listener) {
    const int client = listener.connect_here();
    const int accepted = listener.accept_one();
    ASSERT_GE(accepted, 0);
    ASSERT_EQ(::write(client, "POST", 4), 4);
    ::close(client);

    const auto expect_gone = [&](const char* when) {
      SCOPED_TRACE(when);
      EXPECT_THROW(peer_account(accepted), PeerGone);
      EXPECT_THROW(peer_account_from_netlink(accepted), PeerGone);
      EXPECT_THROW(peer_account_from_table(accepted), PeerGone);
    };
    expect_gone("orphaned, its close not yet acknowledged");
    // The close is acknowledged with a delay of some 40 ms: after it, the client's end is a
    // time-wait entry.
    char bytes[8];
    EXPECT_EQ(::read(accepted, bytes, sizeof bytes), 4);
    std::this_thread::sleep_for(300ms);
    expect_gone("a time-wait entry");
    ::close(accepted);
  });
}

TEST(PeerAccount, ASocketThatIsNoTcpConnectionIsAnError) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  EXPECT_THROW(peer_account(pair[0]), std::exception);
  ::close(pair[0]);
  ::close(pair[1]);
}

}  // namespace
}  // namespace bv::server::http
