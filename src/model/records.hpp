#pragma once
// Records shared by several screens and the gateway traffic handler.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gateway/replies.hpp"

namespace model {

/// One agent as the Gateway reported it.
using AgentInfo = gateway::Agent;

enum class LogLevel : std::uint8_t { Info, Success, Warning, Error };

/// "success", "warning", "error" map to their level; anything else is Info.
LogLevel log_level_from_wire(std::string_view text);

struct ActivityLogEntry {
  std::string timestamp;
  std::string message;
  LogLevel level = LogLevel::Info;
};

}  // namespace model
