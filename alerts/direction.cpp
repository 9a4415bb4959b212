#include <brackenvolde/alert_normalizer.hpp>

#include <string>
#include <string_view>

#include "alerts/alert_normalizer_internal.hpp"

namespace bv::alert_normalizer {
namespace {

constexpr int BUY_GROUP = 1;
constexpr const char* DIRECTIONS[] = {"unknown", "buy", "sell", "flat"};

}  // namespace

std::string AlertNormalizer::_detect_direction(const JsonValue& text) const {
  return std::string(detected_direction(*this, text));
}

std::string_view detected_direction(const AlertNormalizer& normalizer, const JsonValue& text) {
  if (!is_truthy(text)) return "unknown";
  // The rule lower-cases the text first; matching ignores case anyway, so a string is
  // searched as it is, without a copy.
  std::string written;
  std::string_view subject;
  if (text.is_string()) {
    subject = text.get_ref<const JsonValue::string_t&>();
  } else {
    written = value_text(text);
    subject = written;
  }
  // One pass finds every table that matches: each match is one table's words, and no
  // match hides another table's word, since a multi-word pattern holds only words of its
  // own table and words of none. The first table in the order buy, sell, flat wins.
  int best = 0;
  for (std::size_t from = 0;;) {
    const std::optional<CompiledPattern::Match> match =
        direction_patterns(normalizer).direction_regex.find(subject, from);
    if (!match || match->group == 0) break;
    if (best == 0 || match->group < best) best = match->group;
    if (best == BUY_GROUP || match->end == match->start) break;
    from = match->end;
  }
  return DIRECTIONS[best];
}

}  // namespace bv::alert_normalizer
