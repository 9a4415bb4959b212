/*
 * Suggests a known key for a mistyped one: the typed key is trimmed and lower-cased, then the
 * known key at the smallest edit distance wins.
 */
#include "config_check/key_spelling.hpp"

#include <algorithm>
#include <cctype>
#include <cstddef>

#include "common/edit_distance.hpp"

namespace bv::config_check {

std::string normalized_key(std::string_view key) {
  const auto not_space = [](char c) { return !std::isspace(static_cast<unsigned char>(c)); };
  const auto begin = std::find_if(key.begin(), key.end(), not_space);
  const auto end = std::find_if(key.rbegin(), key.rend(), not_space).base();
  // In an all-blank key begin ends up behind end, so the test makes an empty range instead of a
  // backward one.
  std::string text(begin, begin < end ? end : begin);
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string closest_key(const std::string& key, const JsonValue& known) {
  const std::string wanted = normalized_key(key);
  std::string best;
  std::size_t best_distance = 0;
  for (const auto& [name, value] : known.items()) {
    const std::size_t distance = edit_distance(wanted, name);
    // There is no upper limit on the distance, so even a poor match is returned; on a tie the
    // earlier key stays.
    if (best.empty() || distance < best_distance) {
      best = name;
      best_distance = distance;
    }
  }
  return best;
}

}  // namespace bv::config_check
