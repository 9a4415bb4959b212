#include "tools/alert/alert_tool.hpp"

#include "alerts/alert_normalizer.hpp"
#include "common/file_text.hpp"
#include "common/json_depth.hpp"
#include "common/json_reader.hpp"
#include "common/json_value.hpp"

namespace bv::alert_tool {

std::string error_text(const std::exception& error) {
  // Only the parser throws nlohmann's exceptions here: a syntax error, or a number beyond
  // the range of a double (out_of_range 406).
  if (dynamic_cast<const nlohmann::json::exception*>(&error) != nullptr) {
    // nlohmann's messages open with an id such as "[json.exception.parse_error.101] ".
    std::string_view message = error.what();
    if (message.starts_with('[')) {
      if (const std::size_t end = message.find("] "); end != std::string_view::npos) {
        message.remove_prefix(end + 2);
      }
    }
    return "not JSON: " + std::string(message);
  }
  if (dynamic_cast<const JsonDepthError*>(&error) != nullptr) {
    return std::string("not JSON: ") + error.what();
  }
  return error.what();
}

std::string long_line_text(std::size_t bytes) {
  return std::to_string(bytes) + " bytes, larger than " + size_text(MAX_PAYLOAD_BYTES);
}

std::string unwritable_record_text(const std::exception& error) {
  return std::string("cannot write the record: ") + error.what();
}

}  // namespace bv::alert_tool
