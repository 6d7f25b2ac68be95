#include "model/runs.hpp"

#include <utility>

namespace model {

namespace {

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

Runs::Runs() { replace(demo_runs()); }

void Runs::replace(std::vector<RunInfo> runs) {
  runs_.clear();
  runs_.reserve(runs.size());
  index_.clear();
  index_.reserve(runs.size());
  append_older(std::move(runs));
}

void Runs::append_older(std::vector<RunInfo> runs) {
  ++version_;
  for (RunInfo& run : runs) {
    if (index_.emplace(run.id, runs_.size()).second) runs_.push_back(std::move(run));
  }
}

std::optional<RunStatus> Runs::upsert(RunInfo run) {
  const auto it = index_.find(run.id);
  if (it == index_.end()) {
    ++version_;
    index_.emplace(run.id, runs_.size());
    runs_.push_back(std::move(run));
    return std::nullopt;
  }
  RunInfo& stored = runs_[it->second];
  const RunStatus before = stored.status;
  if (view_key_changed(stored, run)) ++version_;
  if (run.logs.empty()) run.logs = std::move(stored.logs);
  run.logged = stored.logged;
  stored = std::move(run);
  return before;
}

bool Runs::remove(const std::string& id) {
  const auto it = index_.find(id);
  if (it == index_.end()) return false;
  ++version_;
  runs_.erase(runs_.begin() + static_cast<std::ptrdiff_t>(it->second));
  reindex();
  return true;
}

const RunInfo* Runs::find(const std::string& id) const {
  const auto it = index_.find(id);
  return it == index_.end() ? nullptr : &runs_[it->second];
}

bool Runs::append_log(const std::string& id, std::string line) {
  const auto it = index_.find(id);
  if (it == index_.end()) return false;
  RunInfo& run = runs_[it->second];
  run.logs.push_back(std::move(line));
  if (run.logs.size() > gateway::MAX_RUN_LOG_LINES) run.logs.pop_front();
  ++run.logged;
  return true;
}

void Runs::reindex() {
  index_.clear();
  for (std::size_t i = 0; i < runs_.size(); ++i) index_.emplace(runs_[i].id, i);
}

}  // namespace model
