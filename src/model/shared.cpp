/*
 * Derives a frame rate from the recorded render times.
 */
#include "model/shared.hpp"

#include <numeric>

namespace model {

std::uint64_t renders_per_second(const std::deque<std::uint64_t>& render_times) {
  if (render_times.empty()) return 0;
  const double sum = std::accumulate(render_times.begin(), render_times.end(), 0.0);
  const double mean = sum / static_cast<double>(render_times.size());
  if (!(mean > 0.0)) return 0;
  // Example: 16 and 18 ms average 17, and 1000 / 17 truncates to 58; an empty list or a zero mean
  // gives 0.
  return static_cast<std::uint64_t>(1000.0 / mean);
}

}  // namespace model
