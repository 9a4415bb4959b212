#include <brackenvolde/alert_explanation.hpp>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <brackenvolde/alert_normalizer.hpp>
#include "alerts/alert_normalizer_internal.hpp"

namespace bv::alert_normalizer {
namespace {

struct Table {
  const char* name;
  std::span<const std::string_view> patterns;
  const CompiledPattern DirectionPatterns::*alternation;
};

const std::array<Table, 3> TABLES = {{
    {"buy", AlertNormalizer::BUY_PATTERNS, &DirectionPatterns::buy_regex},
    {"sell", AlertNormalizer::SELL_PATTERNS, &DirectionPatterns::sell_regex},
    {"flat", AlertNormalizer::FLAT_PATTERNS, &DirectionPatterns::flat_regex},
}};

// Every pattern of the tables compiled on its own, to name the one behind a match.
class SinglePatterns {
 public:
  SinglePatterns() {
    for (const Table& table : TABLES) {
      auto& compiled = by_table_.emplace_back();
      for (const std::string_view pattern : table.patterns) {
        compiled.push_back(std::make_unique<CompiledPattern>(pattern));
      }
    }
  }

  // The pattern the table's alternation chose for a match at `start`: the first one, in
  // the table's order, that matches there.
  std::string_view pattern_at(std::size_t table, std::string_view text, std::size_t start) const {
    for (std::size_t k = 0; k < by_table_[table].size(); ++k) {
      const std::optional<CompiledPattern::Match> match = by_table_[table][k]->find(text, start);
      if (match && match->start == start) return TABLES[table].patterns[k];
    }
    return {};
  }

 private:
  std::vector<std::vector<std::unique_ptr<CompiledPattern>>> by_table_;
};

const SinglePatterns& single_patterns() {
  static const SinglePatterns patterns;
  return patterns;
}

// The text _detect_direction tests, lower-cased; nullopt when the text is not truthy.
std::optional<std::string> tested_text(const JsonValue& text) {
  if (!is_truthy(text)) return std::nullopt;
  std::string tested = value_text(text);
  ascii_lower(tested);
  return tested;
}

std::optional<CompiledPattern::Match> table_match(std::size_t table, std::string_view tested,
                                                  std::size_t from) {
  return (direction_patterns(get_normalizer()).*(TABLES[table].alternation)).find(tested, from);
}

// Every match of one table's alternation, left to right, as _detect_direction's search
// for that table would find the first.
JsonValue table_words(std::size_t table, std::string_view tested) {
  JsonValue words = JsonValue::array();
  for (std::size_t from = 0;;) {
    const std::optional<CompiledPattern::Match> match = table_match(table, tested, from);
    if (!match) break;
    words.push_back({{"word", tested.substr(match->start, match->end - match->start)},
                     {"pattern", single_patterns().pattern_at(table, tested, match->start)},
                     {"start", match->start},
                     {"end", match->end}});
    if (match->end == match->start) break;
    from = match->end;
  }
  return words;
}

// The record's metadata when its mapping reads a direction; nullptr otherwise.
const JsonValue* direction_metadata(const JsonValue& record) {
  if (!record.is_object()) return nullptr;
  const auto metadata = record.find("metadata");
  if (metadata == record.end() || !metadata->is_object() || !metadata->contains("direction")) return nullptr;
  return &*metadata;
}

// The metadata's alert_name as the direction tables test it; nothing when there is none.
std::optional<std::string> tested_alert_name(const JsonValue& metadata) {
  const auto alert_name = metadata.find("alert_name");
  return tested_text(alert_name != metadata.end() ? *alert_name : JsonValue());
}

}  // namespace

JsonValue explain_direction(const JsonValue& text) {
  JsonValue explanation = JsonValue::object();
  explanation["value"] = "unknown";
  explanation["tested"] = nullptr;
  explanation["tables"] = JsonValue::array();
  explanation["decided_by"] = nullptr;
  explanation["also_matched"] = JsonValue::array();
  // Every table is searched, not only up to the first that matches: a text with words of
  // two kinds ("Close long") reads as the first kind, and the reader should see the other.
  if (const std::optional<std::string> tested = tested_text(text)) {
    explanation["tested"] = *tested;
    for (std::size_t table = 0; table < TABLES.size(); ++table) {
      JsonValue words = table_words(table, *tested);
      const bool matched = !words.empty();
      explanation["tables"].push_back(
          {{"table", TABLES[table].name}, {"matched", matched}, {"words", std::move(words)}});
      if (!matched) continue;
      if (explanation["decided_by"].is_null()) {
        explanation["value"] = TABLES[table].name;
        explanation["decided_by"] = TABLES[table].name;
      } else {
        explanation["also_matched"].push_back(TABLES[table].name);
      }
    }
  }
  return explanation;
}

// What explain_direction's first word of the deciding table says, without the tables: the
// dashboard works this out for every alert it keeps.
std::string direction_rule(const JsonValue& record) {
  const JsonValue* metadata = direction_metadata(record);
  if (metadata == nullptr) return {};
  const std::optional<std::string> tested = tested_alert_name(*metadata);
  if (!tested) return "no alert name";
  for (std::size_t table = 0; table < TABLES.size(); ++table) {
    if (const std::optional<CompiledPattern::Match> match = table_match(table, *tested, 0)) {
      return std::string(TABLES[table].name) + ": \"" +
             tested->substr(match->start, match->end - match->start) + "\"";
    }
  }
  return "no table matched";
}

// One pass of the joined alternation finds each table's words, as _detect_direction's
// search does; the deciding table is the first in the order, the rest are listed.
std::string also_matched(const JsonValue& record) {
  const JsonValue* metadata = direction_metadata(record);
  if (metadata == nullptr) return {};
  const std::optional<std::string> tested = tested_alert_name(*metadata);
  if (!tested) return {};
  std::array<std::vector<std::string>, TABLES.size()> words;
  const CompiledPattern& joined = direction_patterns(get_normalizer()).direction_regex;
  for (std::size_t from = 0;;) {
    const std::optional<CompiledPattern::Match> match = joined.find(*tested, from);
    if (!match || match->group == 0) break;
    std::vector<std::string>& seen = words[static_cast<std::size_t>(match->group - 1)];
    std::string word = tested->substr(match->start, match->end - match->start);
    if (std::find(seen.begin(), seen.end(), word) == seen.end()) seen.push_back(std::move(word));
    if (match->end == match->start) break;
    from = match->end;
  }
  std::string listed;
  bool decided = false;
  for (std::size_t table = 0; table < TABLES.size(); ++table) {
    if (words[table].empty()) continue;
    if (!decided) {
      decided = true;
      continue;
    }
    listed += listed.empty() ? "also matched: " : ", ";
    listed += std::string(TABLES[table].name) + " (";
    for (std::size_t k = 0; k < words[table].size(); ++k) listed += (k > 0 ? ", " : "") + words[table][k];
    listed += ")";
  }
  return listed;
}

}  // namespace bv::alert_normalizer
