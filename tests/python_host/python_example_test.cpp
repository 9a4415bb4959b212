// The example Python component (examples/python_server) under the launcher, as a team would
// first run its copy: pages, alerts answered with the record the alert library makes, and
// a restart between two alerts. It imports the project's Python modules from BASE_DIR.
#include <signal.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/launcher/launcher_fixture.hpp"
#include "tests/support/http_client.hpp"

namespace bv::testing {
namespace {

namespace fs = std::filesystem;

const std::string EXAMPLE = std::string(BV_SOURCE_DIR) + "/examples/python_server/server_projectx_v2.py";
const std::string WEBHOOK =
    R"({"ticker": "MES1!", "price": 5234.5, "alert_name": "MES Long Entry", "time": "2026-12-15T14:30:00Z"})";

// A package (a folder with its __init__.py) or a module file of that name in bin/.
bool built_in_bin(const std::string& module) {
  if (fs::exists(fs::path(BV_BUILD_BIN_DIR) / module / "__init__.py")) return true;
  for (const auto& entry : fs::directory_iterator(BV_BUILD_BIN_DIR)) {
    if (entry.path().filename().string().starts_with(module + ".")) return true;
  }
  return false;
}

// The record the alert library makes of the payload, as the alert tool prints it.
nlohmann::ordered_json record_of(const fs::path& bin, const std::string& payload) {
  const ProgramRun tool = run_program((bin / "brackenvolde-alert").string(), {"--lines"}, payload + "\n");
  EXPECT_EQ(tool.exit_code, 0) << tool.err;
  return nlohmann::ordered_json::parse(tool.out);
}

TEST_F(LauncherTest, PythonExampleAnswersAlertsWithTheRecordAcrossARestart) {
  if (!built_in_bin("config_loader") || !built_in_bin("alert_normalizer")) {
    GTEST_SKIP() << "the Python modules config_loader and alert_normalizer are not built in " << BV_BUILD_BIN_DIR;
  }
  Process& launcher = start({"--no-browser", "--port", port_text_, "--server-module", EXAMPLE});
  ASSERT_TRUE(wait_for_text(launcher, "📋 Config:")) << everything_said(launcher);
  EXPECT_EQ(get_status(port_, "/setup"), 200);
  EXPECT_EQ(get_status(port_, "/dashboard"), 200);

  const nlohmann::ordered_json record = record_of(bin_, WEBHOOK);
  HttpClient client("127.0.0.1", port_);
  const auto before = client.post("/webhook", WEBHOOK, "application/json");
  ASSERT_TRUE(before) << everything_said(launcher);
  EXPECT_EQ(before->status, 200);
  EXPECT_EQ(nlohmann::ordered_json::parse(before->body), record);
  const auto not_json = client.post("/webhook", "{", "application/json");
  ASSERT_TRUE(not_json);
  EXPECT_EQ(not_json->status, 400);

  const auto restart = client.post("/restart", "", "text/plain");
  ASSERT_TRUE(restart);
  EXPECT_EQ(restart->status, 200);
  ASSERT_TRUE(wait_for_text(launcher, "\n🔄 Restart requested\n")) << everything_said(launcher);
  // Sent once the run has stopped taking connections: it waits on the launcher's socket,
  // and the next run answers it.
  const auto after = client.post("/webhook", WEBHOOK, "application/json");
  ASSERT_TRUE(after) << everything_said(launcher);
  EXPECT_EQ(after->status, 200);
  EXPECT_EQ(nlohmann::ordered_json::parse(after->body), record);
  ASSERT_TRUE(wait_until([&] { return count_of(everything_said(launcher), READY) == 2; }, 30s))
      << everything_said(launcher);

  launcher.send_signal(SIGINT);
  EXPECT_EQ(launcher.wait_for_exit(EXIT_WAIT), 0);
  const std::string said = everything_said(launcher);
  EXPECT_EQ(count_of(said, RESTARTING), 1u) << said;
  // One line an alert, whatever the run; the second from the second run.
  const std::string alert_line =
      "📥 " + record["source"].get<std::string>() + ": " + record["text"].get<std::string>() + " → no account\n";
  EXPECT_EQ(count_of(said, alert_line), 2u) << said;
  EXPECT_GT(said.rfind(alert_line), said.rfind("🚀 Starting Brackenvolde...")) << said;
  EXPECT_TRUE(contains(said, GOODBYE)) << said;
}

}  // namespace
}  // namespace bv::testing
