// Payload keys that are slips of a key the normalizer reads: "alert_nme", "tickr", "Price".
// A slip leaves its field out of the record, and the alert still comes back 200.
#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include <brackenvolde/alert_explanation.hpp>
#include "alerts/alert_normalizer_internal.hpp"
#include "common/edit_distance.hpp"

namespace bv::alert_normalizer {
namespace {

// Every key a mapping reads or that tells the source.
constexpr std::array<std::string_view, 11> READ_KEYS = {
    "ticker", "price", "close", "alert_name", "alert", "time", "timestamp", "exchange", "text", "source", "message"};

// Edits a key may be from a read key and still be taken for a slip of it (two letters
// swapped count as one edit): one for the short keys, where two already reach other words
// (side, type and date from time), two for the longer ones (tickerid, alertName).
std::size_t slip_limit(std::string_view read_key) { return read_key.size() <= 5 ? 1 : 2; }

constexpr std::size_t LONGEST_SLIP = 12;  // "alert_name" and two more letters

}  // namespace

JsonValue misspelt_keys(const JsonValue& data) {
  const JsonValue::object_t& fields = payload_fields(data);
  JsonValue found = JsonValue::array();
  for (const auto& [key, value] : fields) {
    // Most keys are read keys or far longer than any: no distance to work out.
    if (key.size() > LONGEST_SLIP) continue;
    if (std::find(READ_KEYS.begin(), READ_KEYS.end(), key) != READ_KEYS.end()) continue;
    std::string lowered = key;
    ascii_lower(lowered);
    std::string_view meant;
    std::size_t meant_distance = 0;
    for (const std::string_view read_key : READ_KEYS) {
      const std::size_t limit = slip_limit(read_key);
      if (lowered.size() > read_key.size() + limit || lowered.size() + limit < read_key.size()) continue;
      const std::size_t distance = edit_distance_with_swaps(lowered, read_key);
      if (distance <= limit && (meant.empty() || distance < meant_distance)) {
        meant = read_key;
        meant_distance = distance;
      }
    }
    // With the key it stands for present as well, the field is read after all.
    if (meant.empty() || find_key(fields, meant) != nullptr) continue;
    found.push_back({{"key", key}, {"meant", std::string(meant)}});
  }
  return found;
}

}  // namespace bv::alert_normalizer
