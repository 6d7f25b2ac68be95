/*
 * Samples host CPU and memory load from a proc directory into a JSON object. MetricsProbe keeps
 * the previous "cpu" line of stat, so each sample's CPU figure is the busy share of the time that
 * passed since the last good reading. The constructor takes the first reading, so the first sample
 * can already report cpu. Memory comes from meminfo as one minus MemAvailable over MemTotal. A
 * figure that cannot be worked out is left out of the object, while activeRuns is always present.
 */
#include "metrics.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <fstream>
#include <utility>

namespace demo {
namespace {

// /proc/meminfo is a few kilobytes; the cap keeps a strange file from costing more.
constexpr std::size_t kMaxMeminfoBytes = 64 * 1024;

constexpr std::string_view kBlanks = " \t";

// The next unsigned number in text after skipping blanks; text moves past it.
std::optional<std::uint64_t> next_number(std::string_view& text) {
  const auto first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return std::nullopt;
  text.remove_prefix(first);
  std::uint64_t value = 0;
  // A missing digit or an out-of-range value makes from_chars fail, which yields nullopt.
  const auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{}) return std::nullopt;
  text.remove_prefix(static_cast<std::size_t>(stop - text.data()));
  return value;
}

// The kB figure of a "Key:   1234 kB" line of meminfo.
std::optional<std::uint64_t> meminfo_value(std::string_view meminfo, std::string_view key) {
  std::size_t at = 0;
  while (at < meminfo.size()) {
    // A last line with no newline gives npos, which is clamped to the size; at then passes the end
    // and the loop stops.
    const auto end = std::min(meminfo.find('\n', at), meminfo.size());
    std::string_view line = meminfo.substr(at, end - at);
    at = end + 1;
    // The key must be followed directly by ':', so a longer key that starts with it does not
    // match.
    if (!line.starts_with(key) || line.substr(key.size(), 1) != ":") continue;
    line.remove_prefix(key.size() + 1);
    return next_number(line);
  }
  return std::nullopt;
}

std::string read_capped(const std::string& path, std::size_t cap) {
  std::ifstream in(path, std::ios::binary);
  std::string text(cap, '\0');
  in.read(text.data(), static_cast<std::streamsize>(cap));
  // A missing or unreadable file gives gcount 0, so the result is empty.
  text.resize(static_cast<std::size_t>(in.gcount()));
  return text;
}

std::string first_line(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

}  // namespace

std::optional<CpuTimes> parse_cpu_times(std::string_view line) {
  if (!line.starts_with("cpu ")) return std::nullopt;
  line.remove_prefix(4);
  // user nice system idle iowait irq softirq steal; guest time is already counted in user.
  std::array<std::uint64_t, 8> fields{};
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const auto value = next_number(line);
    if (!value) {
      if (i < 4) return std::nullopt;  // older kernels stop early; the first four always exist
      break;
    }
    fields[i] = *value;
  }
  CpuTimes times;
  for (const std::uint64_t value : fields) times.total += value;
  // Busy time is everything except idle and iowait. For example, 100 0 50 800 50 gives a total of
  // 1000 and busy time of 150.
  times.busy = times.total - fields[3] - fields[4];
  return times;
}

std::optional<double> cpu_fraction(const CpuTimes& before, const CpuTimes& after) {
  // Counters that did not advance or that went backwards give no figure, which also avoids
  // dividing by zero.
  if (after.total <= before.total || after.busy < before.busy) return std::nullopt;
  const double busy = static_cast<double>(after.busy - before.busy);
  // For example, a move from total 1000 and busy 150 to total 1200 and busy 250 gives 100/200 =
  // 0.5.
  return std::min(1.0, busy / static_cast<double>(after.total - before.total));
}

std::optional<double> memory_fraction(std::string_view meminfo) {
  const auto total = meminfo_value(meminfo, "MemTotal");
  const auto available = meminfo_value(meminfo, "MemAvailable");
  if (!total || !available || *total == 0 || *available > *total) return std::nullopt;
  // For example, MemTotal 8000 and MemAvailable 2000 give 0.75.
  return 1.0 - static_cast<double>(*available) / static_cast<double>(*total);
}

MetricsProbe::MetricsProbe(std::string proc) : proc_(std::move(proc)) {
  last_ = parse_cpu_times(first_line(proc_ + "/stat"));
}

nlohmann::json MetricsProbe::sample(std::size_t active_runs) {
  nlohmann::json data{{"activeRuns", active_runs}};
  const auto now = parse_cpu_times(first_line(proc_ + "/stat"));
  if (now && last_) {
    if (const auto cpu = cpu_fraction(*last_, *now)) data["cpu"] = *cpu;
  }
  // A failed read keeps the older reading, so the next good sample covers both intervals.
  if (now) last_ = now;
  if (const auto memory = memory_fraction(read_capped(proc_ + "/meminfo", kMaxMeminfoBytes)))
    data["memory"] = *memory;
  return data;
}

}  // namespace demo
