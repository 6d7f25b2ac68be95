#pragma once
// The requests sent to the Gateway and not yet answered, by request id.
#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <utility>

#include "gateway/requests.hpp"

namespace app {

/// A request in flight and what its answer needs beyond the request itself.
struct PendingRequest {
  gateway::Request request;
  /// Sent by a reconnect to catch up: its answer refreshes state without opening screens.
  bool catch_up = false;
};

/// Requests awaiting their answer. A Gateway that never answers must not grow it: beyond
/// MAX_PENDING the oldest is forgotten, and its late answer acts as one to no request.
class PendingRequests {
 public:
  static constexpr std::size_t MAX_PENDING = 64;

  void add(std::string id, PendingRequest request);
  /// The request `id` answers, removed: each request has one answer.
  std::optional<PendingRequest> take(const std::string& id);
  /// The request `id` would answer, if it is awaited.
  const PendingRequest* find(const std::string& id) const;
  std::size_t size() const { return entries_.size(); }

 private:
  std::deque<std::pair<std::string, PendingRequest>> entries_;
};

}  // namespace app
