// The cost of finding a connection's peer account, once per connection: the whole lookup
// (what the server pays), and on Linux each of its two ways alone. One connection from this
// process, looked up again and again; the number of other sockets on the host (Arg) grows
// the tables the /proc way reads, and the netlink way should not care.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

#include <benchmark/benchmark.h>

#include "common/socket_flags.hpp"
#include "server/http/peer_account.hpp"
#if defined(__linux__)
#include "server/http/peer_account_linux.hpp"
#endif

namespace {

// A listener on 127.0.0.1 and `extra` + 1 connections to it; the last one is looked up.
class Connections {
 public:
  explicit Connections(int extra) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    bv::set_cloexec(listener_);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), size);
    ::listen(listener_, 4096);
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
    for (int i = 0; i <= extra; ++i) {
      const int client = ::socket(AF_INET, SOCK_STREAM, 0);
      bv::set_cloexec(client);
      ::connect(client, reinterpret_cast<sockaddr*>(&address), size);
      fds_.push_back(client);
      accepted_ = ::accept(listener_, nullptr, nullptr);
      fds_.push_back(accepted_);
    }
  }
  ~Connections() {
    for (const int fd : fds_) ::close(fd);
    ::close(listener_);
  }
  int accepted() const { return accepted_; }

 private:
  int listener_;
  int accepted_ = -1;
  std::vector<int> fds_;
};

template <uid_t (*lookup)(int)>
void run(benchmark::State& state) {
  const Connections connections(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(lookup(connections.accepted()));
}

void BM_PeerAccount(benchmark::State& state) { run<bv::server::http::peer_account>(state); }
BENCHMARK(BM_PeerAccount)->Arg(0)->Arg(400)->Unit(benchmark::kMicrosecond);

#if defined(__linux__)
void BM_PeerAccountFromNetlink(benchmark::State& state) { run<bv::server::http::peer_account_from_netlink>(state); }
BENCHMARK(BM_PeerAccountFromNetlink)->Arg(0)->Arg(400)->Unit(benchmark::kMicrosecond);

void BM_PeerAccountFromTable(benchmark::State& state) { run<bv::server::http::peer_account_from_table>(state); }
BENCHMARK(BM_PeerAccountFromTable)->Arg(0)->Arg(400)->Unit(benchmark::kMicrosecond);
#endif

}  // namespace

BENCHMARK_MAIN();
