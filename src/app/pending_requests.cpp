#include "app/pending_requests.hpp"

#include <algorithm>
#include <iterator>
#include <variant>

namespace app {
namespace {

// The operator's gateway.connect has the connection portal's deadline instead.
bool has_common_deadline(const PendingRequest& pending) {
  return pending.catch_up || !std::holds_alternative<gateway::GatewayConnect>(pending.request);
}

}  // namespace

void PendingRequests::add(std::string id, PendingRequest request) {
  entries_.emplace_back(std::move(id), std::move(request));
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

std::vector<PendingRequests::Entry> PendingRequests::take_sent_by(std::chrono::steady_clock::time_point sent_by) {
  return take_if(
      [&](const PendingRequest& pending) { return has_common_deadline(pending) && pending.sent_at <= sent_by; });
}

std::optional<std::chrono::steady_clock::time_point> PendingRequests::oldest_sent() const {
  std::optional<std::chrono::steady_clock::time_point> oldest;
  for (const auto& [id, pending] : entries_) {
    if (has_common_deadline(pending)) oldest = std::min(oldest.value_or(pending.sent_at), pending.sent_at);
  }
  return oldest;
}

std::vector<PendingRequests::Entry> PendingRequests::take_lost(std::uint64_t link) {
  return take_if([link](const PendingRequest& pending) { return pending.link <= link; });
}

template <typename Matches>
std::vector<PendingRequests::Entry> PendingRequests::take_if(Matches matches) {
  std::vector<Entry> taken;
  const auto kept = std::stable_partition(entries_.begin(), entries_.end(),
                                          [&](const Entry& entry) { return !matches(entry.second); });
  std::move(kept, entries_.end(), std::back_inserter(taken));
  entries_.erase(kept, entries_.end());
  return taken;
}

}  // namespace app
