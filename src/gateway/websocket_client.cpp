// The library's Beast and Asio code lives only here: one translation unit keeps build times down.
#include "gateway/websocket_client.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <iterator>
#include <memory>
#include <mutex>
#include <random>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/bind_handler.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/flat_static_buffer.hpp>
#include <boost/beast/core/role.hpp>
#include <boost/beast/websocket.hpp>

#include "common/burst_queue.hpp"
#include "common/diagnostics.hpp"

namespace gateway {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;

constexpr auto nothrow = net::as_tuple(net::use_awaitable);
constexpr std::size_t kMaxMessageBytes = 16 * 1024 * 1024;
// How long a quitting client waits for its thread in all, and the share of that kept for
// the thread to stop once the writer has flushed what is queued (or given up).
constexpr auto kQuitLimit = std::chrono::milliseconds(1000);
constexpr auto kExitShare = std::chrono::milliseconds(50);
// Records handed to the main loop together, at most, and the longest the first of them waits.
constexpr std::size_t kMaxBatch = 1024;
constexpr auto kBatchDelay = std::chrono::milliseconds(2);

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

// Records for the main loop, bounded by count and by the size of the frames they came in.
// `notify` runs when records land while the main loop holds none; `on_room` when a reader
// that found the queue full may read again. The reader stages records and hands them over
// together; the main loop takes all that waits at once. Either side locks once per lot, not
// once per record: with a lock per record the two threads kept waking each other. Staged
// records, and records taken but not yet returned by pop, count against the bounds.
class Inbox {
 public:
  Inbox(std::function<void()> notify, std::function<void()> on_room, const ClientOptions& options)
      : notify_(std::move(notify)),
        on_room_(std::move(on_room)),
        max_records_(options.max_queued_records),
        max_bytes_(options.max_queued_bytes) {}

  // Reader's thread, as are stage, staged, flush and room_or_wait. Hands over what was staged
  // first, so records keep their order.
  void push(WsClientMessage record, std::size_t bytes = 0) {
    stage(std::move(record), bytes);
    flush();
  }

  void stage(WsClientMessage record, std::size_t bytes) {
    staged_.push_back({std::move(record), bytes});
    staged_bytes_ += bytes;
  }

  std::size_t staged() const { return staged_.size(); }

  // Only records that find the main loop holding none notify: it takes every record waiting
  // when it wakes, so one wake-up serves a whole burst.
  void flush() {
    if (staged_.empty()) return;
    // Counted before the main loop can take them, so the counts never drop below zero.
    const std::size_t held_before = held_records_.fetch_add(staged_.size());
    held_bytes_ += staged_bytes_;
    {
      const std::lock_guard lock(mutex_);
      if (records_.empty()) {
        records_.swap(staged_);
      } else {
        std::move(staged_.begin(), staged_.end(), std::back_inserter(records_));
      }
    }
    staged_.clear();
    staged_bytes_ = 0;
    if (held_before != 0) return;
    const std::lock_guard lock(notify_mutex_);
    if (notify_) notify_();
  }

  // True when the reader may read another frame; otherwise hands over what is staged, and
  // on_room runs once there is room.
  bool room_or_wait() {
    if (has_room(staged_.size(), staged_bytes_)) return true;
    flush();
    reader_waiting_ = true;
    if (!has_room()) return false;
    // Room was made meanwhile: go on, unless pop saw the flag first and on_room is coming.
    return reader_waiting_.exchange(false);
  }

  // Main loop's thread.
  std::optional<WsClientMessage> pop() {
    if (next_ == lot_.size() && !take_lot()) return std::nullopt;
    Queued& queued = lot_[next_++];
    ++taken_records_;
    taken_bytes_ += queued.bytes;
    if (reader_waiting_) give_back();
    return std::move(queued.record);
  }

  // No more wake-ups: whoever wanted them is going away.
  void silence() {
    const std::lock_guard lock(notify_mutex_);
    notify_ = nullptr;
  }

 private:
  struct Queued {
    WsClientMessage record;
    std::size_t bytes;
  };
  using Records = std::vector<Queued>;

  bool take_lot() {
    give_back();
    lot_.clear();
    next_ = 0;
    const std::lock_guard lock(mutex_);
    lot_.swap(records_);
    return !lot_.empty();
  }

  // Frees the room of the records popped so far. The counts change before the flag is read,
  // and room_or_wait sets the flag before it reads the counts, so one of them sees the other.
  void give_back() {
    held_records_ -= std::exchange(taken_records_, 0);
    held_bytes_ -= std::exchange(taken_bytes_, 0);
    if (reader_waiting_ && half_empty() && reader_waiting_.exchange(false)) on_room_();
  }

  bool has_room(std::size_t more_records = 0, std::size_t more_bytes = 0) const {
    return held_records_ + more_records < max_records_ && held_bytes_ + more_bytes < max_bytes_;
  }
  // A reader held back resumes only here, so that it reads a run of frames, not one per pop.
  bool half_empty() const { return held_records_ <= max_records_ / 2 && held_bytes_ <= max_bytes_ / 2; }

  std::mutex notify_mutex_;
  std::function<void()> notify_;
  std::function<void()> on_room_;
  const std::size_t max_records_;
  const std::size_t max_bytes_;
  // Records handed over and not yet given back by the main loop, and their frames' bytes.
  std::atomic<std::size_t> held_records_{0};
  std::atomic<std::size_t> held_bytes_{0};
  std::atomic<bool> reader_waiting_{false};
  std::mutex mutex_;
  Records records_;
  // Reader only.
  Records staged_;
  std::size_t staged_bytes_ = 0;
  // Main loop only: the lot being popped, and what was popped since room was last given back.
  Records lot_;
  std::size_t next_ = 0;
  std::size_t taken_records_ = 0;
  std::size_t taken_bytes_ = 0;
};

// Command texts for the writer. Held during the first attempt, open while a link is up, shut
// (refusing, and dropping what it held) while none is. Quitting refuses new texts and lets
// the writer send the rest.
class Outbox {
 public:
  struct Next {
    std::optional<std::string> text;
    bool end = false;
  };

  bool push(std::string text) {
    const std::lock_guard lock(mutex_);
    if (gate_ == Gate::shut || quitting_) return false;
    texts_.push_back(std::move(text));
    return true;
  }

  Next next() {
    const std::lock_guard lock(mutex_);
    if (gate_ != Gate::open || (quitting_ && texts_.empty())) return {std::nullopt, true};
    if (texts_.empty()) return {};
    Next next{std::move(texts_.front()), false};
    texts_.pop_front();
    writing_ = true;
    return next;
  }

  void sent() { update([this] { writing_ = false; }); }

  void open() { update([this] { gate_ = Gate::open; }); }

  void shut() {
    update([this] {
      gate_ = Gate::shut;
      texts_.clear();
    });
  }

  void quit() { update([this] { quitting_ = true; }); }

  // Until nothing more can go out: no link is up, or all that was queued has been written.
  void wait_drained(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    changed_.wait_until(lock, deadline, [this] { return gate_ != Gate::open || (texts_.empty() && !writing_); });
  }

 private:
  enum class Gate { hold, open, shut };

  template <typename Change>
  void update(Change change) {
    {
      const std::lock_guard lock(mutex_);
      change();
    }
    changed_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::string> texts_;
  Gate gate_ = Gate::hold;
  bool writing_ = false;
  bool quitting_ = false;
};

// The socket under the WebSocket stream, read a chunk at a time. The stream asks for at most
// 1,536 bytes per read, so a burst of small frames cost a system call and two reactor polls
// for every dozen frames; reads that the chunk can serve complete through the burst queue.
class ChunkedSocket {
 public:
  using next_layer_type = tcp::socket;
  using executor_type = next_layer_type::executor_type;

  ChunkedSocket(net::io_context& io, common::BurstQueue& burst) : socket_(io), burst_(burst) {}

  executor_type get_executor() noexcept { return socket_.get_executor(); }
  next_layer_type& next_layer() noexcept { return socket_; }

  template <typename Buffers, typename Token>
  auto async_read_some(const Buffers& buffers, Token&& token) {
    return net::async_initiate<Token, void(beast::error_code, std::size_t)>(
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
    if (chunk_.size() > 0) {
      burst_.push(beast::bind_handler(std::move(handler), beast::error_code{}, take(into)));
      return;
    }
    // The refill completes where the handler would, and the handler's cancellation reaches it.
    const auto slot = net::get_associated_cancellation_slot(handler);
    const auto executor = net::get_associated_executor(handler, get_executor());
    // The stream, and so this socket, outlives every read it starts.
    auto refill = [this, into, handler = std::move(handler)](beast::error_code error, std::size_t size) mutable {
      chunk_.commit(size);
      std::move(handler)(error, error ? 0 : take(into));
    };
    socket_.async_read_some(chunk_.prepare(kChunkBytes),
                            net::bind_cancellation_slot(slot, net::bind_executor(executor, std::move(refill))));
  }

  template <typename Buffers>
  std::size_t take(const Buffers& into) {
    const std::size_t size = net::buffer_copy(into, chunk_.data());
    chunk_.consume(size);
    return size;
  }

  tcp::socket socket_;
  common::BurstQueue& burst_;
  beast::flat_static_buffer<kChunkBytes> chunk_;
};

// Closing the WebSocket closes the socket underneath.
template <typename Handler>
void async_teardown(beast::role_type role, ChunkedSocket& socket, Handler&& handler) {
  websocket::async_teardown(role, socket.next_layer(), std::forward<Handler>(handler));
}

using Stream = websocket::stream<ChunkedSocket>;

// All that the io thread touches. The thread holds a share of it, so that a client that
// stops waiting (a huge frame still decoding at quit) can leave the thread to finish alone.
// One io_context run by one thread serialises every socket operation without a strand.
struct Session {
  Session(std::string url, std::function<void()> on_inbound, const ClientOptions& options)
      : target(parse_ws_url(url)),
        inbox(std::move(on_inbound), [this] { net::post(io, [this] { room.cancel(); }); }, options),
        backoff(options.retry) {
    burst = std::make_shared<common::BurstQueue>(io);
  }

  net::awaitable<void> run() {
    for (bool retry = false;; retry = true) {
      Stream ws(io, *burst);
      if (co_await open(ws)) {
        backoff.reset();
        co_await serve(ws, retry);
      } else if (!retry) {
        // Refuse commands before telling the main loop, so it never sees a queued id after the error.
        outbox.shut();
        inbox.push(Error{"Failed to connect to WebSocket server"});
      }
      pause.expires_after(backoff.next(std::uniform_real_distribution<double>(0.0, 1.0)(random)));
      co_await pause.async_wait(nothrow);
    }
  }

  net::awaitable<bool> open(Stream& ws) {
    if (!target) co_return false;
    tcp::resolver resolver(io);
    auto [resolve_error, endpoints] = co_await resolver.async_resolve(target->host, target->port, nothrow);
    if (resolve_error) co_return false;
    auto [connect_error, endpoint] = co_await net::async_connect(ws.next_layer().next_layer(), endpoints, nothrow);
    if (connect_error) co_return false;
    ws.read_message_max(kMaxMessageBytes);
    ws.auto_fragment(false);
    ws.text(true);
    auto [handshake_error] = co_await ws.async_handshake(target->authority, target->target, nothrow);
    co_return !handshake_error;
  }

  net::awaitable<void> serve(Stream& ws, bool reconnected) {
    using namespace net::experimental::awaitable_operators;
    outbox.open();
    inbox.push(Connected{reconnected});
    co_await (read_loop(ws) && write_loop(ws));
  }

  net::awaitable<void> read_loop(Stream& ws) {
    beast::flat_buffer buffer;
    for (;;) {
      if (!inbox.room_or_wait()) {
        co_await room.async_wait(nothrow);
        continue;
      }
      auto [error, size] = co_await ws.async_read(buffer, nothrow);
      if (error) {
        end_link(error);
        co_return;
      }
      if (ws.got_text()) handle_message({static_cast<const char*>(buffer.data().data()), size});
      buffer.clear();
      hand_over();
    }
  }

  // A record waits up to kBatchDelay for the ones behind it, so that a burst wakes the main
  // loop once per batch, not once per frame; nobody can see a millisecond.
  void hand_over() {
    if (inbox.staged() >= kMaxBatch) return inbox.flush();
    if (inbox.staged() == 0 || batch_due) return;
    batch_due = true;
    batch_timer.expires_after(kBatchDelay);
    batch_timer.async_wait([this](const beast::error_code&) {
      batch_due = false;
      inbox.flush();
    });
  }

  // Refuses commands before telling the main loop, so it never sees a queued id after the record.
  void end_link(const beast::error_code& error) {
    outbox.shut();
    wake.cancel();
    if (error == websocket::error::closed) {
      inbox.push(Disconnected{});
      return;
    }
    inbox.push(ConnectionLost{});
    inbox.push(Error{"Connection error: " + describe(error)});
  }

  net::awaitable<void> write_loop(Stream& ws) {
    for (;;) {
      Outbox::Next next = outbox.next();
      if (next.end) co_return;
      if (!next.text) {
        co_await wake.async_wait(nothrow);
        continue;
      }
      auto [error, size] = co_await ws.async_write(net::buffer(*next.text), nothrow);
      outbox.sent();
      if (error) {
        // Shut before the report, so whoever saw the report gets "channel closed".
        outbox.shut();
        common::diagnostic("[WebSocket] Error sending message: " + describe(error));
        // A link that cannot send is lost: closing the socket ends the reader, which reports it.
        beast::error_code ignored;
        ws.next_layer().next_layer().close(ignored);
        co_return;
      }
    }
  }

  void handle_message(std::string_view text) {
    DecodeResult decoded = decode_message(text);
    if (quitting) return;
    if (const auto* error = std::get_if<std::string>(&decoded)) {
      common::diagnostic("[WebSocket] Error handling message: " + *error);
      return;
    }
    Message& message = std::get<Message>(decoded);
    if (auto* response = std::get_if<ResponseMessage>(&message)) {
      inbox.stage(Response{std::move(*response)}, text.size());
    } else if (auto* event = std::get_if<EventMessage>(&message)) {
      inbox.stage(Event{std::move(*event)}, text.size());
    } else {
      common::diagnostic("[WebSocket] Unexpected command message from server");
    }
  }

  // From the owner's thread: no more records or wake-ups; the writer sends what is queued.
  void quit() {
    quitting = true;
    inbox.silence();
    outbox.quit();
    wake_writer();
  }

  // From any thread: the writer looks at the outbox again.
  void wake_writer() {
    net::post(io, [this] { wake.cancel(); });
  }

  void mark_exited() {
    {
      const std::lock_guard lock(exit_mutex);
      exited = true;
    }
    exit_changed.notify_all();
  }

  bool wait_exited(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(exit_mutex);
    return exit_changed.wait_until(lock, deadline, [this] { return exited; });
  }

  const std::optional<WsUrl> target;
  Inbox inbox;
  Outbox outbox;
  Backoff backoff;
  std::minstd_rand random{std::random_device{}()};
  std::atomic<bool> quitting{false};
  // Declared before io, so that it outlives the handlers io destroys; made once io exists.
  std::shared_ptr<common::BurstQueue> burst;
  net::io_context io{1};
  net::steady_timer wake{io, net::steady_timer::time_point::max()};
  net::steady_timer room{io, net::steady_timer::time_point::max()};
  net::steady_timer pause{io};
  net::steady_timer batch_timer{io};
  bool batch_due = false;
  std::mutex exit_mutex;
  std::condition_variable exit_changed;
  bool exited = false;
};

}  // namespace

struct WebSocketClient::Impl {
  Impl(std::string url, std::function<void()> on_inbound, const ClientOptions& options)
      : session(std::make_shared<Session>(std::move(url), std::move(on_inbound), options)) {
    // Before the thread starts, so the queue is still touched by one thread at a time.
    net::co_spawn(common::BurstExecutor{*session->burst}, session->run(), net::detached);
    thread = std::thread([shared = session] {
      shared->io.run();
      shared->burst->close();
      shared->mark_exited();
    });
  }

  ~Impl() {
    const auto deadline = std::chrono::steady_clock::now() + kQuitLimit;
    session->quit();
    session->outbox.wait_drained(deadline - kExitShare);
    session->io.stop();
    if (session->wait_exited(deadline)) {
      thread.join();
    } else {
      thread.detach();
    }
  }

  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  std::shared_ptr<Session> session;
  std::thread thread;
};

WebSocketClient::WebSocketClient(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

WebSocketClient::~WebSocketClient() = default;

std::unique_ptr<WebSocketClient> WebSocketClient::connect(std::string url, std::function<void()> on_inbound,
                                                          ClientOptions options) {
  std::unique_ptr<WebSocketClient> client(
      new WebSocketClient(std::make_unique<Impl>(std::move(url), std::move(on_inbound), options)));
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
  Session& session = *impl_->session;
  if (!session.outbox.push(std::move(text))) return {std::nullopt, "channel closed"};
  session.wake_writer();
  return {std::move(message.id), {}};
}

std::optional<WsClientMessage> WebSocketClient::try_recv() { return impl_->session->inbox.pop(); }

}  // namespace gateway
