// tests/support/doc_blocks.hpp — the fenced code blocks of a Markdown section, so that a test
// can run what the documentation tells a user to copy.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace bv::testing {

struct DocBlock {
  std::string label;  // the last non-empty line before the fence, such as "Long entry:"
  std::string text;   // the lines between the fences, without the last line break
};

// The ```<language> blocks between the line `heading` and the next heading of the same or a
// higher level, in order; none when the heading is not there.
std::vector<DocBlock> doc_blocks(std::string_view markdown, std::string_view heading,
                                 std::string_view language);

}  // namespace bv::testing
