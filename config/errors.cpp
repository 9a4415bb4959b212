// The library's exception types and the one place their messages are built.
#include <brackenvolde/config_loader.hpp>

#include "config/loader_steps.hpp"

namespace bv::config_loader {
namespace {

std::string validation_message(const std::vector<std::string>& problems) {
  std::string message = "Config validation failed:";
  for (const std::string& problem : problems) message += "\n  - " + problem;
  return message;
}

}  // namespace

ValidationError::ValidationError(std::vector<std::string> problems)
    : std::runtime_error(validation_message(problems)), problems_(std::move(problems)) {}

// The destructors, defined here, put each type's type_info in this library alone.
ValidationError::~ValidationError() = default;

ConfigTypeError::~ConfigTypeError() = default;

NotInitializedError::NotInitializedError()
    : std::logic_error("configuration not initialized: call init_config first") {}

NotInitializedError::~NotInitializedError() = default;

namespace detail {

std::string type_mismatch(const std::string& where, const char* expected, const JsonValue& got) {
  return where + " must be " + expected + ", got " + got.type_name();
}

}  // namespace detail
}  // namespace bv::config_loader
