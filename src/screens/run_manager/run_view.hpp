#pragma once
// The run manager's view of the runs: which it shows, in which order, which is highlighted, and
// the times a run shows.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/runs.hpp"

namespace screens::run_manager {

enum class RunFilter : std::uint8_t { All, Active, Completed, Failed, Cancelled };
enum class RunSort : std::uint8_t { DateDesc, DateAsc, Status, Agent };

/// "All", "Active", "Completed", "Failed", "Cancelled".
const char* label(RunFilter filter);
/// "Date ↓", "Date ↑", "Status", "Agent".
const char* label(RunSort sort);

/// "2m ago" from the start time at `now_ms`, or the fixed text of a demonstration run.
std::string started_text(const model::RunInfo& run, std::int64_t now_ms);
/// "2m 15s": until the end, or until `now_ms` while the run is active; the fixed text of a
/// demonstration run; nothing for a final run without an end time.
std::optional<std::string> duration_text(const model::RunInfo& run, std::int64_t now_ms);

/// The runs a filter admits in a sort's order, and the highlighted one. Built by `sync` once per
/// change of what it depends on, never per frame; the other members read or move within the view
/// the last `sync` built, so callers sync first (until they do, `at` finds no run).
class RunView {
 public:
  RunFilter filter() const { return filter_; }
  RunSort sort() const { return sort_; }
  /// Rebuilds the view when the runs or the filter or sort changed since it was built; after a
  /// change of the runs the highlight stays on its run, or on the last row when that run left.
  void sync(const model::Runs& runs);
  /// Number of runs in the view.
  std::size_t size() const { return view_.size(); }
  /// The view's entry at `index`, or nullptr past its end.
  const model::RunInfo* at(const model::Runs& runs, std::size_t index) const;
  std::size_t selected_index() const { return selected_; }
  /// The highlighted run, or nullptr when there is none.
  const model::RunInfo* selected(const model::Runs& runs) const { return at(runs, selected_); }
  void select(const model::Runs& runs, std::size_t index);
  /// Moves the highlight down unless it is on the view's last entry.
  void select_next(const model::Runs& runs);
  /// Moves the highlight up unless it is on the first entry.
  void select_previous(const model::Runs& runs);
  /// Moves the highlight by `delta`, stopping at the first and last entry.
  void move_by(const model::Runs& runs, long delta);
  /// Next filter in cycle order; the highlight goes back to the first row.
  void next_filter();
  /// Next sort order; the highlight keeps its index.
  void next_sort();

 private:
  void note_selection(const model::Runs& runs);

  std::vector<const model::RunInfo*> view_;  // the runs' own records, valid for the version built for
  std::size_t selected_ = 0;
  RunFilter filter_ = RunFilter::All;
  RunSort sort_ = RunSort::DateDesc;
  // The runs' version the view was built for; none once the filter or sort changed.
  std::optional<std::uint64_t> built_for_;
  // The highlighted run, followed when the runs change.
  std::optional<std::string> selected_id_;
};

}  // namespace screens::run_manager
