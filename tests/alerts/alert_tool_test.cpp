/*
 * Runs the alert tool as a separate process and checks its exit status and what it writes to
 * standard output and standard error. Expected records come from calling the library inside the
 * test (file_record, line_record), so what is pinned is the tool's own part: the order of records,
 * error messages, line numbers and flushing. Longer fixed texts are compared with files under
 * BV_ALERT_TEST_DATA. An exit status of 0 means every payload was handled, 1 that a payload or the
 * output failed, 2 that the command line was wrong.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include <brackenvolde/alert_explanation.hpp>
#include <brackenvolde/alert_normalizer.hpp>
#include "common/version.hpp"
#include "common/json_reader.hpp"
#include "common/json_text.hpp"
#include "tests/support/doc_blocks.hpp"
#include "tests/support/process.hpp"
#include "tests/support/temp_home.hpp"

namespace {

using bv::JsonStyle;
using bv::JsonValue;
using bv::testing::ProgramRun;
using bv::testing::read_text;

// Input is what the tool finds on its standard input, for "-" and for --lines; left out, it is
// empty.
ProgramRun run_tool(const std::vector<std::string>& args, const std::string& input = {}) {
  return bv::testing::run_program(BV_ALERT_TOOL, args, input);
}

// What the library gives for one payload, in the file form or as one compact line.
std::string file_record(const std::string& payload, std::string_view hint = "unknown") {
  // The payload must be one the library accepts, since parse and normalize_alert throw on a bad
  // one. The default hint "unknown" gives the record the tool writes without --source.
  return bv::to_json_text(bv::alert_normalizer::normalize_alert(JsonValue::parse(payload), hint)) +
         "\n";
}
// The compact style matters: with --lines, one input line answers to exactly one output line, so a
// record may not contain a newline.
std::string line_record(const std::string& payload, std::string_view hint = "unknown") {
  return bv::to_json_text(bv::alert_normalizer::normalize_alert(JsonValue::parse(payload), hint),
                          JsonStyle::compact) +
         "\n";
}

// Gives each test a folder of its own, so names such as "tv.json" can be reused without one test
// seeing another's file.
class PayloadFiles : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = bv::testing::make_temp_dir("bv-alert-files-"); }
  // Runs after a failed assertion too, so a failing test leaves no folder behind.
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string write(const std::string& name, const std::string& text) {
    const std::filesystem::path path = dir_ / name;
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before any tool is started on it. Binary mode keeps the bytes as given.
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
  }

  std::filesystem::path dir_;
};

// Its keys tell its source, so a --source hint leaves its record unchanged; tests use it where the
// hint must not matter.
const char* const TRADINGVIEW =
    R"({"ticker": "MES1!", "price": 5234.5, "alert_name": "MES Long Entry", "time": 1716820200})";
// No key here tells the source, so the hint decides the mapping and the source in the record; this
// is the payload that shows whether --source got through.
const char* const GENERIC = R"({"message": "go long", "time": "yesterday"})";

TEST(AlertTool, WithoutArgumentsPrintsTheDemonstration) {
  const ProgramRun run = run_tool({});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, read_text(std::filesystem::path(BV_ALERT_TEST_DATA) / "demonstration.txt"));
  EXPECT_EQ(run.err, "");
}

// A full disk or a closed pipe: the output is lost, and the exit status must say so. The
// buffer is written out only at exit, so an unflushed check saw nothing wrong.
TEST_F(PayloadFiles, FullOutputDeviceExitsOneWithAMessage) {
  const std::string payload = write("tv.json", TRADINGVIEW);
  // One command for each kind of output: the demonstration, a record, an explanation as text, an
  // explanation as JSON, and the line mode. A kind that skipped the final check of standard output
  // would exit 0 here.
  const std::vector<std::vector<std::string>> commands = {
      {}, {payload}, {"--explain", payload}, {"--explain", "--json", payload}, {"--lines"}};
  for (const auto& args : commands) {
    // front() on the empty argument list would be undefined, hence the label for the first
    // command.
    SCOPED_TRACE(args.empty() ? "(none)" : args.front());
    std::vector<std::string> argv = {BV_ALERT_TOOL};
    argv.insert(argv.end(), args.begin(), args.end());
    bv::testing::ProcessOptions options;
    // On Linux this device opens normally and fails each write as a full disk would.
    options.stdout_file = "/dev/full";
    options.stderr_file = dir_ / "err";
    // Needed by --lines, which names no file; the other commands take their payload from the
    // arguments or need none.
    options.stdin_file = payload;
    bv::testing::Process tool(argv, options);
    EXPECT_EQ(tool.wait_for_exit(std::chrono::seconds(20)), 1);
    EXPECT_EQ(read_text(dir_ / "err"), "brackenvolde-alert: cannot write standard output\n");
  }
}

TEST_F(PayloadFiles, EachFileGivesItsRecordInTheFileForm) {
  const std::string first = write("tv.json", TRADINGVIEW);
  const std::string second = write("generic.json", GENERIC);
  // Output follows the order of the arguments, with "-" taking standard input in its turn between
  // the two files. "Webhook" reaches the generic record in lower case, and both TradingView
  // payloads ignore it.
  const ProgramRun run = run_tool({"--source", "Webhook", first, "-", second}, TRADINGVIEW);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, file_record(TRADINGVIEW) + file_record(TRADINGVIEW) +
                         file_record(GENERIC, "webhook"));
  EXPECT_EQ(run.err, "");
}

TEST_F(PayloadFiles, BadFilesAreNamedAndTheRestStillRuns) {
  const std::string good = write("good.json", TRADINGVIEW);
  // The text is 11 bytes long and stops where a value should begin, which is why the expected
  // message points at column 12.
  const std::string not_json = write("not_json.json", "{\"ticker\": ");
  const std::string array = write("array.json", "[1, 2]");
  const std::string ticker = write("ticker.json", R"({"ticker": 5})");
  // Well-formed JSON, but past the largest double (about 1.8e308), so the parser reports an
  // overflow and not a syntax error.
  const std::string huge = write("huge.json", R"({"time": 1e400})");
  const std::string missing = (dir_ / "missing.json").string();
  // Linux lets a folder be opened for reading and fails only the read, so this takes a different
  // way to its message than the missing file does.
  const std::string directory = dir_.string();

  // One good file among eight inputs: its record must come out alone on standard output, while the
  // seven failures are reported in argument order. The empty standard input behind "-" is reported
  // as <stdin>.
  const ProgramRun run =
      run_tool({not_json, array, good, ticker, missing, directory, huge, "-"}, "");
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out, file_record(TRADINGVIEW));
  EXPECT_EQ(run.err,
            "brackenvolde-alert: " + not_json +
                ": not JSON: parse error at line 1, column 12: syntax error while parsing value - "
                "unexpected end of input; expected '[', '{', or a literal\n"
                "brackenvolde-alert: " + array +
                ": alert payload must be a JSON object, not array\n"
                "brackenvolde-alert: " + ticker + ": alert ticker must be a string, not number\n"
                "brackenvolde-alert: " + missing + ": cannot read: No such file or directory\n"
                "brackenvolde-alert: " + directory + ": cannot read: Is a directory\n"
                "brackenvolde-alert: " + huge + ": not JSON: number overflow parsing '1e400'\n"
                "brackenvolde-alert: <stdin>: not JSON: parse error at line 1, column 1: syntax "
                "error while parsing value - unexpected end of input; expected '[', '{', or a "
                "literal\n");
}

TEST(AlertToolLines, ErrorsTakeTheirLinesPlace) {
  const std::string input = std::string(TRADINGVIEW) + "\n" +  // 1
                            "\n" +                              // 2: empty
                            "[1]\n" +                           // 3
                            GENERIC + "\r\n" +                  // 4: CRLF
                            R"({"ticker": ["ES"]})" + "\n" +    // 5
                            "nope\n" +                          // 6
                            R"({"text": "hi", "source": "telegram"})";  // 7: no final newline
  const ProgramRun run = run_tool({"--lines", "--source", "Webhook"}, input);
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out,
            line_record(TRADINGVIEW) +
                R"({"error":"line 2: not JSON: parse error at line 1, column 1: syntax error while )"
                R"(parsing value - unexpected end of input; expected '[', '{', or a literal"})" "\n"
                R"({"error":"line 3: alert payload must be a JSON object, not array"})" "\n" +
                line_record(GENERIC, "webhook") +
                R"({"error":"line 5: alert ticker must be a string, not array"})" "\n"
                R"({"error":"line 6: not JSON: parse error at line 1, column 2: syntax error while )"
                R"(parsing value - invalid literal; last read: 'no'"})" "\n" +
                line_record(R"({"text": "hi", "source": "telegram"})"));
  EXPECT_EQ(run.err, "brackenvolde-alert: 4 of 7 lines failed\n");
}

// The payload is within the depth bound; its record, two levels deeper, is not.
TEST(AlertToolLines, RecordTooDeepToWriteIsAnErrorLine) {
  // One object around 999 arrays makes 1000 levels, exactly the limit the message names; the two
  // levels the record adds make 1002.
  const std::string deep = "{\"a\": " + std::string(999, '[') + std::string(999, ']') + "}";
  const ProgramRun run = run_tool({"--lines"}, deep + "\n" + GENERIC + "\n");
  EXPECT_EQ(run.exit_code, 1);
  // The record is replaced as a whole: no part of it may come out before the error line, or a
  // reader of the stream would meet broken JSON.
  EXPECT_EQ(run.out,
            R"({"error":"line 1: cannot write the record: JSON nested deeper than 1000 levels"})"
            "\n" + line_record(GENERIC));
}

TEST_F(PayloadFiles, RecordTooDeepToWriteIsReported) {
  // The same 1000 levels as in the line mode, now through the file form.
  const std::string deep =
      write("deep.json", "{\"a\": " + std::string(999, '[') + std::string(999, ']') + "}");
  const ProgramRun run = run_tool({deep});
  EXPECT_EQ(run.exit_code, 1);
  // A record that cannot be finished must leave nothing behind, not even its beginning; the
  // failure goes to standard error under the file's name.
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "brackenvolde-alert: " + deep +
                         ": cannot write the record: JSON nested deeper than 1000 levels\n");
}

// Empty input has no lines at all, unlike an empty line between two others, which is an error.
TEST(AlertToolLines, EmptyInputGivesNothing) {
  const ProgramRun run = run_tool({"--lines"}, "");
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
}

// Enough lines to span many read blocks and batches, with one line as long as the cap
// allows (so it spans two blocks whatever the alignment), so that lines cut at block ends
// and the order of batches are both exercised.
TEST(AlertToolLines, LongInputMatchesTheLibraryLineForLine) {
  const char* const shapes[] = {
      R"({"ticker": "ES%d", "price": %d.25, "alert_name": "Short %d", "time": %d000})",
      R"({"text": "MES Long @ %d \u2014 k%d", "timestamp": "t%d", "source": "discord", "n": %d})",
      R"({"message": "exit %d", "time": "2026-5-7 9:0%d:00", "id": [%d, %d]})",
  };
  std::string input;
  std::string want;
  char line[256];
  for (int i = 0; i < 30000; ++i) {
    // i % 10 keeps the minute in "9:0%d" to one digit. 1700000000 + i still fits an int, and the
    // "000" in the first shape makes milliseconds of it as text, where the product would overflow.
    std::snprintf(line, sizeof line, shapes[i % 3], i, i % 10, i, 1700000000 + i);
    // The long line goes in well past the start, ahead of the ordinary line for the same i, so
    // lines on both sides of it are checked for order.
    if (i == 12345) {
      const std::string start = R"({"alert": ")";
      const std::string end = R"( long"})";
      // The filler takes up what the start and end leave, so the payload is exactly
      // MAX_PAYLOAD_BYTES long. The "\r\n" added after it does not count towards the cap.
      const std::string long_line =
          start + std::string(bv::MAX_PAYLOAD_BYTES - start.size() - end.size(), 'x') + end;
      input += long_line + "\r\n";
      want += line_record(long_line, "s");
    }
    input += std::string(line) + "\n";
    want += line_record(line, "s");
  }
  const ProgramRun run = run_tool({"--lines", "--source", "s"}, input);
  EXPECT_EQ(run.exit_code, 0);
  // Once a run, not once a line.
  EXPECT_EQ(run.err, "brackenvolde-alert: warning: unknown --source \"s\"; did you mean \"discord\"? Payloads whose "
                     "keys do not tell their source take the generic mapping, with \"s\" as their source\n");
  // The sizes are compared first and the texts only as a bool: EXPECT_EQ on the texts would print
  // megabytes when they differ.
  EXPECT_EQ(run.out.size(), want.size());
  EXPECT_TRUE(run.out == want) << "outputs differ";
}

// A line over the cap is neither kept nor echoed: its error line names its length, and
// the lines after it are read as usual. The cap is on the payload: a "\r" before the
// newline does not count.
TEST(AlertToolLines, LinesOverTheCapAreErrorLinesNamingTheirLength) {
  const std::size_t cap = bv::MAX_PAYLOAD_BYTES;
  // A payload of exactly `bytes` bytes.
  const auto payload = [](std::size_t bytes) {
    const std::string start = R"({"message": ")";
    // The 2 stands for the closing quote and brace, so start, filler and end add up to the bytes
    // asked for.
    return start + std::string(bytes - start.size() - 2, 'm') + "\"}";
  };
  struct Case {
    std::string line;  // with its line ending
    std::string want;
  };
  // The cap is 1048576 bytes. One byte more gives 1048577 with either line ending, because the
  // "\r" is left out of the length; two more give 1048578. The last case is 3 * 1048576 = 3145728
  // bytes, and is reported by its length before its content is judged.
  const Case cases[] = {
      {payload(cap) + "\n", line_record(payload(cap))},
      {payload(cap) + "\r\n", line_record(payload(cap))},
      {payload(cap + 1) + "\n",
       R"({"error":"line 1: 1048577 bytes, larger than 1 MiB"})" "\n"},
      {payload(cap + 1) + "\r\n",
       R"({"error":"line 1: 1048577 bytes, larger than 1 MiB"})" "\n"},
      {payload(cap + 2) + "\r\n",
       R"({"error":"line 1: 1048578 bytes, larger than 1 MiB"})" "\n"},
      {std::string(3 << 20, '['),  // no newline at the end, and not JSON either
       R"({"error":"line 1: 3145728 bytes, larger than 1 MiB"})" "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line.size());
    // A case without a newline has to end the input, as text added after it would become part of
    // the same line. The others are followed by a good line, which must still get its record.
    const bool last = !c.line.ends_with('\n');
    const std::string input = c.line + (last ? "" : GENERIC + std::string("\n"));
    const ProgramRun run = run_tool({"--lines"}, input);
    const std::string want = c.want + (last ? "" : line_record(GENERIC));
    EXPECT_EQ(run.out.size(), want.size());
    // On failure only the first 200 bytes are shown, since a record here can be over a megabyte.
    EXPECT_TRUE(run.out == want) << run.out.substr(0, 200);
    // The expected text also tells the exit status: an error line means 1, a record 0.
    const bool failed = c.want.starts_with(R"({"error")");
    EXPECT_EQ(run.exit_code, failed ? 1 : 0);
  }
}

// A stream that stays open: each line's record must come out while the writer still holds
// the pipe, without waiting for more input or for its end.
TEST(AlertToolLines, ALiveStreamGetsEachRecordAtOnce) {
  const std::filesystem::path dir = bv::testing::make_temp_dir("bv-alert-stream-");
  const std::filesystem::path fifo = dir / "in";
  const std::filesystem::path out = dir / "out";
  // Fatal, because without the pipe the rest of the test has nothing to write to.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Read and write: opening does not wait for a reader, and the tool's own open does not
  // wait for a writer. Closing it is the end of the stream.
  const int writer = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  {
    // The block ends the tool's Process object before the folder with its pipe and output file is
    // removed.
    bv::testing::ProcessOptions options;
    options.stdin_file = fifo;
    options.stdout_file = out;
    bv::testing::Process tool({BV_ALERT_TOOL, "--lines"}, options);
    std::string want;
    for (const char* line : {TRADINGVIEW, GENERIC}) {
      SCOPED_TRACE(line);
      const std::string text = std::string(line) + "\n";
      // Each payload is far smaller than a pipe's buffer, so one write takes it whole and does not
      // block, even if the tool has not started reading.
      ASSERT_EQ(::write(writer, text.data(), text.size()), static_cast<ssize_t>(text.size()));
      // The output file grows with each record, so the expected text is everything written so far,
      // not the latest record alone.
      want += line_record(line);
      // Generous: the bound is there so a tool that waits for more input fails, not to time it.
      EXPECT_TRUE(bv::testing::wait_until([&] { return read_text(out) == want; },
                                          std::chrono::seconds(20)))
          << read_text(out);
    }
    ::close(writer);
    // O_CLOEXEC kept the write end out of the tool, so the close above was the last one and the
    // tool sees the end of its input. Had the tool inherited it, it would wait for ever.
    EXPECT_EQ(tool.wait_for_exit(std::chrono::seconds(20)), 0);
  }
  std::filesystem::remove_all(dir);
}

// Representative payloads and what --explain tells a person about each.
TEST(AlertToolExplain, ShortLinesForAPerson) {
  const std::filesystem::path dir = std::filesystem::path(BV_ALERT_TEST_DATA) / "explain";
  std::vector<std::string> args = {"--explain"};
  // The order is that of explain.txt. ticker_number.json is the one payload that cannot be
  // explained, so it appears only on standard error and makes the exit status 1.
  for (const char* name : {"tradingview.json", "close_long.json", "flatten_short.json",
                           "no_direction.json", "template.json", "misspelt.json", "discord.json",
                           "ticker_number.json"}) {
    args.push_back((dir / name).string());
  }
  const ProgramRun run = run_tool(args);
  std::string out = run.out;
  const std::string prefix = dir.string() + "/";
  // The folder's path differs between computers, so it is cut out before the comparison with the
  // stored text. After an erase the rest moves up to the same position, which is why the search
  // resumes there and not further on.
  for (auto at = out.find(prefix); at != std::string::npos; at = out.find(prefix, at)) {
    out.erase(at, prefix.size());
  }
  EXPECT_EQ(out, read_text(std::filesystem::path(BV_ALERT_TEST_DATA) / "explain.txt"));
  EXPECT_EQ(run.err, "brackenvolde-alert: " + prefix +
                         "ticker_number.json: alert ticker must be a string, not number\n");
  EXPECT_EQ(run.exit_code, 1);
}

TEST(AlertToolExplain, JsonAndLinesGiveTheLibrarysExplanation) {
  // Takes the hint as typed on the command line, "Webhook" with its capital, so the library and
  // the tool must treat case alike.
  const auto explanation = [](const char* payload, std::string_view hint) {
    return bv::alert_normalizer::explain_alert(JsonValue::parse(payload), hint);
  };
  const ProgramRun json = run_tool({"--explain", "--json", "--source", "Webhook", "-"}, GENERIC);
  EXPECT_EQ(json.exit_code, 0);
  EXPECT_EQ(json.out, bv::to_json_text(explanation(GENERIC, "Webhook")) + "\n");

  // With --lines an explanation is compact JSON without --json being given; the two options
  // exclude each other. The bad line in the middle takes its own place, as it does for records.
  const ProgramRun lines = run_tool({"--explain", "--lines"},
                                    std::string(TRADINGVIEW) + "\n[1]\n" + GENERIC + "\n");
  EXPECT_EQ(lines.exit_code, 1);
  EXPECT_EQ(lines.out,
            bv::to_json_text(explanation(TRADINGVIEW, "unknown"), JsonStyle::compact) + "\n" +
                R"({"error":"line 2: alert payload must be a JSON object, not array"})" "\n" +
                bv::to_json_text(explanation(GENERIC, "unknown"), JsonStyle::compact) + "\n");
}

// The server gives a hint by route; the tool says so when it is what decides, and only
// without --source, which names the hint itself.
TEST(AlertToolExplain, NamesTheRoutesHintsWhenNoKeyTells) {
  // The adjacent literals join into one output line, newline included, so the comparison below
  // covers the whole line.
  const std::string route_line =
      "route: no key tells the source, so the server's route does: /webhook gives the hint \"tradingview\" "
      "(TradingView mapping), /alert gives \"discord\" (Discord mapping); see either with --source\n";
  struct Case {
    std::vector<std::string> args;
    const char* payload;
    bool route;
  };
  // The line is due only when both things hold: no key and no "source" field tells the source, and
  // --source is absent. "--source unknown" counts as given, although it names the hint used by
  // default.
  const Case cases[] = {
      {{"--explain", "-"}, GENERIC, true},
      {{"--explain", "-"}, R"({"content": "sell"})", true},
      {{"--explain", "--source", "unknown", "-"}, GENERIC, false},
      {{"--explain", "--source", "discord", "-"}, GENERIC, false},
      {{"--explain", "-"}, TRADINGVIEW, false},
      {{"--explain", "-"}, R"({"text": "sell", "source": "telegram"})", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.payload) + " " + c.args[1]);
    const ProgramRun run = run_tool(c.args, c.payload);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    // The inner search finds the newline before "source: " and the 1 steps past it, so the outer
    // search ends at the close of that line. The route line, when due, must start right behind it.
    const std::size_t source_end = run.out.find('\n', run.out.find("\nsource: ") + 1);
    ASSERT_NE(source_end, std::string::npos) << run.out;
    EXPECT_EQ(run.out.substr(source_end + 1, route_line.size()) == route_line, c.route) << run.out;
    // The check above fixes the position; this one makes sure that no route line turns up
    // elsewhere when none is due.
    EXPECT_EQ(run.out.find("route: ") != std::string::npos, c.route) << run.out;
  }
}

TEST(AlertTool, UnknownSourceHintIsWarnedWithTheClosestKnownOne) {
  struct Case {
    std::string hint;
    std::string warning;
  };
  // The warning repeats the hint as typed, but names the source in lower case, as the record will
  // have it: "Dicsord" becomes "dicsord". Known names pass silently in any case, as "TradingView"
  // and "Webhook" do.
  const Case cases[] = {
      {"tradingveiw",
       "brackenvolde-alert: warning: unknown --source \"tradingveiw\"; did you mean \"tradingview\"? Payloads whose "
       "keys do not tell their source take the generic mapping, with \"tradingveiw\" as their source\n"},
      {"Dicsord",
       "brackenvolde-alert: warning: unknown --source \"Dicsord\"; did you mean \"discord\"? Payloads whose keys do "
       "not tell their source take the generic mapping, with \"dicsord\" as their source\n"},
      {"TradingView", ""}, {"discord", ""}, {"Webhook", ""}, {"unknown", ""}, {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hint);
    // Files and lines alike; the hint is still used as given.
    const ProgramRun file = run_tool({"--source", c.hint, "-"}, GENERIC);
    EXPECT_EQ(file.exit_code, 0);
    EXPECT_EQ(file.err, c.warning);
    // A misspelt hint is warned of but not corrected: the record is the one the library gives for
    // the misspelt name, not for the suggestion.
    EXPECT_EQ(file.out, file_record(GENERIC, c.hint));
    const ProgramRun lines = run_tool({"--lines", "--source", c.hint}, std::string(GENERIC) + "\n");
    EXPECT_EQ(lines.exit_code, 0);
    EXPECT_EQ(lines.err, c.warning);
    EXPECT_EQ(lines.out, line_record(GENERIC, c.hint));
  }
}

TEST(AlertTool, UsageErrorsExitWithTwo) {
  struct Case {
    std::vector<std::string> args;
    const char* message_start;
  };
  // Each row breaks one rule between options, or names an unknown option, or gives nothing to
  // read. The status 2 lets a script tell a wrong command from a bad payload, which gives 1.
  const Case cases[] = {
      {{"--lines", "file.json"}, "--lines excludes FILE"},
      {{"--source", "x"}, "brackenvolde-alert: nothing to read: give FILE... or --lines"},
      {{"--bogus"}, "The following argument was not expected: --bogus"},
      {{"--json", "file.json"}, "--json requires --explain"},
      {{"--explain", "--json", "--lines"}, "--lines excludes --json"},
      {{"--template", "file.json"}, "FILE excludes --template"},
      {{"--template", "--explain"}, "--explain excludes --template"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front());
    const ProgramRun run = run_tool(c.args);
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.out, "");
    // rfind from position 0 can match only at the start, so this is a test of the prefix; the text
    // after it is left open.
    EXPECT_EQ(run.err.rfind(c.message_start, 0), 0u) << run.err;
  }
}

TEST(AlertTool, HelpDescribesTheOptions) {
  const ProgramRun run = run_tool({"--help"});
  EXPECT_EQ(run.exit_code, 0);
  // Only the option names are looked for, so the help may be reworded without touching this test.
  EXPECT_NE(run.out.find("--lines"), std::string::npos);
  EXPECT_NE(run.out.find("--source"), std::string::npos);
  EXPECT_NE(run.out.find("--template"), std::string::npos);
}

// The README's recommended message is what --template prints, so the two cannot drift.
TEST(AlertTool, TemplateIsTheReadmesRecommendedMessage) {
  const std::vector<bv::testing::DocBlock> blocks =
      bv::testing::doc_blocks(read_text(BV_SOURCE_DIR "/README.md"), "## Writing alerts", "json");
  // Fatal, because front() below would be undefined if the heading or its JSON block had gone from
  // the README.
  ASSERT_FALSE(blocks.empty());
  const ProgramRun run = run_tool({"--template"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, blocks.front().text + "\n");
  EXPECT_EQ(run.err, "");
  // It is a TradingView payload that names each field the record is built from.
  const JsonValue message = JsonValue::parse(run.out);
  const JsonValue explanation = bv::alert_normalizer::explain_alert(message);
  EXPECT_EQ(explanation["source"]["name"], "tradingview");
  // Each part of the text must be used, so a template that lost a field, or gave it under a key
  // the mapping does not read, fails here with that part named.
  for (const JsonValue& part : explanation["text"]["parts"]) {
    SCOPED_TRACE(part.dump());
    EXPECT_TRUE(part["used"].get<bool>());
  }
  EXPECT_EQ(explanation["direction"]["value"], "buy");
}

TEST(AlertTool, VersionIsItsNameAndTheProjectVersion) {
  const ProgramRun run = run_tool({"--version"});
  EXPECT_EQ(run.exit_code, 0);
  // The test takes the number from the same constant in common/version.hpp, so raising the version
  // needs no change here.
  EXPECT_EQ(run.out, std::string("brackenvolde-alert ") + bv::VERSION + "\n");
  EXPECT_EQ(run.err, "");
}

}  // namespace
