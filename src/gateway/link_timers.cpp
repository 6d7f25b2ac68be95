/*
 * Runs the two per-link timers on the session's io_context. watch arms the healthy timer and hooks
 * close frames, and stop retires both. Each handler carries the link number it was armed for and
 * does nothing once links_ has moved on.
 */
#include "gateway/link_timers.hpp"

#include <utility>

#include <boost/beast/websocket.hpp>

namespace gateway {

namespace beast = boost::beast;
namespace websocket = beast::websocket;

LinkTimers::LinkTimers(boost::asio::io_context& io, const LinkTimeouts& timeouts)
    : timeouts_(timeouts), healthy_(io), close_(io) {}

void LinkTimers::watch(LinkStream& ws, std::function<void()> on_up_long_enough) {
  const std::uint64_t link = ++links_;
  up_long_enough_ = false;
  healthy_.expires_after(timeouts_.healthy_after);
  healthy_.async_wait([this, link, done = std::move(on_up_long_enough)](const beast::error_code& error) {
    // Cancellation, or a newer watch or a stop since arming, makes this a no-op, so done runs at
    // most once per link.
    if (error || link != links_) return;
    up_long_enough_ = true;
    done();
  });
  ws.control_callback([this, link, &ws](websocket::frame_type kind, beast::string_view) {
    if (kind == websocket::frame_type::close) start_close_wait(ws, link);
  });
}

void LinkTimers::stop() {
  ++links_;
  healthy_.cancel();
  close_.cancel();
}

// The stream waits for the server to end the connection after the close frame.
void LinkTimers::start_close_wait(LinkStream& ws, std::uint64_t link) {
  close_.expires_after(timeouts_.close);
  close_.async_wait([this, link, &ws](const beast::error_code& error) {
    if (error || link != links_) return;
    beast::error_code ignored;
    ws.next_layer().next_layer().close(ignored);
  });
}

}  // namespace gateway
