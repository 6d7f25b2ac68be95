#pragma once
// The runs the Gateway reported (or the demonstration set until it reports one), by id.
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "gateway/protocol.hpp"

namespace model {

using gateway::RunStatus;

/// Upper-case label such as "RUNNING".
const char* label(RunStatus status);
/// True for Pending and Running.
bool is_active(RunStatus status);

/// One run as the console keeps it. A Gateway's runs carry their times; the demonstration runs
/// carry fixed `started` and `duration` texts instead.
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
  /// Log lines appended since the run was stored: a reader of older lines keeps them in sight.
  std::uint64_t logged = 0;
};

/// A Gateway's run as the console keeps it.
RunInfo run_info_from(gateway::Run run);

/// The three demonstration runs, newest first.
std::vector<RunInfo> demo_runs();

/// Every run in stored order (a run.list's order, then runs that arrived later), indexed by id.
class Runs {
 public:
  /// The demonstration set.
  Runs();

  bool live = false;  // the runs are a Gateway's, not the demonstration set
  bool list_failed = false;  // the run.list asked for last brought no list
  /// While the Gateway holds runs older than those listed: the last run it listed, to page on from.
  std::optional<std::string> older_than;

  const std::vector<RunInfo>& all() const { return runs_; }
  /// Takes a whole new list; a repeated id keeps its first run.
  void replace(std::vector<RunInfo> runs);
  /// Adds a page of older runs after those stored; a run already stored is kept as it is.
  void append_older(std::vector<RunInfo> runs);
  /// Inserts a run or replaces the one with its id (keeping that one's logs when the new record
  /// brings none); returns the replaced run's status.
  std::optional<RunStatus> upsert(RunInfo run);
  /// Removes the run with this id; false when there is none.
  bool remove(const std::string& id);
  const RunInfo* find(const std::string& id) const;
  /// Appends a log line to a run, keeping its last 1,000; false for an unknown id.
  bool append_log(const std::string& id, std::string line);
  /// Changes whenever a run comes, goes, or changes what a view filters or orders it by.
  std::uint64_t version() const { return version_; }

 private:
  void reindex();

  std::vector<RunInfo> runs_;
  std::unordered_map<std::string, std::size_t> index_;
  std::uint64_t version_ = 0;
};

}  // namespace model
