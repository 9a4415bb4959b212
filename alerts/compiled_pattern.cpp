#include "alerts/compiled_pattern.hpp"

#include <cstdint>
#include <new>
#include <stdexcept>
#include <string>

#include <pcre2.h>

namespace bv::alert_normalizer {
namespace {

// UCP makes \b, \w and \s follow Unicode letters, digits and spaces, so 'longé' holds no
// word 'long' while a word next to an ideographic space or punctuation is still found.
constexpr std::uint32_t COMPILE_OPTIONS = PCRE2_UTF | PCRE2_UCP | PCRE2_CASELESS;

struct MatchDataDeleter {
  void operator()(pcre2_match_data* data) const noexcept { pcre2_match_data_free(data); }
};

// Room for the whole match and a few groups, whatever the pattern (a pattern with more
// groups still matches; the later groups are not reported). One block per thread lets
// every thread share the compiled code without locks.
constexpr std::uint32_t OFFSET_PAIRS = 8;

pcre2_match_data* thread_match_data() {
  thread_local const std::unique_ptr<pcre2_match_data, MatchDataDeleter> data(
      pcre2_match_data_create(OFFSET_PAIRS, nullptr));
  if (!data) throw std::bad_alloc();
  return data.get();
}

}  // namespace

struct CompiledPattern::Impl {
  pcre2_code* code = nullptr;
  ~Impl() { pcre2_code_free(code); }
};

CompiledPattern::CompiledPattern(std::string_view pattern) : impl_(std::make_unique<Impl>()) {
  int error_code = 0;
  PCRE2_SIZE error_offset = 0;
  impl_->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                              COMPILE_OPTIONS, &error_code, &error_offset, nullptr);
  if (impl_->code == nullptr) {
    PCRE2_UCHAR message[256];
    pcre2_get_error_message(error_code, message, sizeof message);
    throw std::invalid_argument("cannot compile pattern '" + std::string(pattern) +
                                "' at offset " + std::to_string(error_offset) + ": " +
                                reinterpret_cast<const char*>(message));
  }
  // Without JIT support pcre2_match falls back to the interpreter, so a failure is harmless.
  pcre2_jit_compile(impl_->code, PCRE2_JIT_COMPLETE);
}

CompiledPattern::~CompiledPattern() = default;

bool CompiledPattern::search(std::string_view text) const {
  // PCRE2 refuses a null subject even when it is empty.
  const char* subject = text.data() != nullptr ? text.data() : "";
  // Text that is not valid UTF-8 makes pcre2_match fail, which reads as "no match".
  const int rc = pcre2_match(impl_->code, reinterpret_cast<PCRE2_SPTR>(subject), text.size(),
                             0, 0, thread_match_data(), nullptr);
  return rc >= 0;
}

std::optional<CompiledPattern::Match> CompiledPattern::find(std::string_view text,
                                                            std::size_t from) const {
  const char* subject = text.data() != nullptr ? text.data() : "";
  if (from > text.size()) return std::nullopt;
  // The text was checked by the search from 0 that found the earlier match; checking it
  // again on every later search would make a scan of the whole text quadratic.
  const std::uint32_t options = from == 0 ? 0 : PCRE2_NO_UTF_CHECK;
  pcre2_match_data* data = thread_match_data();
  const int rc = pcre2_match(impl_->code, reinterpret_cast<PCRE2_SPTR>(subject), text.size(),
                             from, options, data, nullptr);
  if (rc < 0) return std::nullopt;
  const PCRE2_SIZE* offsets = pcre2_get_ovector_pointer(data);
  Match match{offsets[0], offsets[1], 0};
  // rc is one more than the highest group that took part, or 0 when they did not all fit.
  const int groups = rc == 0 ? static_cast<int>(OFFSET_PAIRS) : rc;
  for (int group = 1; group < groups; ++group) {
    if (offsets[2 * group] != PCRE2_UNSET) {
      match.group = group;
      break;
    }
  }
  return match;
}

}  // namespace bv::alert_normalizer
