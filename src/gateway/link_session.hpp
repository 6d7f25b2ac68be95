#pragma once
// The link's life on its own thread: attempts, back-off, reading and writing.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/system/error_code.hpp>

#include "common/burst_queue.hpp"
#include "gateway/backoff.hpp"
#include "gateway/chunked_socket.hpp"
#include "gateway/failure_run.hpp"
#include "gateway/inbox.hpp"
#include "gateway/link_opener.hpp"
#include "gateway/link_timers.hpp"
#include "gateway/outbox.hpp"
#include "gateway/websocket_client.hpp"

namespace gateway {

/// All that the io thread touches. The thread holds a share of it, so that a client that stops
/// waiting (a huge frame still decoding at quit) can leave the thread to finish alone. One
/// io_context run by one thread serialises every socket operation without a strand.
class LinkSession {
 public:
  LinkSession(std::string url, std::function<void()> on_inbound, const ClientOptions& options);

  /// Queues the first attempt; call it before run, from the thread that will not run it.
  void start();
  /// The io thread's body: attempts links until stopped.
  void run();
  /// From the owner's thread: no more records or wake-ups; lets queued commands go out until
  /// `deadline` comes near, then stops. False when the io thread had not ended by `deadline`.
  bool stop(std::chrono::steady_clock::time_point deadline);

  /// Any thread: queues a command text for the writer.
  Outbox::Receipt send(std::string text);
  /// The owner's thread.
  Inbox& inbox() { return inbox_; }

 private:
  boost::asio::awaitable<void> attempt_links();
  boost::asio::awaitable<void> serve(LinkStream& ws, bool reconnected);
  boost::asio::awaitable<void> read_loop(LinkStream& ws);
  /// Reads one message into `buffer`, at most kMaxMessageBytes of it; the size it had.
  boost::asio::awaitable<std::tuple<boost::system::error_code, std::uint64_t>> read_message(
      LinkStream& ws, boost::beast::flat_buffer& buffer);
  boost::asio::awaitable<void> write_loop(LinkStream& ws);
  std::chrono::milliseconds draw_wait();
  void check_healthy();
  void hand_over();
  void end_link(LinkStream& ws, const boost::system::error_code& error);
  std::pair<Failure, bool> link_end(const LinkStream& ws, const boost::system::error_code& error) const;
  void handle_message(std::string_view text);
  void wake_writer();
  void mark_exited();
  bool wait_exited(std::chrono::steady_clock::time_point deadline);

  Inbox inbox_;
  Outbox outbox_;
  // Where the part of a message past kMaxMessageBytes is read, and dropped.
  boost::beast::flat_buffer spill_;
  Backoff backoff_;
  FailureRun failures_{inbox_};
  std::minstd_rand random_{std::random_device{}()};
  std::atomic<bool> quitting_{false};
  // Declared before io_, so that it outlives the handlers io_ destroys; made once io_ exists.
  std::shared_ptr<common::BurstQueue> burst_;
  boost::asio::io_context io_{1};
  boost::asio::steady_timer wake_{io_, boost::asio::steady_timer::time_point::max()};
  boost::asio::steady_timer room_{io_, boost::asio::steady_timer::time_point::max()};
  boost::asio::steady_timer pause_{io_};
  std::chrono::milliseconds next_wait_{0};
  boost::asio::steady_timer batch_timer_{io_};
  bool batch_due_ = false;
  LinkOpener opener_;
  LinkTimers timers_;
  bool link_healthy_ = false;
  bool link_quiet_ = false;
  bool got_message_ = false;
  bool announced_ = false;
  // Why the writer gave the link up; the reader's failure that follows is only its echo.
  boost::system::error_code write_error_;
  std::mutex exit_mutex_;
  std::condition_variable exit_changed_;
  bool exited_ = false;
};

}  // namespace gateway
