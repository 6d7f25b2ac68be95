#pragma once
// The machine's CPU and memory use, read from /proc, for the system.metrics event.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace demo {

/// Jiffies from the aggregate "cpu" line of /proc/stat.
struct CpuTimes {
  std::uint64_t busy = 0;
  std::uint64_t total = 0;
};

/// The first line of /proc/stat, or nullopt when it is not the aggregate cpu line.
std::optional<CpuTimes> parse_cpu_times(std::string_view line);

/// The busy share of the time between two readings; nullopt when no time passed.
std::optional<double> cpu_fraction(const CpuTimes& before, const CpuTimes& after);

/// 1 - MemAvailable / MemTotal from the text of /proc/meminfo.
std::optional<double> memory_fraction(std::string_view meminfo);

/// Takes readings from a /proc folder; CPU use is measured between consecutive samples.
class MetricsProbe {
 public:
  explicit MetricsProbe(std::string proc = "/proc");
  /// The system.metrics data: "cpu" and "memory" are left out when they cannot be measured.
  nlohmann::json sample(std::size_t active_runs);

 private:
  std::string proc_;
  std::optional<CpuTimes> last_;
};

}  // namespace demo
