/*
 * Keeps the console's runs in stored order behind an id index and holds their logs and total size
 * within caps. Runs owns each RunInfo through a vector of unique_ptr slots, so a record never
 * moves while an index_ key views its id; a removal leaves a null hole that compact() squeezes
 * out. Each stored log line gets a rising stamp, and oldest_lines_ orders runs by their oldest
 * remaining stamp, so the cap drops the oldest line in the whole store first. Mutators take a
 * run's footprint off bytes_ before changing it and add it back after, and all but remove then
 * call keep_within_cap.
 */
#include "model/runs.hpp"

#include <algorithm>
#include <utility>

namespace model {

namespace {

constexpr std::string_view ELLIPSIS = "\u2026";
// The runs must fall below this between two notices that they passed the cap.
constexpr std::size_t BACK_UNDER_CAP = MAX_RUNS_BYTES / 4 * 3;

// Version bumps in upsert come only from a change of status, agent or start time; a change of
// progress, tokens or logs leaves version() alone.
bool view_key_changed(const RunInfo& before, const RunInfo& after) {
  return before.status != after.status || before.agent != after.agent || before.started_at != after.started_at;
}

std::size_t text_bytes(const std::optional<std::string>& text) { return text ? text->size() : 0; }

// Counts the record's fixed size plus each string field's length and the log's text and Line
// slots; spare string capacity and the index and set entries are not counted.
std::size_t footprint(const RunInfo& run) {
  return sizeof(RunInfo) + run.id.size() + run.name.size() + run.agent.size() + run.started.size() +
         text_bytes(run.duration) + text_bytes(run.model) + text_bytes(run.error) + run.logs.footprint();
}

}  // namespace

std::string capped_line(std::string line, std::size_t max_bytes) {
  if (line.size() <= max_bytes) return line;
  // Example: for a 5000-byte line and the default 4096, the cut starts at 4096 minus the ellipsis
  // bytes, then steps back over UTF-8 continuation bytes (10xxxxxx), so no character is split.
  std::size_t cut = max_bytes > ELLIPSIS.size() ? max_bytes - ELLIPSIS.size() : 0;
  while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
  line.resize(cut);
  line += ELLIPSIS;
  // The cut keeps what the whole line took otherwise.
  line.shrink_to_fit();
  return line;
}

// Both constructors go through push_back, so bytes_ counts every line; capping and stamping wait
// until Runs stores the run.
LogLines::LogLines(std::initializer_list<std::string> lines) {
  lines_.reserve(lines.size());
  for (const std::string& line : lines) push_back(line);
}

LogLines::LogLines(std::vector<std::string> lines) {
  lines_.reserve(lines.size());
  for (std::string& line : lines) push_back(std::move(line));
}

void LogLines::push_back(std::string line) {
  bytes_ += line.size();
  lines_.push_back({std::move(line)});
}

// The dropped line's text is freed at once; its slot when half of them are dropped ones.
void LogLines::pop_front() {
  // The log must not be empty: lines_[head_] is read.
  bytes_ -= lines_[head_].text.size();
  lines_[head_].text = std::string();
  // Example: with 10 lines, the fifth pop makes head_ 5 and erases those five slots, so each pop
  // costs constant time on average.
  if (++head_ == lines_.size()) {
    lines_.clear();
    head_ = 0;
  } else if (head_ * 2 >= lines_.size()) {
    lines_.erase(lines_.begin(), lines_.begin() + static_cast<std::ptrdiff_t>(head_));
    head_ = 0;
  }
}

// A fresh LogLines releases the vector's storage, which lines_.clear() would keep.
void LogLines::clear() { *this = LogLines(); }

// Only the visible lines' text is compared; dropped lines and stamps play no part.
bool operator==(const LogLines& a, const LogLines& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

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

// Leaves started and duration empty, since a Gateway run's times travel in started_at and
// ended_at; its lines are capped only when Runs stores the record.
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
                 .logs = LogLines(std::move(run.logs)),
                 .started_at = run.started_at,
                 .ended_at = run.ended_at};
}

Runs::Runs() { replace(demo_runs()); }

void Runs::replace(std::vector<RunInfo> runs) {
  clear(runs.size());
  append_older(std::move(runs));
}

void Runs::append_older(std::vector<RunInfo> runs) {
  // The version changes once per page, even when every run in it was already stored.
  ++version_;
  for (RunInfo& run : runs) add_listed(std::move(run));
  keep_within_cap();
}

void Runs::append_listed(std::vector<gateway::Run> runs) {
  ++version_;
  for (gateway::Run& run : runs) add_listed(run_info_from(std::move(run)));
  keep_within_cap();
}

// The list is taken from its end and gives its room back as it empties, so the list and the
// runs made of it never stand whole side by side.
void Runs::replace_listed(std::vector<gateway::Run> runs) {
  clear(runs.size());
  // Slots start empty and each run is placed at its own list position, so stored order matches the
  // list although placement runs backwards.
  slots_.resize(runs.size());
  while (!runs.empty()) {
    place_listed(runs.size() - 1, run_info_from(std::move(runs.back())));
    runs.pop_back();
    // Example: a vector with capacity 1000 gives its memory back once fewer than 750 runs remain.
    if (runs.size() < runs.capacity() / 4 * 3) runs.shrink_to_fit();
  }
  // Holes can come only from repeated ids that place_listed emptied.
  if (holes_ > 0) compact();
  keep_within_cap();
}

std::optional<RunStatus> Runs::upsert(RunInfo run) {
  const auto it = index_.find(run.id);
  if (it == index_.end()) {
    ++version_;
    insert(std::make_unique<RunInfo>(std::move(run)));
    keep_within_cap();
    return std::nullopt;
  }
  RunInfo& stored = *slots_[it->second];
  const RunStatus before = stored.status;
  if (view_key_changed(stored, run)) ++version_;
  bytes_ -= footprint(stored);
  const bool new_logs = !run.logs.empty();
  // The oldest_lines_ entry is keyed by &stored and its oldest stamp, so it is removed while the
  // old logs are still in place and noted again after the new ones move in; admit_logs stamps the
  // incoming lines newer than every other.
  if (new_logs) {
    forget_oldest_line(stored);
    admit_logs(run);
  } else {
    run.logs = std::move(stored.logs);
  }
  // logged carries over, so a reader's count of appended lines stays continuous across updates.
  run.logged = stored.logged;
  // The index views the characters of the stored id: the stored string keeps them.
  run.id = std::move(stored.id);
  stored = std::move(run);
  if (new_logs) note_oldest_line(stored);
  bytes_ += footprint(stored);
  keep_within_cap();
  return before;
}

bool Runs::remove(std::string_view id) {
  const auto it = index_.find(id);
  if (it == index_.end()) return false;
  const std::size_t slot = it->second;
  // The index entry goes first because its key views the id that empty_slot frees.
  index_.erase(it);
  erase_at(slot);
  return true;
}

const RunInfo* Runs::find(std::string_view id) const {
  const auto it = index_.find(id);
  return it == index_.end() ? nullptr : slots_[it->second].get();
}

bool Runs::append_log(std::string_view id, std::string line) {
  const auto it = index_.find(id);
  if (it == index_.end()) return false;
  RunInfo& run = *slots_[it->second];
  bytes_ -= footprint(run);
  // Forgotten before the push, because trim_log may drop the current oldest line and so change the
  // key the set holds.
  forget_oldest_line(run);
  run.logs.push_back(capped_line(std::move(line)));
  run.logs.lines_.back().stored = ++lines_stored_;
  trim_log(run);
  note_oldest_line(run);
  // Counts every appended line, even one that trim_log dropped at once.
  ++run.logged;
  bytes_ += footprint(run);
  keep_within_cap();
  return true;
}

// lines_stored_, over_cap_ and any pending notice survive a clear, so stamps keep rising across
// lists.
void Runs::clear(std::size_t expected) {
  ++version_;
  index_.clear();
  index_.reserve(expected);
  slots_.clear();
  slots_.reserve(expected);
  holes_ = 0;
  oldest_lines_.clear();
  bytes_ = 0;
}

// Placed from the end of the list, a repeated id's first run comes last and takes its place.
void Runs::place_listed(std::size_t slot, RunInfo run) {
  if (const auto it = index_.find(run.id); it != index_.end()) {
    const std::size_t later = it->second;
    index_.erase(it);
    empty_slot(later);
  }
  place(slot, std::make_unique<RunInfo>(std::move(run)));
}

void Runs::add_listed(RunInfo run) {
  if (!index_.contains(run.id)) insert(std::make_unique<RunInfo>(std::move(run)));
}

void Runs::insert(std::unique_ptr<RunInfo> run) {
  slots_.emplace_back();
  place(slots_.size() - 1, std::move(run));
}

// index_.emplace keeps an existing key, so callers first make sure the id is absent.
void Runs::place(std::size_t slot, std::unique_ptr<RunInfo> run) {
  admit_logs(*run);
  note_oldest_line(*run);
  bytes_ += footprint(*run);
  index_.emplace(run->id, slot);
  slots_[slot] = std::move(run);
}

// Lines that come with a record are capped and counted as stored now, in their order.
void Runs::admit_logs(RunInfo& run) {
  LogLines& logs = run.logs;
  // bytes_ is recounted from the capped text, since capping shortens lines.
  logs.bytes_ = 0;
  for (std::size_t i = logs.head_; i < logs.lines_.size(); ++i) {
    LogLines::Line& line = logs.lines_[i];
    line.text = capped_line(std::move(line.text));
    line.stored = ++lines_stored_;
    logs.bytes_ += line.text.size();
  }
  trim_log(run);
}

void Runs::trim_log(RunInfo& run) {
  while (run.logs.size() > gateway::MAX_RUN_LOG_LINES || run.logs.bytes() > MAX_RUN_LOG_BYTES) run.logs.pop_front();
}

void Runs::forget_oldest_line(RunInfo& run) {
  if (!run.logs.empty()) oldest_lines_.erase({run.logs.lines_[run.logs.head_].stored, &run});
}

void Runs::note_oldest_line(RunInfo& run) {
  if (!run.logs.empty()) oldest_lines_.emplace(run.logs.lines_[run.logs.head_].stored, &run);
}

// The slot's index entry is gone already.
void Runs::erase_at(std::size_t slot) {
  // Example: 4 holes among 8 slots triggers compact(), which keeps removal constant on average.
  ++version_;
  empty_slot(slot);
  if (holes_ * 2 >= slots_.size()) compact();
}

void Runs::empty_slot(std::size_t slot) {
  forget_oldest_line(*slots_[slot]);
  bytes_ -= footprint(*slots_[slot]);
  slots_[slot].reset();
  ++holes_;
}

void Runs::compact() {
  std::erase(slots_, nullptr);
  holes_ = 0;
  for (std::size_t i = 0; i < slots_.size(); ++i) index_.find(slots_[i]->id)->second = i;
  // Capacity is given back only when it exceeds twice the size plus 64 slots.
  if (slots_.capacity() > 2 * slots_.size() + 64) slots_.shrink_to_fit();
}

void Runs::keep_within_cap() {
  if (bytes_ <= MAX_RUNS_BYTES) {
    // BACK_UNDER_CAP is 48 MiB: a store that falls from past the cap to 50 MiB stays flagged, so
    // crossing 64 MiB again posts no second notice.
    if (bytes_ < BACK_UNDER_CAP) over_cap_ = false;
    return;
  }
  while (bytes_ > MAX_RUNS_BYTES && drop_oldest_line()) {
  }
  // Pending and Running runs are never dropped, so the store can stay above the cap once only they
  // remain.
  while (bytes_ > MAX_RUNS_BYTES && drop_oldest_final_run()) {
  }
  if (!std::exchange(over_cap_, true)) {
    notice_ = "[RUNS] Runs past 64 MiB: dropping the oldest log lines, then the oldest finished runs";
  }
}

bool Runs::drop_oldest_line() {
  if (oldest_lines_.empty()) return false;
  // The set's first entry is the oldest line in the whole store; afterwards the run is noted again
  // under its new oldest line, if it has one.
  RunInfo& run = *oldest_lines_.begin()->second;
  oldest_lines_.erase(oldest_lines_.begin());
  bytes_ -= footprint(run);
  run.logs.pop_front();
  bytes_ += footprint(run);
  note_oldest_line(run);
  return true;
}

bool Runs::drop_oldest_final_run() {
  // Oldest here means first in stored order; each call scans the slots, skipping holes.
  const auto at = std::find_if(slots_.begin(), slots_.end(), [](const auto& run) { return run && !is_active(run->status); });
  if (at == slots_.end()) return false;
  index_.erase((*at)->id);
  erase_at(static_cast<std::size_t>(at - slots_.begin()));
  return true;
}

}  // namespace model
