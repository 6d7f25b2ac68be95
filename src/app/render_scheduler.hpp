#pragma once
// Render pacing: coalesces requests into one draw and keeps a minimum interval between draws.
#include <chrono>
#include <cstdint>

namespace app {

using Clock = std::chrono::steady_clock;

struct RenderScheduler {
  Clock::time_point last_render;
  Clock::duration min_interval;
  std::uint64_t request_count = 0;
  bool is_web = false;
  bool render_requested = false;
  bool render_due = false;

  /// Paced for a browser-hosted terminal when `web`.
  explicit RenderScheduler(bool web = false);
  /// Counts the request; true when it is already due.
  bool request_render(const char* reason, Clock::time_point now = Clock::now());
  /// A request that skips the interval: the next pass draws.
  void force_render(const char* reason);
  /// True (and resets the request) when a draw may happen now.
  bool should_render(Clock::time_point now = Clock::now());
  /// When a waiting request becomes drawable; nullopt-like max() when none waits.
  Clock::time_point next_deadline() const;
};

}  // namespace app
