#pragma once
// The socket under the link's WebSocket stream.
#include <cstddef>
#include <utility>

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/bind_handler.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/flat_static_buffer.hpp>
#include <boost/beast/core/role.hpp>
#include <boost/beast/websocket/stream.hpp>

#include "common/burst_queue.hpp"
#include "gateway/close_reason_check.hpp"
#include "gateway/link_transport.hpp"

namespace gateway {

/// A transport read a chunk at a time, its bytes (past TLS) passed through a CloseReasonCheck. The stream
/// asks for at most 1,536 bytes per read, so a burst of small frames cost a system call and two
/// reactor polls for every dozen frames; reads that the chunk can serve complete through the
/// burst queue.
class ChunkedSocket {
 public:
  using next_layer_type = boost::asio::ip::tcp::socket;
  using executor_type = next_layer_type::executor_type;

  /// Over TLS with `tls`, else over plain TCP.
  ChunkedSocket(boost::asio::io_context& io, common::BurstQueue& burst, boost::asio::ssl::context* tls)
      : socket_(io, tls), burst_(burst) {}

  executor_type get_executor() noexcept { return socket_.tcp().get_executor(); }
  /// The TCP socket, also under TLS: the stream's timeouts and every close cut it.
  next_layer_type& next_layer() noexcept { return socket_.tcp(); }
  LinkTransport& transport() noexcept { return socket_; }
  /// Whether a close frame's reason was not UTF-8 (and was rewritten).
  bool masked_a_close_reason() const { return check_.masked_a_reason(); }

  template <typename Buffers, typename Token>
  auto async_read_some(const Buffers& buffers, Token&& token) {
    return boost::asio::async_initiate<Token, void(boost::beast::error_code, std::size_t)>(
        [this](auto handler, const Buffers& into) { this->read(into, std::move(handler)); }, token, buffers);
  }

  template <typename Buffers, typename Token>
  auto async_write_some(const Buffers& buffers, Token&& token) {
    return socket_.async_write_some(buffers, std::forward<Token>(token));
  }

 private:
  static constexpr std::size_t kChunkBytes = 64 * 1024;

  template <typename Buffers, typename Handler>
  void read(const Buffers& into, Handler handler) {
    if (checked_ > 0) {
      burst_.push(boost::beast::bind_handler(std::move(handler), boost::beast::error_code{}, take(into)));
      return;
    }
    refill(into, std::move(handler));
  }

  // Reads until some bytes may be passed on (a close frame cut by the read needs its end).
  template <typename Buffers, typename Handler>
  void refill(const Buffers& into, Handler handler) {
    namespace net = boost::asio;
    // The refill completes where the handler would, and the handler's cancellation reaches it.
    const auto slot = net::get_associated_cancellation_slot(handler);
    const auto executor = net::get_associated_executor(handler, get_executor());
    // The stream, and so this socket, outlives every read it starts.
    auto refilled = [this, into, handler = std::move(handler)](boost::beast::error_code error,
                                                               std::size_t size) mutable {
      chunk_.commit(size);
      auto bytes = static_cast<unsigned char*>(chunk_.data().data());
      checked_ = check_.check(bytes, chunk_.size(), checked_);
      if (!error && checked_ == 0) return refill(into, std::move(handler));
      std::move(handler)(error, error ? 0 : take(into));
    };
    socket_.async_read_some(chunk_.prepare(kChunkBytes - chunk_.size()),
                            net::bind_cancellation_slot(slot, net::bind_executor(executor, std::move(refilled))));
  }

  template <typename Buffers>
  std::size_t take(const Buffers& into) {
    const std::size_t size = boost::asio::buffer_copy(into, chunk_.data(), checked_);
    chunk_.consume(size);
    checked_ -= size;
    return size;
  }

  LinkTransport socket_;
  common::BurstQueue& burst_;
  boost::beast::flat_static_buffer<kChunkBytes> chunk_;
  // The bytes at the front of chunk_ that may be passed on.
  std::size_t checked_ = 0;
  CloseReasonCheck check_;
};

/// Closing the WebSocket closes the transport underneath.
template <typename Handler>
void async_teardown(boost::beast::role_type role, ChunkedSocket& socket, Handler&& handler) {
  socket.transport().async_teardown(role, std::forward<Handler>(handler));
}

/// The link's WebSocket stream.
using LinkStream = boost::beast::websocket::stream<ChunkedSocket>;

}  // namespace gateway
