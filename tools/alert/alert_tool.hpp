// tools/alert/alert_tool.hpp — the three things brackenvolde-alert does: print the built-in
// demonstration, normalize one payload per file, and normalize JSON Lines from a stream.
// Each reports bad input and carries on; the return value says whether anything failed.
#pragma once

#include <exception>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include <brackenvolde/json_value.hpp>

namespace bv::alert_tool {

// The two built-in samples with their records, in the file text form.
std::string demonstration_text();

// The message to paste into a TradingView alert, as --template prints it: the placeholders
// TradingView fills in, and an alert name whose words give the direction.
inline constexpr std::string_view RECOMMENDED_MESSAGE =
    R"({"ticker": "{{ticker}}", "price": "{{close}}", "time": "{{timenow}}", "alert_name": "Long Entry"})";

// Each file ("-" for standard input) holds one payload; its record goes to out in the file
// text form with a newline, a one-line message naming the file to err. False when any
// file failed.
bool normalize_files(const std::vector<std::string>& files, std::string_view source_hint,
                     std::ostream& out, std::ostream& err);

// Reads and parses each file ("-" for standard input) and hands the payload to `use`,
// which returns false for a payload that failed; a file that cannot be read or parsed, or
// an exception from `use`, gets a one-line message naming the file on err. False when
// anything failed.
bool for_each_payload(const std::vector<std::string>& files, std::ostream& err,
                      const std::function<bool(JsonValue&&, const std::string&)>& use);

// For each file, the explanation of its payload: short lines for a person, or with json the
// explanation object in the file text form. A payload whose record fails is explained
// too, and also reported on err. False when anything failed.
// hint_given: --source was given; without it, a payload whose keys do not tell its
// source gets a line on what the server's routes would make of it.
bool explain_files(const std::vector<std::string>& files, std::string_view source_hint,
                   bool hint_given, bool json, std::ostream& out, std::ostream& err);

// The lines of explain_files for one explanation (from explain_alert), each ending in a
// newline; with name_routes, a "route:" line after the source when no key tells it.
std::string explanation_lines(const JsonValue& explanation, bool name_routes = false);

// The hints the server's routes give: /webhook "tradingview", /alert "discord".
// A warning for a --source value that selects no mapping and is not a name the server
// uses, with the closest of them; "" for a known one (any case).
std::string unknown_hint_warning(std::string_view source_hint);

struct LinesResult {
  std::size_t lines = 0;
  std::size_t failed = 0;
  bool read_failed = false;
  bool write_failed = false;
};

// What --lines writes for each payload.
enum class LineOutput { record, explanation };

// JSON Lines from the descriptor in_fd to out_fd: one compact record (or explanation) per line, or
// {"error":"<message>"} in its place, in input order. Reads and writes in large blocks,
// but writes the records of the lines read so far whenever no more input is waiting, so a
// live stream gets each record at once. A line longer than MAX_PAYLOAD_BYTES (its line
// ending aside) is an error line naming its length; memory stays bounded whatever the input.
LinesResult normalize_lines(int in_fd, int out_fd, std::string_view source_hint,
                            LineOutput output = LineOutput::record);

// The one-line reason an input was refused, from what the parser or normalizer threw.
std::string error_text(const std::exception& error);

// "1073741824 bytes, larger than 1 MiB": why a line over the cap was not read.
std::string long_line_text(std::size_t bytes);

// A record nests its payload two levels deeper, so a payload just within the depth bound
// gives a record the writer refuses.
std::string unwritable_record_text(const std::exception& error);

}  // namespace bv::alert_tool
