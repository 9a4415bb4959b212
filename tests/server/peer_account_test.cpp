// The peer's account as Linux tells it, both ways, for connections from this account and
// from another one (nobody, through setpriv).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "common/socket_flags.hpp"
#include "server/http/peer_account.hpp"
#include "server/http/peer_account_linux.hpp"
#include "tests/support/process.hpp"

namespace bv::server::http {
namespace {

using namespace std::chrono_literals;

// A listening socket on a loopback address and a free port.
class Listener {
 public:
  explicit Listener(int family) : family_(family) {
    fd_ = ::socket(family, SOCK_STREAM, 0);
    bv::set_cloexec(fd_);
    sockaddr_storage address{};
    socklen_t size = 0;
    if (family == AF_INET) {
      auto& v4 = reinterpret_cast<sockaddr_in&>(address);
      v4.sin_family = AF_INET;
      v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      size = sizeof v4;
    } else {
      auto& v6 = reinterpret_cast<sockaddr_in6&>(address);
      v6.sin6_family = AF_INET6;
      v6.sin6_addr = in6addr_loopback;
      size = sizeof v6;
    }
    ok_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&address), size) == 0 && ::listen(fd_, 8) == 0 &&
          ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) == 0;
    port_ = ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in&>(address).sin_port
                                    : reinterpret_cast<sockaddr_in6&>(address).sin6_port);
  }
  ~Listener() { ::close(fd_); }
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  bool ok() const { return ok_; }
  int port() const { return port_; }
  std::string url() const {
    return std::string("http://") + (family_ == AF_INET ? "127.0.0.1" : "[::1]") + ":" + std::to_string(port_) + "/";
  }
  int accept_one() const { return ::accept(fd_, nullptr, nullptr); }

  // A connection from this process.
  int connect_here() const {
    const int fd = ::socket(family_, SOCK_STREAM, 0);
    bv::set_cloexec(fd);
    sockaddr_storage address{};
    socklen_t size = 0;
    if (family_ == AF_INET) {
      auto& v4 = reinterpret_cast<sockaddr_in&>(address);
      v4.sin_family = AF_INET;
      v4.sin_port = htons(static_cast<std::uint16_t>(port_));
      v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      size = sizeof v4;
    } else {
      auto& v6 = reinterpret_cast<sockaddr_in6&>(address);
      v6.sin6_family = AF_INET6;
      v6.sin6_port = htons(static_cast<std::uint16_t>(port_));
      v6.sin6_addr = in6addr_loopback;
      size = sizeof v6;
    }
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), size), 0);
    return fd;
  }

 private:
  int family_;
  int fd_;
  int port_ = 0;
  bool ok_ = false;
};

TEST(PeerAccount, BothWaysFindTheAccountOfAConnectionFromHere) {
  for (const int family : {AF_INET, AF_INET6}) {
    SCOPED_TRACE(family == AF_INET ? "IPv4" : "IPv6");
    const Listener listener(family);
    if (!listener.ok()) {
      EXPECT_EQ(family, AF_INET6) << "127.0.0.1 must be there";
      continue;  // no IPv6 on this host
    }
    const int client = listener.connect_here();
    const int accepted = listener.accept_one();
    ASSERT_GE(accepted, 0);
    EXPECT_EQ(peer_account(accepted), ::geteuid());
    EXPECT_EQ(peer_account_from_netlink(accepted), ::geteuid());
    EXPECT_EQ(peer_account_from_table(accepted), ::geteuid());
    ::close(client);
    ::close(accepted);
  }
}

TEST(PeerAccount, BothWaysFindAnotherAccount) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can act as another account here";
  if (std::system("command -v setpriv > /dev/null 2>&1 && command -v curl > /dev/null 2>&1") != 0) {
    GTEST_SKIP() << "needs setpriv and curl";
  }
  const Listener listener(AF_INET);
  ASSERT_TRUE(listener.ok());
  // curl waits for an answer that never comes, until it is killed.
  bv::testing::Process curl({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "curl", "-s", "-m", "20",
                             listener.url()},
                            {});
  const int accepted = listener.accept_one();
  ASSERT_GE(accepted, 0);
  EXPECT_EQ(peer_account(accepted), 65534u);
  EXPECT_EQ(peer_account_from_netlink(accepted), 65534u);
  EXPECT_EQ(peer_account_from_table(accepted), 65534u);
  ::close(accepted);
}

// A client can send a whole request and close before the server asks who it is. Its end is
// then orphaned, and once the close is acknowledged a time-wait entry listed as root's:
// taken at its word, another account's request would pass as root's.
TEST(PeerAccount, APeerThatClosedItsEndIsNobodyToTell) {
  const Listener listener(AF_INET);
  ASSERT_TRUE(listener.ok());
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
