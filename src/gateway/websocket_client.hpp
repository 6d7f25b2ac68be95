#pragma once
// The console's one WebSocket link to its Gateway, run on a background thread.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "gateway/backoff.hpp"
#include "gateway/protocol.hpp"

namespace gateway {

// `quiet` marks a record of an attempt that repeats the failure reported last: the owner
// applies it but writes nothing, and learns the count from a later Repeated. `link` in a failure
// numbers the link (or the attempt at one) that it ended, as SendResult numbers the link a
// command was queued for: no command queued for that link or an earlier one will be answered.

/// The WebSocket handshake succeeded; `reconnected` when an earlier attempt failed or an
/// earlier link ended.
struct Connected {
  bool reconnected = false;
  bool quiet = false;
};
/// The server closed the link; `code` 0 when its close frame gave none. `retry_in`, here and in
/// Error: the wait before the next attempt.
struct Disconnected {
  std::uint16_t code = 0;
  std::string reason;
  bool quiet = false;
  std::uint64_t link = 0;
  std::chrono::milliseconds retry_in{0};
};
struct Response {
  ResponseMessage message;
};
struct Event {
  EventMessage message;
};
/// An attempt failed, or reading failed; `text` is ready for the operator. `step` names what
/// failed ("url", "resolve", "connect", "handshake", "read", "write" or "close") and `detail`
/// says why in the system's words: the same text hides which of them failed.
struct Error {
  std::string text;
  bool quiet = false;
  std::string step;
  std::string detail;
  std::uint64_t link = 0;
  std::chrono::milliseconds retry_in{0};
};
/// Reading failed; always followed by an Error.
struct ConnectionLost {
  bool quiet = false;
};
/// A message longer than the client reads was dropped, the link kept. `id` is the response's
/// id when its first part names one.
struct TooLarge {
  std::optional<std::string> id;
  std::uint64_t bytes = 0;
};
/// The failure reported last happened `times` more times, quietly; `recovered` when a link
/// that came up quietly has now proved healthy.
struct Repeated {
  std::variant<Disconnected, Error> failure;
  std::size_t times = 0;
  bool recovered = false;
};

using WsClientMessage =
    std::variant<Connected, Disconnected, Response, Event, Error, ConnectionLost, Repeated, TooLarge>;

/// The request id of a queued command and the link that carries it, or why it was not queued.
struct SendResult {
  std::optional<std::string> id;
  std::string error;
  std::uint64_t link = 0;
};

struct LinkTimeouts {
  /// Resolving, connecting and the opening handshake together.
  std::chrono::milliseconds handshake{10000};
  /// From the server's close frame to the end of the connection.
  std::chrono::milliseconds close{5000};
  /// A keep-alive ping after half of it in silence; the link is lost when the rest passes too.
  std::chrono::milliseconds idle{30000};
  /// A link counts as healthy (the back-off starts again from its first wait) once it has
  /// been up this long and a valid message has arrived.
  std::chrono::milliseconds healthy_after{10000};
};

struct ClientOptions {
  BackoffSchedule retry;
  LinkTimeouts timeouts;
  /// Commands waiting to go out, at most; beyond it send_command refuses.
  std::size_t max_queued_commands = 1024;
  /// Bounds of the inbound queue, in records and in bytes of the frames they came in. At
  /// either one the socket is not read (TCP holds the server back) until try_recv makes room;
  /// nothing is dropped.
  std::size_t max_queued_records = 1024;
  std::size_t max_queued_bytes = 32 * 1024 * 1024;
  /// Sent as "Authorization: Bearer {token}" in the opening handshake when not empty; never
  /// logged or shown.
  std::string bearer_token;
  /// A PEM file of certificate authorities trusted for wss:// beside the system's store.
  std::string ca_file;
  /// Names the Gateway in failures ("token refused by {context}").
  std::string context = "local";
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
  /// (except during the first attempt, whose commands wait for the handshake), with
  /// "channel full" when max_queued_commands wait already, or with the serialiser's error.
  SendResult send_command(std::string command, std::optional<nlohmann::json> data);

  /// The oldest record not yet taken, without waiting.
  std::optional<WsClientMessage> try_recv();

 private:
  struct Impl;
  explicit WebSocketClient(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace gateway
