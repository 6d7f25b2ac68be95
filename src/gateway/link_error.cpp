/*
 * Builds the operator-facing Error records for failed connection attempts and failed links. It
 * maps Boost error codes to fixed wordings and formats waits for messages.
 */
#include "gateway/link_error.hpp"

#include <utility>

#include <boost/asio/error.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/websocket/error.hpp>

namespace gateway {

namespace net = boost::asio;
namespace websocket = boost::beast::websocket;

Error attempt_error(std::string step, std::string detail, std::string_view reason) {
  std::string text = "Failed to connect to WebSocket server";
  // With no reason the text stays the bare prefix, so every attempt failure starts with the same
  // words.
  if (!reason.empty()) text.append(": ").append(reason);
  return {.text = std::move(text), .step = std::move(step), .detail = std::move(detail)};
}

Error link_error(std::string step, const boost::system::error_code& error) {
  return {.text = "Connection error: " + describe(error), .step = std::move(step), .detail = error.message()};
}

std::string describe(const boost::system::error_code& error) {
  // The exact codes are tested first. Anything else the WebSocket layer counts as a protocol
  // violation gets the library's own message after a fixed prefix.
  if (error == boost::beast::error::timeout) return "Timed out: the server did not answer a keep-alive ping";
  if (error == net::error::operation_aborted) return "Trying to work with closed connection";
  // Over TLS a peer that hangs up without saying goodbye truncates the stream.
  if (error == net::error::eof || error == net::ssl::error::stream_truncated) {
    return "WebSocket protocol error: Connection reset without closing handshake";
  }
  if (error == websocket::error::message_too_big) {
    return "Space limit exceeded: Message too long (limit " + std::to_string(kMaxLinkMessageBytes) + " bytes)";
  }
  if (error == websocket::error::bad_frame_payload || error == websocket::error::bad_close_payload) {
    return "UTF-8 encoding error";
  }
  if (error == websocket::condition::protocol_violation) return "WebSocket protocol error: " + error.message();
  return "IO error: " + error.message();
}

std::string duration_text(std::chrono::milliseconds wait) {
  // Whole seconds print as seconds: 10000 ms gives "10 s", while 250 ms gives "250 ms" and 1500 ms
  // stays "1500 ms".
  if (wait.count() % 1000 == 0) return std::to_string(wait.count() / 1000) + " s";
  return std::to_string(wait.count()) + " ms";
}

}  // namespace gateway
