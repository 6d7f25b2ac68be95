#include "app/pending_requests.hpp"

#include <algorithm>

namespace app {

void PendingRequests::add(std::string id, PendingRequest request) {
  entries_.emplace_back(std::move(id), std::move(request));
  if (entries_.size() > MAX_PENDING) entries_.pop_front();
}

std::optional<PendingRequest> PendingRequests::take(const std::string& id) {
  const auto it = std::find_if(entries_.begin(), entries_.end(), [&](const auto& entry) { return entry.first == id; });
  if (it == entries_.end()) return std::nullopt;
  PendingRequest request = std::move(it->second);
  entries_.erase(it);
  return request;
}

const PendingRequest* PendingRequests::find(const std::string& id) const {
  const auto it = std::find_if(entries_.begin(), entries_.end(), [&](const auto& entry) { return entry.first == id; });
  return it == entries_.end() ? nullptr : &it->second;
}

}  // namespace app
