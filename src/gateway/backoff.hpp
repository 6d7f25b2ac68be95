#pragma once
// How long the client waits between connection attempts.
#include <chrono>

namespace gateway {

struct BackoffSchedule {
  std::chrono::milliseconds first{1000};
  std::chrono::milliseconds longest{30000};
  /// Each wait is shortened by up to this share of itself.
  double jitter = 0.2;
};

/// Waits between connection attempts: `first`, doubling up to `longest`. The jitter spreads
/// the retries of many consoles after a Gateway restart; it never lengthens a wait.
class Backoff {
 public:
  explicit Backoff(BackoffSchedule schedule = {});

  /// The wait before the next attempt; `draw`, in [0, 1], picks the jitter.
  std::chrono::milliseconds next(double draw);

  /// After a link has proved healthy the next wait is `first` again.
  void reset();

 private:
  BackoffSchedule schedule_;
  std::chrono::milliseconds base_;
};

}  // namespace gateway
