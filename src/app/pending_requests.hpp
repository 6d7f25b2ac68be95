#pragma once
// The requests sent to the Gateway and not yet answered, by request id.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gateway/requests.hpp"

namespace app {

/// A request in flight and what its answer needs beyond the request itself.
struct PendingRequest {
  gateway::Request request;
  /// Sent by a reconnect to catch up: its answer refreshes state without opening screens.
  bool catch_up = false;
  /// When it was queued, and the link that carries it.
  std::chrono::steady_clock::time_point sent_at{};
  std::uint64_t link = 0;
};

/// Requests awaiting their answer, oldest first. A Gateway that never answers must not grow it:
/// at MAX_PENDING no more are sent, and each waits only until its deadline.
class PendingRequests {
 public:
  static constexpr std::size_t MAX_PENDING = 64;
  using Entry = std::pair<std::string, PendingRequest>;

  bool full() const { return entries_.size() >= MAX_PENDING; }
  void add(std::string id, PendingRequest request);
  /// The request `id` answers, removed: each request has one answer.
  std::optional<PendingRequest> take(const std::string& id);
  /// The request `id` would answer, if it is awaited.
  const PendingRequest* find(const std::string& id) const;
  std::size_t size() const { return entries_.size(); }

  /// Removes the requests queued at or before `sent_by` that wait for the common deadline.
  std::vector<Entry> take_sent_by(std::chrono::steady_clock::time_point sent_by);
  /// When the oldest of the requests that wait for the common deadline was queued.
  std::optional<std::chrono::steady_clock::time_point> oldest_sent() const;
  /// Removes the requests carried by link `link` or an earlier one.
  std::vector<Entry> take_lost(std::uint64_t link);

 private:
  template <typename Matches>
  std::vector<Entry> take_if(Matches matches);

  std::deque<Entry> entries_;
};

}  // namespace app
