#include "tools/alert/alert_tool.hpp"

#include <brackenvolde/alert_normalizer.hpp>
#include "common/error_words.hpp"
#include "common/file_text.hpp"
#include "common/json_depth.hpp"
#include "common/json_reader.hpp"
#include <brackenvolde/json_value.hpp>

namespace bv::alert_tool {

std::string error_text(const std::exception& error) {
  // Only the parser throws these here: a syntax error, a number beyond the range of a
  // double (nlohmann's out_of_range 406), or nesting too deep.
  if (dynamic_cast<const nlohmann::json::exception*>(&error) != nullptr ||
      dynamic_cast<const JsonDepthError*>(&error) != nullptr) {
    return "not JSON: " + plain_words(error);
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
