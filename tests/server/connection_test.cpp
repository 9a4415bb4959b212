// How the server stand-in treats a connection: nothing of a refused request is read as
// another request, every body is bounded after its framing, and slow or idle clients are
// cut off without starving anyone else. Driven over raw sockets.
#include <brotli/encode.h>
#include <zlib.h>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/server/server_fixture.hpp"
#include "tests/support/http_client.hpp"
#include "tests/support/process.hpp"

namespace bv::server {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using bv::testing::wait_until;
using testing::count_answers;
using testing::RawConnection;
using testing::ServerTest;
using testing::TRADINGVIEW;

std::string request_head(const std::string& request_line, const std::string& headers) {
  return request_line + "\r\nHost: 127.0.0.1\r\n" + headers + "\r\n";
}

std::string length_header(std::size_t length) { return "Content-Length: " + std::to_string(length) + "\r\n"; }

std::string chunked(const std::string& body, std::size_t chunk_size = 64 * 1024) {
  std::string out;
  char size_line[32];
  for (std::size_t at = 0; at < body.size(); at += chunk_size) {
    const std::string piece = body.substr(at, chunk_size);
    std::snprintf(size_line, sizeof size_line, "%zx\r\n", piece.size());
    out += size_line + piece + "\r\n";
  }
  return out + "0\r\n\r\n";
}

// windowBits 31 writes gzip, 15 the zlib form that HTTP calls deflate.
std::string zlib_compressed(const std::string& text, int window_bits) {
  z_stream stream{};
  deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, window_bits, 9, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&stream, text.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

std::string brotli_compressed(const std::string& text) {
  std::string out(BrotliEncoderMaxCompressedSize(text.size()), '\0');
  std::size_t size = out.size();
  BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                        reinterpret_cast<const uint8_t*>(text.data()), &size, reinterpret_cast<uint8_t*>(out.data()));
  out.resize(size);
  return out;
}

// The status of the first answer in received, or 0.
int first_status(const std::string& received) {
  if (!received.starts_with("HTTP/1.1 ") || received.size() < 12) return 0;
  return std::stoi(received.substr(9, 3));
}

// A browser page can make the browser send a body that holds a whole request of its own;
// whatever the reason for a refusal, none of it may ever run as a request.
TEST_F(ServerTest, NothingOfARefusedRequestIsReadAsAnotherRequest) {
  start("{}");
  const std::string inner_body = R"({"text": "FORGED", "source": "inner"})";
  const std::string inner = request_head("POST /alert HTTP/1.1", length_header(inner_body.size())) + inner_body;
  const std::string over_limit(1536 * 1024, ' ');
  struct Case {
    const char* name;
    std::string head;  // sent first; the server may answer before the body comes
    std::string body;
    int status;
  };
  const Case cases[] = {
      {"another site's page",
       request_head("POST /webhook HTTP/1.1", "Origin: https://evil.example\r\n" + length_header(inner.size())), inner, 403},
      {"another host name", "POST /webhook HTTP/1.1\r\nHost: evil.example\r\n" + length_header(inner.size()) + "\r\n",
       inner, 403},
      {"no such page", request_head("POST /nowhere HTTP/1.1", length_header(inner.size())), inner, 404},
      {"a body on a page", request_head("GET /dashboard HTTP/1.1", length_header(inner.size())), inner, 200},
      {"a request line too long",
       request_head("POST /webhook?" + std::string(9000, 'q') + " HTTP/1.1", length_header(inner.size())), inner, 414},
      {"an unknown encoding",
       request_head("POST /webhook HTTP/1.1", "Content-Encoding: compress\r\n" + length_header(inner.size())), inner,
       415},
      {"a declared length over the limit", request_head("POST /webhook HTTP/1.1", length_header(2'000'000)), inner, 413},
      {"a chunked body over the limit", request_head("POST /webhook HTTP/1.1", "Transfer-Encoding: chunked\r\n"),
       chunked(over_limit) + inner, 413},
      {"broken chunk framing", request_head("POST /webhook HTTP/1.1", "Transfer-Encoding: chunked\r\n"),
       "zz\r\n" + inner, 400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawConnection connection(port_);
    ASSERT_TRUE(connection.send(c.head));
    std::string received = connection.read_until("\r\n\r\n", 300ms);
    connection.send(c.body);  // may fail: the server is allowed to have closed already
    received += connection.read_to_end(4s);
    EXPECT_EQ(first_status(received), c.status) << received.substr(0, 200);
    EXPECT_EQ(count_answers(received), 1) << received.substr(0, 400);
    EXPECT_TRUE(connection.closed());
  }
  EXPECT_EQ(dashboard().find("FORGED"), std::string::npos);
}

TEST_F(ServerTest, AnsweredRequestsKeepTheirConnection) {
  start("{}");
  RawConnection connection(port_);
  const std::string alert = R"({"text": "kept", "source": "x"})";
  connection.send(request_head("POST /alert HTTP/1.1", length_header(alert.size())) + alert +
                  request_head("GET /dashboard HTTP/1.1", "Connection: close\r\n"));
  const std::string received = connection.read_to_end(5s);
  EXPECT_EQ(count_answers(received), 2) << received.substr(0, 400);
  EXPECT_EQ(first_status(received), 200);
  EXPECT_NE(received.find("kept"), std::string::npos);
}

TEST_F(ServerTest, BodyLimitHoldsAfterEveryFraming) {
  start("{}");
  // Spaces compress to almost nothing: 2 MiB of them is a small gzip bomb.
  const std::string small = TRADINGVIEW;
  const std::string large = TRADINGVIEW + std::string(2 << 20, ' ');
  struct Framing {
    const char* name;
    std::string (*encode)(const std::string&);
    std::string headers;
    bool chunk;
  };
  const Framing framings[] = {
      {"plain", [](const std::string& s) { return s; }, "", false},
      {"chunked", [](const std::string& s) { return s; }, "", true},
      {"gzip", [](const std::string& s) { return zlib_compressed(s, 31); }, "Content-Encoding: gzip\r\n", false},
      {"gzip, chunked", [](const std::string& s) { return zlib_compressed(s, 31); }, "Content-Encoding: gzip\r\n", true},
      {"deflate", [](const std::string& s) { return zlib_compressed(s, 15); }, "Content-Encoding: deflate\r\n", false},
      {"br", brotli_compressed, "Content-Encoding: br\r\n", false},
  };
  for (const Framing& framing : framings) {
    for (const auto& [body, status] : {std::pair{small, 200}, std::pair{large, 413}}) {
      SCOPED_TRACE(std::string(framing.name) + ", " + std::to_string(body.size()) + " bytes decoded");
      const std::string encoded = framing.encode(body);
      const std::string head = framing.chunk ? request_head("POST /webhook HTTP/1.1", framing.headers + "Transfer-Encoding: chunked\r\n")
                                             : request_head("POST /webhook HTTP/1.1", framing.headers + length_header(encoded.size()));
      RawConnection connection(port_);
      connection.send(head + (framing.chunk ? chunked(encoded) : encoded));
      const std::string received = connection.read_until("\r\n\r\n", 5s);
      EXPECT_EQ(first_status(received), status) << received.substr(0, 200);
    }
  }
}

// The answer comes once the limit is passed, not once the client stops sending.
TEST_F(ServerTest, OverLimitBodyIsRefusedBeforeItEnds) {
  start("{}");
  RawConnection connection(port_);
  connection.send(request_head("POST /webhook HTTP/1.1", "Transfer-Encoding: chunked\r\n") + "200000\r\n" +
                  std::string(1536 * 1024, ' '));
  const std::string received = connection.read_until("\r\n\r\n", 4s);
  EXPECT_EQ(first_status(received), 413) << received;
}

// Sends piece every interval on each connection until the server has closed them all.
void dribble(std::vector<std::unique_ptr<RawConnection>>& connections, const std::string& piece,
             std::chrono::milliseconds interval, std::chrono::milliseconds at_most,
             std::vector<std::string>& received) {
  received.resize(connections.size());
  const auto deadline = std::chrono::steady_clock::now() + at_most;
  for (;;) {
    bool all_closed = true;
    for (std::size_t i = 0; i < connections.size(); ++i) {
      if (connections[i]->closed()) continue;
      connections[i]->send(piece);
      received[i] += connections[i]->read_until("\r\n\r\n", 1ms);
      all_closed = all_closed && connections[i]->closed();
    }
    if (all_closed || std::chrono::steady_clock::now() > deadline) return;
    std::this_thread::sleep_for(interval);
  }
}

TEST_F(ServerTest, SlowAndIdleClientsAreCutOff) {
  start("{}");
  struct Case {
    const char* name;
    std::string opening;  // then a header line every 250 ms, or nothing
    bool dribbles;
    int status;  // 0: closed without an answer
  };
  const std::string alert = R"({"text": "kept", "source": "x"})";
  const Case cases[] = {
      {"a header line at a time", "POST /webhook HTTP/1.1\r\nHost: 127.0.0.1\r\n", true, 408},
      {"a body byte at a time", request_head("POST /webhook HTTP/1.1", length_header(100'000)), true, 408},
      {"nothing at all", "", false, 0},
      {"idle after an answer", request_head("POST /alert HTTP/1.1", length_header(alert.size())) + alert, false, 200},
  };
  std::vector<std::unique_ptr<RawConnection>> slow;
  std::vector<std::unique_ptr<RawConnection>> quiet;
  for (const Case& c : cases) {
    auto connection = std::make_unique<RawConnection>(port_);
    connection->send(c.opening);
    (c.dribbles ? slow : quiet).push_back(std::move(connection));
  }
  std::vector<std::string> slow_received;
  std::vector<std::string> quiet_received;
  dribble(slow, "X: y\r\n", 250ms, 15s, slow_received);
  for (auto& connection : quiet) quiet_received.push_back(connection->read_to_end(10s));
  std::size_t next_slow = 0;
  std::size_t next_quiet = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawConnection& connection = c.dribbles ? *slow[next_slow] : *quiet[next_quiet];
    const std::string& received = c.dribbles ? slow_received[next_slow++] : quiet_received[next_quiet++];
    EXPECT_TRUE(connection.closed());
    EXPECT_EQ(first_status(received), c.status) << received.substr(0, 200);
  }
}

// Sixteen clients that send a header line now and then hold sixteen workers; an alert
// still gets its answer long before any of them is cut off.
TEST_F(ServerTest, SlowClientsLeaveWorkersForAlerts) {
  start("{}");
  std::vector<std::unique_ptr<RawConnection>> slow;
  for (int i = 0; i < 16; ++i) {
    slow.push_back(std::make_unique<RawConnection>(port_));
    slow.back()->send("POST /webhook HTTP/1.1\r\nHost: 127.0.0.1\r\n");
  }
  std::atomic<bool> done{false};
  std::thread dribbler([&] {
    while (!done) {
      for (auto& connection : slow) connection->send("X: y\r\n");
      std::this_thread::sleep_for(200ms);
    }
  });
  std::this_thread::sleep_for(300ms);  // every slow client has reached a worker
  bv::testing::HttpClient alert_client("127.0.0.1", port_);
  alert_client.set_read_timeout(2);  // before the slow clients' header limit cuts them off
  auto answer = alert_client.post("/webhook", TRADINGVIEW, "application/json");
  done = true;
  dribbler.join();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
}

// A thousand connections that send nothing, or nothing more after an answer, wait off the
// worker pool: an alert sent after them is answered at once, not after the idle ones ahead
// of it have each held a worker for their idle limit.
TEST_F(ServerTest, IdleConnectionsDoNotQueueAheadOfAlerts) {
  constexpr int IDLE = 1000;
  // Both ends of every connection are in this process.
  rlimit files{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &files), 0);
  if (files.rlim_cur < 2 * IDLE + 200) {
    files.rlim_cur = std::min<rlim_t>(files.rlim_max, 2 * IDLE + 200);
    ::setrlimit(RLIMIT_NOFILE, &files);
  }
  if (files.rlim_cur < 2 * IDLE + 200) GTEST_SKIP() << "RLIMIT_NOFILE is " << files.rlim_cur;
  start("{}");
  const std::string alert = R"({"text": "kept", "source": "x"})";
  std::vector<std::unique_ptr<RawConnection>> idle;
  for (int i = 0; i < IDLE; ++i) {
    idle.push_back(std::make_unique<RawConnection>(port_));
    if (i % 10 == 0) {  // kept open after an answer
      idle.back()->send(request_head("POST /alert HTTP/1.1", length_header(alert.size())) + alert);
      ASSERT_NE(idle.back()->read_until("kept", 5s).find("HTTP/1.1 200"), std::string::npos);
    }
  }
  bv::testing::HttpClient alert_client("127.0.0.1", port_);
  alert_client.set_read_timeout(1);  // before the idle limit (2 s) frees any worker
  auto answer = alert_client.post("/webhook", TRADINGVIEW, "application/json");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
  // The idle ones are still cut off at their limit.
  for (int i : {0, 1, IDLE - 1}) {
    idle[i]->read_to_end(5s);
    EXPECT_TRUE(idle[i]->closed()) << i;
  }
}

// The launcher takes the marker to mean the port is free; it must not wait for a client
// that is still sending.
TEST_F(ServerTest, RestartDoesNotWaitForSlowClients) {
  start("{}");
  RawConnection slow(port_);
  slow.send(request_head("POST /webhook HTTP/1.1", length_header(100'000)));
  std::this_thread::sleep_for(100ms);
  auto answer = client().post("/restart", "", "application/json");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
  bool marker_while_sending = false;
  for (int i = 0; i < 40 && !slow.closed() && !marker_while_sending; ++i) {
    slow.send(" ");
    marker_while_sending = fs::exists(marker_);
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_TRUE(marker_while_sending);
  EXPECT_FALSE(bv::testing::port_accepts(port_));
  ASSERT_TRUE(wait_until([&] { return fs::exists(marker_); }, 20s));
  fs::remove(marker_);
  runner_.join();
  EXPECT_EQ(status_, 0);
}


// Framing a request can only be read one way: anything else is refused, with its reason,
// and the connection closed, before any of it runs, whatever its method.
TEST_F(ServerTest, AmbiguousOrBrokenFramingIsRefused) {
  start("{}");
  const std::string alert = R"({"text": "FRAMED", "source": "x"})";
  std::string gzip = zlib_compressed(alert, 31);
  const std::string gzip_without_trailer = gzip.substr(0, gzip.size() - 8);
  const std::string next = request_head("POST /alert HTTP/1.1", length_header(alert.size())) + alert;
  struct Case {
    const char* name;
    std::string request;  // the request that follows it is read only when this one is framed wrongly
    int status;
    const char* reason;
  };
  const Case cases[] = {
      {"Content-Length and Transfer-Encoding",
       request_head("POST /alert HTTP/1.1", length_header(alert.size()) + "Transfer-Encoding: chunked\r\n") +
           chunked(alert),
       400, "request has both Content-Length and Transfer-Encoding"},
      {"Transfer-Encoding and Content-Length",
       request_head("POST /alert HTTP/1.1", "Transfer-Encoding: chunked\r\n" + length_header(alert.size())) +
           chunked(alert),
       400, "request has both Content-Length and Transfer-Encoding"},
      {"two Origins, the first this computer's",
       request_head("POST /alert HTTP/1.1", "Origin: http://localhost:" + std::to_string(port_) +
                                                "\r\nOrigin: https://evil.example\r\n" + length_header(alert.size())) +
           alert,
       400, "request refused: more than one Origin"},
      {"two Hosts", request_head("POST /alert HTTP/1.1", "Host: evil.example\r\n" + length_header(alert.size())) + alert,
       400, "request refused: more than one Host"},
      {"gzip without its trailer",
       request_head("POST /alert HTTP/1.1", "Content-Encoding: gzip\r\n" + length_header(gzip_without_trailer.size())) +
           gzip_without_trailer,
       400, "body framing or compression is broken"},
      {"gzip with bytes after its end",
       request_head("POST /alert HTTP/1.1", "Content-Encoding: gzip\r\n" + length_header(gzip.size() + 3)) + gzip + "xyz",
       400, "body framing or compression is broken"},
      {"two different Content-Lengths",
       request_head("POST /alert HTTP/1.1", length_header(alert.size()) + length_header(alert.size() + 1)) + alert, 400,
       "more than one Content-Length"},
      {"two equal Content-Lengths",
       request_head("POST /alert HTTP/1.1", length_header(alert.size()) + length_header(alert.size())) + alert, 400,
       "more than one Content-Length"},
      // A page is not answered when where its request ends is in doubt: what follows would
      // be read as a request of its own.
      {"a page with Transfer-Encoding gzip", request_head("GET /dashboard HTTP/1.1", "Transfer-Encoding: gzip\r\n"),
       400, "Transfer-Encoding gzip does not end in chunked"},
      {"a page with Transfer-Encoding identity",
       request_head("GET /dashboard HTTP/1.1", "Transfer-Encoding: identity\r\n"), 400,
       "Transfer-Encoding identity does not end in chunked"},
      {"a page with chunked twice in one line",
       request_head("GET /dashboard HTTP/1.1", "Transfer-Encoding: chunked, chunked\r\n"), 400,
       "Transfer-Encoding chunked, chunked applies chunked more than once"},
      {"chunked in two lines",
       request_head("POST /alert HTTP/1.1", "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n") +
           chunked(alert),
       400, "Transfer-Encoding chunked, chunked applies chunked more than once"},
      {"gzip after chunked, in two lines",
       request_head("POST /alert HTTP/1.1", "Transfer-Encoding: chunked\r\nTransfer-Encoding: gzip\r\n") +
           chunked(alert),
       400, "Transfer-Encoding chunked, gzip does not end in chunked"},
      {"a Transfer-Encoding without a coding", request_head("GET /dashboard HTTP/1.1", "Transfer-Encoding: ,\r\n"), 400,
       "Transfer-Encoding names no coding"},
      {"chunked in HTTP/1.0",
       request_head("POST /alert HTTP/1.0", "Transfer-Encoding: chunked\r\n") + chunked(alert), 400,
       "Transfer-Encoding in an HTTP/1.0 request"},
      {"gzip before chunked", request_head("GET /dashboard HTTP/1.1", "Transfer-Encoding: gzip, chunked\r\n") + chunked(alert),
       501, "Transfer-Encoding gzip, chunked is not supported"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawConnection connection(port_);
    connection.send(c.request + next);
    const std::string received = connection.read_to_end(5s);
    EXPECT_EQ(first_status(received), c.status) << received.substr(0, 300);
    EXPECT_TRUE(received.ends_with("\r\n\r\n{\"error\":\"" + std::string(c.reason) + "\"}")) << received.substr(0, 400);
    EXPECT_EQ(count_answers(received), 1) << received.substr(0, 400);
    EXPECT_TRUE(connection.closed());
  }
  EXPECT_EQ(dashboard().find("FRAMED"), std::string::npos);
}

// Trailer fields after a chunked body carry nothing the server needs: read and ignored.
TEST_F(ServerTest, ChunkedTrailersAreIgnored) {
  start("{}");
  const std::string alert = R"({"text": "trailed", "source": "x"})";
  std::string body = chunked(alert);
  body.resize(body.size() - 2);  // before the final empty line
  body += "X-Checksum: 1234\r\nX-Other: y\r\n\r\n";
  RawConnection connection(port_);
  connection.send(request_head("POST /alert HTTP/1.1", "Transfer-Encoding: chunked\r\n") + body +
                  request_head("GET /dashboard HTTP/1.1", "Connection: close\r\n"));
  const std::string received = connection.read_to_end(5s);
  EXPECT_EQ(first_status(received), 200) << received.substr(0, 300);
  EXPECT_EQ(count_answers(received), 2);
  EXPECT_NE(received.find("<td>trailed</td>"), std::string::npos);
}

// A client that waits for leave to send its body gets it, then its answer, on a connection
// that carries on; a refusal at the headers comes instead of the leave.
TEST_F(ServerTest, ExpectContinueGetsItsInterimAnswer) {
  start("{}");
  const std::string alert = R"({"text": "after leave", "source": "x"})";
  RawConnection connection(port_);
  connection.send(request_head("POST /alert HTTP/1.1", "Expect: 100-continue\r\n" + length_header(alert.size())));
  EXPECT_EQ(connection.read_until("\r\n\r\n", 5s), "HTTP/1.1 100 Continue\r\n\r\n");
  connection.send(alert + request_head("GET /dashboard HTTP/1.1", "Connection: close\r\n"));
  const std::string received = connection.read_to_end(5s);
  EXPECT_EQ(first_status(received), 200) << received.substr(0, 300);
  EXPECT_EQ(count_answers(received), 2);
  EXPECT_NE(received.find("<td>after leave</td>"), std::string::npos);

  RawConnection refused(port_);
  refused.send(request_head("POST /nowhere HTTP/1.1", "Expect: 100-continue\r\n" + length_header(10)));
  const std::string answer = refused.read_to_end(5s);
  EXPECT_EQ(first_status(answer), 404) << answer.substr(0, 300);
  EXPECT_EQ(answer.find("100 Continue"), std::string::npos);
}

// Hundreds of clients that send their headers a byte at a time, or announce a body that
// never comes, hold no thread: an alert beside them is answered at once (the target is
// 250 ms; the bound here leaves room for a loaded test machine).
TEST_F(ServerTest, SlowClientsDoNotDelayAnAlert) {
  constexpr int EACH = 300;
  rlimit files{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &files), 0);
  if (files.rlim_cur < 4 * EACH + 200) {
    files.rlim_cur = std::min<rlim_t>(files.rlim_max, 4 * EACH + 200);
    ::setrlimit(RLIMIT_NOFILE, &files);
  }
  if (files.rlim_cur < 4 * EACH + 200) GTEST_SKIP() << "RLIMIT_NOFILE is " << files.rlim_cur;
  start("{}");
  std::vector<std::unique_ptr<RawConnection>> slowloris;
  std::vector<std::unique_ptr<RawConnection>> no_body;
  for (int i = 0; i < EACH; ++i) {
    slowloris.push_back(std::make_unique<RawConnection>(port_));
    slowloris.back()->send("P");
    no_body.push_back(std::make_unique<RawConnection>(port_));
    no_body.back()->send(request_head("POST /webhook HTTP/1.1", length_header(100'000)));
  }
  std::atomic<bool> done{false};
  std::thread dribbler([&] {
    const std::string rest = "OST /webhook HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    for (std::size_t at = 0; !done; at = (at + 1) % rest.size()) {
      for (auto& connection : slowloris) connection->send(rest.substr(at, 1));
      std::this_thread::sleep_for(200ms);
    }
  });
  std::this_thread::sleep_for(500ms);  // all of them open and under way
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    bv::testing::HttpClient client("127.0.0.1", port_);
    client.set_read_timeout(2);
    const auto started = std::chrono::steady_clock::now();
    const auto answer = client.post("/webhook", TRADINGVIEW, "application/json");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
  }
  done = true;
  dribbler.join();
}

}  // namespace
}  // namespace bv::server
