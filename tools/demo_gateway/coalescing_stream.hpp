#pragma once
// The stream under the WebSocket server. Its writes can be held back and sent together, so a
// burst of small frames costs one system call (and one TLS record) per batch rather than per frame.
#include <boost/asio/async_result.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/bind_handler.hpp>
#include <boost/beast/core/role.hpp>
#include <memory>
#include <string>
#include <utility>

#include "common/burst_queue.hpp"
#include "transport.hpp"

namespace demo {

class CoalescingStream {
 public:
  using next_layer_type = Transport;
  using executor_type = next_layer_type::executor_type;

  // Writes held in memory complete through `burst`, so a run of them costs no scheduler trips.
  CoalescingStream(Transport transport, std::shared_ptr<common::BurstQueue> burst)
      : next_(std::move(transport)), burst_(std::move(burst)) {}

  executor_type get_executor() noexcept { return next_.get_executor(); }
  next_layer_type& next_layer() noexcept { return next_; }

  /// While holding, writes collect in memory and complete at once, up to kSendAt bytes; the
  /// first write after letting go sends all that was held with it. Only one write may be in
  /// flight, as the WebSocket stream above guarantees.
  void hold(bool on) { holding_ = on; }

  template <typename Buffers, typename Token>
  auto async_read_some(const Buffers& buffers, Token&& token) {
    return next_.async_read_some(buffers, std::forward<Token>(token));
  }

  template <typename Buffers, typename Token>
  auto async_write_some(const Buffers& buffers, Token&& token) {
    return boost::asio::async_initiate<Token, void(boost::system::error_code, std::size_t)>(
        [this](auto handler, const Buffers& data) { write(data, std::move(handler)); }, token,
        buffers);
  }

 private:
  static constexpr std::size_t kSendAt = 64 * 1024;

  template <typename Buffers, typename Handler>
  void write(const Buffers& data, Handler handler) {
    const std::size_t size = boost::asio::buffer_size(data);
    const std::size_t before = held_.size();
    held_.resize(before + size);
    boost::asio::buffer_copy(boost::asio::buffer(held_.data() + before, size), data);
    if (holding_ && held_.size() < kSendAt) {
      burst_->push(
          boost::beast::bind_handler(std::move(handler), boost::system::error_code{}, size));
      return;
    }
    sending_.swap(held_);
    held_.clear();
    boost::asio::async_write(next_, boost::asio::buffer(sending_),
                             [handler = std::move(handler), size](boost::system::error_code ec,
                                                                  std::size_t) mutable {
                               std::move(handler)(ec, ec ? 0 : size);
                             });
  }

  next_layer_type next_;
  std::shared_ptr<common::BurstQueue> burst_;
  std::string held_;
  std::string sending_;  // stays put while the socket write that reads it is in flight
  bool holding_ = false;
};

// Closing the WebSocket closes the transport underneath.
template <typename Handler>
void async_teardown(boost::beast::role_type role, CoalescingStream& stream, Handler&& handler) {
  stream.next_layer().async_teardown(role, std::forward<Handler>(handler));
}

}  // namespace demo
