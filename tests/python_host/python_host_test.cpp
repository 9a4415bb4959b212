// The Python host, driven through the launcher as a team that writes its server component
// in Python runs it: how a run is started and ended, its output in the log, restarts and
// the launcher's sockets, the notifier, and which files the launcher finds or refuses.
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/launcher/launcher_fixture.hpp"
#include "tests/support/http_client.hpp"

namespace bv::testing {
namespace {

namespace fs = std::filesystem;

// Adds to the launcher fixture what these tests share: a component written under root_, a launcher
// started on it, and the line a failed run must leave. A test writes its component first, starts
// the launcher on the returned path, and mostly judges it by exit status and by everything_said().
class PythonHostTest : public LauncherTest {
 protected:
  // Writes source to root/components/name and returns its path.
  fs::path write_component(const std::string& source, const std::string& name = "component.py") {
    const fs::path folder = root_ / "components";
    fs::create_directories(folder);
    // The temporary stream is closed at the end of this statement, so the whole source is on disk
    // before a launcher can read it. Opening it truncates the file: a second call with the same
    // name replaces the source but keeps the file's mode and owner.
    std::ofstream(folder / name) << source;
    return folder / name;
  }

  // The component sees these options in its sys.argv, except --server-module and its value, which
  // the launcher keeps to itself.
  Process& run_component(const fs::path& component) {
    return start({"--no-browser", "--port", port_text_, "--server-module", component.string()});
  }

  // Builds the line whole, from the mark to the newline, so a match also proves the status text.
  // status is the wording, not a number: "exit status 3", for example.
  std::string failure_line(const std::string& status) const {
    return "❌ Server run failed: " + status + " — details in " + (bin_ / "brackenvolde.log").string() + "\n";
  }
};

// The lines each run of a component prints about itself, numbered by a counter in BV_TEST_ROOT.
constexpr const char* RUN_COUNTER = R"(
import os
with open(os.path.join(os.environ["BV_TEST_ROOT"], "runs"), "a+") as runs:
    runs.seek(0)
    run = len(runs.read())
    runs.write("x")
MARKER = os.path.expanduser("~/.config/brackenvolde/.restart_requested")
)";

// The component runs twice under one launcher. Run 0 finds the runs file empty, counts 0, and
// leaves the restart marker; run 1 finds one "x", counts 1, leaves no marker, and so its return
// ends the launcher with 0.
TEST_F(PythonHostTest, EachRunIsTheMainProgramWithAFreshNamespace) {
  const fs::path component = write_component(std::string(RUN_COUNTER) + R"(
import sys, _json, __main__
print(f"run {run}: {__name__} {__file__} {sys.argv}")
print(f"run {run}: main module {__main__.__dict__ is globals()}, first on the path {sys.path[0]}")
print(f"run {run}: fresh {'LEFT_BY_A_RUN' not in globals()}, extension {_json.__file__}")
LEFT_BY_A_RUN = True
if run == 0:
    open(MARKER, "w").close()
)");
  Process& launcher = run_component(component);
  ASSERT_EQ(launcher.wait_for_exit(30s), 0) << everything_said(launcher);
  const std::string said = everything_said(launcher);
  EXPECT_EQ(count_of(said, RESTARTING), 1u) << said;
  // This is how Python prints a list of strings, with single quotes and a comma and space between
  // them, so it has to be spelled exactly so.
  const std::string argv = "['" + component.string() + "', '--no-browser', '--port', '" + port_text_ + "']";
  // Both runs must say the same. LEFT_BY_A_RUN is set after the prints, so run 0 reports fresh in
  // any case; run 1 would print False if it were given run 0's globals.
  for (const std::string run : {"0", "1"}) {
    SCOPED_TRACE("run " + run);
    EXPECT_TRUE(contains(said, "run " + run + ": __main__ " + component.string() + " " + argv + "\n")) << said;
    // The first entry of the path is the launcher's bin folder, where a plain python command would
    // put the script's own folder.
    EXPECT_TRUE(contains(said, "run " + run + ": main module True, first on the path " + bin_.string() + "\n"))
        << said;
    // An extension module that takes libpython's symbols from the process, as Debian builds them.
    EXPECT_TRUE(contains(said, "run " + run +
                                   ": fresh True, extension /usr/lib/python3.11/lib-dynload/_json.cpython-311-"))
        << said;
  }
}

// Each row is one way for a run to end. The launcher itself ends with 0 or 1 only: an exit status
// of 3 in the component still gives 1, and the 3 is found in the failure line.
TEST_F(PythonHostTest, ARunsEndBecomesItsExitStatus) {
  struct Case {
    const char* name;
    std::string source;
    int launcher_status;
    std::vector<std::string> said;  // in the console output and the log
  };
  const std::string log = (bin_ / "brackenvolde.log").string();
  // Has to be the path write_component() gives by default, since the expected tracebacks name it
  // and the table is built before the file is written.
  const std::string path = (root_ / "components" / "component.py").string();
  const Case cases[] = {
      {"returns", "print('done')\n", 0, {"done\n"}},
      {"SystemExit(0)", "import sys\nsys.exit(0)\n", 0, {}},
      {"SystemExit(None)", "raise SystemExit\n", 0, {}},
      {"SystemExit(3)", "import sys\nsys.exit(3)\n", 1, {failure_line("exit status 3")}},
      {"SystemExit(text)", "import sys\nsys.exit('cannot go on')\n", 1,
       {"\ncannot go on\n", failure_line("exit status 1")}},
      {"raises",
       "def fail():\n    raise ValueError('broken on purpose')\nfail()\n",
       1,
       // In one piece: a line the launcher prints meanwhile does not land inside it.
       {"\nTraceback (most recent call last):\n  File \"" + path + "\", line 3, in <module>\n    fail()\n  File \"" +
            path + "\", line 2, in fail\n    raise ValueError('broken on purpose')\nValueError: broken on purpose\n",
        failure_line("exit status 1")}},
      {"raises, with its own excepthook",
       "import sys\nsys.excepthook = lambda kind, error, traceback: print('own hook:', error)\nraise KeyError('k')\n", 1,
       {"\nown hook: 'k'\n", failure_line("exit status 1")}},
      {"does not compile", "def broken(:\n", 1,
       {"  File \"" + path + "\", line 1\n", "\nSyntaxError: ", failure_line("exit status 1")}},
  };
  // The rows share one component file and one port, so each launcher must have ended before the
  // next row overwrites the source and starts its own.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Process& launcher = run_component(write_component(c.source));
    ASSERT_EQ(launcher.wait_for_exit(30s), c.launcher_status) << everything_said(launcher);
    const std::string said = everything_said(launcher);
    for (const std::string& part : c.said) EXPECT_TRUE(contains(said, part)) << part << "\n---\n" << said;
    // A run that ends well must leave no error mark at all, whichever message might carry it.
    if (c.launcher_status == 0) {
      EXPECT_FALSE(contains(said, "❌")) << said;
    }
  }
}

// Python's print writes its arguments, separators and newline piece by piece, so four threads
// printing at once would mix their lines unless the host gathers each thread's text up to its
// newline. The rest of the component mixes ways of writing one line, and leaves text without a
// newline at the end of a thread and of the run.
TEST_F(PythonHostTest, OutputReachesTheLogInWholeLinesAndNothingIsLeftBehind) {
  const fs::path component = write_component(R"(
import sys, threading
def talk(t):
    for n in range(300):
        print("thread", t, "line", n, "x" * 200)
    sys.stdout.write(f"thread {t} ends mid-line")
threads = [threading.Thread(target=talk, args=(t,)) for t in range(4)]
for thread in threads:
    thread.start()
for thread in threads:
    thread.join()
print("a line", "in", "parts", end="")
print(" and its end")
sys.stdout.buffer.write("bytes too, ".encode())
print("through the buffer")
sys.stderr.write("the run's last words, unended")
)");
  Process& launcher = run_component(component);
  ASSERT_EQ(launcher.wait_for_exit(30s), 0) << everything_said(launcher);
  const std::string said = everything_said(launcher);
  std::istringstream lines(said);
  // Used with regex_match, so the whole line must fit: one "x" too few or too many, or anything
  // before or after, sends the line to the other branch.
  const std::regex talk_line("thread ([0-3]) line ([0-9]+) x{200}");
  // Finds what is left of a talk line in a line that is not a whole one. "thread 2 ends mid-line"
  // matches neither half, so those endings pass.
  const std::regex piece_of_one("thread [0-3] line|xxxxxxxxxx");
  // Counts by thread and line number, 4 times 300, so that a lost line shows as 0 and a repeated
  // one as 2.
  std::vector<std::vector<int>> seen(4, std::vector<int>(300, 0));
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (std::regex_match(line, m, talk_line)) {
      ++seen[std::stoul(m[1])][std::stoul(m[2])];
    } else {
      EXPECT_FALSE(std::regex_search(line, piece_of_one)) << "a line cut or mixed: " << line;
    }
  }
  // Each thread's unended text must come out as a line of its own, with a newline before and after
  // it, and not joined to another thread's.
  for (int t = 0; t < 4; ++t) {
    for (int n = 0; n < 300; ++n) EXPECT_EQ(seen[t][n], 1) << "thread " << t << " line " << n;
    EXPECT_TRUE(contains(said, "\nthread " + std::to_string(t) + " ends mid-line\n")) << said;
  }
  // The newline in front proves that the text starts its line, the one behind that it was ended.
  // The last text was written to stderr without any newline, so the host has to add it.
  for (const char* line : {"\na line in parts and its end\n", "\nbytes too, through the buffer\n",
                           "\nthe run's last words, unended\n"}) {
    EXPECT_TRUE(contains(said, line)) << line;
  }
}

TEST_F(PythonHostTest, AShutdownSignalEndsTheLauncherWhileARunWaitsInASocketCall) {
  // It binds the port itself (it does not take the launcher's sockets) and waits in accept.
  const fs::path component = write_component(R"(
import socket, sys
server = socket.create_server(("127.0.0.1", int(sys.argv[sys.argv.index("--port") + 1])))
print("waiting in accept, unended", end="")
while True:
    server.accept()[0].close()
)");
  // Each signal gets a launcher of its own on the same port, which the first one's exit has freed.
  // Both are a requested stop, so the expected status is 0.
  for (const int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    Process& launcher = run_component(component);
    ASSERT_TRUE(wait_for_text(launcher, "📋 Config:")) << everything_said(launcher);
    launcher.send_signal(signal);
    EXPECT_EQ(launcher.wait_for_exit(EXIT_WAIT), 0);
    const std::string said = everything_said(launcher);
    EXPECT_TRUE(contains(said, GOODBYE)) << said;
    // The line it had not ended yet is written out, and ended, as the launcher goes.
    EXPECT_TRUE(contains(said, "\nwaiting in accept, unended\n")) << said;
  }
}

// Run 0 answers the POST, then sets the event; its main thread stops the servers, closes its
// sockets, leaves the marker and sleeps for 600 seconds. As the waits here are far shorter, run 1
// can only appear in time if the launcher does not wait for run 0 to end. The servers are stopped
// from the main thread because shutdown() called inside a handler would wait for itself.
TEST_F(PythonHostTest, ARestartOverlapsTheEndingRunAndAlertsWaitForTheNextOnTheLaunchersSockets) {
  const fs::path component = write_component(std::string(RUN_COUNTER) + R"(
import socket, sys, threading, time
from http.server import BaseHTTPRequestHandler, HTTPServer
BRACKENVOLDE_TAKES_LISTEN_FD = True
fds = [int(sys.argv[i + 1]) for i, arg in enumerate(sys.argv) if arg == "--listen-fd"]
print(f"run {run}: serving on {len(fds) > 0 and len(fds)} of the launcher's sockets")
restart = threading.Event()
class Handler(BaseHTTPRequestHandler):
    def do_GET(self):
        self.answer(f"run {run}")
    def do_POST(self):
        self.answer("restarting")
        restart.set()
    def answer(self, text):
        self.send_response(200)
        self.send_header("Content-Length", str(len(text)))
        self.end_headers()
        self.wfile.write(text.encode())
    def log_message(self, *args):
        pass
servers = []
for fd in fds:
    server = HTTPServer(("127.0.0.1", 0), Handler, bind_and_activate=False)
    server.socket.close()
    server.socket = socket.socket(fileno=fd)  # this run's own: closing it leaves the launcher's
    servers.append(server)
    threading.Thread(target=server.serve_forever, daemon=True).start()
restart.wait()
for server in servers:
    server.shutdown()
    server.server_close()
open(MARKER, "w").close()
print(f"run {run}: stopped serving, still ending")
time.sleep(600)
)");
  Process& launcher = run_component(component);
  ASSERT_TRUE(wait_for_text(launcher, "📋 Config:")) << everything_said(launcher);
  HttpClient client("127.0.0.1", port_);
  const auto first = client.get("/");
  ASSERT_TRUE(first) << everything_said(launcher);
  EXPECT_EQ(first->body, "run 0");
  const auto restart = client.post("/restart", "", "text/plain");
  ASSERT_TRUE(restart);
  // Printed after run 0 has closed its sockets and left the marker, so from here on run 0 cannot
  // answer the next request.
  ASSERT_TRUE(wait_for_text(launcher, "run 0: stopped serving, still ending\n")) << everything_said(launcher);
  // Sent while no run accepts: it waits in the backlog, and the next run answers it.
  const auto waited = client.get("/");
  ASSERT_TRUE(waited) << everything_said(launcher);
  EXPECT_EQ(waited->body, "run 1");
  // Polled, since run 1 can answer before the launcher's second ready line is out.
  ASSERT_TRUE(wait_until([&] { return count_of(everything_said(launcher), READY) == 2; }, 30s))
      << everything_said(launcher);
  const std::string said = everything_said(launcher);
  EXPECT_TRUE(contains(said, "run 0: serving on ")) << said;
  // The component prints "len(fds) > 0 and len(fds)", which is a number when it was given sockets
  // and False when it was given none.
  EXPECT_FALSE(contains(said, "run 0: serving on False")) << said;
  // The first run still sleeps in its thread; the launcher still ends at once.
  ASSERT_TRUE(launcher.running());
  launcher.send_signal(SIGTERM);
  EXPECT_EQ(launcher.wait_for_exit(EXIT_WAIT), 0);
}

// Covers a summary with a body, a summary alone, and an argument of the wrong type, which must
// raise a TypeError the component can catch rather than end the run.
TEST_F(PythonHostTest, TheNotifierReachesTheDesktop) {
  const fs::path component = write_component(R"(
import brackenvolde_host
brackenvolde_host.notify("Alert refused", body="MES1! has unfilled fields")
brackenvolde_host.notify("Summary only")
try:
    brackenvolde_host.notify(3)
except TypeError as error:
    print("refused:", error)
)");
  Process& launcher = run_component(component);
  ASSERT_EQ(launcher.wait_for_exit(30s), 0) << everything_said(launcher);
  // The "--" ends the options, so a summary that starts with a dash is still taken as text.
  // Without a body nothing follows the summary, not even a space.
  const std::string common = "--app-name=Brackenvolde --icon=brackenvolde -- ";
  for (const std::string& call : {common + "Alert refused MES1! has unfilled fields\n---\n",
                                  common + "Summary only\n---\n"}) {
    // The launcher has already ended, but the notification may be recorded a little later, so this
    // polls.
    EXPECT_TRUE(wait_until([&] { return contains(notifications(), call); }, 10s)) << call << notifications();
  }
  EXPECT_TRUE(contains(everything_said(launcher), "refused: notify() argument 1 must be str, not int\n"));
}

// No --server-module is passed, so the launcher looks in bin_ itself. With both kinds there, only
// the native one may run.
TEST_F(PythonHostTest, LooksForTheNativeModuleFirstThenThePythonFile) {
  std::ofstream(bin_ / "server_projectx_v2.py") << "print('the Python component ran')\n";
  use_fake_server("end");
  Process& native = start({"--no-browser", "--port", port_text_});
  ASSERT_EQ(native.wait_for_exit(30s), 0) << everything_said(native);
  EXPECT_TRUE(contains(output_of(native), "   Server: " + (bin_ / "server_projectx_v2.so").string() + "\n"));
  EXPECT_FALSE(contains(everything_said(native), "the Python component ran"));

  // The Python file written above is still in place, so removing the native module is the only
  // change between the two starts.
  fs::remove(bin_ / "server_projectx_v2.so");
  Process& python = start({"--no-browser", "--port", port_text_});
  ASSERT_EQ(python.wait_for_exit(30s), 0) << everything_said(python);
  EXPECT_TRUE(contains(output_of(python), "   Server: " + (bin_ / "server_projectx_v2.py").string() + "\n"));
  EXPECT_TRUE(contains(everything_said(python), "\nthe Python component ran\n"));
}

TEST_F(PythonHostTest, RefusesWhatItCannotRunInOneLineWithStatusOne) {
  const fs::path host = bin_ / "python_host.so";
  const fs::path open_folder = root_ / "open";
  struct Case {
    const char* name;
    // A function, so that the file is made when its row's turn comes and not while the table is
    // built; otherwise later rows would undo or spoil earlier ones.
    std::function<fs::path()> prepare;  // makes the file to pass; returns its path
    std::function<std::string(const fs::path&)> line;
    bool needs_root;  // to give a file to another account
  };
  // A fresh file each time: a row may have changed the last one's mode or owner.
  const auto component = [this] {
    fs::remove(root_ / "components" / "component.py");
    return write_component("print('ran')\n");
  };
  const auto in_open_folder = [&](const fs::path& from, const std::string& name) {
    fs::create_directories(open_folder);
    fs::copy_file(from, open_folder / name, fs::copy_options::overwrite_existing);
    // Only the folder is opened up, after the copy, so the refusal has to come from checking the
    // folder.
    fs::permissions(open_folder, fs::perms::all);
    return open_folder / name;
  };
  // Returns a function because the path is known only once the row is prepared. It captures why by
  // value, as the argument is gone by the time the row runs. For a file in the open folder the
  // line names both: the file first, then the folder as the reason.
  const auto refused = [](const std::string& why) {
    return [why](const fs::path& path) { return "❌ Refusing to load " + path.string() + ": " + why + "\n"; };
  };
  // The order matters at the end: the last two rows give away and then remove python_host.so, and
  // nothing restores it. A row that needs a working host has to come before them.
  const Case cases[] = {
      {"neither kind", [&] { return write_component("", "server.txt"); },
       [](const fs::path& path) {
         return "❌ Not a server component: " + path.string() + " (a native module ends in .so or .dylib, a Python one in .py)\n";
       },
       false},
      {"missing", [&] { return root_ / "components" / "absent.py"; },
       [](const fs::path& path) { return "❌ Server script not found: " + path.string() + "\n"; }, false},
      {"group-writable",
       [&] {
         const fs::path path = component();
         // Adds the one bit to whatever mode the file was created with: 0644 becomes 0664.
         fs::permissions(path, fs::perms::group_write, fs::perm_options::add);
         return path;
       },
       refused("writable by other accounts"), false},
      {"in a folder others may write", [&] { return in_open_folder(component(), "component.py"); },
       refused((root_ / "open").string() + " is writable by other accounts"), false},
      {"a native module in a folder others may write",
       [&] { return in_open_folder(BV_FAKE_SERVER_MODULE, "module.so"); },
       refused((root_ / "open").string() + " is writable by other accounts"), false},
      {"another account's",
       [&] {
         const fs::path path = component();
         EXPECT_EQ(::chown(path.c_str(), 65534, 65534), 0);
         return path;
       },
       [](const fs::path& path) {
         return "❌ Refusing to load " + path.string() + ": owned by another account (nobody)\n";
       },
       true},
      {"the host another account's",
       [&] {
         // The component written next is acceptable in itself, so the expected line names the host
         // and ignores the row's path.
         EXPECT_EQ(::chown(host.c_str(), 65534, 65534), 0);
         const fs::path path = root_ / "components" / "fine.py";
         std::ofstream(path) << "print('ran')\n";
         return path;
       },
       [&](const fs::path&) { return "❌ Refusing to load " + host.string() + ": owned by another account (nobody)\n"; },
       true},
      {"no host",
       [&] {
         fs::remove(host);
         return write_component("print('ran')\n", "fine.py");
       },
       [&](const fs::path& path) {
         return "❌ Python host not found: " + host.string() + " (it runs " + path.string() + ")\n";
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without root these rows are passed over silently and the test can still succeed.
    if (c.needs_root && ::geteuid() != 0) continue;  // only root can give a file away
    fs::remove_all(open_folder);
    const fs::path path = c.prepare();
    Process& launcher = run_component(path);
    EXPECT_EQ(launcher.wait_for_exit(30s), 1);
    const std::string said = output_of(launcher);
    EXPECT_TRUE(contains(said, c.line(path))) << said;
    // Most of the components would print "ran", so finding it here means that one was run in spite
    // of the refusal.
    EXPECT_FALSE(contains(everything_said(launcher), "ran\n")) << said;
  }
}

}  // namespace
}  // namespace bv::testing
