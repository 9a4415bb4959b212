// The library's PCRE2 wrapper, which it does not export: this test links its objects.
#include <gtest/gtest.h>

#include <stdexcept>

#include "alerts/compiled_pattern.hpp"

namespace {

TEST(CompiledPattern, RejectsAnInvalidPattern) {
  EXPECT_THROW(bv::alert_normalizer::CompiledPattern("(unclosed"), std::invalid_argument);
}

}  // namespace
