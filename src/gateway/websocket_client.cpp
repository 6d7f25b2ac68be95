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
#include <boost/beast/http/field.hpp>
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

// "10 s", or "250 ms" for the short waits of tests.
std::string duration_text(std::chrono::milliseconds wait) {
  if (wait.count() % 1000 == 0) return std::to_string(wait.count() / 1000) + " s";
  return std::to_string(wait.count()) + " ms";
}

using Failure = std::variant<Disconnected, Error>;

bool same_failure(const Failure& a, const Failure& b) {
  if (a.index() != b.index()) return false;
  if (const auto* closed = std::get_if<Disconnected>(&a)) {
    const auto& other = std::get<Disconnected>(b);
    return closed->code == other.code && closed->reason == other.reason;
  }
  return std::get<Error>(a).text == std::get<Error>(b).text;
}

Failure quieted(Failure failure) {
  std::visit([](auto& record) { record.quiet = true; }, failure);
  return failure;
}

// The operator-facing wording of a read or write failure.
std::string describe(const beast::error_code& ec) {
  if (ec == beast::error::timeout) return "Timed out: the server did not answer a keep-alive ping";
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

  enum class Pushed { queued, closed, full };

  explicit Outbox(std::size_t limit) : limit_(limit) {}

  Pushed push(std::string text) {
    const std::lock_guard lock(mutex_);
    if (gate_ == Gate::shut || quitting_) return Pushed::closed;
    if (texts_.size() >= limit_) return Pushed::full;
    texts_.push_back(std::move(text));
    return Pushed::queued;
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

  const std::size_t limit_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::string> texts_;
  Gate gate_ = Gate::hold;
  bool writing_ = false;
  bool quitting_ = false;
};

// Watches the bytes from the server for a close frame whose reason is not UTF-8. The stream
// would answer it with 1002; RFC 6455 asks for 1007, and the stream echoes the code of a close
// frame it accepts, so such a frame is passed on with code 1007 and its reason masked by '?'.
class CloseReasonCheck {
 public:
  // Checks `data` from `from` on; returns how much of it may be passed on. A close frame is
  // passed on whole or not at all, so the end of one may wait for the next read.
  std::size_t check(unsigned char* data, std::size_t size, std::size_t from) {
    std::size_t at = from;
    while (at < size) {
      if (blank_line_ < 4) {
        skip_header_byte(data[at++]);
      } else if (payload_left_ > 0) {
        const std::size_t skipped = std::min<std::uint64_t>(payload_left_, size - at);
        at += skipped;
        payload_left_ -= skipped;
      } else if (const std::size_t frame = check_frame(data + at, size - at)) {
        at += frame;
      } else {
        break;
      }
    }
    return at;
  }

  bool masked_a_reason() const { return masked_a_reason_; }

 private:
  // The handshake reply ends with an empty line; frames follow it.
  void skip_header_byte(unsigned char byte) {
    static constexpr char end[] = "\r\n\r\n";
    if (byte == static_cast<unsigned char>(end[blank_line_])) {
      ++blank_line_;
    } else {
      blank_line_ = byte == '\r' ? 1 : 0;
    }
  }

  // The bytes of the frame's head that were checked (and of a close frame, all of it), or 0
  // when more must be read first.
  std::size_t check_frame(unsigned char* frame, std::size_t available) {
    if (available < 2) return 0;
    const bool masked = (frame[1] & 0x80) != 0;
    const unsigned short short_size = frame[1] & 0x7F;
    const std::size_t extended = short_size == 126 ? 2 : short_size == 127 ? 8 : 0;
    const std::size_t head = 2 + extended + (masked ? 4 : 0);
    if (available < head) return 0;
    std::uint64_t size = short_size;
    if (extended > 0) {
      size = 0;
      for (std::size_t i = 0; i < extended; ++i) size = size << 8 | frame[2 + i];
    }
    // Anything else malformed is the stream's to refuse.
    const bool close = (frame[0] & 0x0F) == 0x8 && !masked && size <= 125;
    if (!close) {
      payload_left_ = size;
      return head;
    }
    if (available < head + size) return 0;
    unsigned char* payload = frame + head;
    if (size > 2 && !websocket::detail::check_utf8(reinterpret_cast<const char*>(payload + 2), size - 2)) {
      payload[0] = 0x03;  // 1007: invalid frame payload data
      payload[1] = 0xEF;
      std::fill(payload + 2, payload + size, '?');
      masked_a_reason_ = true;
    }
    return head + size;
  }

  int blank_line_ = 0;
  std::uint64_t payload_left_ = 0;
  bool masked_a_reason_ = false;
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
  bool masked_a_close_reason() const { return check_.masked_a_reason(); }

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
    if (checked_ > 0) {
      burst_.push(beast::bind_handler(std::move(handler), beast::error_code{}, take(into)));
      return;
    }
    refill(into, std::move(handler));
  }

  // Reads until some bytes may be passed on (a close frame cut by the read needs its end).
  template <typename Buffers, typename Handler>
  void refill(const Buffers& into, Handler handler) {
    // The refill completes where the handler would, and the handler's cancellation reaches it.
    const auto slot = net::get_associated_cancellation_slot(handler);
    const auto executor = net::get_associated_executor(handler, get_executor());
    // The stream, and so this socket, outlives every read it starts.
    auto refilled = [this, into, handler = std::move(handler)](beast::error_code error, std::size_t size) mutable {
      chunk_.commit(size);
      auto bytes = static_cast<unsigned char*>(chunk_.data().data());
      checked_ = check_.check(bytes, chunk_.size(), checked_);
      if (!error && checked_ == 0) return refill(into, std::move(handler));
      std::move(handler)(error, error ? 0 : take(into));
    };
    socket_.async_read_some(chunk_.prepare(kChunkBytes - chunk_.size()),
                            net::bind_cancellation_slot(slot, net::bind_executor(executor, std::move(refilled))));
  }

  template <typename Buffers>
  std::size_t take(const Buffers& into) {
    const std::size_t size = net::buffer_copy(into, chunk_.data(), checked_);
    chunk_.consume(size);
    checked_ -= size;
    return size;
  }

  tcp::socket socket_;
  common::BurstQueue& burst_;
  beast::flat_static_buffer<kChunkBytes> chunk_;
  // The bytes at the front of chunk_ that may be passed on.
  std::size_t checked_ = 0;
  CloseReasonCheck check_;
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
        timeouts(options.timeouts),
        inbox(std::move(on_inbound), [this] { net::post(io, [this] { room.cancel(); }); }, options),
        outbox(options.max_queued_commands),
        backoff(options.retry) {
    burst = std::make_shared<common::BurstQueue>(io);
  }

  net::awaitable<void> run() {
    for (bool retry = false;; retry = true) {
      Stream ws(io, *burst);
      if (auto failure = co_await open(ws)) {
        // Refuse commands before telling the main loop, so it never sees a queued id after the error.
        outbox.shut();
        report(Error{std::move(*failure)}, false, false);
      } else {
        co_await serve(ws, retry);
      }
      pause.expires_after(backoff.next(std::uniform_real_distribution<double>(0.0, 1.0)(random)));
      co_await pause.async_wait(nothrow);
    }
  }

  // Why the attempt failed, or nothing once the handshake is done. One deadline covers
  // resolving, connecting and the handshake: a server that accepts and never answers must
  // not hold the console.
  net::awaitable<std::optional<std::string>> open(Stream& ws) {
    static const std::string failed = "Failed to connect to WebSocket server";
    if (!target) co_return failed;
    const std::uint64_t attempt = ++attempts;
    bool timed_out = false;
    attempt_timer.expires_after(timeouts.handshake);
    attempt_timer.async_wait([this, attempt, &ws, &timed_out](const beast::error_code& error) {
      // Once the attempt is over, `ws` and `timed_out` may be gone.
      if (error || attempt != attempts) return;
      timed_out = true;
      resolver.cancel();
      beast::error_code ignored;
      ws.next_layer().next_layer().close(ignored);
    });
    std::optional<std::string> failure = co_await handshake(ws);
    ++attempts;
    attempt_timer.cancel();
    if (timed_out) co_return failed + ": no handshake reply within " + duration_text(timeouts.handshake);
    if (failure) co_return failed + *failure;
    co_return std::nullopt;
  }

  net::awaitable<std::optional<std::string>> handshake(Stream& ws) {
    auto [resolve_error, endpoints] = co_await resolver.async_resolve(target->host, target->port, nothrow);
    if (resolve_error) co_return "";
    auto [connect_error, endpoint] = co_await net::async_connect(ws.next_layer().next_layer(), endpoints, nothrow);
    if (connect_error) co_return "";
    ws.read_message_max(kMaxMessageBytes);
    ws.auto_fragment(false);
    ws.text(true);
    ws.set_option(websocket::stream_base::timeout{websocket::stream_base::none(), timeouts.idle, true});
    websocket::response_type reply;
    auto [handshake_error] = co_await ws.async_handshake(reply, target->authority, target->target, nothrow);
    if (handshake_error) co_return "";
    // Nothing was offered, so any extension the server names is one the client cannot speak.
    const auto extensions = reply[beast::http::field::sec_websocket_extensions];
    if (!extensions.empty()) {
      beast::error_code ignored;
      ws.next_layer().next_layer().close(ignored);
      co_return ": the server chose an extension that was not offered (" + std::string(extensions) + ")";
    }
    co_return std::nullopt;
  }

  net::awaitable<void> serve(Stream& ws, bool reconnected) {
    using namespace net::experimental::awaitable_operators;
    if (!std::exchange(announced, true)) common::diagnostic("[QV7] Connected to WebSocket server");
    // Links keep failing the same way before proving healthy: once that has repeated, the
    // links that follow are quiet too. (A single early failure, as when the Gateway restarts,
    // is reported in full.)
    link_quiet = run_failure.has_value() && run_after_link && repeats > 0;
    // Failed attempts end with this one; failed links go on counting until a link proves healthy.
    if (!run_after_link) end_run(false);
    outbox.open();
    inbox.push(Connected{reconnected, link_quiet});
    watch_link(ws);
    co_await (read_loop(ws) && write_loop(ws));
  }

  // Starts the timers of a link that is up: healthy after a while, and a bounded close.
  void watch_link(Stream& ws) {
    const std::uint64_t link = ++links;
    link_healthy = false;
    got_message = false;
    up_long_enough = false;
    healthy_timer.expires_after(timeouts.healthy_after);
    healthy_timer.async_wait([this, link](const beast::error_code& error) {
      if (error || link != links) return;
      up_long_enough = true;
      check_healthy();
    });
    ws.control_callback([this, link, &ws](websocket::frame_type kind, beast::string_view) {
      if (kind != websocket::frame_type::close) return;
      // The stream waits for the server to end the connection after the close frame.
      close_timer.expires_after(timeouts.close);
      close_timer.async_wait([this, link, &ws](const beast::error_code& error) {
        if (error || link != links) return;
        beast::error_code ignored;
        ws.next_layer().next_layer().close(ignored);
      });
    });
  }

  void check_healthy() {
    if (link_healthy || !got_message || !up_long_enough) return;
    link_healthy = true;
    backoff.reset();
    end_run(link_quiet);
  }

  // Reports the failure that ended an attempt, or only counts it when it repeats the failure
  // reported last. `lost` puts ConnectionLost before it.
  void report(Failure failure, bool lost, bool after_link) {
    const bool repeat = run_failure && same_failure(*run_failure, failure);
    if (repeat) {
      ++repeats;
    } else {
      end_run(false);
      run_failure = failure;
    }
    run_after_link = after_link;
    if (lost) inbox.push(ConnectionLost{repeat});
    std::visit([this](auto record) { inbox.push(std::move(record)); }, repeat ? quieted(failure) : failure);
  }

  // Tells how often the failure reported last repeated, and forgets it.
  void end_run(bool recovered) {
    if (run_failure && (repeats > 0 || recovered)) inbox.push(Repeated{*run_failure, repeats, recovered});
    run_failure.reset();
    repeats = 0;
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
        end_link(ws, error);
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
  // A close frame counts even when the connection then had to be cut.
  void end_link(Stream& ws, const beast::error_code& error) {
    ++links;
    healthy_timer.cancel();
    close_timer.cancel();
    outbox.shut();
    wake.cancel();
    const bool healthy = link_healthy;
    link_healthy = false;
    const websocket::close_reason& closed = ws.reason();
    if (ws.next_layer().masked_a_close_reason()) {
      report(Error{"Connection error: " + describe(websocket::error::bad_close_payload)}, true, !healthy);
      return;
    }
    if (error == websocket::error::closed || closed.code != websocket::close_code::none) {
      report(Disconnected{closed.code, std::string(closed.reason.data(), closed.reason.size())}, false, !healthy);
      return;
    }
    report(Error{"Connection error: " + describe(error)}, true, !healthy);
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
    if (!std::holds_alternative<CommandMessage>(message)) {
      got_message = true;
      check_healthy();
    }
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
  const LinkTimeouts timeouts;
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
  tcp::resolver resolver{io};
  net::steady_timer attempt_timer{io};
  net::steady_timer healthy_timer{io};
  net::steady_timer close_timer{io};
  // Stale timer handlers compare these with the attempt or link they were started for.
  std::uint64_t attempts = 0;
  std::uint64_t links = 0;
  bool link_healthy = false;
  bool link_quiet = false;
  bool got_message = false;
  bool up_long_enough = false;
  // The failure reported last and how often it repeated since; whether it ended a link that
  // never proved healthy.
  std::optional<Failure> run_failure;
  std::size_t repeats = 0;
  bool run_after_link = false;
  bool announced = false;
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
  return std::unique_ptr<WebSocketClient>(
      new WebSocketClient(std::make_unique<Impl>(std::move(url), std::move(on_inbound), options)));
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
  switch (session.outbox.push(std::move(text))) {
    case Outbox::Pushed::closed:
      return {std::nullopt, "channel closed"};
    case Outbox::Pushed::full:
      return {std::nullopt, "channel full"};
    case Outbox::Pushed::queued:
      break;
  }
  session.wake_writer();
  return {std::move(message.id), {}};
}

std::optional<WsClientMessage> WebSocketClient::try_recv() { return impl_->session->inbox.pop(); }

}  // namespace gateway
