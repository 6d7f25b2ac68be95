/*
 * Runs one LinkSession on its own thread and moves commands into it and records out of it. Impl
 * starts the session, then the thread. On destruction it asks the session to stop by a deadline,
 * then joins or detaches the thread. send_command encodes a command and reports the session's
 * queue receipt, and try_recv only pops the session's inbox.
 */
#include "gateway/websocket_client.hpp"

#include <chrono>
#include <memory>
#include <thread>
#include <utility>

#include "gateway/link_session.hpp"

namespace gateway {
namespace {

// How long a quitting client waits for its thread in all.
constexpr auto kQuitLimit = std::chrono::milliseconds(1000);

}  // namespace

struct WebSocketClient::Impl {
  Impl(std::string url, std::function<void()> on_inbound, const ClientOptions& options)
      : session(std::make_shared<LinkSession>(std::move(url), std::move(on_inbound), options)) {
    session->start();
    // The thread holds its own shared copy, so a detached thread keeps the session alive after
    // Impl is gone.
    thread = std::thread([shared = session] { shared->run(); });
  }

  ~Impl() {
    if (session->stop(std::chrono::steady_clock::now() + kQuitLimit)) {
      thread.join();
    } else {
      thread.detach();
    }
  }

  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  std::shared_ptr<LinkSession> session;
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
    // An encoding failure leaves no id and carries the serialiser's message.
    return {std::nullopt, e.what()};
  }
  const Outbox::Receipt receipt = impl_->session->send(std::move(text));
  switch (receipt.pushed) {
    case Outbox::Pushed::closed: return {std::nullopt, "channel closed"};
    case Outbox::Pushed::full: return {std::nullopt, "channel full"};
    case Outbox::Pushed::queued: break;
  }
  // Only a queued command gets its id back, with the link number from the receipt.
  return {std::move(message.id), {}, receipt.link};
}

std::optional<WsClientMessage> WebSocketClient::try_recv() { return impl_->session->inbox().pop(); }

}  // namespace gateway
