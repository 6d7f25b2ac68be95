#pragma once
// Commands on their way from the owner's thread to the link's writer.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

namespace gateway {

/// Command texts for the writer, in the order they were pushed. Held during the first attempt,
/// open while a link is up, shut (refusing, and dropping what it held) while none is. Quitting
/// refuses new texts and lets the writer send the rest.
class Outbox {
 public:
  /// The text to write next; none with `end` false means wait for more.
  struct Next {
    std::optional<std::string> text;
    bool end = false;
  };

  enum class Pushed { queued, closed, full };

  /// At most `limit` texts wait.
  explicit Outbox(std::size_t limit) : limit_(limit) {}

  /// Any thread.
  Pushed push(std::string text);

  // The writer's thread: next, then sent once the text is written (or failed).
  Next next();
  void sent();

  void open();
  void shut();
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
  bool writing_ = false;
  bool quitting_ = false;
};

}  // namespace gateway
