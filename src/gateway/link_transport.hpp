#pragma once
// The byte stream under a link: TCP for ws://, TLS over TCP for wss://.
#include <cstddef>
#include <utility>
#include <variant>

#include <boost/asio/async_result.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/role.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/beast/websocket/teardown.hpp>

namespace gateway {

/// One type for both schemes, chosen per link at run time, so that the WebSocket stream above it
/// and everything that drives it exist once.
class LinkTransport {
 public:
  using Tls = boost::asio::ssl::stream<boost::asio::ip::tcp::socket>;

  /// Plain TCP without `tls`.
  LinkTransport(boost::asio::io_context& io, boost::asio::ssl::context* tls) : stream_(make(io, tls)) {}

  /// The TCP socket, under TLS or not: what connects, and what closing cuts.
  boost::asio::ip::tcp::socket& tcp() {
    return std::visit([](auto& stream) -> boost::asio::ip::tcp::socket& { return lowest(stream); }, stream_);
  }
  /// Nothing for a plain link.
  Tls* tls() noexcept { return std::get_if<Tls>(&stream_); }

  template <typename Buffers, typename Token>
  auto async_read_some(const Buffers& buffers, Token&& token) {
    return boost::asio::async_initiate<Token, void(boost::beast::error_code, std::size_t)>(
        [this](auto handler, const Buffers& into) {
          std::visit([&](auto& stream) { stream.async_read_some(into, std::move(handler)); }, stream_);
        },
        token, buffers);
  }

  template <typename Buffers, typename Token>
  auto async_write_some(const Buffers& buffers, Token&& token) {
    return boost::asio::async_initiate<Token, void(boost::beast::error_code, std::size_t)>(
        [this](auto handler, const Buffers& from) {
          std::visit([&](auto& stream) { stream.async_write_some(from, std::move(handler)); }, stream_);
        },
        token, buffers);
  }

  /// Ends the connection as the WebSocket close asks: TLS says goodbye before TCP does.
  template <typename Handler>
  void async_teardown(boost::beast::role_type role, Handler&& handler) {
    std::visit(
        [&](auto& stream) {
          using boost::beast::async_teardown;
          using boost::beast::websocket::async_teardown;
          async_teardown(role, stream, std::forward<Handler>(handler));
        },
        stream_);
  }

 private:
  using Stream = std::variant<boost::asio::ip::tcp::socket, Tls>;

  static Stream make(boost::asio::io_context& io, boost::asio::ssl::context* tls) {
    return tls ? Stream(std::in_place_type<Tls>, io, *tls)
               : Stream(std::in_place_type<boost::asio::ip::tcp::socket>, io);
  }
  static boost::asio::ip::tcp::socket& lowest(boost::asio::ip::tcp::socket& socket) { return socket; }
  static boost::asio::ip::tcp::socket& lowest(Tls& stream) { return stream.next_layer(); }

  Stream stream_;
};

}  // namespace gateway
