#pragma once
// Opening a link: resolving, connecting, TLS for wss:// and the WebSocket handshake.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

#include "gateway/chunked_socket.hpp"
#include "gateway/link_tls.hpp"
#include "gateway/websocket_client.hpp"
#include "gateway/ws_url.hpp"

namespace gateway {

/// Opens links to one URL, one attempt at a time. One deadline covers resolving, connecting
/// and the handshakes: a server that accepts and never answers must not hold the console.
class LinkOpener {
 public:
  /// `target` is nothing when the URL could not be parsed; every attempt then fails at "url".
  LinkOpener(boost::asio::io_context& io, std::optional<WsUrl> target, const ClientOptions& options);

  /// What a new link's stream runs TLS with; nothing for ws://.
  boost::asio::ssl::context* tls() { return trust_ ? trust_->context() : nullptr; }

  /// Nothing once the handshake is done; otherwise why the attempt failed, and at which step.
  boost::asio::awaitable<std::optional<Error>> open(LinkStream& ws);

 private:
  boost::asio::awaitable<std::optional<Error>> handshake(LinkStream& ws);
  boost::asio::awaitable<std::optional<Error>> secure(LinkStream& ws);
  boost::asio::awaitable<std::optional<Error>> upgrade(LinkStream& ws);
  /// Why the server's answer to the upgrade fails the attempt, if it does.
  std::optional<Error> judge(LinkStream& ws, const boost::system::error_code& error,
                             const boost::beast::websocket::response_type& reply) const;
  void start_deadline(LinkStream& ws, bool& timed_out);

  const std::optional<WsUrl> target_;
  const LinkTimeouts timeouts_;
  const std::string bearer_token_;
  const std::string context_;
  // Made for wss:// only: plain links never load OpenSSL's tables.
  std::optional<TlsTrust> trust_;
  boost::asio::ip::tcp::resolver resolver_;
  boost::asio::steady_timer deadline_;
  // A stale deadline handler compares this with the attempt it was started for.
  std::uint64_t attempts_ = 0;
  // The step under way, which a deadline that passes interrupts.
  std::string_view step_;
};

}  // namespace gateway
