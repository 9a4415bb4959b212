#include <brackenvolde/alert_explanation.hpp>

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
  const CompiledPattern AlertNormalizer::*alternation;
};

const std::array<Table, 3> TABLES = {{
    {"buy", AlertNormalizer::BUY_PATTERNS, &AlertNormalizer::buy_regex},
    {"sell", AlertNormalizer::SELL_PATTERNS, &AlertNormalizer::sell_regex},
    {"flat", AlertNormalizer::FLAT_PATTERNS, &AlertNormalizer::flat_regex},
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
  return (get_normalizer().*(TABLES[table].alternation)).find(tested, from);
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

}  // namespace

JsonValue explain_direction(const JsonValue& text) {
  JsonValue explanation = JsonValue::object();
  explanation["value"] = "unknown";
  explanation["tested"] = nullptr;
  explanation["tables"] = JsonValue::array();
  explanation["not_tried"] = JsonValue::array();
  explanation["decided_by"] = nullptr;
  std::size_t tried = 0;
  if (const std::optional<std::string> tested = tested_text(text)) {
    explanation["tested"] = *tested;
    for (; tried < TABLES.size(); ++tried) {
      JsonValue words = table_words(tried, *tested);
      const bool matched = !words.empty();
      explanation["tables"].push_back(
          {{"table", TABLES[tried].name}, {"matched", matched}, {"words", std::move(words)}});
      if (matched) {
        explanation["value"] = TABLES[tried].name;
        explanation["decided_by"] = TABLES[tried].name;
        ++tried;
        break;
      }
    }
  }
  for (std::size_t k = tried; k < TABLES.size(); ++k) {
    explanation["not_tried"].push_back(TABLES[k].name);
  }
  return explanation;
}

// What explain_direction's first word of the deciding table says, without the tables: the
// dashboard works this out for every alert it keeps.
std::string direction_rule(const JsonValue& record) {
  if (!record.is_object()) return {};
  const auto metadata = record.find("metadata");
  if (metadata == record.end() || !metadata->is_object() || !metadata->contains("direction")) {
    return {};
  }
  const auto alert_name = metadata->find("alert_name");
  const std::optional<std::string> tested =
      tested_text(alert_name != metadata->end() ? *alert_name : JsonValue());
  if (!tested) return "no alert name";
  for (std::size_t table = 0; table < TABLES.size(); ++table) {
    if (const std::optional<CompiledPattern::Match> match = table_match(table, *tested, 0)) {
      return std::string(TABLES[table].name) + ": \"" +
             tested->substr(match->start, match->end - match->start) + "\"";
    }
  }
  return "no table matched";
}

}  // namespace bv::alert_normalizer
