#pragma once
// Records on their way from the link's thread to the owner's.
#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "gateway/websocket_client.hpp"

namespace gateway {

/// Records for the main loop, bounded by count and by the size of the frames they came in.
/// `notify` runs when records land while the main loop holds none; `on_room` when a reader
/// that found the queue full may read again. The reader stages records and hands them over
/// together; the main loop takes all that waits at once. Either side locks once per lot, not
/// once per record: with a lock per record the two threads kept waking each other. Staged
/// records, and records taken but not yet returned by pop, count against the bounds.
class Inbox {
 public:
  Inbox(std::function<void()> notify, std::function<void()> on_room, const ClientOptions& options);

  // Reader's thread: push, stage, staged, flush and room_or_wait.

  /// Stages a record and hands over all that is staged, so records keep their order.
  void push(WsClientMessage record, std::size_t bytes = 0);
  /// Keeps a record back until the next flush.
  void stage(WsClientMessage record, std::size_t bytes);
  std::size_t staged() const { return staged_.size(); }
  /// Hands over what is staged; notifies only when the main loop held nothing.
  void flush();
  /// True when the reader may read another frame; otherwise hands over what is staged, and
  /// on_room runs once there is room.
  bool room_or_wait();

  // Main loop's thread.

  /// The oldest record handed over and not yet taken.
  std::optional<WsClientMessage> pop();
  /// No more wake-ups: whoever wanted them is going away.
  void silence();

 private:
  struct Queued {
    WsClientMessage record;
    std::size_t bytes;
  };
  using Records = std::vector<Queued>;

  bool take_lot();
  void give_back();
  bool has_room(std::size_t more_records = 0, std::size_t more_bytes = 0) const;
  bool half_empty() const;

  std::mutex notify_mutex_;
  std::function<void()> notify_;
  std::function<void()> on_room_;
  const std::size_t max_records_;
  const std::size_t max_bytes_;
  // Records handed over and not yet given back by the main loop, and their frames' bytes.
  std::atomic<std::size_t> held_records_{0};
  std::atomic<std::size_t> held_bytes_{0};
  std::atomic<bool> reader_waiting_{false};
  std::mutex mutex_;
  Records records_;
  // Reader only.
  Records staged_;
  std::size_t staged_bytes_ = 0;
  // Main loop only: the lot being popped, and what was popped since room was last given back.
  Records lot_;
  std::size_t next_ = 0;
  std::size_t taken_records_ = 0;
  std::size_t taken_bytes_ = 0;
};

}  // namespace gateway
