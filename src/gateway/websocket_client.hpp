#pragma once
// The console's one WebSocket link to its Gateway, run on a background thread.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "gateway/protocol.hpp"

namespace gateway {

/// The WebSocket handshake succeeded.
struct Connected {};
/// The server sent a close frame.
struct Disconnected {};
struct Response {
  ResponseMessage message;
};
struct Event {
  EventMessage message;
};
/// Connecting failed, or reading failed; `text` is ready for the operator.
struct Error {
  std::string text;
};
/// Reading failed; always followed by an Error.
struct ConnectionLost {};

using WsClientMessage = std::variant<Connected, Disconnected, Response, Event, Error, ConnectionLost>;

/// The request id of a queued command, or why it was not queued.
struct SendResult {
  std::optional<std::string> id;
  std::string error;
};

/// One connection attempt, no reconnection. Commands go out in the order they were sent;
/// what arrives waits in a queue for try_recv.
class WebSocketClient {
 public:
  /// Starts connecting to a ws:// URL in the background and returns at once.
  /// `on_inbound` runs on the background thread after each record is queued.
  static std::unique_ptr<WebSocketClient> connect(std::string url, std::function<void()> on_inbound = {});

  /// Lets queued commands go out (for at most about a second), then stops and joins.
  ~WebSocketClient();
  WebSocketClient(const WebSocketClient&) = delete;
  WebSocketClient& operator=(const WebSocketClient&) = delete;

  /// Queues a command without blocking. Fails with "channel closed" once the connection
  /// attempt failed or the writer gave up, or with the serialiser's error.
  SendResult send_command(std::string command, std::optional<nlohmann::json> data);

  /// The oldest record not yet taken, without waiting.
  std::optional<WsClientMessage> try_recv();

 private:
  struct Impl;
  explicit WebSocketClient(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace gateway
