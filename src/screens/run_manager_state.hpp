#pragma once
// The run manager's runs and its filtered, sorted view.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace screens {

/// Lifecycle of a run; the order decides the Active filter and the cancel rule.
enum class RunStatus : std::uint8_t { Pending, Running, Completed, Failed, Cancelled };
enum class RunFilter : std::uint8_t { All, Active, Completed, Failed };
enum class RunSort : std::uint8_t { DateDesc, DateAsc, Status, Agent };

/// Upper-case label such as "RUNNING".
const char* label(RunStatus status);
/// "All", "Active", "Completed", "Failed".
const char* label(RunFilter filter);
/// "Date ↓", "Date ↑", "Status", "Agent".
const char* label(RunSort sort);
/// True for Pending and Running.
bool is_active(RunStatus status);

/// One run as the run manager shows it.
struct RunInfo {
  std::string id;
  std::string name;
  std::string agent;
  RunStatus status = RunStatus::Pending;
  std::string started;
  std::optional<std::string> duration;
  std::optional<std::string> model;
  std::optional<float> progress;
  std::optional<std::uint32_t> input_tokens;
  std::optional<std::uint32_t> output_tokens;
  std::optional<double> cost;
  std::optional<std::string> error;
  std::vector<std::string> logs;
};

/// The three demonstration runs, newest first.
std::vector<RunInfo> demo_runs();

/// Runs (stored newest first), the view settings and the selection within the view.
struct RunManagerState {
  std::vector<RunInfo> runs = demo_runs();
  std::size_t selected_index = 0;
  RunFilter filter = RunFilter::All;
  RunSort sort = RunSort::DateDesc;
  bool show_details = false;

  /// Runs admitted by `filter`, in `sort` order (stable; pointers into `runs`).
  std::vector<const RunInfo*> filtered_runs() const;
  /// Moves the selection down unless it is on the view's last entry.
  void select_next();
  /// Moves the selection up unless it is on the first entry.
  void select_previous();
  /// The view's entry at `selected_index`, or nullptr when there is none.
  const RunInfo* selected_run() const;
  /// Next filter in cycle order; the selection goes back to the first row.
  void next_filter();
  /// Next sort order; the selection keeps its index.
  void next_sort();
};

}  // namespace screens
