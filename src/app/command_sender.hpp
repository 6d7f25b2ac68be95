#pragma once
// The one thing handlers need from the gateway client: queue a request.
#include <string>

#include "gateway/requests.hpp"
#include "gateway/websocket_client.hpp"

namespace app {

using gateway::SendResult;

/// Queues requests for the Gateway; never blocks.
class CommandSender {
 public:
  virtual ~CommandSender() = default;
  virtual SendResult send(const gateway::Request& request) = 0;
};

/// The last eight characters of a request id (all of it when shorter).
std::string short_id(const std::string& id);

}  // namespace app
