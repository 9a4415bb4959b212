// common/edit_distance.hpp — how far apart two words are, for "did you mean" suggestions
// in the tools' messages. Pure function; safe from any thread.
#pragma once

#include <cstddef>
#include <string_view>

namespace bv {

// Levenshtein distance: single-character insertions, deletions and substitutions.
std::size_t edit_distance(std::string_view a, std::string_view b);

// The same, with two adjacent characters swapped as one edit ("tiem" is one edit from
// "time", not two): the optimal string alignment distance.
std::size_t edit_distance_with_swaps(std::string_view a, std::string_view b);

}  // namespace bv
