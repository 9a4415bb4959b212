/*
 * Runs one table of word pairs through the plain distance and the one that counts a swap as a
 * single edit. The second is also called with its arguments reversed, since it must give the same
 * number both ways.
 */
#include <gtest/gtest.h>

#include "common/edit_distance.hpp"

namespace bv {
namespace {

// Both distances on one table: they differ only where two adjacent letters are swapped.
TEST(EditDistance, SwapsCountOnceOnlyWhenAskedFor) {
  struct Case { const char* a; const char* b; std::size_t plain; std::size_t with_swaps; };
  // "abc" to "ca" stays at 3 with swaps: swapping to "ac" and then inserting "b" between the
  // swapped letters would cost 2, and that is not allowed.
  const Case cases[] = {
      {"", "", 0, 0},           {"", "time", 4, 4},          {"time", "time", 0, 0},
      {"tiem", "time", 2, 1},   {"itme", "time", 2, 1},      {"tmie", "time", 2, 1},
      {"alert_nme", "alert_name", 1, 1}, {"prise", "price", 1, 1}, {"tickr", "ticker", 1, 1},
      {"side", "time", 2, 2},   {"ab", "ba", 2, 1},          {"abc", "ca", 3, 3},
      {"tiemstamp", "timestamp", 2, 1}, {"ticekr", "ticker", 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    EXPECT_EQ(edit_distance(c.a, c.b), c.plain);
    EXPECT_EQ(edit_distance_with_swaps(c.a, c.b), c.with_swaps);
    EXPECT_EQ(edit_distance_with_swaps(c.b, c.a), c.with_swaps);
  }
}

}  // namespace
}  // namespace bv
