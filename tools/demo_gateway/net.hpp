#pragma once
// Network pieces beside the WebSocket server: the local bundle's HTTP health endpoint, the
// outbound health requests behind gateway.connect, gateway.health and setup.detect, and an
// accept loop.
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <variant>

#include "handlers.hpp"
#include "transport.hpp"

namespace demo {

namespace net = boost::asio;
using tcp = net::ip::tcp;

/// "ip:port" as the probes report it.
std::string address_text(const tcp::endpoint& endpoint);

/// Accepts until the acceptor is closed, handing each connection to on_socket. After a failed
/// accept (out of file descriptors, say) it waits on pause a moment before the next; on_error
/// hears of the first failure of each run of them. Cancelling pause ends the loop as closing does.
void accept_loop(tcp::acceptor& acceptor, net::steady_timer& pause,
                 std::function<void(tcp::socket)> on_socket,
                 std::function<void(const std::string&)> on_error);

/// A place under the server's connection cap; destroying its holder gives it back.
class ConnectionSlot {
 public:
  explicit ConnectionSlot(std::function<void()> release) : release_(std::move(release)) {}
  ConnectionSlot(ConnectionSlot&& other) noexcept : release_(std::exchange(other.release_, {})) {}
  ConnectionSlot& operator=(ConnectionSlot&&) = delete;
  ~ConnectionSlot() {
    if (release_) release_();
  }

 private:
  std::function<void()> release_;
};

/// Answers a connection the server has no room for with HTTP 503, then closes it.
void refuse_busy(tcp::socket socket);

/// Opens a listening acceptor on 127.0.0.1:port (0: a free port); throws on failure.
void listen_on_loopback(tcp::acceptor& acceptor, std::uint16_t port);

/// GETs target's health path, giving up after timeout; done runs once, on the io thread. A 2xx
/// answer is healthy; only the status line and headers are read.
void probe_health(net::io_context& io, const HealthTarget& target,
                  std::chrono::milliseconds timeout, std::function<void(ProbeResult)> done);

/// An HTTP connection (over TLS on a wss port) and how long it may wait for each request.
struct HttpConnection {
  Transport transport;
  ConnectionSlot slot;
  std::chrono::milliseconds idle_timeout;
};

/// Serves the connection as the bundle endpoint does (GET / and /health answer 200
/// {"status":"ok"}) until the peer closes it or sends no request for its idle timeout.
void serve_bundle_http(HttpConnection connection);

/// As above, for a connection whose first request was already read; buffer holds what was read
/// past it.
void serve_bundle_http(HttpConnection connection, boost::beast::flat_buffer buffer,
                       boost::beast::http::request<boost::beast::http::string_body> request);

/// Listens on the bundle's port, standing in for the local bundle.
class BundleServer {
 public:
  explicit BundleServer(net::io_context& io);
  /// Hands each accepted connection to on_socket. Returns the bound port, or the reason it
  /// could not be bound.
  std::variant<std::uint16_t, std::string> start(std::uint16_t port,
                                                 std::function<void(tcp::socket)> on_socket);
  void stop();

 private:
  tcp::acceptor acceptor_;
  net::steady_timer pause_;
};

}  // namespace demo
