/*
 * Keeps a filtered, sorted list of pointers into a model::Runs and a highlighted row that follows
 * its run across rebuilds. sync rebuilds only when the runs' version differs from the one the list
 * was built for, and a filter or sort change clears that stored version so the next sync rebuilds.
 * at checks the version again, since the pointers are valid only for the records of that version.
 * Free helpers turn a run's times into display text, and demonstration runs keep their fixed
 * texts.
 */
#include "screens/run_manager/run_view.hpp"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "screens/staleness.hpp"

namespace screens::run_manager {

namespace {

using model::RunInfo;
using model::RunStatus;

bool admitted(RunFilter filter, RunStatus status) {
  switch (filter) {
    case RunFilter::All: return true;
    case RunFilter::Active: return model::is_active(status);
    case RunFilter::Completed: return status == RunStatus::Completed;
    case RunFilter::Failed: return status == RunStatus::Failed;
    case RunFilter::Cancelled: return status == RunStatus::Cancelled;
  }
  return false;
}

// Runs without a start time (the demonstration set) compare equal and keep their stored order.
bool started_later(const RunInfo& a, const RunInfo& b) { return a.started_at.value_or(0) > b.started_at.value_or(0); }

void order(std::vector<const RunInfo*>& view, RunSort sort) {
  const auto by = [&](auto less) {
    // stable_sort keeps the order that equal records had before the sort.
    std::stable_sort(view.begin(), view.end(), [&](const RunInfo* a, const RunInfo* b) { return less(*a, *b); });
  };
  switch (sort) {
    case RunSort::DateDesc: by(started_later); break;
    case RunSort::DateAsc:
      by(started_later);
      // Reversing the descending sort also reverses ties, so runs with equal start times appear in
      // reverse stored order.
      std::reverse(view.begin(), view.end());
      break;
    case RunSort::Status:
      by([](const RunInfo& a, const RunInfo& b) {
        // Orders by label text, alphabetically, not by the enum's order.
        return std::string_view(model::label(a.status)) < model::label(b.status);
      });
      break;
    case RunSort::Agent:
      // std::string compares as unsigned bytes, a prefix before the longer text.
      by([](const RunInfo& a, const RunInfo& b) { return a.agent < b.agent; });
      break;
  }
}

// "2m 15s" style, the seconds of a minute always two digits as in "1m 05s".
std::string span_text(std::int64_t millis) {
  // Negative spans show as "0s". For 3,725,000 ms, 3725 s is at least 3600, so hours 1 and minutes
  // 3725 % 3600 / 60 = 2 give "1h 02m", and the seconds are dropped.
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

}  // namespace

const char* label(RunFilter filter) {
  switch (filter) {
    case RunFilter::All: return "All";
    case RunFilter::Active: return "Active";
    case RunFilter::Completed: return "Completed";
    case RunFilter::Failed: return "Failed";
    case RunFilter::Cancelled: return "Cancelled";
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

std::string started_text(const RunInfo& run, std::int64_t now_ms) {
  if (!run.started_at) return run.started;
  return ago_text(now_ms - *run.started_at);
}

std::optional<std::string> duration_text(const RunInfo& run, std::int64_t now_ms) {
  if (!run.started_at) return run.duration;
  // A recorded end wins over the status, so a run with an end time shows its fixed length whatever
  // its status.
  if (run.ended_at) return span_text(*run.ended_at - *run.started_at);
  if (model::is_active(run.status)) return span_text(now_ms - *run.started_at);
  return std::nullopt;
}

void RunView::sync(const model::Runs& runs) {
  if (built_for_ == runs.version()) return;
  // Following the highlighted run applies only to a rebuild for new runs; after a filter or sort
  // change built_for_ was empty, so selected_ keeps its index.
  const bool follow = built_for_.has_value();
  built_for_ = runs.version();
  view_.clear();
  for (const RunInfo& run : runs.all()) {
    if (admitted(filter_, run.status)) view_.push_back(&run);
  }
  order(view_, sort_);
  if (follow && selected_id_) {
    const auto at = std::find_if(view_.begin(), view_.end(), [&](const RunInfo* run) { return run->id == *selected_id_; });
    if (at != view_.end()) {
      selected_ = static_cast<std::size_t>(at - view_.begin());
    } else if (!view_.empty()) {
      // The highlighted run left the view, so clamp to the last row; on an empty view selected_ is
      // left as is and at returns nullptr for it.
      selected_ = std::min(selected_, view_.size() - 1);
    }
  }
  note_selection(runs);
}

// A view built for other runs than these holds runs that may be gone.
const RunInfo* RunView::at(const model::Runs& runs, std::size_t index) const {
  return index < view_.size() && built_for_ == runs.version() ? view_[index] : nullptr;
}

void RunView::select(const model::Runs& runs, std::size_t index) {
  selected_ = index;
  note_selection(runs);
}

void RunView::select_next(const model::Runs& runs) {
  if (selected_ + 1 < view_.size()) select(runs, selected_ + 1);
}

void RunView::select_previous(const model::Runs& runs) {
  if (selected_ > 0) select(runs, selected_ - 1);
}

void RunView::move_by(const model::Runs& runs, long delta) {
  const auto last = static_cast<long>(view_.size()) - 1;
  // With an empty view last is -1 and the upper bound becomes 0; for 5 runs, selected 3 and delta
  // 10, the sum 13 clamps to 4.
  select(runs, static_cast<std::size_t>(std::clamp(static_cast<long>(selected_) + delta, 0L, std::max(last, 0L))));
}

void RunView::next_filter() {
  filter_ = static_cast<RunFilter>((static_cast<int>(filter_) + 1) % 5);
  built_for_.reset();
  selected_ = 0;
}

void RunView::next_sort() {
  // 4 is the number of RunSort values; selected_ is not reset, so after the rebuild the same row
  // index is highlighted, which may be another run.
  sort_ = static_cast<RunSort>((static_cast<int>(sort_) + 1) % 4);
  built_for_.reset();
}

void RunView::note_selection(const model::Runs& runs) {
  const RunInfo* run = selected(runs);
  selected_id_ = run ? std::optional(run->id) : std::nullopt;
}

}  // namespace screens::run_manager
