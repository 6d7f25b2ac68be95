// The library's Beast and Asio code lives only here: one translation unit keeps build times down.
#include "gateway/websocket_client.hpp"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string_view>
#include <thread>
#include <utility>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>

#include "common/diagnostics.hpp"

namespace gateway {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;

constexpr auto nothrow = net::as_tuple(net::use_awaitable);
constexpr std::size_t kMaxMessageBytes = 16 * 1024 * 1024;
// How long a closing client lets the writer flush what is queued.
constexpr auto kDrainLimit = std::chrono::seconds(1);

struct WsUrl {
  std::string host;
  std::string port;
  std::string authority;
  std::string target;
};

// Splits "host:port" or "[v6]:port"; the port defaults to 80.
bool split_authority(std::string_view authority, WsUrl& url) {
  std::string_view host = authority;
  std::string_view port = "80";
  const std::size_t colon = authority.rfind(':');
  const std::size_t bracket = authority.rfind(']');
  if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  url.host = host;
  url.port = port;
  url.authority = authority;
  return !host.empty() && !port.empty();
}

std::optional<WsUrl> parse_ws_url(std::string_view text) {
  constexpr std::string_view scheme = "ws://";
  if (!text.starts_with(scheme)) return std::nullopt;
  text.remove_prefix(scheme.size());
  const std::size_t end = text.find_first_of("/?#");
  WsUrl url;
  if (!split_authority(text.substr(0, end), url)) return std::nullopt;
  const std::string_view rest = end == std::string_view::npos ? "" : text.substr(end);
  url.target = rest.substr(0, rest.find('#'));
  if (!url.target.starts_with('/')) url.target.insert(0, "/");
  return url;
}

// The operator-facing wording of a read or write failure.
std::string describe(const beast::error_code& ec) {
  if (ec == net::error::operation_aborted) return "Trying to work with closed connection";
  if (ec == net::error::eof) return "WebSocket protocol error: Connection reset without closing handshake";
  if (ec == websocket::error::message_too_big) {
    return "Space limit exceeded: Message too long (limit " + std::to_string(kMaxMessageBytes) + " bytes)";
  }
  if (ec == websocket::error::bad_frame_payload || ec == websocket::error::bad_close_payload) {
    return "UTF-8 encoding error";
  }
  if (ec == websocket::condition::protocol_violation) return "WebSocket protocol error: " + ec.message();
  return "IO error: " + ec.message();
}

// Records for the main loop; `notify` runs after each one is queued.
class Inbox {
 public:
  explicit Inbox(std::function<void()> notify) : notify_(std::move(notify)) {}

  void push(WsClientMessage record) {
    {
      const std::lock_guard lock(mutex_);
      records_.push_back(std::move(record));
    }
    if (notify_) notify_();
  }

  std::optional<WsClientMessage> pop() {
    const std::lock_guard lock(mutex_);
    if (records_.empty()) return std::nullopt;
    WsClientMessage record = std::move(records_.front());
    records_.pop_front();
    return record;
  }

 private:
  std::function<void()> notify_;
  std::mutex mutex_;
  std::deque<WsClientMessage> records_;
};

// Command texts for the writer. Closing lets the writer drain what is queued;
// finishing means nothing more will be sent, so the rest is dropped.
class Outbox {
 public:
  struct Next {
    std::optional<std::string> text;
    bool end = false;
  };

  bool push(std::string text) {
    const std::lock_guard lock(mutex_);
    if (closed_) return false;
    texts_.push_back(std::move(text));
    return true;
  }

  Next next() {
    const std::lock_guard lock(mutex_);
    if (texts_.empty()) return {std::nullopt, closed_};
    Next next{std::move(texts_.front()), false};
    texts_.pop_front();
    return next;
  }

  void close() {
    const std::lock_guard lock(mutex_);
    closed_ = true;
  }

  void finish() {
    {
      const std::lock_guard lock(mutex_);
      closed_ = finished_ = true;
      texts_.clear();
    }
    finished_changed_.notify_all();
  }

  void wait_finished(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    finished_changed_.wait_for(lock, limit, [this] { return finished_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable finished_changed_;
  std::deque<std::string> texts_;
  bool closed_ = false;
  bool finished_ = false;
};

}  // namespace

// One io_context run by one thread, so every socket operation is serialised
// without an explicit strand.
struct WebSocketClient::Impl {
  Impl(std::string url, std::function<void()> on_inbound) : inbox(std::move(on_inbound)) {
    net::co_spawn(io, run(std::move(url)), net::detached);
    thread = std::thread([this] { io.run(); });
  }

  ~Impl() {
    outbox.close();
    wake_writer();
    outbox.wait_finished(kDrainLimit);
    io.stop();
    thread.join();
  }

  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  void wake_writer() {
    net::post(io, [this] { wake.cancel(); });
  }

  net::awaitable<void> run(std::string url) {
    const std::optional<WsUrl> target = parse_ws_url(url);
    bool opened = false;
    if (target) opened = co_await open(*target);
    if (!opened) {
      // Refuse commands before telling the main loop, so it never sees a queued id after the error.
      outbox.finish();
      inbox.push(Error{"Failed to connect to WebSocket server"});
      co_return;
    }
    inbox.push(Connected{});
    net::co_spawn(io, write_loop(), net::detached);
    co_await read_loop();
  }

  net::awaitable<bool> open(const WsUrl& url) {
    tcp::resolver resolver(io);
    auto [resolve_error, endpoints] = co_await resolver.async_resolve(url.host, url.port, nothrow);
    if (resolve_error) co_return false;
    auto [connect_error, endpoint] = co_await net::async_connect(ws.next_layer(), endpoints, nothrow);
    if (connect_error) co_return false;
    ws.read_message_max(kMaxMessageBytes);
    ws.auto_fragment(false);
    ws.text(true);
    auto [handshake_error] = co_await ws.async_handshake(url.authority, url.target, nothrow);
    co_return !handshake_error;
  }

  net::awaitable<void> read_loop() {
    beast::flat_buffer buffer;
    for (;;) {
      auto [error, size] = co_await ws.async_read(buffer, nothrow);
      if (error == websocket::error::closed) {
        inbox.push(Disconnected{});
        co_return;
      }
      if (error) {
        inbox.push(ConnectionLost{});
        inbox.push(Error{"Connection error: " + describe(error)});
        co_return;
      }
      if (ws.got_text()) handle_message({static_cast<const char*>(buffer.data().data()), size});
      buffer.clear();
    }
  }

  net::awaitable<void> write_loop() {
    for (;;) {
      Outbox::Next next = outbox.next();
      if (next.end) break;
      if (!next.text) {
        co_await wake.async_wait(nothrow);
        continue;
      }
      auto [error, size] = co_await ws.async_write(net::buffer(*next.text), nothrow);
      if (error) {
        // Closed before the report, so whoever saw the report gets "channel closed".
        outbox.finish();
        common::diagnostic("[WebSocket] Error sending message: " + describe(error));
        co_return;
      }
    }
    outbox.finish();
  }

  void handle_message(std::string_view text) {
    DecodeResult decoded = decode_message(text);
    if (const auto* error = std::get_if<std::string>(&decoded)) {
      common::diagnostic("[WebSocket] Error handling message: " + *error);
      return;
    }
    Message& message = std::get<Message>(decoded);
    if (auto* response = std::get_if<ResponseMessage>(&message)) {
      inbox.push(Response{std::move(*response)});
    } else if (auto* event = std::get_if<EventMessage>(&message)) {
      inbox.push(Event{std::move(*event)});
    } else {
      common::diagnostic("[WebSocket] Unexpected command message from server");
    }
  }

  Inbox inbox;
  Outbox outbox;
  net::io_context io{1};
  websocket::stream<tcp::socket> ws{io};
  net::steady_timer wake{io, net::steady_timer::time_point::max()};
  std::thread thread;
};

WebSocketClient::WebSocketClient(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

WebSocketClient::~WebSocketClient() = default;

std::unique_ptr<WebSocketClient> WebSocketClient::connect(std::string url, std::function<void()> on_inbound) {
  std::unique_ptr<WebSocketClient> client(
      new WebSocketClient(std::make_unique<Impl>(std::move(url), std::move(on_inbound))));
  common::diagnostic("[QV7] Connected to WebSocket server");
  return client;
}

SendResult WebSocketClient::send_command(std::string command, std::optional<nlohmann::json> data) {
  CommandMessage message = make_command(std::move(command), std::move(data));
  std::string text;
  try {
    text = encode_command(message);
  } catch (const nlohmann::json::exception& e) {
    return {std::nullopt, e.what()};
  }
  if (!impl_->outbox.push(std::move(text))) return {std::nullopt, "channel closed"};
  impl_->wake_writer();
  return {std::move(message.id), {}};
}

std::optional<WsClientMessage> WebSocketClient::try_recv() { return impl_->inbox.pop(); }

}  // namespace gateway
