#pragma once
// The marks a screen puts on what the Gateway said once the link to it is lost.
#include <cstdint>
#include <optional>
#include <string>

#include "model/shared.hpp"

namespace screens {

/// "12s ago", "3m ago", "2h ago", "4d ago" for `millis` in the past (none counts as 0).
std::string ago_text(std::int64_t millis);

/// "Link lost 12s ago" while the link that was up is down; none otherwise.
std::optional<std::string> link_lost_text(const model::Shared& shared);
/// "retrying in 4s", or "retrying" once that time has come, while the link is down.
std::optional<std::string> retry_text(const model::Shared& shared);

/// " · link lost 12s ago" while the link is down, " · as of 12s ago" until `as_of`'s answer
/// arrives after it came back; nothing while what it marks is current.
std::string stale_mark(const model::Shared& shared, const std::optional<std::int64_t>& as_of);

/// " · as of 12s ago" from `as_of`, or from the loss while the link is down; nothing while what
/// it marks is current.
std::string as_of_mark(const model::Shared& shared, const std::optional<std::int64_t>& as_of);

/// The clock the runs' times read: it stops when they went stale.
inline std::int64_t runs_clock(const model::Shared& shared) {
  const auto& as_of = shared.link_marks.runs_as_of;
  return as_of && *as_of < shared.now_ms ? *as_of : shared.now_ms;
}

}  // namespace screens
