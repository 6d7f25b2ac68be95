#include "screens/run_manager_state.hpp"

#include <algorithm>
#include <string_view>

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

void order(std::vector<const RunInfo*>& view, RunSort sort) {
  switch (sort) {
    case RunSort::DateDesc:
      break;
    case RunSort::DateAsc:
      std::reverse(view.begin(), view.end());
      break;
    case RunSort::Status:
      std::stable_sort(view.begin(), view.end(), [](const RunInfo* a, const RunInfo* b) {
        return std::string_view(label(a->status)) < std::string_view(label(b->status));
      });
      break;
    case RunSort::Agent:
      // std::string compares as unsigned bytes, a prefix before the longer text.
      std::stable_sort(view.begin(), view.end(),
                       [](const RunInfo* a, const RunInfo* b) { return a->agent < b->agent; });
      break;
  }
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
              .logs = {"[00:00] Run started", "[00:30] Analyzing code structure...",
                       "[01:45] Checking for issues...", "[02:30] Generating recommendations...",
                       "[03:42] Review complete"}},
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
              .logs = {"[00:00] Run started", "[00:30] Loading template...",
                       "[01:05] ERROR: API rate limit exceeded"}},
  };
}

std::vector<const RunInfo*> RunManagerState::filtered_runs() const {
  std::vector<const RunInfo*> view;
  for (const RunInfo& run : runs) {
    if (admitted(filter, run.status)) view.push_back(&run);
  }
  order(view, sort);
  return view;
}

void RunManagerState::select_next() {
  if (selected_index + 1 < filtered_runs().size()) ++selected_index;
}

void RunManagerState::select_previous() {
  if (selected_index > 0) --selected_index;
}

const RunInfo* RunManagerState::selected_run() const {
  const auto view = filtered_runs();
  return selected_index < view.size() ? view[selected_index] : nullptr;
}

void RunManagerState::next_filter() {
  filter = static_cast<RunFilter>((static_cast<int>(filter) + 1) % 4);
  selected_index = 0;
}

void RunManagerState::next_sort() { sort = static_cast<RunSort>((static_cast<int>(sort) + 1) % 4); }

}  // namespace screens
