#include "gateway/link_session.hpp"

#include <algorithm>
#include <utility>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>

#include "common/diagnostics.hpp"
#include "gateway/link_error.hpp"
#include "gateway/protocol.hpp"
#include "gateway/ws_url.hpp"

namespace gateway {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;

namespace {

constexpr auto nothrow = net::as_tuple(net::use_awaitable);
// The share of a quitting client's wait kept for the thread to stop once the writer has
// flushed what is queued (or given up).
constexpr auto kExitShare = std::chrono::milliseconds(50);
// Records handed to the main loop together, at most, and the longest the first of them waits.
constexpr std::size_t kMaxBatch = 1024;
constexpr auto kBatchDelay = std::chrono::milliseconds(2);
// What one read of a dropped message's excess takes at most.
constexpr std::size_t kSpillBytes = 64 * 1024;
// Room for frames the read buffer keeps between frames; a larger frame's room goes back.
constexpr std::size_t kKeptReadBytes = 1 << 20;

void close_socket(LinkStream& ws) {
  beast::error_code ignored;
  ws.next_layer().next_layer().close(ignored);
}

}  // namespace

LinkSession::LinkSession(std::string url, std::function<void()> on_inbound, const ClientOptions& options)
    : inbox_(
          std::move(on_inbound), [this] { net::post(io_, [this] { room_.cancel(); }); }, options),
      outbox_(options.max_queued_commands),
      backoff_(options.retry),
      opener_(io_, parse_ws_url(url), options),
      timers_(io_, options.timeouts) {
  burst_ = std::make_shared<common::BurstQueue>(io_);
}

void LinkSession::start() {
  // Before the thread starts, so the queue is still touched by one thread at a time.
  net::co_spawn(common::BurstExecutor{*burst_}, attempt_links(), net::detached);
}

void LinkSession::run() {
  io_.run();
  burst_->close();
  mark_exited();
}

bool LinkSession::stop(std::chrono::steady_clock::time_point deadline) {
  quitting_ = true;
  inbox_.silence();
  outbox_.quit();
  wake_writer();
  outbox_.wait_drained(deadline - kExitShare);
  io_.stop();
  return wait_exited(deadline);
}

Outbox::Receipt LinkSession::send(std::string text) {
  const Outbox::Receipt receipt = outbox_.push(std::move(text));
  if (receipt.pushed == Outbox::Pushed::queued) wake_writer();
  return receipt;
}

net::awaitable<void> LinkSession::attempt_links() {
  for (bool retry = false;; retry = true) {
    LinkStream ws(io_, *burst_, opener_.tls());
    if (auto failure = co_await opener_.open(ws)) {
      // Refuse commands before telling the main loop, so it never sees a queued id after the error.
      failure->link = outbox_.shut();
      failure->retry_in = draw_wait();
      failures_.report(std::move(*failure), false, false);
    } else {
      co_await serve(ws, retry);
    }
    pause_.expires_after(next_wait_);
    co_await pause_.async_wait(nothrow);
  }
}

net::awaitable<void> LinkSession::serve(LinkStream& ws, bool reconnected) {
  using namespace net::experimental::awaitable_operators;
  if (!std::exchange(announced_, true)) common::diagnostic("[QV7] Connected to WebSocket server");
  // Links keep failing the same way before proving healthy: once that has repeated, the
  // links that follow are quiet too. (A single early failure, as when the Gateway restarts,
  // is reported in full.)
  link_quiet_ = failures_.links_keep_failing();
  // Failed attempts end with this one; failed links go on counting until a link proves healthy.
  if (!failures_.after_link()) failures_.end(false);
  outbox_.open();
  inbox_.push(Connected{reconnected, link_quiet_});
  link_healthy_ = false;
  got_message_ = false;
  write_error_ = {};
  timers_.watch(ws, [this] { check_healthy(); });
  co_await (read_loop(ws) && write_loop(ws));
}

// Drawn before a failure is reported, so that the report can say when the next attempt comes.
std::chrono::milliseconds LinkSession::draw_wait() {
  next_wait_ = backoff_.next(std::uniform_real_distribution<double>(0.0, 1.0)(random_));
  return next_wait_;
}

void LinkSession::check_healthy() {
  if (link_healthy_ || !got_message_ || !timers_.up_long_enough()) return;
  link_healthy_ = true;
  backoff_.reset();
  failures_.end(link_quiet_);
}

net::awaitable<void> LinkSession::read_loop(LinkStream& ws) {
  beast::flat_buffer buffer;
  for (;;) {
    if (!inbox_.room_or_wait()) {
      co_await room_.async_wait(nothrow);
      continue;
    }
    auto [error, size] = co_await read_message(ws, buffer);
    if (error) {
      end_link(ws, error);
      co_return;
    }
    const std::string_view text{static_cast<const char*>(buffer.data().data()), buffer.size()};
    if (ws.got_text() && size > kMaxMessageBytes) {
      inbox_.stage(TooLarge{leading_response_id(text), size}, 0);
    } else if (ws.got_text()) {
      handle_message(text);
    }
    buffer.clear();
    if (buffer.capacity() > kKeptReadBytes) buffer.shrink_to_fit();
    hand_over();
  }
}

// Reading on past the bound, rather than letting the stream fail the link, keeps the link and
// its back-off: an answer too large fails its command alone, and is not asked again on every
// new link. Only the first kMaxMessageBytes are kept, so memory stays bounded.
net::awaitable<std::tuple<beast::error_code, std::uint64_t>> LinkSession::read_message(LinkStream& ws,
                                                                                       beast::flat_buffer& buffer) {
  std::uint64_t size = 0;
  do {
    const std::size_t room = kMaxMessageBytes - std::min(buffer.size(), kMaxMessageBytes);
    // A limit of 0 would mean none.
    auto [error, read] =
        co_await ws.async_read_some(room > 0 ? buffer : spill_, room > 0 ? room : kSpillBytes, nothrow);
    spill_.clear();
    if (error) co_return std::tuple{error, size};
    size += read;
  } while (!ws.is_message_done());
  co_return std::tuple{beast::error_code{}, size};
}

// A record waits up to kBatchDelay for the ones behind it, so that a burst wakes the main
// loop once per batch, not once per frame; nobody can see a millisecond.
void LinkSession::hand_over() {
  if (inbox_.staged() >= kMaxBatch) return inbox_.flush();
  if (inbox_.staged() == 0 || batch_due_) return;
  batch_due_ = true;
  batch_timer_.expires_after(kBatchDelay);
  batch_timer_.async_wait([this](const beast::error_code&) {
    batch_due_ = false;
    inbox_.flush();
  });
}

// Refuses commands before telling the main loop, so it never sees a queued id after the record.
void LinkSession::end_link(LinkStream& ws, const beast::error_code& error) {
  timers_.stop();
  const std::uint64_t link = outbox_.shut();
  wake_.cancel();
  const bool after_link = !std::exchange(link_healthy_, false);
  auto [failure, lost] = link_end(ws, error);
  const std::chrono::milliseconds retry_in = draw_wait();
  std::visit(
      [&](auto& record) {
        record.link = link;
        record.retry_in = retry_in;
      },
      failure);
  failures_.report(std::move(failure), lost, after_link);
}

// What ended the link, and whether it was lost rather than closed. A close frame counts even
// when the connection then had to be cut.
std::pair<Failure, bool> LinkSession::link_end(const LinkStream& ws, const beast::error_code& error) const {
  const websocket::close_reason& closed = ws.reason();
  if (ws.next_layer().masked_a_close_reason()) return {link_error("close", websocket::error::bad_close_payload), true};
  if (error == websocket::error::closed || closed.code != websocket::close_code::none) {
    return {Disconnected{closed.code, std::string(closed.reason.data(), closed.reason.size())}, false};
  }
  Error failure = link_error("read", error);
  if (write_error_) {
    failure.step = "write";
    failure.detail = write_error_.message();
  }
  return {std::move(failure), true};
}

net::awaitable<void> LinkSession::write_loop(LinkStream& ws) {
  for (;;) {
    Outbox::Next next = outbox_.next();
    if (next.end) co_return;
    if (!next.text) {
      co_await wake_.async_wait(nothrow);
      continue;
    }
    auto [error, size] = co_await ws.async_write(net::buffer(*next.text), nothrow);
    outbox_.sent();
    if (error) {
      // Shut before the report, so whoever saw the report gets "channel closed".
      outbox_.shut();
      write_error_ = error;
      common::diagnostic("[WebSocket] Error sending message: " + describe(error));
      // A link that cannot send is lost: closing the socket ends the reader, which reports it.
      close_socket(ws);
      co_return;
    }
  }
}

void LinkSession::handle_message(std::string_view text) {
  DecodeResult decoded = decode_message(text);
  if (quitting_) return;
  if (const auto* error = std::get_if<std::string>(&decoded)) {
    common::diagnostic("[WebSocket] Error handling message: " + *error);
    return;
  }
  Message& message = std::get<Message>(decoded);
  if (!std::holds_alternative<CommandMessage>(message)) {
    got_message_ = true;
    check_healthy();
  }
  if (auto* response = std::get_if<ResponseMessage>(&message)) {
    inbox_.stage(Response{std::move(*response)}, text.size());
  } else if (auto* event = std::get_if<EventMessage>(&message)) {
    inbox_.stage(Event{std::move(*event)}, text.size());
  } else {
    common::diagnostic("[WebSocket] Unexpected command message from server");
  }
}

// From any thread: the writer looks at the outbox again.
void LinkSession::wake_writer() {
  net::post(io_, [this] { wake_.cancel(); });
}

void LinkSession::mark_exited() {
  {
    const std::lock_guard lock(exit_mutex_);
    exited_ = true;
  }
  exit_changed_.notify_all();
}

bool LinkSession::wait_exited(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(exit_mutex_);
  return exit_changed_.wait_until(lock, deadline, [this] { return exited_; });
}

}  // namespace gateway
