#pragma once
// The console's one WebSocket link to its Gateway, run on a background thread.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "gateway/backoff.hpp"
#include "gateway/protocol.hpp"

namespace gateway {

/// The WebSocket handshake succeeded; `reconnected` when an earlier attempt failed or an
/// earlier link ended.
struct Connected {
  bool reconnected = false;
};
/// The server sent a close frame.
struct Disconnected {};
struct Response {
  ResponseMessage message;
};
struct Event {
  EventMessage message;
};
/// The first connection attempt failed (later ones fail silently), or reading failed;
/// `text` is ready for the operator.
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

struct ClientOptions {
  BackoffSchedule retry;
  /// Bounds of the inbound queue, in records and in bytes of the frames they came in. At
  /// either one the socket is not read (TCP holds the server back) until try_recv makes room;
  /// nothing is dropped.
  std::size_t max_queued_records = 1024;
  std::size_t max_queued_bytes = 32 * 1024 * 1024;
};

/// The link to the Gateway, re-established with back-off whenever it fails or ends.
/// Commands go out in the order they were sent; what arrives waits in a queue for try_recv.
class WebSocketClient {
 public:
  /// Starts connecting to a ws:// URL in the background and returns at once.
  /// `on_inbound` runs on the background thread when records arrive while the owner holds none
  /// (so, once woken, the owner must call try_recv until it returns nothing); it must return
  /// quickly, and it is not called once the client is destroyed.
  static std::unique_ptr<WebSocketClient> connect(std::string url, std::function<void()> on_inbound = {},
                                                  ClientOptions options = {});

  /// Lets queued commands go out, then stops; waits for the background thread for at most
  /// about a second in all.
  ~WebSocketClient();
  WebSocketClient(const WebSocketClient&) = delete;
  WebSocketClient& operator=(const WebSocketClient&) = delete;

  /// Queues a command without blocking. Fails with "channel closed" while no link is up
  /// (except during the first attempt, whose commands wait for the handshake), or with the
  /// serialiser's error.
  SendResult send_command(std::string command, std::optional<nlohmann::json> data);

  /// The oldest record not yet taken, without waiting.
  std::optional<WsClientMessage> try_recv();

 private:
  struct Impl;
  explicit WebSocketClient(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace gateway
