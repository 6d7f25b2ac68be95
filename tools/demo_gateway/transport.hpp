#pragma once
// The stream under a connection on the WebSocket port: TCP, or TLS over TCP when the server has
// a certificate.
#include <boost/asio/async_result.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/beast/core/role.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/beast/websocket/teardown.hpp>
#include <cstddef>
#include <utility>
#include <variant>

namespace demo {

/// One type for both, so that the WebSocket session and the HTTP answers exist once.
class Transport {
 public:
  using Tcp = boost::beast::tcp_stream;
  using Tls = boost::asio::ssl::stream<Tcp>;

  /// Plain TCP without `tls`.
  Transport(boost::asio::ip::tcp::socket socket, boost::asio::ssl::context* tls)
      : stream_(make(std::move(socket), tls)) {}

  using next_layer_type = Tcp;
  using executor_type = Tcp::executor_type;
  executor_type get_executor() { return tcp().get_executor(); }
  /// The TCP stream, under TLS or not: its deadline covers both, and closing it cuts both.
  Tcp& next_layer() { return tcp(); }
  Tcp& tcp() {
    return std::visit([](auto& stream) -> Tcp& { return lowest(stream); }, stream_);
  }
  /// Nothing for plain TCP.
  Tls* tls() { return std::get_if<Tls>(&stream_); }

  template <typename Buffers, typename Token>
  auto async_read_some(const Buffers& buffers, Token&& token) {
    return boost::asio::async_initiate<Token, void(boost::system::error_code, std::size_t)>(
        [this](auto handler, const Buffers& into) {
          std::visit([&](auto& stream) { stream.async_read_some(into, std::move(handler)); },
                     stream_);
        },
        token, buffers);
  }

  template <typename Buffers, typename Token>
  auto async_write_some(const Buffers& buffers, Token&& token) {
    return boost::asio::async_initiate<Token, void(boost::system::error_code, std::size_t)>(
        [this](auto handler, const Buffers& from) {
          std::visit([&](auto& stream) { stream.async_write_some(from, std::move(handler)); },
                     stream_);
        },
        token, buffers);
  }

  /// Ends the connection as a WebSocket close asks: TLS says goodbye before TCP does.
  template <typename Handler>
  void async_teardown(boost::beast::role_type role, Handler&& handler) {
    std::visit([&](auto& stream) { teardown_of(role, stream, std::forward<Handler>(handler)); },
               stream_);
  }

 private:
  using Stream = std::variant<Tcp, Tls>;

  static Stream make(boost::asio::ip::tcp::socket socket, boost::asio::ssl::context* tls) {
    if (!tls) return Stream(std::in_place_type<Tcp>, std::move(socket));
    return Stream(std::in_place_type<Tls>, std::move(socket), *tls);
  }
  static Tcp& lowest(Tcp& stream) { return stream; }
  static Tcp& lowest(Tls& stream) { return stream.next_layer(); }

  template <typename Handler>
  static void teardown_of(boost::beast::role_type role, Tcp& stream, Handler&& handler) {
    boost::beast::websocket::async_teardown(role, stream.socket(), std::forward<Handler>(handler));
  }
  template <typename Handler>
  static void teardown_of(boost::beast::role_type role, Tls& stream, Handler&& handler) {
    boost::beast::async_teardown(role, stream, std::forward<Handler>(handler));
  }

  Stream stream_;
};

}  // namespace demo
