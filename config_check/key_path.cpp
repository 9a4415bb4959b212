/*
 * Turns key paths from text into segments and back, and follows them through a JSON tree.
 * parse_key_path gives a.0 and a[0] the same segments, and find_setting decides by the container
 * it has reached whether "0" is a member name or an element. closest_setting works the other way:
 * it spells out the paths in the tree and keeps the one nearest to a given text.
 */
#include "config_check/key_path.hpp"

#include <charconv>

#include "common/edit_distance.hpp"
#include "config_check/error_line.hpp"

namespace bv::config_check {
namespace {

[[noreturn]] void not_a_key_path(std::string_view text) {
  throw ToolError("error: \"" + std::string(text) + "\" is not a key path (write it as section.key, "
                  "with list elements by index: brokers.projectx.accounts.0.enabled)");
}

struct Closest {
  // A view: the text behind it must outlive the walk.
  std::string_view wanted;
  std::string best;
  std::size_t distance = 0;
  bool found = false;

  void consider(const std::string& path) {
    const std::size_t d = edit_distance(wanted, path);
    // found marks the first candidate, because a distance of 0 is also a real result. The strict
    // comparison keeps the earlier of two equally near paths.
    if (!found || d < distance) {
      best = path;
      distance = d;
      found = true;
    }
  }
};

// Trees are nested at most MAX_JSON_DEPTH deep, as the reader refuses deeper ones.
void walk(const JsonValue& tree, const std::string& where, Closest& closest) {
  if (tree.is_object()) {
    for (const auto& [key, value] : tree.items()) {
      const std::string path = where.empty() ? key : where + "." + key;
      closest.consider(path);
      walk(value, path, closest);
    }
  } else if (tree.is_array()) {
    for (std::size_t i = 0; i < tree.size(); ++i) {
      const std::string path = where + "." + std::to_string(i);
      closest.consider(path);
      walk(tree[i], path, closest);
    }
  }
}

}  // namespace

// For "a[0].b", the bracket stores a and then 0 and sets after_index; the dot is then allowed
// although segment is empty; b is gathered and stored after the loop.
KeyPath parse_key_path(std::string_view text) {
  KeyPath path;
  std::string segment;
  bool after_index = false;  // "[0]" just closed: a dot or another "[" must follow
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '.') {
      // An empty segment here means a leading or doubled dot, unless an index has just closed.
      if (segment.empty() && !after_index) not_a_key_path(text);
      if (!segment.empty()) path.push_back(std::move(segment));
      // A moved-from string holds an unspecified value, so it is cleared before reuse.
      segment.clear();
      after_index = false;
    } else if (c == '[') {
      const std::size_t close = text.find(']', i);
      // "[0]" alone is refused, as nothing stands before it. The second bracket of a[0][1] passes
      // with an empty segment, because path already holds a and 0.
      if (close == std::string_view::npos || (segment.empty() && path.empty())) not_a_key_path(text);
      if (!segment.empty()) path.push_back(std::move(segment));
      segment.clear();
      const std::string index(text.substr(i + 1, close - i - 1));
      if (index_of(index) < 0) not_a_key_path(text);
      path.push_back(index);
      // Continues from the closing bracket; the loop's own step moves past it.
      i = close;
      after_index = true;
    } else {
      if (after_index) not_a_key_path(text);
      segment += c;
    }
  }
  // Ending with nothing gathered is right only after an index: "a[0]" passes, while "" and "a."
  // are refused.
  if (!segment.empty()) {
    path.push_back(std::move(segment));
  } else if (!after_index) {
    not_a_key_path(text);
  }
  return path;
}

std::string key_path_text(const KeyPath& path) {
  std::string text;
  for (const std::string& segment : path) text += (text.empty() ? "" : ".") + segment;
  return text;
}

long long index_of(const std::string& segment) {
  long long index = -1;
  const char* end = segment.data() + segment.size();
  const auto [ptr, ec] = std::from_chars(segment.data(), end, index);
  // from_chars reads "12x" as 12 and stops, which ptr != end catches; it reports overflow through
  // ec, and "-3" is caught by its sign.
  if (segment.empty() || ec != std::errc{} || ptr != end || index < 0) return -1;
  return index;
}

// The result points into tree, so it holds only while tree lives unchanged. An empty path gives
// tree itself.
const JsonValue* find_setting(const JsonValue& tree, const KeyPath& path) {
  const JsonValue* here = &tree;
  for (const std::string& segment : path) {
    if (here->is_object()) {
      const auto found = here->find(segment);
      if (found == here->end()) return nullptr;
      here = &*found;
    } else if (here->is_array()) {
      const long long index = index_of(segment);
      if (index < 0 || static_cast<std::size_t>(index) >= here->size()) return nullptr;
      here = &(*here)[static_cast<std::size_t>(index)];
    } else {
      return nullptr;
    }
  }
  return here;
}

std::string closest_setting(const JsonValue& tree, std::string_view wanted) {
  Closest closest;
  closest.wanted = wanted;
  walk(tree, "", closest);
  return closest.best;
}

}  // namespace bv::config_check
