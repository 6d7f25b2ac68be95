#pragma once
// How current is what the Gateway said: when the link went down, when the client tries again,
// and what is still to be asked again once it is back. Screens mark what is stale by it.
#include <cstdint>
#include <optional>

namespace model {

struct LinkMarks {
  /// A link has been up since the console started.
  bool ever_up = false;
  /// When the link that was up went down (Unix ms); none while it is up.
  std::optional<std::int64_t> lost_at;
  /// When the client's next attempt starts (Unix ms), while the link is down.
  std::optional<std::int64_t> retry_at;
  /// As of when the runs, the agents and the Gateway's status are known, until the answers that
  /// refresh them arrive; none while they are current.
  std::optional<std::int64_t> runs_as_of;
  std::optional<std::int64_t> agents_as_of;
  std::optional<std::int64_t> status_as_of;

  /// The link went down at `now`: each of `runs` and `agents` that came from the Gateway (and
  /// its status) is as of then. A second loss before the answers keeps the first time.
  void lose(std::int64_t now, bool runs, bool agents) {
    if (!ever_up || lost_at) return;
    lost_at = now;
    if (runs && !runs_as_of) runs_as_of = now;
    if (agents && !agents_as_of) agents_as_of = now;
    if (!status_as_of) status_as_of = now;
  }
  /// A link is up; what it lost stays marked until answered again.
  void come_up() {
    ever_up = true;
    lost_at.reset();
    retry_at.reset();
  }
};

}  // namespace model
