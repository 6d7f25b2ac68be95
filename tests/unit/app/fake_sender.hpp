#pragma once
// Records the requests a handler queues, and can refuse them like a closed client; tells what the
// app awaits.
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/command_sender.hpp"
#include "gateway/requests.hpp"

struct SentCommand {
  gateway::Request request;
  std::string command;  // the wire's name and data of `request`
  std::optional<nlohmann::json> data;
  std::string id;
};

class FakeSender : public app::CommandSender {
 public:
  std::vector<SentCommand> sent;
  bool closed = false;
  std::uint64_t link = 1;  // the link a request is queued for

  app::SendResult send(const gateway::Request& request) override {
    if (closed) return {std::nullopt, "channel closed"};
    char id[64];
    std::snprintf(id, sizeof id, "req-00000000675c0000%016zx", sent.size() + 0xabc0);
    sent.push_back({request, gateway::command_name(request), gateway::command_data(request), id});
    return {std::string(id), {}, link};
  }
};

/// True when `app` awaits the answer to `id` as one to a `Request`.
template <typename Request>
bool awaits(const app::App& app, const std::string& id) {
  const app::PendingRequest* pending = app.state.requests.find(id);
  return pending != nullptr && std::holds_alternative<Request>(pending->request);
}
