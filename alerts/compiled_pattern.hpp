// alerts/compiled_pattern.hpp — the normalizer's PCRE2 patterns: one compiled alternation,
// matched case-insensitively with Unicode word boundaries. Private to the library. Matching
// keeps its state per call and per thread, so threads may share a pattern.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>

namespace bv::alert_normalizer {

class CompiledPattern {
 public:
  explicit CompiledPattern(std::string_view pattern);  // throws std::invalid_argument
  ~CompiledPattern();
  CompiledPattern(const CompiledPattern&) = delete;
  CompiledPattern& operator=(const CompiledPattern&) = delete;

  // True when the pattern matches anywhere in the UTF-8 text.
  bool search(std::string_view text) const;

  struct Match {
    std::size_t start = 0;  // byte offsets in the text: [start, end)
    std::size_t end = 0;
    int group = 0;  // the first capture group that took part, or 0
  };
  // The first match that starts at byte `from` or later; nothing when there is none or the
  // text is not UTF-8. Only a search from 0 checks the UTF-8: a later `from` must be the
  // end of an earlier match in the same text.
  std::optional<Match> find(std::string_view text, std::size_t from = 0) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace bv::alert_normalizer
