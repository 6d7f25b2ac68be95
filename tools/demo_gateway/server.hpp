#pragma once
// The demo Gateway: a WebSocket server on 127.0.0.1 speaking the console's JSON protocol, with
// the local bundle's health endpoint beside it. The WebSocket port answers plain HTTP requests as
// that endpoint does, and may speak TLS and require a bearer token. Everything runs on one
// io_context thread.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace boost::asio {
class io_context;
}

namespace demo {

struct Hub;

struct ServerConfig {
  std::uint16_t port = 8081;         // 0: a free port
  std::uint16_t bundle_port = 3001;  // 0: a free port
  std::string bundle_path;           // reported by setup.detect
  std::size_t flood_events = 100'000;
  // Deadline of each health request behind gateway.connect, gateway.health and setup.detect.
  std::chrono::milliseconds probe_timeout{2000};
  unsigned runs_per_minute = 4;                      // runs started without a command; 0: none
  std::optional<std::uint64_t> seed;                 // of the run simulation; none: a random one
  std::chrono::milliseconds metrics_interval{2000};  // 0: no system.metrics events
  // Connections of both ports, WebSocket or plain HTTP, handshaking or not; those beyond it
  // are refused with HTTP 503.
  std::size_t max_sessions = 256;
  std::function<void(std::string_view line)> log = [](std::string_view) {};
  // Bytes waiting to go out to all clients together; beyond it the one furthest behind is
  // dropped. One client alone is dropped 4 MiB behind.
  std::size_t max_queued_total = std::size_t{64} << 20;
  // From accepting a connection on the WebSocket port to the end of its upgrade.
  std::chrono::milliseconds handshake_timeout{5000};
  // How long a plain HTTP connection may wait for its next request.
  std::chrono::milliseconds http_idle_timeout{10000};
  // PEM files: with both the WebSocket port serves TLS (wss://) only.
  std::string tls_cert;
  std::string tls_key;
  // When not empty, an upgrade without "Authorization: Bearer {token}" is answered 401.
  std::string token;
  // Named in system.status when not empty.
  std::string name;
};

class Server {
 public:
  /// Binds and starts accepting. The first log line is "listening on 127.0.0.1:PORT". Throws
  /// when the WebSocket port cannot be bound or the TLS files cannot be used; a busy bundle port
  /// is only logged.
  Server(boost::asio::io_context& io, ServerConfig config);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  std::uint16_t port() const;
  /// nullopt when the bundle port could not be bound.
  std::optional<std::uint16_t> bundle_port() const;
  /// Stops accepting and drops every client; call it on the io_context's thread.
  void stop();

 private:
  std::shared_ptr<Hub> hub_;
};

}  // namespace demo
