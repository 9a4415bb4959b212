/*
 * Builds the list in one pass, choosing each separator by the position of the item after it.
 */
#include "common/word_list.hpp"

#include <cstddef>

namespace bv {

std::string listed(const std::vector<std::string>& items) {
  std::string text;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) text += i + 1 == items.size() ? " and " : ", ";
    text += items[i];
  }
  return text;
}

}  // namespace bv
