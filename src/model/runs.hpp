#pragma once
// The runs the Gateway reported (or the demonstration set until it reports one), by id.
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "gateway/protocol.hpp"

namespace model {

using gateway::RunStatus;

/// Bytes a stored log line keeps, a run's or the operations log's.
inline constexpr std::size_t MAX_LINE_BYTES = 4096;
/// Bytes of log text one run keeps.
inline constexpr std::size_t MAX_RUN_LOG_BYTES = std::size_t{1} << 20;
/// Bytes all the runs together keep, their records and their logs.
inline constexpr std::size_t MAX_RUNS_BYTES = std::size_t{64} << 20;

/// `line` cut to at most `max_bytes` between two UTF-8 characters, "…" ending what was cut.
std::string capped_line(std::string line, std::size_t max_bytes = MAX_LINE_BYTES);

/// Upper-case label such as "RUNNING".
const char* label(RunStatus status);
/// True for Pending and Running.
bool is_active(RunStatus status);

/// A run's log lines, oldest first. An empty log allocates nothing; dropping the oldest line
/// costs the same however long the log is.
class LogLines {
 public:
  LogLines() = default;
  LogLines(std::initializer_list<std::string> lines);
  explicit LogLines(std::vector<std::string> lines);

  std::size_t size() const { return lines_.size() - head_; }
  bool empty() const { return size() == 0; }
  const std::string& operator[](std::size_t i) const { return lines_[head_ + i].text; }
  const std::string& front() const { return (*this)[0]; }
  const std::string& back() const { return lines_.back().text; }
  /// Bytes of text in the lines.
  std::size_t bytes() const { return bytes_; }
  /// Bytes the lines take, their text and their strings.
  std::size_t footprint() const { return bytes_ + size() * sizeof(Line); }
  void push_back(std::string line);
  void pop_front();
  void clear();
  friend bool operator==(const LogLines& a, const LogLines& b);

 private:
  friend class Runs;
  struct Line {
    std::string text;
    std::uint64_t stored = 0;  // the store's count of lines when this one came: older is smaller
  };

  std::vector<Line> lines_;
  std::size_t head_ = 0;  // lines before it were dropped
  std::size_t bytes_ = 0;
};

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
  LogLines logs;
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
/// Inserting, updating and removing a run cost the same however many are stored. Log lines are
/// kept within MAX_LINE_BYTES each, and each run's log within MAX_RUN_LOG_LINES and
/// MAX_RUN_LOG_BYTES. Past MAX_RUNS_BYTES in all, the oldest log lines go first, then the
/// oldest final runs.
class Runs {
  using Slots = std::vector<std::unique_ptr<RunInfo>>;

 public:
  /// The runs in stored order, as a range.
  class Range {
   public:
    class iterator {
     public:
      using iterator_category = std::forward_iterator_tag;
      using value_type = RunInfo;
      using difference_type = std::ptrdiff_t;
      using pointer = const RunInfo*;
      using reference = const RunInfo&;

      iterator() = default;
      iterator(Slots::const_iterator at, Slots::const_iterator end) : at_(at), end_(end) { skip_removed(); }
      reference operator*() const { return **at_; }
      pointer operator->() const { return at_->get(); }
      iterator& operator++() {
        ++at_;
        skip_removed();
        return *this;
      }
      iterator operator++(int) {
        iterator was = *this;
        ++*this;
        return was;
      }
      friend bool operator==(const iterator& a, const iterator& b) { return a.at_ == b.at_; }

     private:
      void skip_removed() {
        while (at_ != end_ && *at_ == nullptr) ++at_;
      }
      Slots::const_iterator at_;
      Slots::const_iterator end_;
    };

    Range(const Slots& slots, std::size_t size) : slots_(slots), size_(size) {}
    iterator begin() const { return {slots_.begin(), slots_.end()}; }
    iterator end() const { return {slots_.end(), slots_.end()}; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

   private:
    const Slots& slots_;
    std::size_t size_;
  };

  /// The demonstration set.
  Runs();

  bool live = false;  // the runs are a Gateway's, not the demonstration set
  bool list_failed = false;  // the run.list asked for last brought no list
  /// While the Gateway holds runs older than those listed: the last run it listed, to page on from.
  std::optional<std::string> older_than;

  Range all() const { return {slots_, index_.size()}; }
  std::size_t size() const { return index_.size(); }
  /// Takes a whole new list; a repeated id keeps its first run.
  void replace(std::vector<RunInfo> runs);
  /// Adds a page of older runs after those stored; a run already stored is kept as it is.
  void append_older(std::vector<RunInfo> runs);
  /// The same from a Gateway's list, each run converted as it is stored.
  void replace_listed(std::vector<gateway::Run> runs);
  /// And a page of older runs from it.
  void append_listed(std::vector<gateway::Run> runs);
  /// Inserts a run or replaces the one with its id (keeping that one's logs when the new record
  /// brings none); returns the replaced run's status.
  std::optional<RunStatus> upsert(RunInfo run);
  /// Removes the run with this id; false when there is none.
  bool remove(std::string_view id);
  const RunInfo* find(std::string_view id) const;
  /// Appends a log line to a run; false for an unknown id.
  bool append_log(std::string_view id, std::string line);
  /// Changes whenever a run comes, goes, or changes what a view filters or orders it by.
  std::uint64_t version() const { return version_; }
  /// What the runs take, as the caps count it.
  std::size_t bytes() const { return bytes_; }
  /// The line for the operations log when the runs began to exceed MAX_RUNS_BYTES; once per
  /// time they do.
  std::optional<std::string> take_notice() { return std::exchange(notice_, std::nullopt); }

 private:
  void clear(std::size_t expected);
  void add_listed(RunInfo run);
  void place_listed(std::size_t slot, RunInfo run);
  void insert(std::unique_ptr<RunInfo> run);
  void place(std::size_t slot, std::unique_ptr<RunInfo> run);
  void admit_logs(RunInfo& run);
  void trim_log(RunInfo& run);
  void forget_oldest_line(RunInfo& run);
  void note_oldest_line(RunInfo& run);
  void erase_at(std::size_t slot);
  void empty_slot(std::size_t slot);
  void compact();
  void keep_within_cap();
  bool drop_oldest_line();
  bool drop_oldest_final_run();

  Slots slots_;        // stored order; a removed run leaves an empty slot until compact()
  std::size_t holes_ = 0;
  std::unordered_map<std::string_view, std::size_t> index_;  // the stored run's own id -> its slot
  // Runs with log lines, by when their oldest line was stored.
  std::set<std::pair<std::uint64_t, RunInfo*>> oldest_lines_;
  std::uint64_t lines_stored_ = 0;
  std::size_t bytes_ = 0;
  bool over_cap_ = false;
  std::optional<std::string> notice_;
  std::uint64_t version_ = 0;
};

}  // namespace model
