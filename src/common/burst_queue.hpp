#pragma once
// Handlers run back to back on an io_context's thread, without a trip through its scheduler
// for each. The scheduler polls the reactor (a system call) between any two handlers, so a
// burst of work that completes at once, such as reading frames already buffered or writing
// into memory, would otherwise cost one poll per step.
#include <boost/asio/execution.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <deque>
#include <memory>
#include <type_traits>
#include <utility>

namespace common {

/// Runs what is pushed in order, in one loop per trip through the scheduler; the loop lets
/// the scheduler in every kBurst handlers, so timers and other sockets still get their turn.
/// Used from the io_context's thread only (or before that thread starts). Owned by a
/// shared_ptr: a pending trip keeps the queue alive, and an io_context that goes away with the
/// trip pending drops what the queue holds, as it drops its own handlers.
class BurstQueue : public std::enable_shared_from_this<BurstQueue> {
 public:
  explicit BurstQueue(boost::asio::io_context& io) : io_(io) {}

  /// After close, what is pushed is dropped at once.
  template <typename F>
  void push(F&& f) {
    if (closed_) return;
    tasks_.push_back(std::make_unique<Task<std::decay_t<F>>>(std::forward<F>(f)));
    if (!scheduled_ && !draining_) schedule();
  }

  /// Drops what is queued, and what dropping it pushes. Call it once the io_context has
  /// stopped, while everything the tasks refer to still stands.
  void close() {
    closed_ = true;
    Tasks doomed;
    doomed.swap(tasks_);
  }

  boost::asio::io_context& context() const noexcept { return io_; }

 private:
  static constexpr int kBurst = 64;

  struct Base {
    virtual ~Base() = default;
    virtual void run() = 0;
  };
  template <typename F>
  struct Task final : Base {
    explicit Task(F f) : f(std::move(f)) {}
    void run() override { std::move(f)(); }
    F f;
  };
  using Tasks = std::deque<std::unique_ptr<Base>>;

  // One trip through the scheduler.
  class Drain {
   public:
    explicit Drain(std::shared_ptr<BurstQueue> queue) : queue_(std::move(queue)) {}
    Drain(Drain&&) noexcept = default;
    Drain& operator=(Drain&&) = delete;
    ~Drain() {
      if (queue_) queue_->close();
    }
    void operator()() { std::shared_ptr<BurstQueue>(std::move(queue_))->drain(); }

   private:
    std::shared_ptr<BurstQueue> queue_;
  };

  void schedule() {
    scheduled_ = true;
    boost::asio::post(io_, Drain(shared_from_this()));
  }

  void drain() {
    scheduled_ = false;
    draining_ = true;
    for (int n = 0; n < kBurst && !tasks_.empty(); ++n) {
      const std::unique_ptr<Base> task = std::move(tasks_.front());
      tasks_.pop_front();
      task->run();
    }
    draining_ = false;
    if (!tasks_.empty()) schedule();
  }

  boost::asio::io_context& io_;
  Tasks tasks_;
  bool scheduled_ = false;
  bool draining_ = false;
  bool closed_ = false;
};

/// An executor over a BurstQueue: a coroutine spawned on it resumes from the queue. The queue
/// must outlive the io_context: handlers it destroys may still post through their executor.
/// (Sharing ownership here instead costs a reference count on each of the many copies that an
/// asynchronous operation makes of its executor.)
class BurstExecutor {
 public:
  explicit BurstExecutor(BurstQueue& queue) noexcept : queue_(&queue) {}

  template <typename F>
  void execute(F&& f) const {
    queue_->push(std::forward<F>(f));
  }
  boost::asio::execution_context& query(boost::asio::execution::context_t) const noexcept { return queue_->context(); }
  static constexpr boost::asio::execution::blocking_t query(boost::asio::execution::blocking_t) noexcept {
    return boost::asio::execution::blocking.never;
  }
  BurstExecutor require(boost::asio::execution::blocking_t::never_t) const noexcept { return *this; }
  friend bool operator==(const BurstExecutor& a, const BurstExecutor& b) noexcept { return a.queue_ == b.queue_; }
  friend bool operator!=(const BurstExecutor& a, const BurstExecutor& b) noexcept { return a.queue_ != b.queue_; }

 private:
  BurstQueue* queue_;
};

}  // namespace common
