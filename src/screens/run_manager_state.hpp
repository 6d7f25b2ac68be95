#pragma once
// The run manager's runs and its filtered, sorted view.
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "gateway/protocol.hpp"

namespace screens {

using gateway::RunStatus;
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

/// One run as the run manager shows it. A Gateway's runs carry their times; the
/// demonstration runs carry fixed `started` and `duration` texts instead.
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
  std::deque<std::string> logs;
  std::optional<std::int64_t> started_at;  // Unix ms
  std::optional<std::int64_t> ended_at;    // Unix ms
};

/// A Gateway's run as the run manager keeps it.
RunInfo run_info_from(gateway::Run run);

/// "2m ago" from the start time at `now_ms`, or the fixed text of a demonstration run.
std::string started_text(const RunInfo& run, std::int64_t now_ms);
/// "2m 15s": until the end, or until `now_ms` while the run is active; the fixed text of a
/// demonstration run; nothing for a final run without an end time.
std::optional<std::string> duration_text(const RunInfo& run, std::int64_t now_ms);

/// The three demonstration runs, newest first.
std::vector<RunInfo> demo_runs();

/// Runs, the view settings, the selection within the view and the scroll positions. The view
/// is built once per change of what it depends on, never per frame: by refresh(), which every
/// read through a non-const state does first, and which the app calls once before drawing. Read
/// through a const state (drawing), the view is that of the last refresh().
struct RunManagerState {
  // The view's index of the highlighted run; it follows that run when updates reorder the view.
  std::size_t selected_index = 0;
  RunFilter filter = RunFilter::All;
  RunSort sort = RunSort::DateDesc;
  bool show_details = false;
  bool live = false;           // the runs are a Gateway's, not the demonstration set
  std::size_t log_scroll = 0;  // detail view: log lines read back from the newest
  /// The first row to show; the app sets it to the first row drawn after each frame.
  std::size_t offset = 0;

  RunManagerState();

  /// Every run, in stored order (a run.list's order, then runs that arrived later).
  const std::vector<RunInfo>& runs() const { return runs_; }
  /// Takes a whole new list; the highlight stays on its run when that run is still there.
  void replace_runs(std::vector<RunInfo> runs);
  /// Inserts a run or replaces the one with its id (keeping that one's logs when the new
  /// record brings none); returns the replaced run's status.
  std::optional<RunStatus> upsert(RunInfo run);
  /// Removes the run with this id; false when there is none.
  bool remove(const std::string& id);
  const RunInfo* find(const std::string& id) const;
  /// Appends a log line to a run, keeping its last 1,000; false for an unknown id.
  bool append_log(const std::string& id, std::string line);

  /// Number of runs in the view.
  std::size_t view_size() const;
  std::size_t view_size() {
    refresh();
    return std::as_const(*this).view_size();
  }
  /// The view's entry at `index`, or nullptr past its end.
  const RunInfo* view_at(std::size_t index) const;
  const RunInfo* view_at(std::size_t index) {
    refresh();
    return std::as_const(*this).view_at(index);
  }
  /// Runs admitted by `filter`, in `sort` order (stable).
  std::vector<const RunInfo*> filtered_runs() const;
  std::vector<const RunInfo*> filtered_runs() {
    refresh();
    return std::as_const(*this).filtered_runs();
  }
  /// Rebuilds the view when the runs, the filter or the sort changed since it was built.
  void refresh();
  /// Moves the selection down unless it is on the view's last entry.
  void select_next();
  /// Moves the selection up unless it is on the first entry.
  void select_previous();
  /// Moves the selection by `delta`, stopping at the first and last entry.
  void move_by(long delta);
  /// The view's entry at `selected_index`, or nullptr when there is none.
  const RunInfo* selected_run() const;
  const RunInfo* selected_run() {
    refresh();
    return std::as_const(*this).selected_run();
  }
  /// Next filter in cycle order; the selection goes back to the first row.
  void next_filter();
  /// Next sort order; the selection keeps its index.
  void next_sort();
  /// Moves `offset` just enough to show the selection in `rows` visible rows.
  void scroll_into_view(std::size_t rows);
  /// The first row shown in `rows` visible rows: `offset`, moved as little as keeps the
  /// selection in view.
  std::size_t first_shown(std::size_t rows) const;

 private:
  void reindex();
  // The view must be rebuilt; `follow` keeps the highlight on its run.
  void invalidate(bool follow);

  std::vector<RunInfo> runs_;
  std::unordered_map<std::string, std::size_t> index_;
  std::vector<std::size_t> view_;
  bool view_stale_ = true;
  // The filter and sort the view was built for: both are plain fields that anyone may set.
  RunFilter view_filter_ = RunFilter::All;
  RunSort view_sort_ = RunSort::DateDesc;
  std::optional<std::string> follow_id_;
};

}  // namespace screens
