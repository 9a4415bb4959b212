// The errors of the input limits, libbv_core's: their messages are built here, and their
// destructors, defined here, put each type's type_info in this library alone.
#include <brackenvolde/input_limits.hpp>

#include <utility>

#include "common/file_text.hpp"

namespace bv {
namespace {

std::string refusal_detail(RefusedFileError::Reason reason, std::size_t max_bytes) {
  if (reason == RefusedFileError::Reason::not_regular_file) return "not a regular file";
  return "larger than " + size_text(max_bytes);
}

}  // namespace

JsonDepthError::JsonDepthError()
    : std::runtime_error("JSON nested deeper than " + std::to_string(MAX_JSON_DEPTH) + " levels") {}

JsonDepthError::~JsonDepthError() = default;

RefusedFileError::RefusedFileError(std::string name, Reason reason, std::size_t max_bytes)
    : std::runtime_error(name + " is " + refusal_detail(reason, max_bytes)),
      name_(std::move(name)),
      reason_(reason),
      detail_(refusal_detail(reason, max_bytes)) {}

RefusedFileError::~RefusedFileError() = default;

}  // namespace bv
