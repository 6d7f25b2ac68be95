/*
 * Turns the shared model's link marks and clock into the short lines and suffixes that say how old
 * what a screen shows is. Every function reads `shared.now_ms` and the millisecond marks in
 * `link_marks`, and formats the difference through ago_text. The suffixes start with a separator
 * so callers can append them to a title as they stand.
 */
#include "screens/staleness.hpp"

#include <algorithm>

namespace screens {

std::string ago_text(std::int64_t millis) {
  // Negative ages count as 0, and each unit truncates: 90 000 ms gives 90 s, which is under an
  // hour and reads "1m ago".
  const std::int64_t secs = std::max<std::int64_t>(millis, 0) / 1000;
  if (secs < 60) return std::to_string(secs) + "s ago";
  if (secs < 3600) return std::to_string(secs / 60) + "m ago";
  if (secs < 86400) return std::to_string(secs / 3600) + "h ago";
  return std::to_string(secs / 86400) + "d ago";
}

std::optional<std::string> link_lost_text(const model::Shared& shared) {
  const auto& lost_at = shared.link_marks.lost_at;
  if (!lost_at) return std::nullopt;
  return "Link lost " + ago_text(shared.now_ms - *lost_at);
}

std::optional<std::string> retry_text(const model::Shared& shared) {
  const auto& retry_at = shared.link_marks.retry_at;
  // A retry time with no loss recorded shows nothing, so the retry line only ever appears
  // alongside the link-lost one.
  if (!shared.link_marks.lost_at || !retry_at) return std::nullopt;
  const std::int64_t wait = *retry_at - shared.now_ms;
  if (wait <= 0) return "retrying";
  // Rounded up: "in 0s" would be a promise already broken.
  return "retrying in " + std::to_string((wait + 999) / 1000) + "s";
}

std::string stale_mark(const model::Shared& shared, const std::optional<std::int64_t>& as_of) {
  const model::LinkMarks& marks = shared.link_marks;
  // The loss outranks `as_of`: while the link is down the mark says how long ago it went, even if
  // `as_of` is older.
  if (marks.lost_at) return " \u00b7 link lost " + ago_text(shared.now_ms - *marks.lost_at);
  if (as_of) return " \u00b7 as of " + ago_text(shared.now_ms - *as_of);
  return "";
}

std::string as_of_mark(const model::Shared& shared, const std::optional<std::int64_t>& as_of) {
  // Here the order is the reverse of stale_mark: `as_of` wins when set, and the loss time is only
  // the fallback.
  const auto& since = as_of ? as_of : shared.link_marks.lost_at;
  return since ? " \u00b7 as of " + ago_text(shared.now_ms - *since) : "";
}

}  // namespace screens
