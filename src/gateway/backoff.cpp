/*
 * Backoff hands out the current wait and doubles it for next time, capped at longest. With the
 * defaults the waits run 1 s, 2 s, 4 s and on up to 30 s, each cut by up to 20%; a draw of 0.5
 * turns 4000 ms into 3600.
 */
#include "gateway/backoff.hpp"

#include <algorithm>
#include <cmath>

namespace gateway {

Backoff::Backoff(BackoffSchedule schedule) : schedule_(schedule), base_(std::min(schedule.first, schedule.longest)) {}

std::chrono::milliseconds Backoff::next(double draw) {
  const std::chrono::milliseconds base = base_;
  base_ = std::min(base_ * 2, schedule_.longest);
  const double kept = 1.0 - schedule_.jitter * std::clamp(draw, 0.0, 1.0);
  return std::chrono::milliseconds(std::llround(static_cast<double>(base.count()) * kept));
}

void Backoff::reset() { base_ = std::min(schedule_.first, schedule_.longest); }

}  // namespace gateway
