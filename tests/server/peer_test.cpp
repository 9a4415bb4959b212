// Who may talk to the bot: only its own account (and root, and accounts the trader lists)
// reach it on loopback; a request that came through a tunnel reaches only the webhook, at
// its secret address. Another account is played by `nobody`, through setpriv.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/webhook_token.hpp"
#include "server/server_run.hpp"
#include "tests/server/server_fixture.hpp"
#include "tests/support/process.hpp"

namespace bv::server::testing {
namespace {

namespace fs = std::filesystem;

// The same number serves as uid and gid, and the log lines the tests expect spell out "nobody (uid
// 65534)", so the constant and those texts must change together.
constexpr uid_t NOBODY = 65534;
const std::string ANOTHER_ACCOUNT = R"({"error":"request refused: this bot belongs to another account"})";

// Runs curl as nobody; what it printed is the body, then a line with the status.
struct Reply {
  // Stays -1 when setpriv or curl fails, so no expected HTTP status can match by accident.
  int status = -1;
  std::string body;
};

// Base for tests that need a second account. A skip in SetUp keeps the test body from running, and
// since no server was started, TearDown then finds no thread to stop.
class OtherAccountTest : public ServerTest {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can act as another account here";
    if (std::system("command -v setpriv > /dev/null 2>&1 && command -v curl > /dev/null 2>&1") != 0) {
      GTEST_SKIP() << "needs setpriv and curl";
    }
  }

  // Runs curl under setpriv and splits its output at the last newline, which comes from the -w
  // format. A refusal arrives as the JSON text, a newline and "403", giving that text as body and
  // 403 as status; newlines inside a body survive because the search goes backwards.
  Reply as_nobody(const std::string& method, const std::string& path, const std::string& body = {}) const {
    std::vector<std::string> args = {"--reuid=" + std::to_string(NOBODY), "--regid=" + std::to_string(NOBODY),
                                     "--clear-groups", "curl", "-s", "-m", "5", "-o", "-", "-w", "\n%{http_code}",
                                     "-X", method};
    // An empty body sends neither data nor Content-Type, so POST /restart goes out bare.
    if (!body.empty()) args.insert(args.end(), {"-H", "Content-Type: application/json", "--data-binary", body});
    args.push_back("http://127.0.0.1:" + std::to_string(port_) + path);
    // The 20 seconds lie above curl's own limit of 5 (-m), so a silent server normally ends in
    // curl's timeout and a non-zero exit code.
    const bv::testing::ProgramRun run = bv::testing::run_program("setpriv", args, {}, {}, std::chrono::seconds(20));
    Reply reply;
    const auto newline = run.out.rfind('\n');
    // Without -f, curl exits 0 on a 403 too; a non-zero code here means that no complete exchange
    // took place.
    if (run.exit_code != 0 || newline == std::string::npos) return reply;
    reply.body = run.out.substr(0, newline);
    reply.status = std::atoi(run.out.c_str() + newline + 1);
    return reply;
  }
};

// The server runs on a thread of this process, so the capture set up after start() also collects
// what it logs. Five requests are refused, yet the log may hold only one line about it.
TEST_F(OtherAccountTest, AnotherAccountIsRefusedEverythingAndLoggedOnce) {
  start("{}");
  CapturedOutput output;
  struct Case {
    const char* method;
    const char* path;
    std::string body;
  };
  // These reach for the pages that show data and the addresses that change something. Each must
  // get the same 403 and the same body, whatever the method.
  const Case cases[] = {
      {"GET", "/setup", {}},          // the configuration, accounts and all
      {"GET", "/dashboard", {}},      // recent alerts
      {"POST", "/webhook", TRADINGVIEW},  // a trade
      {"POST", "/alert", R"({"content": "MES long", "source": "discord"})"},
      {"POST", "/restart", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.path);
    const Reply reply = as_nobody(c.method, c.path, c.body);
    EXPECT_EQ(reply.status, 403);
    EXPECT_EQ(reply.body, ANOTHER_ACCOUNT);
  }
  // The status alone would not show that a refused request had no effect, so the marker and the
  // dashboard are checked too. dashboard() asks as this account, which is allowed to look.
  EXPECT_FALSE(fs::exists(marker_)) << "nobody restarted the bot";
  EXPECT_EQ(dashboard().find("MES1!"), std::string::npos) << "nobody's alert was taken";
  const std::string said = output.text();
  std::size_t refusals = 0;
  for (auto at = said.find("Refused a connection"); at != std::string::npos; at = said.find("Refused a connection", at + 1)) {
    ++refusals;
  }
  EXPECT_EQ(refusals, 1u) << "a minute's refusals leave one line: " << said;
  EXPECT_NE(said.find("⚠️ Refused a connection from nobody (uid 65534): this bot belongs to another account\n"),
            std::string::npos)
      << said;
}

// Another account sends a whole webhook and closes at once, while a thousand of its own
// requests keep the server busy: by the time the server asks whose connection it was, the
// closed end is listed as root's. It must still be refused.
TEST_F(OtherAccountTest, AWebhookWhoseSenderClosedAtOnceIsRefused) {
  if (!fs::exists("/usr/bin/python3")) GTEST_SKIP() << "needs /usr/bin/python3";
  start("{}");
  // The port comes in as argv[1]. All connections are opened before anything is sent, and the busy
  // ones send first, so the server has work queued when the 20 short-lived ones send and close.
  // The number of busy connections follows the hard descriptor limit: with 1,024 it is 1024 / 2 -
  // 50 = 462, with 4,096 it stops at 1,000. The script must not contain a closing parenthesis
  // directly followed by a double quote, which would end the C++ literal.
  const std::string sender = R"(
import resource, socket, sys, time
soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
port = int(sys.argv[1])
body = b'{"ticker": "GONE1!", "action": "buy", "price": "5000"}'
request = b"POST /webhook HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/json\r\n"
request += b"Content-Length: %d\r\n\r\n%s" % (len(body), body)
busy = [socket.create_connection(("127.0.0.1", port)) for _ in range(min(1000, hard // 2 - 50))]
closing = [socket.create_connection(("127.0.0.1", port)) for _ in range(20)]
time.sleep(0.5)
for connection in busy:
    connection.send(request)
for connection in closing:
    connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_CORK, 1)
    connection.sendall(request)
    connection.close()  # the corked request leaves with the close
time.sleep(1)
)";
  // Both outlive the block below. The text has to be read before the capture's destructor deletes
  // its file, and the checks come after it so that gtest's messages reach the real output.
  bv::testing::ProgramRun run;
  std::string said;
  {
    CapturedOutput output;
    run = bv::testing::run_program("setpriv",
                                   {"--reuid=" + std::to_string(NOBODY), "--regid=" + std::to_string(NOBODY),
                                    "--clear-groups", "/usr/bin/python3", "-c", sender, std::to_string(port_)},
                                   {}, {}, std::chrono::seconds(60));
    said = output.text();
  }
  ASSERT_EQ(run.exit_code, 0) << run.err;
  // Busy and closing connections all send this ticker, so a single accepted request among them
  // would show on the dashboard.
  EXPECT_EQ(dashboard().find("GONE1!"), std::string::npos) << "a closed sender's alert was taken: " << said;
  EXPECT_NE(said.find("⚠️ Refused a connection"), std::string::npos) << said;
}

// Another account floods the server with connections, each sending a whole request and
// holding its end open, while the owner posts alerts, each on a connection of its own, under
// a descriptor limit of 1,024 (a cap of 768 open connections). Refused as they arrive,
// unread, the flood's connections take no room under the cap, so none of the owner's is
// closed to make room for them.
TEST_F(OtherAccountTest, AnotherAccountsFloodCostsTheOwnerNoAlert) {
  if (::access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "needs /usr/bin/python3";
  // The server in a process of its own, whose descriptor limit is 1,024.
  std::ofstream(dir_ / "config.json") << "{}";
  // start() is not used here, so the port is set by hand for client() and dashboard(). runner_
  // stays empty, which leaves the stopping of the server to Stop and not to TearDown.
  port_ = bv::testing::free_loopback_port();
  const fs::path said_file = dir_ / "server.out";
  // A forked child can lower its descriptor limit without touching the test's own. It leaves
  // through _exit, so it never returns into gtest or runs the parent's exit handlers.
  const pid_t server = ::fork();
  if (server == 0) {
    // Soft and hard limit are both lowered, so raising the soft one to the hard one gains nothing.
    const rlimit small{1024, 1024};
    const int out = ::open(said_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out < 0 || ::setrlimit(RLIMIT_NOFILE, &small) != 0) ::_exit(3);
    ::dup2(out, STDOUT_FILENO);
    ::dup2(out, STDERR_FILENO);
    ::_exit(ServerRun({port_, BV_RESOURCE_DIR, (dir_ / "config.json").string(), marker_.string(), {}, nullptr, {}, {}}).run());
  }
  ASSERT_GT(server, 0);
  // Kills and reaps the server however the test ends, including the early return of a failed
  // ASSERT. It must stay below the check that the pid is positive: after a failed fork the pid is
  // -1, and kill(-1) signals every process the caller may signal.
  struct Stop {
    pid_t pid;
    ~Stop() {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  } stop{server};
  ASSERT_TRUE(bv::testing::wait_until([&] { return bv::testing::port_accepts(port_); }, std::chrono::seconds(10)));
  // Two flooders run as nobody, and the script waits until each has opened 200 connections before
  // the owner's 16 threads start. Each flooder keeps up to 4,000 connections and then drops the
  // oldest 2,000, so pressure never stops. SIGTERM becomes sys.exit, whose finally block prints
  // the number opened; the "flooding" line was read before, so communicate() returns just that
  // number. A post that fails is recorded as status 0. The output is three numbers: answers with
  // 200, posts tried, connections flooded.
  const std::string script = R"(
import resource, signal, socket, subprocess, sys, threading
soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
port, alerts = int(sys.argv[1]), int(sys.argv[2])
flood = r"""
import signal, socket, sys
signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
head = b"GET /dashboard HTTP/1.1\r\nHost: localhost\r\n\r\n"
held, opened = [], 0
try:
    while True:
        try:
            s = socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=2)
            s.setblocking(False)
            try:
                s.send(head)
            except OSError:
                pass
            held.append(s)
            opened += 1
            if opened == 200:
                print("flooding", flush=True)  # the owner starts now
        except OSError:
            pass
        if len(held) >= 4000:
            for s in held[:2000]:
                s.close()
            del held[:2000]
finally:
    print(opened, flush=True)
"""
nobody = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", sys.executable, "-c", flood, str(port)]
flooders = [subprocess.Popen(nobody, stdout=subprocess.PIPE) for _ in range(2)]
for f in flooders:
    f.stdout.readline()
answered = []
def post(first):
    for i in range(first, alerts, 16):
        body = b'{"ticker": "OWN%d", "action": "buy", "price": "5000"}' % i
        request = b"POST /webhook HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/json\r\n"
        request += b"Connection: close\r\nContent-Length: %d\r\n\r\n%s" % (len(body), body)
        status = 0
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=20) as s:
                s.sendall(request)
                data = b""
                while piece := s.recv(4096):
                    data += piece
                status = int(data.split(b" ")[1])
        except (OSError, IndexError, ValueError):
            pass
        answered.append(status)
threads = [threading.Thread(target=post, args=(n,)) for n in range(16)]
for t in threads:
    t.start()
for t in threads:
    t.join()
flooded = 0
for f in flooders:
    f.terminate()
    flooded += int(f.communicate()[0] or 0)
print(answered.count(200), len(answered), flooded)
)";
  // Shared among 16 threads that step by 16: thread 0 posts 0, 16, 32 and so on, which makes 40
  // alerts for each thread.
  constexpr int ALERTS = 640;
  const bv::testing::ProgramRun run = bv::testing::run_program(
      "/usr/bin/python3", {"-c", script, std::to_string(port_), std::to_string(ALERTS)}, {}, {}, std::chrono::seconds(150));
  ASSERT_EQ(run.exit_code, 0) << run.err;
  int served = -1;
  int sent = -1;
  long flooded = -1;
  // Output such as "640 640 5000" fills all three; anything shorter means the script did not reach
  // its last line, and the counts would be meaningless.
  ASSERT_EQ(std::sscanf(run.out.c_str(), "%d %d %ld", &served, &sent, &flooded), 3) << run.out;
  RecordProperty("owner_alerts_answered", served);
  RecordProperty("flood_connections", static_cast<int>(flooded));
  // Failed posts are counted here as well, so this shows that every thread went through its whole
  // share; the next check shows how they were answered.
  EXPECT_EQ(sent, ALERTS);
  EXPECT_EQ(served, ALERTS) << "the owner's alerts answered 200 while " << flooded << " connections flooded in";
  // With fewer connections than the cap, the owner's alerts would succeed even if refused
  // connections did take up room.
  EXPECT_GT(flooded, 768) << "the flood must pass the cap to test it";
  std::ifstream said_stream(said_file);
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  const std::string said((std::istreambuf_iterator<char>(said_stream)), std::istreambuf_iterator<char>());
  EXPECT_NE(said.find("⚠️ Refused a connection from nobody (uid 65534): this bot belongs to another account\n"),
            std::string::npos)
      << said;
}

// Dual-stack clients (Java's HttpClient among them) reach 127.0.0.1 through an IPv6 socket
// connected to ::ffff:127.0.0.1: this account's are served and another's refused, as over
// IPv4.
TEST_F(ServerTest, ADualStackClientIsToldApartLikeAnyOther) {
  if (::access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "needs /usr/bin/python3";
  // Prints the second word of the status line, so "HTTP/1.1 403 Forbidden" gives 403. If the
  // connection ends without an answer, the index fails, Python exits non-zero and the exit code
  // check reports it.
  const std::string client = R"(
import socket, sys
body = sys.argv[2].encode()
request = b"POST /webhook HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
request += b"Connection: close\r\nContent-Length: %d\r\n\r\n%s" % (len(body), body)
connection = socket.socket(socket.AF_INET6, socket.SOCK_STREAM)
connection.settimeout(10)
connection.connect(("::ffff:127.0.0.1", int(sys.argv[1])))
connection.sendall(request)
answer = b""
while b"\r\n" not in answer:
    piece = connection.recv(4096)
    if not piece:
        break
    answer += piece
print(answer.split(b" ")[1].decode())
)";
  // prefix is the command put in front of Python to change the account; empty means this account.
  struct Case {
    const char* name;
    std::vector<std::string> prefix;
    const char* ticker;
    int status;
  };
  const std::vector<std::string> as_nobody = {"setpriv", "--reuid=" + std::to_string(NOBODY),
                                              "--regid=" + std::to_string(NOBODY), "--clear-groups"};
  const Case cases[] = {
      {"this account", {}, "DUAL1!", 200},
      {"another account", as_nobody, "DUAL2!", 403},
  };
  start("{}");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // This test uses the plain fixture, so without root the first case still runs and only the one
    // with a prefix is passed over.
    if (!c.prefix.empty() && (::geteuid() != 0 || std::system("command -v setpriv > /dev/null 2>&1") != 0)) {
      continue;  // only root with setpriv can act as another account here
    }
    std::vector<std::string> args = c.prefix;
    args.insert(args.end(), {"/usr/bin/python3", "-c", client, std::to_string(port_),
                             R"({"ticker": ")" + std::string(c.ticker) + R"(", "action": "buy", "price": "5000"})"});
    // The first word is the program: Python itself for this account, setpriv for the other. It is
    // copied before the erase, which would invalidate a reference to it.
    const std::string program = args.front();
    args.erase(args.begin());
    const bv::testing::ProgramRun run = bv::testing::run_program(program, args, {}, {}, std::chrono::seconds(20));
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, std::to_string(c.status) + "\n");
    // Compares two truths: the ticker must be there after a 200 and missing after a 403. Each case
    // has its own ticker, so the first alert cannot be mistaken for the second.
    EXPECT_EQ(dashboard().find(c.ticker) != std::string::npos, c.status == 200) << "taken only when served";
  }
}

// A tunnel agent that runs as a service account of its own is let in by name.
TEST_F(OtherAccountTest, AnAccountListedInTheAllowedAccountsFileIsServed) {
  struct Case {
    const char* name;
    std::string text;
    unsigned mode;
    int status;
  };
  // The second case mixes in surrounding spaces, an unknown account and a trailing comment, none
  // of which may spoil the valid entry. In the last, mode 0622 lets group and others write, and
  // the file then admits nobody although the name is in it.
  const Case cases[] = {
      {"listed", "# the tunnel agent\nnobody\n", 0600, 200},
      {"listed with others", "  daemon  \nno-such-account-here\nnobody # cloudflared\n", 0600, 200},
      {"not listed", "daemon\n", 0600, 403},
      {"listed, but others may write the file", "nobody\n", 0622, 403},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = dir_ / "allowed_accounts";
    std::ofstream(file) << c.text;
    // Set explicitly, because the mode of a newly created file depends on the umask and an
    // existing file keeps its old mode when rewritten.
    fs::permissions(file, fs::perms(c.mode));
    start("{}");
    EXPECT_EQ(as_nobody("GET", "/dashboard").status, c.status);
    // Each case needs a stopped server before the next start(): assigning a new thread to a
    // runner_ that is still joinable would terminate the process.
    restart_and_join();
  }
}

// Plays a tunnel by adding forwarding headers to requests from this account over loopback. The
// token is made in SetUp, before a test calls start(), so its file is already there when the
// server runs.
class TunnelTest : public ServerTest {
 protected:
  void SetUp() override {
    token_ = bv::ensure_webhook_token(bv::webhook_token_path(dir_.string()));
  }
  bv::testing::HttpResult post(const std::string& path, const bv::testing::Headers& headers,
                               const std::string& body = TRADINGVIEW) const {
    return client().post(path, headers, body, "application/json");
  }
  std::string token_;
};

// 32 characters from an alphabet of 64 carry 6 bits each, hence 192 bits. The replacing call must
// come last, since after it token_ no longer matches the file.
TEST_F(TunnelTest, TokenIsLongRandomAndPrivate) {
  EXPECT_EQ(token_.size(), 32u);  // 192 bits
  EXPECT_EQ(token_.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
            std::string::npos);
  struct stat file {};
  ASSERT_EQ(::stat((dir_ / "webhook_token").c_str(), &file), 0);
  EXPECT_EQ(file.st_mode & 0777, 0600u);
  EXPECT_EQ(bv::ensure_webhook_token((dir_ / "webhook_token").string()), token_) << "kept once made";
  EXPECT_NE(bv::ensure_webhook_token((dir_ / "webhook_token").string(), true), token_) << "replaced on demand";
}

TEST_F(TunnelTest, ProxiedRequestsReachOnlyTheWebhookAtItsSecretAddress) {
  start("{}");
  const std::string secret = "/webhook/" + token_;
  struct Case {
    const char* name;
    std::string method;
    std::string path;
    bv::testing::Headers headers;
    int status;
  };
  const bv::testing::Headers forwarded = {{"X-Forwarded-For", "203.0.113.9"}};
  // The near misses matter most: a wrong token of the right length, the right one short of its
  // last character, and the right address with GET. All look like an unknown page, so an answer
  // does not tell how close a guess came.
  const Case cases[] = {
      {"the setup page", "GET", "/setup", forwarded, 404},
      {"the dashboard", "GET", "/dashboard", forwarded, 404},
      {"the root", "GET", "/", forwarded, 404},
      {"a restart", "POST", "/restart", forwarded, 404},
      {"the webhook without its token", "POST", "/webhook", forwarded, 404},
      {"the relay's address", "POST", "/alert", forwarded, 404},
      {"a wrong token", "POST", "/webhook/" + std::string(32, 'A'), forwarded, 404},
      {"the token's start", "POST", secret.substr(0, secret.size() - 1), forwarded, 404},
      {"the secret address read", "GET", secret, forwarded, 404},
      {"Forwarded", "GET", "/setup", {{"Forwarded", "for=203.0.113.9"}}, 404},
      {"X-Forwarded-Host", "GET", "/setup", {{"X-Forwarded-Host", "bot.example"}}, 404},
      {"X-Real-IP", "GET", "/setup", {{"X-Real-IP", "203.0.113.9"}}, 404},
      {"CF-Connecting-IP", "GET", "/setup", {{"CF-Connecting-IP", "203.0.113.9"}}, 404},
      {"X-Original-Host", "GET", "/setup", {{"X-Original-Host", "bot.example"}}, 404},
      {"a header in lower case", "GET", "/setup", {{"x-forwarded-for", "203.0.113.9"}}, 404},
      {"the secret address", "POST", secret, forwarded, 200},
      {"the secret address, the tunnel's own Host",
       "POST", secret, {{"Host", "bot.example.trycloudflare.com"}, {"CF-Connecting-IP", "203.0.113.9"}}, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto answer = client().request(c.method, c.path, c.headers, c.method == "POST" ? TRADINGVIEW : "");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, c.status);
    if (c.status == 404) {
      EXPECT_EQ(answer->body, "") << "no page content for a tunnel";
    }
  }
  EXPECT_FALSE(fs::exists(marker_));
}

// Requests without forwarding headers may use the webhook with or without the token, and the
// dashboard shows the full path to its owner. The log must not: the body "[1]" is valid JSON but
// no object, which forces a refusal at the secret address and shows the token replaced by a
// placeholder.
TEST_F(TunnelTest, LocalRequestsKeepTheWebhookAndSeeTheTunnelPath) {
  start("{}");
  CapturedOutput output;
  for (const std::string& path : {std::string("/webhook"), "/webhook/" + token_}) {
    SCOPED_TRACE(path);
    const auto answer = post(path, {});
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
  }
  EXPECT_NE(dashboard().find("Tunnel path: <code>/webhook/" + token_ + "</code>"), std::string::npos);
  // A refusal at the secret address is logged without the secret.
  const auto refused = post("/webhook/" + token_, {{"X-Real-IP", "203.0.113.9"}}, "[1]");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 400);
  EXPECT_NE(output.text().find("⚠️ Refused POST /webhook/<token> (400): body is not a JSON object\n"),
            std::string::npos)
      << output.text();
  EXPECT_EQ(output.text().find(token_), std::string::npos) << output.text();
}

// SetUp has made the token, so its file is removed before the start. The request still carries
// that token, which must no longer open anything, while the plain local webhook keeps working.
TEST_F(TunnelTest, WithoutATokenFileNothingIsServedThroughATunnel) {
  fs::remove(dir_ / "webhook_token");
  start("{}");
  const auto answer = post("/webhook/" + token_, {{"X-Forwarded-For", "203.0.113.9"}});
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 404);
  const auto local = post("/webhook", {});
  ASSERT_TRUE(local);
  EXPECT_EQ(local->status, 200);
}

}  // namespace
}  // namespace bv::server::testing
