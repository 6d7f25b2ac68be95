/*
 * Holds the run manager's runs in a vector with an id-to-position map, plus a view of positions
 * filtered and sorted for display. Each method that changes the runs in a way the view depends on
 * calls invalidate before the change, while the old view still names the highlighted run, so
 * refresh can put the highlight back on that run. refresh rebuilds lazily, when marked stale or
 * when the public filter or sort fields differ from those it last used; the non-const accessors
 * call it, so reads through a mutable state see a current view. Display helpers produce labels,
 * elapsed and duration texts, and the record built from a gateway run.
 */
#include "screens/run_manager_state.hpp"

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <utility>

#include "screens/list_view.hpp"

namespace screens {

namespace {

bool admitted(RunFilter filter, RunStatus status) {
  switch (filter) {
    case RunFilter::All: return true;
    case RunFilter::Active: return is_active(status);
    case RunFilter::Completed: return status == RunStatus::Completed;
    case RunFilter::Failed: return status == RunStatus::Failed;
  }
  return false;
}

// Runs without a start time (the demonstration set) compare equal and keep their stored order.
bool started_later(const RunInfo& a, const RunInfo& b) { return a.started_at.value_or(0) > b.started_at.value_or(0); }

void order(std::vector<std::size_t>& view, const std::vector<RunInfo>& runs, RunSort sort) {
  const auto by = [&](auto less) {
    // Sorts positions by the run each names, stably, so equal keys keep stored order.
    std::stable_sort(view.begin(), view.end(), [&](std::size_t a, std::size_t b) { return less(runs[a], runs[b]); });
  };
  switch (sort) {
    case RunSort::DateDesc: by(started_later); break;
    case RunSort::DateAsc:
      by(started_later);
      // After the reverse, ties come out in reverse stored order.
      std::reverse(view.begin(), view.end());
      break;
    case RunSort::Status:
      by([](const RunInfo& a, const RunInfo& b) { return std::string_view(label(a.status)) < label(b.status); });
      break;
    case RunSort::Agent:
      // std::string compares as unsigned bytes, a prefix before the longer text.
      by([](const RunInfo& a, const RunInfo& b) { return a.agent < b.agent; });
      break;
  }
}

// "2m 15s" style, the seconds of a minute always two digits as in "1m 05s".
std::string span_text(std::int64_t millis) {
  // Negative spans print "0s"; 7,380,000 ms is 7380 s, which gives 2 hours and 7380 % 3600 / 60 =
  // 3 minutes, "2h 03m", with seconds dropped.
  const std::int64_t secs = std::max<std::int64_t>(millis, 0) / 1000;
  char text[48];
  if (secs < 60) {
    std::snprintf(text, sizeof text, "%llds", static_cast<long long>(secs));
  } else if (secs < 3600) {
    std::snprintf(text, sizeof text, "%lldm %02llds", static_cast<long long>(secs / 60),
                  static_cast<long long>(secs % 60));
  } else {
    std::snprintf(text, sizeof text, "%lldh %02lldm", static_cast<long long>(secs / 3600),
                  static_cast<long long>(secs % 3600 / 60));
  }
  return text;
}

// Only these fields feed the filter and sort, so an update that changes nothing else keeps the
// built view valid.
bool view_key_changed(const RunInfo& before, const RunInfo& after) {
  return before.status != after.status || before.agent != after.agent || before.started_at != after.started_at;
}

}  // namespace

const char* label(RunStatus status) {
  switch (status) {
    case RunStatus::Pending: return "PENDING";
    case RunStatus::Running: return "RUNNING";
    case RunStatus::Completed: return "COMPLETED";
    case RunStatus::Failed: return "FAILED";
    case RunStatus::Cancelled: return "CANCELLED";
  }
  return "";
}

const char* label(RunFilter filter) {
  switch (filter) {
    case RunFilter::All: return "All";
    case RunFilter::Active: return "Active";
    case RunFilter::Completed: return "Completed";
    case RunFilter::Failed: return "Failed";
  }
  return "";
}

const char* label(RunSort sort) {
  switch (sort) {
    case RunSort::DateDesc: return "Date ↓";
    case RunSort::DateAsc: return "Date ↑";
    case RunSort::Status: return "Status";
    case RunSort::Agent: return "Agent";
  }
  return "";
}

bool is_active(RunStatus status) { return status == RunStatus::Pending || status == RunStatus::Running; }

// None of these has started_at, so the texts shown come from the fixed started and duration
// fields.
std::vector<RunInfo> demo_runs() {
  return {
      RunInfo{.id = "run-001",
              .name = "Data Analysis Task",
              .agent = "data-analyst",
              .status = RunStatus::Running,
              .started = "2m ago",
              .duration = "2m 15s",
              .model = "gpt-4-turbo",
              .progress = 0.65F,
              .input_tokens = 1250,
              .output_tokens = 850,
              .cost = 0.0315,
              .error = std::nullopt,
              .logs = {"[00:00] Run started", "[00:15] Loading data from source...",
                       "[00:45] Processing 1,234 records...", "[01:30] Analyzing patterns...",
                       "[02:15] Generating insights..."}},
      RunInfo{.id = "run-002",
              .name = "Code Review",
              .agent = "code-reviewer",
              .status = RunStatus::Completed,
              .started = "15m ago",
              .duration = "3m 42s",
              .model = "gpt-4",
              .progress = 1.0F,
              .input_tokens = 3200,
              .output_tokens = 1800,
              .cost = 0.075,
              .error = std::nullopt,
              .logs = {"[00:00] Run started", "[00:30] Analyzing code structure...", "[01:45] Checking for issues...",
                       "[02:30] Generating recommendations...", "[03:42] Review complete"}},
      RunInfo{.id = "run-003",
              .name = "Document Generation",
              .agent = "writer",
              .status = RunStatus::Failed,
              .started = "1h ago",
              .duration = "1m 05s",
              .model = "gpt-3.5-turbo",
              .progress = 0.25F,
              .input_tokens = 450,
              .output_tokens = 120,
              .cost = 0.0086,
              .error = "API rate limit exceeded",
              .logs = {"[00:00] Run started", "[00:30] Loading template...", "[01:05] ERROR: API rate limit exceeded"}},
  };
}

RunInfo run_info_from(gateway::Run run) {
  // started and duration stay empty because a live run's texts are computed from started_at and
  // ended_at.
  return RunInfo{.id = std::move(run.id),
                 .name = std::move(run.name),
                 .agent = std::move(run.agent),
                 .status = run.status,
                 .started = {},
                 .duration = std::nullopt,
                 .model = std::move(run.model),
                 .progress = run.progress,
                 .input_tokens = run.input_tokens,
                 .output_tokens = run.output_tokens,
                 .cost = run.cost,
                 .error = std::move(run.error),
                 .logs = {std::make_move_iterator(run.logs.begin()), std::make_move_iterator(run.logs.end())},
                 .started_at = run.started_at,
                 .ended_at = run.ended_at};
}

std::string started_text(const RunInfo& run, std::int64_t now_ms) {
  if (!run.started_at) return run.started;
  // Negative elapsed time shows as "0s ago"; 7,500,000 ms is 7500 s, under 86400, so 7500 / 3600 =
  // 2 gives "2h ago", since whole units round down.
  const std::int64_t secs = std::max<std::int64_t>(now_ms - *run.started_at, 0) / 1000;
  if (secs < 60) return std::to_string(secs) + "s ago";
  if (secs < 3600) return std::to_string(secs / 60) + "m ago";
  if (secs < 86400) return std::to_string(secs / 3600) + "h ago";
  return std::to_string(secs / 86400) + "d ago";
}

std::optional<std::string> duration_text(const RunInfo& run, std::int64_t now_ms) {
  if (!run.started_at) return run.duration;
  // An end time takes precedence, so a finished run keeps a fixed duration regardless of status.
  if (run.ended_at) return span_text(*run.ended_at - *run.started_at);
  if (is_active(run.status)) return span_text(now_ms - *run.started_at);
  return std::nullopt;
}

RunManagerState::RunManagerState() { replace_runs(demo_runs()); }

void RunManagerState::replace_runs(std::vector<RunInfo> runs) {
  // Runs before the runs are cleared, so the highlight's id is read from the old view while its
  // positions still match.
  invalidate(true);
  runs_.clear();
  runs_.reserve(runs.size());
  index_.clear();
  index_.reserve(runs.size());
  for (RunInfo& run : runs) {
    // A repeated id keeps its first run.
    if (index_.emplace(run.id, runs_.size()).second) runs_.push_back(std::move(run));
  }
}

std::optional<RunStatus> RunManagerState::upsert(RunInfo run) {
  const auto it = index_.find(run.id);
  if (it == index_.end()) {
    // Called before the push, because invalidate reads the highlighted run through the current
    // view.
    invalidate(true);
    index_.emplace(run.id, runs_.size());
    runs_.push_back(std::move(run));
    return std::nullopt;
  }
  RunInfo& stored = runs_[it->second];
  const RunStatus before = stored.status;
  // A change to any other field updates the record in place; the view holds positions, which stay
  // valid.
  if (view_key_changed(stored, run)) invalidate(true);
  // An update with no log lines keeps the lines already gathered.
  if (run.logs.empty()) run.logs = std::move(stored.logs);
  stored = std::move(run);
  return before;
}

bool RunManagerState::remove(const std::string& id) {
  const auto it = index_.find(id);
  if (it == index_.end()) return false;
  // Invalidated before the erase so the highlight's id is taken while positions still match the
  // view.
  invalidate(true);
  runs_.erase(runs_.begin() + static_cast<std::ptrdiff_t>(it->second));
  // Erasing shifts every later run down by one, so every stored position is rebuilt.
  reindex();
  return true;
}

const RunInfo* RunManagerState::find(const std::string& id) const {
  const auto it = index_.find(id);
  return it == index_.end() ? nullptr : &runs_[it->second];
}

bool RunManagerState::append_log(const std::string& id, std::string line) {
  const auto it = index_.find(id);
  if (it == index_.end()) return false;
  auto& logs = runs_[it->second].logs;
  // Someone reading back keeps the same lines in sight.
  if (show_details && log_scroll > 0 && selected_run() == &runs_[it->second]) ++log_scroll;
  logs.push_back(std::move(line));
  // Drops the oldest line once the cap is passed, so the deque holds at most MAX_RUN_LOG_LINES.
  if (logs.size() > gateway::MAX_RUN_LOG_LINES) logs.pop_front();
  return true;
}

void RunManagerState::reindex() {
  index_.clear();
  for (std::size_t i = 0; i < runs_.size(); ++i) index_.emplace(runs_[i].id, i);
}

void RunManagerState::invalidate(bool follow) {
  // Already stale: keep the id saved while the view was last valid, since the current view may no
  // longer match runs_; a non-following change drops it.
  if (view_stale_) {
    if (!follow) follow_id_.reset();
    return;
  }
  // selected_run here is the non-const overload, which refreshes first; the view is not stale at
  // this point, so that rebuilds only when filter or sort was assigned directly.
  const RunInfo* selected = follow ? selected_run() : nullptr;
  follow_id_ = selected ? std::optional(selected->id) : std::nullopt;
  view_stale_ = true;
}

void RunManagerState::refresh() {
  // filter and sort are public fields, so a direct assignment to either is detected here even
  // without invalidate.
  if (!view_stale_ && view_filter_ == filter && view_sort_ == sort) return;
  view_filter_ = filter;
  view_sort_ = sort;
  view_.clear();
  for (std::size_t i = 0; i < runs_.size(); ++i) {
    if (admitted(filter, runs_[i].status)) view_.push_back(i);
  }
  order(view_, runs_, sort);
  view_stale_ = false;
  // exchange clears the followed id so it is used once; with no id, selected_index keeps its
  // value.
  if (const auto id = std::exchange(follow_id_, std::nullopt)) {
    const auto at = std::find_if(view_.begin(), view_.end(), [&](std::size_t i) { return runs_[i].id == *id; });
    if (at != view_.end()) {
      selected_index = static_cast<std::size_t>(at - view_.begin());
    } else if (!view_.empty()) {
      // The followed run is filtered out or gone, so stay at the same row, clamped to the last
      // one; an empty view leaves selected_index unchanged.
      selected_index = std::min(selected_index, view_.size() - 1);
    }
  }
}

std::size_t RunManagerState::view_size() const { return view_.size(); }

// Until the next refresh, a view built before a removal may name runs past the end.
const RunInfo* RunManagerState::view_at(std::size_t index) const {
  return index < view_.size() && view_[index] < runs_.size() ? &runs_[view_[index]] : nullptr;
}

std::vector<const RunInfo*> RunManagerState::filtered_runs() const {
  std::vector<const RunInfo*> out;
  for (std::size_t i : view_) {
    // Skips positions left from a view built before a removal.
    if (i < runs_.size()) out.push_back(&runs_[i]);
  }
  return out;
}

void RunManagerState::select_next() {
  // view_size is the refreshing overload here, so the bound is that of a current view.
  if (selected_index + 1 < view_size()) ++selected_index;
}

void RunManagerState::select_previous() {
  if (selected_index > 0) --selected_index;
}

void RunManagerState::move_by(long delta) {
  const auto last = static_cast<long>(view_size()) - 1;
  // An empty view gives last -1, and the upper bound becomes 0; from index 2 with delta -5 on 10
  // rows, -3 clamps to 0.
  selected_index =
      static_cast<std::size_t>(std::clamp(static_cast<long>(selected_index) + delta, 0L, std::max(last, 0L)));
}

const RunInfo* RunManagerState::selected_run() const { return view_at(selected_index); }

void RunManagerState::next_filter() {
  // 4 is the number of RunFilter values, so Failed wraps to All.
  filter = static_cast<RunFilter>((static_cast<int>(filter) + 1) % 4);
  // Not following: the selection is reset to the first row instead of moving with the run.
  invalidate(false);
  selected_index = 0;
}

void RunManagerState::next_sort() {
  sort = static_cast<RunSort>((static_cast<int>(sort) + 1) % 4);
  // Not following, so after the rebuild the same row index is highlighted, which may be another
  // run.
  invalidate(false);
}

void RunManagerState::scroll_into_view(std::size_t rows) { offset = first_shown(rows); }

std::size_t RunManagerState::first_shown(std::size_t rows) const {
  // Delegates to offset_showing with the current offset, selection and view size.
  return offset_showing(offset, selected_index, view_size(), rows);
}

}  // namespace screens
