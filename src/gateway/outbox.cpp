/*
 * Guards the command queue with one mutex. Every state change goes through update, which notifies
 * changed_ so that wait_drained checks again.
 */
#include "gateway/outbox.hpp"

#include <utility>

namespace gateway {

Outbox::Receipt Outbox::push(std::string text) {
  const std::lock_guard lock(mutex_);
  if (gate_ == Gate::shut || quitting_) return {Pushed::closed, link_};
  if (texts_.size() >= limit_) return {Pushed::full, link_};
  texts_.push_back(std::move(text));
  return {Pushed::queued, link_};
}

Outbox::Next Outbox::next() {
  const std::lock_guard lock(mutex_);
  // While held, texts wait; once quitting, the writer is told to end only after the queue has
  // emptied.
  if (gate_ != Gate::open || (quitting_ && texts_.empty())) return {std::nullopt, true};
  if (texts_.empty()) return {};
  Next next{std::move(texts_.front()), false};
  texts_.pop_front();
  writing_ = true;
  return next;
}

void Outbox::sent() {
  update([this] { writing_ = false; });
}

void Outbox::open() {
  update([this] { gate_ = Gate::open; });
}

std::uint64_t Outbox::shut() {
  std::uint64_t ended = 0;
  update([this, &ended] {
    // Texts pushed from now on belong to the next link.
    if (gate_ != Gate::shut) ++link_;
    gate_ = Gate::shut;
    texts_.clear();
    // For example, with link_ at 1, shutting an open link makes link_ 2 and returns 1; shutting
    // again leaves link_ at 2 and returns 1 again.
    ended = link_ - 1;
  });
  return ended;
}

void Outbox::quit() {
  update([this] { quitting_ = true; });
}

void Outbox::wait_drained(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  changed_.wait_until(lock, deadline, [this] { return gate_ != Gate::open || (texts_.empty() && !writing_); });
}

}  // namespace gateway
