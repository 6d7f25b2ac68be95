/*
 * Opens a WebSocket link on each call to open: it resolves the host, connects TCP, runs TLS for
 * secure targets, then does the upgrade handshake. Each step sets step_, so a failure or timeout
 * names where it stopped. One timer bounds the whole sequence; when it fires it cancels resolving
 * and closes the socket, so whichever await is pending fails and open rewrites the result as a
 * timeout. Every failure becomes an attempt_error record; success returns nothing.
 */
#include "gateway/link_opener.hpp"

#include <string>
#include <utility>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/http/field.hpp>
#include <boost/beast/http/status.hpp>
#include <boost/beast/websocket.hpp>

#include "gateway/link_error.hpp"

namespace gateway {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;

namespace {

// Awaiting with this yields the error code in a tuple instead of throwing, so each step checks and
// reports its own error.
constexpr auto nothrow = net::as_tuple(net::use_awaitable);

void close_socket(LinkStream& ws) {
  beast::error_code ignored;
  ws.next_layer().next_layer().close(ignored);
}

}  // namespace

LinkOpener::LinkOpener(net::io_context& io, std::optional<WsUrl> target, const ClientOptions& options)
    : target_(std::move(target)),
      timeouts_(options.timeouts),
      bearer_token_(options.bearer_token),
      context_(options.context),
      resolver_(io),
      deadline_(io) {
  if (target_ && target_->tls) trust_.emplace(options.ca_file);
}

net::awaitable<std::optional<Error>> LinkOpener::open(LinkStream& ws) {
  if (!target_) co_return attempt_error("url", "not a ws:// or wss://host[:port] URL");
  // A trust store that failed to load fails every attempt before any network work, with its
  // problem as both detail and reason.
  if (trust_ && !trust_->problem().empty()) co_return attempt_error("tls", trust_->problem(), trust_->problem());
  bool timed_out = false;
  start_deadline(ws, timed_out);
  std::optional<Error> failure = co_await handshake(ws);
  // Bumping the counter here makes a deadline handler that is still queued see a newer attempt and
  // do nothing, since cancel cannot recall a handler already due.
  ++attempts_;
  deadline_.cancel();
  // When the deadline fired, the error of the step it interrupted is replaced by a timeout that
  // names that step and the configured wait, e.g. "no handshake reply within 10 s".
  if (!timed_out) co_return failure;
  const std::string waited = duration_text(timeouts_.handshake);
  co_return attempt_error(std::string(step_), "timed out after " + waited, "no handshake reply within " + waited);
}

void LinkOpener::start_deadline(LinkStream& ws, bool& timed_out) {
  const std::uint64_t attempt = ++attempts_;
  deadline_.expires_after(timeouts_.handshake);
  deadline_.async_wait([this, attempt, &ws, &timed_out](const beast::error_code& error) {
    // Once the attempt is over, `ws` and `timed_out` may be gone.
    if (error || attempt != attempts_) return;
    timed_out = true;
    resolver_.cancel();
    close_socket(ws);
  });
}

net::awaitable<std::optional<Error>> LinkOpener::handshake(LinkStream& ws) {
  step_ = "resolve";
  auto [resolve_error, endpoints] = co_await resolver_.async_resolve(target_->host, target_->port, nothrow);
  if (resolve_error) co_return attempt_error("resolve", resolve_error.message());
  step_ = "connect";
  auto [connect_error, endpoint] = co_await net::async_connect(ws.next_layer().next_layer(), endpoints, nothrow);
  if (connect_error) co_return attempt_error("connect", connect_error.message());
  if (auto failure = co_await secure(ws)) co_return failure;
  co_return co_await upgrade(ws);
}

// A certificate problem is worded from the verify result, so that the one line says what to fix.
net::awaitable<std::optional<Error>> LinkOpener::secure(LinkStream& ws) {
  LinkTransport::Tls* tls = ws.next_layer().transport().tls();
  if (!tls) co_return std::nullopt;
  step_ = "tls";
  expect_host(*tls, target_->host);
  auto [error] = co_await tls->async_handshake(net::ssl::stream_base::client, nothrow);
  if (!error) co_return std::nullopt;
  TlsFailure failure = tls_failure(*tls, error);
  co_return attempt_error("tls", std::move(failure.detail), failure.reason);
}

net::awaitable<std::optional<Error>> LinkOpener::upgrade(LinkStream& ws) {
  step_ = "handshake";
  // The stream accepts messages up to kMaxLinkMessageBytes and sends text frames whole. The idle
  // timeout, with keep-alive pings, comes from the configured timeouts.
  ws.read_message_max(kMaxLinkMessageBytes);
  ws.auto_fragment(false);
  ws.text(true);
  ws.set_option(websocket::stream_base::timeout{websocket::stream_base::none(), timeouts_.idle, true});
  if (!bearer_token_.empty()) {
    ws.set_option(websocket::stream_base::decorator([token = bearer_token_](websocket::request_type& request) {
      request.set(beast::http::field::authorization, "Bearer " + token);
    }));
  }
  websocket::response_type reply;
  auto [handshake_error] = co_await ws.async_handshake(reply, target_->authority, target_->target, nothrow);
  co_return judge(ws, handshake_error, reply);
}

std::optional<Error> LinkOpener::judge(LinkStream& ws, const beast::error_code& error,
                                       const websocket::response_type& reply) const {
  const auto status = reply.result();
  // Only a failed upgrade answered with 401 or 403 is blamed on the token; any other failure
  // reports the error's own message.
  if (error && (status == beast::http::status::unauthorized || status == beast::http::status::forbidden)) {
    return attempt_error("handshake", "HTTP " + std::to_string(reply.result_int()), "token refused by " + context_);
  }
  if (error) return attempt_error("handshake", error.message());
  // Nothing was offered, so any extension the server names is one the client cannot speak.
  const auto extensions = reply[beast::http::field::sec_websocket_extensions];
  if (extensions.empty()) return std::nullopt;
  // The socket is closed at once, so the link cannot be used after the refused upgrade.
  close_socket(ws);
  const std::string chosen = "the server chose an extension that was not offered (" + std::string(extensions) + ")";
  return attempt_error("handshake", chosen, chosen);
}

}  // namespace gateway
