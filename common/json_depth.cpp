/*
 * Measures nesting with a list of pending nodes on the heap, so deep input cannot exhaust the call
 * stack here.
 */
#include "common/json_depth.hpp"

#include <utility>
#include <vector>

namespace bv {

std::size_t json_depth(const JsonValue& value) {
  std::size_t deepest = 0;
  // Each number counts the containers around its node, so the root starts at 0.
  std::vector<std::pair<const JsonValue*, std::size_t>> pending{{&value, 0}};
  while (!pending.empty()) {
    const auto [node, depth] = pending.back();
    pending.pop_back();
    if (!node->is_structured()) continue;
    const std::size_t inner = depth + 1;
    if (inner > deepest) deepest = inner;
    for (const JsonValue& child : *node) pending.emplace_back(&child, inner);
  }
  return deepest;
}

void check_json_depth(const JsonValue& value) {
  if (json_depth(value) > MAX_JSON_DEPTH) throw JsonDepthError();
}

}  // namespace bv
