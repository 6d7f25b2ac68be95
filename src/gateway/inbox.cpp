#include "gateway/inbox.hpp"

#include <iterator>
#include <utility>

namespace gateway {

Inbox::Inbox(std::function<void()> notify, std::function<void()> on_room, const ClientOptions& options)
    : notify_(std::move(notify)),
      on_room_(std::move(on_room)),
      max_records_(options.max_queued_records),
      max_bytes_(options.max_queued_bytes) {}

void Inbox::push(WsClientMessage record, std::size_t bytes) {
  stage(std::move(record), bytes);
  flush();
}

void Inbox::stage(WsClientMessage record, std::size_t bytes) {
  staged_.push_back({std::move(record), bytes});
  staged_bytes_ += bytes;
}

// The main loop takes every record waiting when it wakes, so one wake-up serves a whole burst.
void Inbox::flush() {
  if (staged_.empty()) return;
  // Counted before the main loop can take them, so the counts never drop below zero.
  const std::size_t held_before = held_records_.fetch_add(staged_.size());
  held_bytes_ += staged_bytes_;
  {
    const std::lock_guard lock(mutex_);
    if (records_.empty()) {
      records_.swap(staged_);
    } else {
      std::move(staged_.begin(), staged_.end(), std::back_inserter(records_));
    }
  }
  staged_.clear();
  staged_bytes_ = 0;
  if (held_before != 0) return;
  const std::lock_guard lock(notify_mutex_);
  if (notify_) notify_();
}

bool Inbox::room_or_wait() {
  if (has_room(staged_.size(), staged_bytes_)) return true;
  flush();
  reader_waiting_ = true;
  if (!has_room()) return false;
  // Room was made meanwhile: go on, unless pop saw the flag first and on_room is coming.
  return reader_waiting_.exchange(false);
}

std::optional<WsClientMessage> Inbox::pop() {
  if (next_ == lot_.size() && !take_lot()) return std::nullopt;
  Queued& queued = lot_[next_++];
  ++taken_records_;
  taken_bytes_ += queued.bytes;
  if (reader_waiting_) give_back();
  return std::move(queued.record);
}

void Inbox::silence() {
  const std::lock_guard lock(notify_mutex_);
  notify_ = nullptr;
}

bool Inbox::take_lot() {
  give_back();
  lot_.clear();
  next_ = 0;
  const std::lock_guard lock(mutex_);
  lot_.swap(records_);
  return !lot_.empty();
}

// Frees the room of the records popped so far. The counts change before the flag is read,
// and room_or_wait sets the flag before it reads the counts, so one of them sees the other.
void Inbox::give_back() {
  held_records_ -= std::exchange(taken_records_, 0);
  held_bytes_ -= std::exchange(taken_bytes_, 0);
  if (reader_waiting_ && half_empty() && reader_waiting_.exchange(false)) on_room_();
}

bool Inbox::has_room(std::size_t more_records, std::size_t more_bytes) const {
  return held_records_ + more_records < max_records_ && held_bytes_ + more_bytes < max_bytes_;
}

// A reader held back resumes only here, so that it reads a run of frames, not one per pop.
bool Inbox::half_empty() const { return held_records_ <= max_records_ / 2 && held_bytes_ <= max_bytes_ / 2; }

}  // namespace gateway
