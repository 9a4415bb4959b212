/*
 * Turns the explanation object of an alert into short lines for a person, and checks a source hint
 * for likely typing errors. explain_files gets each parsed payload from for_each_payload, has
 * explain_alert explain it, and writes either that object as JSON or the text of
 * explanation_lines. That text is put together from one helper per topic: source, direction, text
 * and time. The helpers decide nothing about the alert themselves; they only word what the
 * explanation already records, and they rely on its members being there.
 */
#include "tools/alert/alert_tool.hpp"

#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include <brackenvolde/alert_explanation.hpp>
#include <brackenvolde/alert_normalizer.hpp>
#include "common/edit_distance.hpp"
#include "common/json_depth.hpp"
#include "common/json_text.hpp"
#include "common/word_list.hpp"

namespace bv::alert_tool {
namespace {

// A value for a person: text in quotes as it is (only control characters escaped, so a
// line stays one line), anything else in its JSON form.
std::string quoted(const JsonValue& value) {
  if (!value.is_string()) return to_json_text(value, JsonStyle::compact);
  std::string text = "\"";
  for (const char c : value.get_ref<const JsonValue::string_t&>()) {
    // Without the cast, bytes of a multi-byte UTF-8 character would be negative where char is
    // signed, and so pass for control characters.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      // The character is written as a JSON string of its own and the surrounding quotes are cut
      // off, so a newline comes out as a backslash and an n.
      const std::string escaped = to_json_text(std::string(1, c), JsonStyle::compact);
      text += escaped.substr(1, escaped.size() - 2);
    } else {
      text += c;
    }
  }
  return text + "\"";
}

// No key tells the source, so the server decides by the route the payload is posted to.
constexpr const char* ROUTES_LINE =
    "route: no key tells the source, so the server's route does: /webhook gives the hint "
    "\"tradingview\" (TradingView mapping), /alert gives \"discord\" (Discord mapping); "
    "see either with --source\n";

// The rule says which other members are read: "key" needs at least one entry in keys, "hint" needs
// hint. A payload recognised by its ticker key gives (key "ticker") after the name.
std::string source_line(const JsonValue& source) {
  const std::string rule = source["rule"].get<std::string>();
  std::string line = "source: " + source["name"].get<std::string>() + " (";
  if (rule == "key") {
    line += "key " + quoted(source["keys"].front());
  } else if (rule == "keys") {
    line += "keys \"text\" and \"source\"";
  } else if (rule == "hint") {
    line += "hint " + quoted(source["hint"]);
  } else {
    line += "no key tells and no hint";
  }
  line += ")";
  if (source["mapping"] == "generic") line += ", generic mapping";
  return line + "\n";
}

std::string matched_words(const JsonValue& words) {
  std::vector<std::string> items;
  for (const JsonValue& word : words) {
    items.push_back(quoted(word["word"]) + " at " + std::to_string(word["start"].get<std::size_t>()) +
                    "\u2013" + std::to_string(word["end"].get<std::size_t>()));
  }
  return listed(items);
}

std::string direction_line(const JsonValue& direction, const std::string& mapping) {
  // A null direction means the mapping never looks for one, unlike a direction object whose tested
  // member is null, where it looked and had nothing to test.
  if (direction.is_null()) return "direction: none \u2014 the " + mapping + " mapping reads none\n";
  std::string line = "direction: " + direction["value"].get<std::string>() + " \u2014 ";
  if (direction["tested"].is_null()) {
    // Two cases share a null tested: no key was found at all, or one was found whose value is not
    // truthy.
    if (direction["key"].is_null()) return line + "no alert_name or alert key\n";
    return line + "the alert name (key " + quoted(direction["key"]) +
           ") is not truthy, nothing tested\n";
  }
  std::vector<std::string> unmatched;
  std::vector<std::string> matched;           // table names
  std::vector<std::string> matched_words_of;  // 'buy "long" at 6–10' for each
  std::string first_words;                    // '"long" at 6–10' of the deciding table
  for (const JsonValue& table : direction["tables"]) {
    const std::string name = table["table"].get<std::string>();
    if (table["matched"].get<bool>()) {
      const std::string words = matched_words(table["words"]);
      // This has to run before the push below, as an empty list is what marks the first match.
      // Tables are taken in the order given, so the first one that matched is reported as the
      // winner.
      if (matched.empty()) first_words = words;
      matched.push_back(name);
      matched_words_of.push_back(name + " " + words);
    } else {
      unmatched.push_back(name);
    }
  }
  // The decision first, then the tables that had no word.
  std::vector<std::string> clauses;
  // With one match the words follow directly, as in: buy table matched "long" at 6–10.
  if (matched.size() == 1) clauses.push_back(matched.front() + " table matched " + first_words);
  if (matched.size() > 1) {
    // Words of several kinds: the order of the tables decides, and the reader sees which.
    std::string each;
    for (const std::string& words : matched_words_of) each += (each.empty() ? "" : ", ") + words;
    clauses.push_back(listed(matched) + " tables matched: " + each);
    clauses.push_back(matched.front() + " wins by the order buy, sell, flat");
  }
  if (!unmatched.empty()) {
    // The tested text is quoted only when no table matched; otherwise the matched words already
    // show what was found.
    clauses.push_back(listed(unmatched) + (unmatched.size() == 1 ? " table" : " tables") +
                      " no match" + (matched.empty() ? " in " + quoted(direction["tested"]) : ""));
  }
  for (std::size_t k = 0; k < clauses.size(); ++k) line += (k > 0 ? "; " : "") + clauses[k];
  return line + "\n";
}

std::string text_line(const JsonValue& text) {
  std::string line = "text: " + quoted(text["value"]) + " \u2014 ";
  std::vector<std::string> used;
  std::vector<std::string> dropped;
  for (const JsonValue& part : text["parts"]) {
    // This part ends the line at once, so the used and dropped lists matter only for text composed
    // of several parts.
    if (part["part"] == "text") {  // the other mappings pass one member through
      return line + (part["used"].get<bool>() ? "passed through from key " + quoted(part["key"])
                                              : part["why"].get<std::string>()) + "\n";
    }
    std::string name = part["part"].get<std::string>();
    // The key is named only where it differs from the part, so a price read from "close" shows as
    // price (key "close"), but one read from "price" stays plain.
    if (!part["key"].is_null() && part["key"] != part["part"]) {
      name += " (key " + quoted(part["key"]) + ")";
    }
    if (part["used"].get<bool>()) {
      used.push_back(name);
    } else {
      dropped.push_back(name + " (" + part["why"].get<std::string>() + ")");
    }
  }
  if (!used.empty()) line += "from " + listed(used);
  if (!dropped.empty()) line += (used.empty() ? "" : "; ") + std::string("dropped ") + listed(dropped);
  return line + "\n";
}

std::string time_line(const JsonValue& time) {
  const std::string step = time["step"].get<std::string>();
  // This comes before the other members are read, since without a time key there is nothing to
  // show for them.
  if (step == "absent") return "time: no time key \u2192 null\n";
  const std::string read = quoted(time["read"]);
  const std::string key = " (key " + quoted(time["key"]) + ")";
  // A string result is shown bare after the arrow, while the value as read keeps its quotes, so a
  // reader can tell text from a number in the input.
  const std::string value = time["value"].is_string() ? time["value"].get<std::string>()
                                                      : quoted(time["value"]);
  if (step == "letter") return "time: " + read + " has an upper-case T or Z, kept as is" + key + "\n";
  if (step == "seconds" || step == "milliseconds") {
    return "time: " + read + " read as " + step + " \u2192 " + value + key + "\n";
  }
  if (step == "out_of_range") {
    return "time: " + read + " read as a number is outside the years 1 to 9999, kept as " +
           quoted(time["value"]) + key + "\n";
  }
  if (step == "date_time") return "time: " + read + " read as date and time \u2192 " + value + key + "\n";
  if (step == "not_truthy") return "time: " + read + " is not truthy \u2192 null" + key + "\n";
  if (step == "passed_through") return "time: " + read + " passed through as it is" + key + "\n";
  // Any step not handled above ends up here, so a new step needs its own branch or it gets this
  // wording.
  return "time: " + read + " is neither a number nor a date and time, kept as is" + key + "\n";
}

}  // namespace

std::string explanation_lines(const JsonValue& explanation, bool name_routes) {
  const std::string mapping = explanation["source"]["mapping"].get<std::string>();
  std::string lines = source_line(explanation["source"]);
  const std::string rule = explanation["source"]["rule"].get<std::string>();
  // The rule "hint" counts too, because a hint is what decided only when no key did.
  if (name_routes && (rule == "hint" || rule == "default")) lines += ROUTES_LINE;
  lines += direction_line(explanation["direction"], mapping);
  lines += text_line(explanation["text"]);
  lines += time_line(explanation["time"]);
  for (const JsonValue& hint : explanation["hints"]) lines += "hint: " + hint.get<std::string>() + "\n";
  // The text closes with either the error or the record; the record is not looked up when there is
  // an error.
  if (explanation.contains("error")) {
    lines += "error: " + explanation["error"].get<std::string>() + "\n";
  } else {
    lines += "record: " + to_json_text(explanation["record"], JsonStyle::compact) + "\n";
  }
  return lines;
}

bool explain_files(const std::vector<std::string>& files, std::string_view source_hint,
                   bool hint_given, bool json, std::ostream& out, std::ostream& err) {
  bool first = true;
  const bool all_ok = for_each_payload(files, err, [&](JsonValue&& payload, const std::string& name) {
    const JsonValue explanation = alert_normalizer::explain_alert(payload, source_hint);
    std::string text;
    // The whole text is built before anything reaches out, so a failure leaves no half-written
    // explanation. The depth error is rethrown as a plain runtime_error because error_text would
    // otherwise label it "not JSON", though the payload parsed well.
    try {
      text = json ? to_json_text(explanation) + "\n"
                  : "file: " + name + "\n" + explanation_lines(explanation, !hint_given);
    } catch (const JsonDepthError& error) {
      throw std::runtime_error(unwritable_record_text(error));
    }
    // The blank line goes between explanations, not after the last. As first changes only once a
    // text is ready, a file that failed earlier leaves no stray blank line at the top.
    if (!first && !json) out << '\n';
    first = false;
    out << text;
    if (explanation.contains("error")) {
      err << "brackenvolde-alert: " << name << ": " << explanation["error"].get<std::string>()
          << '\n';
      // The explanation is already out and the message already on err, so false marks the failure
      // without a second message, which an exception would add.
      return false;
    }
    return true;
  });
  out.flush();
  return all_ok;
}

std::string unknown_hint_warning(std::string_view source_hint) {
  // The names a route gives, and the ones the server's callers use for the rest.
  constexpr std::string_view KNOWN[] = {"tradingview", "discord", "webhook", "unknown"};
  std::string hint(source_hint);
  for (char& c : hint) {
    // Only ASCII letters are folded, whatever the locale. The spelling as given is kept in
    // source_hint for the warning.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (hint.empty()) return "";
  std::string_view closest;
  std::size_t best = 0;
  for (const std::string_view known : KNOWN) {
    if (hint == known) return "";
    const std::size_t distance = edit_distance(hint, known);
    // The first name is taken whatever its distance, and later ones must be strictly closer, so a
    // tie goes to the earlier name. "Webhok" becomes "webhok", one letter short of "webhook",
    // which therefore replaces the names before it.
    if (closest.empty() || distance < best) {
      closest = known;
      best = distance;
    }
  }
  return "warning: unknown --source " + quoted(JsonValue(std::string(source_hint))) +
         "; did you mean \"" + std::string(closest) + "\"? Payloads whose keys do not tell their "
         "source take the generic mapping, with " + quoted(JsonValue(hint)) + " as their source";
}

}  // namespace bv::alert_tool
