#pragma once
// Network pieces beside the WebSocket server: the local bundle's HTTP health endpoint, the
// outbound probes behind gateway.connect, gateway.health and setup.detect, and an accept loop.
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>

#include "handlers.hpp"

namespace demo {

namespace net = boost::asio;
using tcp = net::ip::tcp;

/// "ip:port" as the probes report it.
std::string address_text(const tcp::endpoint& endpoint);

/// Accepts until the acceptor is closed, handing each connection to on_socket.
void accept_loop(tcp::acceptor& acceptor, std::function<void(tcp::socket)> on_socket);

/// Opens a listening acceptor on 127.0.0.1:port (0: a free port); throws on failure.
void listen_on_loopback(tcp::acceptor& acceptor, std::uint16_t port);

/// Resolves and connects to target, giving up after timeout; done runs once, on the io thread.
void probe_tcp(net::io_context& io, const Endpoint& target, std::chrono::milliseconds timeout,
               std::function<void(ProbeResult)> done);

/// GET /health on 127.0.0.1:port; done(true) when it answers 200 before timeout.
void probe_http_health(net::io_context& io, std::uint16_t port, std::chrono::milliseconds timeout,
                       std::function<void(bool)> done);

/// Serves GET / and /health with 200 {"status":"ok"}, standing in for the local bundle.
class BundleServer {
 public:
  explicit BundleServer(net::io_context& io);
  /// Returns the bound port, or the reason it could not be bound.
  std::variant<std::uint16_t, std::string> start(std::uint16_t port);
  void stop();

 private:
  tcp::acceptor acceptor_;
};

}  // namespace demo
