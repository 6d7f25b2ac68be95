#pragma once
// Commands on their way from the owner's thread to the link's writer.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

namespace gateway {

/// Command texts for the writer, in the order they were pushed. Held during the first attempt,
/// open while a link is up, shut (refusing, and dropping what it held) while none is. Quitting
/// refuses new texts and lets the writer send the rest. Each text is told the number of the link
/// that will carry it, and shutting tells which link ended: the owner learns which of its
/// commands can no longer be answered even when a new link is up before it hears of the loss.
class Outbox {
 public:
  /// The text to write next; none with `end` false means wait for more.
  struct Next {
    std::optional<std::string> text;
    bool end = false;
  };

  enum class Pushed { queued, closed, full };
  struct Receipt {
    Pushed pushed;
    /// The link that carries a queued text (the first is 1).
    std::uint64_t link;
  };

  /// At most `limit` texts wait.
  explicit Outbox(std::size_t limit) : limit_(limit) {}

  /// Any thread.
  Receipt push(std::string text);

  // The writer's thread: next, then sent once the text is written (or failed).
  Next next();
  void sent();

  void open();
  /// Returns the link whose texts can no longer be answered: the one just shut, or the one shut
  /// last when none was open.
  std::uint64_t shut();
  void quit();

  /// Until nothing more can go out: no link is up, or all that was queued has been written.
  void wait_drained(std::chrono::steady_clock::time_point deadline);

 private:
  enum class Gate { hold, open, shut };

  template <typename Change>
  void update(Change change) {
    {
      const std::lock_guard lock(mutex_);
      change();
    }
    changed_.notify_all();
  }

  const std::size_t limit_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::string> texts_;
  Gate gate_ = Gate::hold;
  std::uint64_t link_ = 1;
  bool writing_ = false;
  bool quitting_ = false;
};

}  // namespace gateway
