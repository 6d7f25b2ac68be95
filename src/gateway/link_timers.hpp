#pragma once
// The timers that run while a link is up.
#include <cstdint>
#include <functional>

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include "gateway/chunked_socket.hpp"
#include "gateway/websocket_client.hpp"

namespace gateway {

/// Marks a link that has been up for healthy_after, and bounds the wait for the server to end
/// the connection after its close frame (the stream would wait for ever).
class LinkTimers {
 public:
  LinkTimers(boost::asio::io_context& io, const LinkTimeouts& timeouts);

  /// Starts both for a new link on `ws`, which must outlive it; `on_up_long_enough` runs once
  /// healthy_after has passed.
  void watch(LinkStream& ws, std::function<void()> on_up_long_enough);
  /// The link is over: handlers still pending do nothing.
  void stop();

  bool up_long_enough() const { return up_long_enough_; }

 private:
  void start_close_wait(LinkStream& ws, std::uint64_t link);

  const LinkTimeouts timeouts_;
  boost::asio::steady_timer healthy_;
  boost::asio::steady_timer close_;
  // Stale handlers compare this with the link they were started for.
  std::uint64_t links_ = 0;
  bool up_long_enough_ = false;
};

}  // namespace gateway
