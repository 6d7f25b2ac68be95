#pragma once
// Opening a link: resolving, connecting and the WebSocket handshake.
#include <cstdint>
#include <optional>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include "gateway/chunked_socket.hpp"
#include "gateway/websocket_client.hpp"
#include "gateway/ws_url.hpp"

namespace gateway {

/// Opens links to one URL, one attempt at a time. One deadline covers resolving, connecting
/// and the handshake: a server that accepts and never answers must not hold the console.
class LinkOpener {
 public:
  /// `target` is nothing when the URL could not be parsed; every attempt then fails at "url".
  LinkOpener(boost::asio::io_context& io, std::optional<WsUrl> target, const LinkTimeouts& timeouts);

  /// Nothing once the handshake is done; otherwise why the attempt failed, and at which step.
  boost::asio::awaitable<std::optional<Error>> open(LinkStream& ws);

 private:
  boost::asio::awaitable<std::optional<Error>> handshake(LinkStream& ws);
  void start_deadline(LinkStream& ws, bool& timed_out);

  const std::optional<WsUrl> target_;
  const LinkTimeouts timeouts_;
  boost::asio::ip::tcp::resolver resolver_;
  boost::asio::steady_timer deadline_;
  // A stale deadline handler compares this with the attempt it was started for.
  std::uint64_t attempts_ = 0;
  // The step under way, which a deadline that passes interrupts.
  std::string_view step_;
};

}  // namespace gateway
