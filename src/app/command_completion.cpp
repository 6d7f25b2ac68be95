/*
 * Completes the prompt's text against a fixed table of command names, or, after "run " or "ctx ",
 * against agent or context names passed in by the caller. complete_word lowers both sides to
 * compare, sorts the matches, and grows the text only when every match shares more than was typed.
 * When it grows, the text takes the matched name's letter case after the lead as typed. When it
 * does not, the typed text comes back unchanged with the match list, which the caller can show.
 */
#include "app/command_completion.hpp"

#include <algorithm>
#include <array>

#include "app/environment.hpp"

namespace app {
namespace {

// The help text's commands, then the dotted commands the Gateway understands.
constexpr std::array<std::string_view, 26> COMMANDS = {
    "disconnect",
    "connect portal",
    "a",
    "agents",
    "config",
    "settings",
    "runs",
    "build",
    ":perf",
    "help",
    "clear",
    "quit",
    "exit",
    "tool.list",
    "run.list",
    "system.status",
    "agent.delete",
    "agent.create",
    "agent.get",
    "agent.list",
    "gateway.connect",
    "gateway.disconnect",
    "gateway.health",
    "setup.detect",
    "run",
    "ctx",
};

// mismatch over both ranges stops at the shorter one, so the result never exceeds either length.
std::size_t common_prefix(std::string_view a, std::string_view b) {
  return static_cast<std::size_t>(std::mismatch(a.begin(), a.end(), b.begin(), b.end()).first - a.begin());
}

// `lead` is kept as typed in front of what completes `word`.
template <typename Names>
Completion complete_word(std::string_view lead, std::string_view word, const Names& names) {
  const std::string prefix = lower(word);
  Completion result{std::string(lead) + std::string(word), {}};
  for (std::string_view name : names) {
    if (lower(name).starts_with(prefix)) result.matches.emplace_back(name);
  }
  std::sort(result.matches.begin(), result.matches.end());
  if (result.matches.empty()) return result;
  std::size_t shared = result.matches.front().size();
  for (const auto& match : result.matches) shared = std::min(shared, common_prefix(result.matches.front(), match));
  // For example, "agent.l" has the one match agent.list and becomes it. "agent." has four matches
  // whose shared prefix is exactly "agent.", no longer than what was typed, so the text stays as
  // typed.
  if (shared > prefix.size()) result.text = std::string(lead) + result.matches.front().substr(0, shared);
  return result;
}

}  // namespace

Completion complete_command(std::string_view typed, const std::vector<std::string>& agents,
                            const std::vector<std::string>& contexts) {
  const std::string lead = lower(typed.substr(0, 4));
  // Only while the word after the keyword holds no space; "run a b" falls through to the command
  // table, finds nothing, and stays as typed.
  if ((lead == "run " || lead == "ctx ") && typed.find(' ', 4) == std::string_view::npos) {
    return complete_word(typed.substr(0, 4), typed.substr(4), lead == "run " ? agents : contexts);
  }
  return complete_word({}, typed, COMMANDS);
}

}  // namespace app
