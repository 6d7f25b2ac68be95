#pragma once
// The one thing handlers need from the gateway client: queue a command.
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "gateway/websocket_client.hpp"

namespace app {

using gateway::SendResult;

/// Queues commands for the Gateway; never blocks.
class CommandSender {
 public:
  virtual ~CommandSender() = default;
  virtual SendResult send_command(const std::string& command, std::optional<nlohmann::json> data) = 0;
};

/// The last eight characters of a request id (all of it when shorter).
std::string short_id(const std::string& id);

}  // namespace app
