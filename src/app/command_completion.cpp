#include "app/command_completion.hpp"

#include <algorithm>
#include <array>

#include "app/environment.hpp"

namespace app {
namespace {

// The help text's commands, then the dotted commands the Gateway understands.
constexpr std::array<std::string_view, 24> COMMANDS = {
    "disconnect",     "connect portal",  "a",           "agents",          "config",
    "settings",       "runs",            "build",       ":perf",           "help",
    "clear",          "quit",            "exit",        "tool.list",       "run.list",
    "system.status",  "agent.delete",    "agent.create", "agent.get",      "agent.list",
    "gateway.connect", "gateway.disconnect", "gateway.health", "setup.detect",
};

std::size_t common_prefix(std::string_view a, std::string_view b) {
  return static_cast<std::size_t>(std::mismatch(a.begin(), a.end(), b.begin(), b.end()).first - a.begin());
}

}  // namespace

Completion complete_command(std::string_view typed) {
  const std::string prefix = lower(typed);
  Completion result{std::string(typed), {}};
  for (std::string_view command : COMMANDS) {
    if (command.starts_with(prefix)) result.matches.emplace_back(command);
  }
  std::sort(result.matches.begin(), result.matches.end());
  if (result.matches.empty()) return result;
  std::size_t shared = result.matches.front().size();
  for (const auto& match : result.matches) shared = std::min(shared, common_prefix(result.matches.front(), match));
  if (shared > prefix.size()) result.text = result.matches.front().substr(0, shared);
  return result;
}

}  // namespace app
