/*
 * Runs a list of payload files through reading, parsing and a caller's function, keeping one
 * file's failure from stopping the rest. for_each_payload is the shared loop, and normalize_files
 * plugs in the step that turns a payload into a record. Failures travel as exceptions up to that
 * loop, which alone words them for err and remembers that something failed.
 */
#include "tools/alert/alert_tool.hpp"

#include <unistd.h>

#include <functional>
#include <ostream>
#include <stdexcept>
#include <system_error>

#include <brackenvolde/alert_normalizer.hpp>
#include "common/file_text.hpp"
#include "common/json_reader.hpp"
#include "common/json_text.hpp"

namespace bv::alert_tool {
namespace {

// Thrown for a file that cannot be read; the message already names the reason.
class ReadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

std::string read_file(const std::string& path) {
  try {
    return path == "-" ? read_descriptor(STDIN_FILENO, "<stdin>", MAX_PAYLOAD_BYTES)
                       : read_file_text(path, MAX_PAYLOAD_BYTES);
  } catch (const std::system_error& error) {
    // Only the reason is kept, without the path, because for_each_payload puts the name in front
    // of the message.
    throw ReadError("cannot read: " + error.code().message());
  } catch (const RefusedFileError& error) {
    throw ReadError("cannot read: " + error.detail());
  }
}

}  // namespace

bool for_each_payload(const std::vector<std::string>& files, std::ostream& err,
                      const std::function<bool(JsonValue&&, const std::string&)>& use) {
  bool all_ok = true;
  for (const std::string& file : files) {
    const std::string name = file == "-" ? "<stdin>" : file;
    try {
      // Reading, parsing and use share one try block, so a failure in any of them skips just this
      // file. Once false, all_ok stays false.
      if (!use(parse_json(read_file(file)), name)) all_ok = false;
    } catch (const std::exception& error) {
      all_ok = false;
      err << "brackenvolde-alert: " << name << ": " << error_text(error) << '\n';
    }
  }
  return all_ok;
}

bool normalize_files(const std::vector<std::string>& files, std::string_view source_hint,
                     std::ostream& out, std::ostream& err) {
  const bool all_ok = for_each_payload(files, err, [&](JsonValue&& payload, const std::string&) {
    const JsonValue record = alert_normalizer::normalize_alert(std::move(payload), source_hint);
    std::string text;
    try {
      // The record is turned into text before out is touched, so one nested too deep to write
      // leaves no partial output.
      text = to_json_text(record);
    } catch (const JsonDepthError& error) {
      throw std::runtime_error(unwritable_record_text(error));
    }
    out << text << '\n';
    return true;
  });
  out.flush();
  return all_ok;
}

}  // namespace bv::alert_tool
