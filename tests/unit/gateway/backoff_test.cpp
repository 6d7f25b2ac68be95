/*
 * Checks Backoff's retry schedule. Each next(draw) returns the current wait scaled by one minus
 * the jitter times the draw, then doubles the wait up to the cap, and reset() goes back to the
 * first wait. With the defaults, draw 0.5 turns 1000 ms into 900 ms and the capped 30000 ms into
 * 27000 ms.
 */
#include "gateway/backoff.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace gateway {
namespace {

using std::chrono::milliseconds;

// Calls next with the same draw count times, so a whole schedule compares as plain milliseconds.
std::vector<long> waits(Backoff& backoff, double draw, int count) {
  std::vector<long> result;
  for (int i = 0; i < count; ++i) result.push_back(static_cast<long>(backoff.next(draw).count()));
  return result;
}

struct ScheduleCase {
  const char* name;
  double draw;
  std::vector<long> expected;
  friend void PrintTo(const ScheduleCase& c, std::ostream* os) { *os << c.name; }
};

class BackoffSchedules : public testing::TestWithParam<ScheduleCase> {};

TEST_P(BackoffSchedules, DoublesFromOneSecondUpToThirtyLessTheJitter) {
  Backoff backoff;
  EXPECT_EQ(waits(backoff, GetParam().draw, 8), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BackoffSchedules,
    testing::Values(ScheduleCase{"NoJitter", 0.0, {1000, 2000, 4000, 8000, 16000, 30000, 30000, 30000}},
                    ScheduleCase{"HalfJitter", 0.5, {900, 1800, 3600, 7200, 14400, 27000, 27000, 27000}},
                    ScheduleCase{"FullJitter", 1.0, {800, 1600, 3200, 6400, 12800, 24000, 24000, 24000}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Backoff, ResetStartsAgainFromTheFirstWait) {
  // Jitter 0.0 makes each wait exact, so the cap shows at the fourth wait: 40 doubled would be 80,
  // held to 50.
  Backoff backoff({milliseconds(10), milliseconds(50), 0.0});
  EXPECT_EQ(waits(backoff, 0.0, 4), (std::vector<long>{10, 20, 40, 50}));
  backoff.reset();
  EXPECT_EQ(waits(backoff, 0.0, 2), (std::vector<long>{10, 20}));
}

TEST(Backoff, JitterVariesOnlyWithTheDraw) {
  Backoff low;
  Backoff high;
  EXPECT_EQ(waits(low, 0.1, 3), (std::vector<long>{980, 1960, 3920}));
  EXPECT_EQ(waits(high, 0.9, 3), (std::vector<long>{820, 1640, 3280}));
}

}  // namespace
}  // namespace gateway
