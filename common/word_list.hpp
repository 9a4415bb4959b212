// common/word_list.hpp — several things named in one sentence of a message, as a person
// writes them. Pure function; safe from any thread.
#pragma once

#include <string>
#include <vector>

namespace bv {

// "a", "a and b", "a, b and c"; "" for none.
std::string listed(const std::vector<std::string>& items);

}  // namespace bv
