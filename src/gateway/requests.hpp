#pragma once
// The commands the console sends, as typed values; their wire names and data are made here only.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace gateway {

class WebSocketClient;
struct SendResult;

struct SystemStatus {};
struct AgentList {};

/// The local model an agent runs on instead of a provider's.
struct LocalModel {
  std::string provider;
  std::string name;
  std::string url;
};

/// A new agent as the builder describes it; a number that is not finite goes out as null.
struct AgentCreate {
  std::string name;
  std::string description;
  std::string base_agent;
  std::string system_prompt;
  float temperature = 0.0F;
  std::uint32_t max_tokens = 0;
  std::optional<LocalModel> local_model;
  float top_p = 0.0F;
  float frequency_penalty = 0.0F;
  float presence_penalty = 0.0F;
  std::vector<std::string> tools;
};

struct AgentDelete {
  std::string name;
};
struct GatewayConnect {
  std::string url;
  std::string username;
};
struct GatewayDisconnect {};
struct GatewayHealth {};
struct SetupDetect {};
/// A page of the runs, the latest started first: at most `limit` of them, those after the run
/// `before` in that order. Without either, every run.
struct RunList {
  std::optional<std::size_t> limit;
  std::optional<std::string> before;
};
/// An empty input is left out.
struct RunStart {
  std::string agent;
  std::string input;
};
struct RunCancel {
  std::string id;
};
struct RunDelete {
  std::string id;
};
/// A dotted command typed at the prompt, sent as typed.
struct Typed {
  std::string command;
  std::optional<nlohmann::json> data;
};

using Request = std::variant<SystemStatus, AgentList, AgentCreate, AgentDelete, GatewayConnect, GatewayDisconnect,
                             GatewayHealth, SetupDetect, RunList, RunStart, RunCancel, RunDelete, Typed>;

/// The wire's command name of `request`.
std::string command_name(const Request& request);

/// The wire's data of `request`; none for a command without data.
std::optional<nlohmann::json> command_data(const Request& request);

/// What the operator typed at the prompt as a command: `name key=value…` (numbers and
/// true/false as JSON, anything else a string) or `name {json object}` when the name is dotted,
/// else the whole text with no data. The request, or a one-line reason why the text after the
/// name is neither.
std::variant<Typed, std::string> parse_typed(std::string_view text);

/// Queues `request` on `client`.
SendResult send_request(WebSocketClient& client, const Request& request);

}  // namespace gateway
