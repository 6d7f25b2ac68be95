#pragma once
// Runs of the demo Gateway: a simulation that moves on a clock it is handed (Unix milliseconds),
// so the server drives it with timers and tests with made-up times. Every change it makes comes
// out as notices, events for every client.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace demo {

using nlohmann::json;

/// An event for every client: its name and data.
struct Notice {
  std::string event;
  json data;
};
using Notices = std::vector<Notice>;

enum class RunStatus { pending, running, completed, failed, cancelled };

/// "pending", "running", ... as the wire names them.
std::string_view status_name(RunStatus status);

/// Price of a model in USD per million tokens.
struct Price {
  double input = 0;
  double output = 0;
};

/// The price the console's agent builder estimates with; nullopt for a model it has none for,
/// which costs nothing here (a local model).
std::optional<Price> model_price(std::string_view model);

/// How a run unfolds; fixed when it starts.
struct RunPlan {
  std::int64_t begins_ms = 0;      // pending until then
  std::int64_t length_ms = 0;      // running time to completion
  std::optional<double> fails_at;  // the progress at which it fails
  std::uint64_t input_tokens = 0;  // at completion
  std::uint64_t output_tokens = 0;
  Price price;  // per million tokens
  std::int64_t next_step_ms = 0;
  std::int64_t next_log_ms = 0;
  std::size_t steps_logged = 0;
};

struct Run {
  std::string id;
  std::string name;
  std::string agent;
  std::string model;
  RunStatus status = RunStatus::pending;
  std::int64_t started_ms = 0;
  std::optional<std::int64_t> ended_ms;
  double progress = 0;
  std::uint64_t input_tokens = 0;
  std::uint64_t output_tokens = 0;
  double cost = 0;
  std::optional<std::string> error;
  std::vector<std::string> logs;
  RunPlan plan;

  bool active() const { return status == RunStatus::pending || status == RunStatus::running; }
};

/// The wire form of a run.
json run_json(const Run& run);

/// What a run needs of its agent.
struct RunAgent {
  std::string name;
  std::string model;
};

class RunBook {
 public:
  enum class Refusal { none, unknown, not_active, active };

  static constexpr std::size_t kMaxRuns = 200;
  static constexpr std::size_t kMaxLogLines = 200;

  /// Starts with a history of finished runs on agents (none when it is empty). With
  /// runs_per_minute above 0 it starts runs of its own on the agents advance() is given.
  RunBook(std::uint64_t seed, unsigned runs_per_minute, std::int64_t now_ms,
          const std::vector<RunAgent>& agents);

  const Run& start(const RunAgent& agent, const std::string& input, std::int64_t now_ms,
                   Notices& out);
  Refusal cancel(std::string_view id, std::int64_t now_ms, Notices& out);
  /// Removes a finished run.
  Refusal remove(std::string_view id, Notices& out);
  const Run* find(std::string_view id) const;
  /// Runs in the order they are listed, the latest started first.
  struct Page {
    json runs;
    bool more = false;  // runs follow the last of these
  };
  /// At most `limit` runs (all without one) of those listed after the run `before` (from the
  /// first without one); nothing when `before` names no run.
  std::optional<Page> page(std::optional<std::size_t> limit,
                           std::optional<std::string_view> before) const;
  /// Every run, the latest started first.
  json list_json() const { return page(std::nullopt, std::nullopt)->runs; }
  std::size_t active() const;

  /// Moves every run whose time has come up to now_ms, and starts the runs due by the rate on
  /// one of agents.
  void advance(std::int64_t now_ms, const std::vector<RunAgent>& agents, Notices& out);
  /// When advance() next has something to do.
  std::optional<std::int64_t> next_due() const;

 private:
  Run& add(const RunAgent& agent, const std::string& input, std::int64_t now_ms, Notices& out);
  Run make_run(const RunAgent& agent, std::int64_t started_ms);
  void seed_history(const std::vector<RunAgent>& agents, std::int64_t now_ms);
  void step(Run& run, std::int64_t now_ms, Notices& out);
  void update(Run& run, std::int64_t at_ms);
  void add_log(Run& run, std::string line, Notices* out);
  void finish(Run& run, RunStatus status, std::int64_t at_ms);
  void make_room(Notices& out);
  void auto_start(std::int64_t now_ms, const std::vector<RunAgent>& agents, Notices& out);
  std::int64_t auto_gap_ms();
  std::int64_t between(std::int64_t low, std::int64_t high);
  std::size_t index(std::size_t count);
  double fraction(double low, double high);

  std::vector<Run> runs_;  // in the order they were started
  std::mt19937_64 random_;
  unsigned runs_per_minute_;
  std::optional<std::int64_t> next_auto_ms_;
  std::size_t made_ = 0;
};

}  // namespace demo
