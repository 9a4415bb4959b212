#include "tools/alert/round_workers.hpp"

#include <atomic>
#include <cstddef>
#include <vector>

#include <gtest/gtest.h>

namespace bv::alert_tool {
namespace {

// Rounds of every size, empty ones among them, each task run exactly once, and the round
// over when run returns: a thread that missed a round, or ran one twice, shows here (or
// never returns).
TEST(RoundWorkers, RunEveryTaskOfEveryRoundOnceBeforeReturning) {
  for (const unsigned threads : {1u, 2u, 5u}) {
    SCOPED_TRACE(threads);
    RoundWorkers workers(threads);
    for (std::size_t round = 0; round < 300; ++round) {
      const std::size_t count = round % 11;
      std::vector<std::atomic<int>> runs(count);
      workers.run(count, [&](std::size_t i) { ++runs[i]; });
      for (std::size_t i = 0; i < count; ++i) ASSERT_EQ(runs[i].load(), 1) << "round " << round;
    }
  }
}

}  // namespace
}  // namespace bv::alert_tool
