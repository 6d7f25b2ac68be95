/*
 * Maps each Request alternative to its wire command name and JSON data; send_request passes both
 * to WebSocketClient::send_command. command_name has a case for every alternative, so adding one
 * to Request without a case fails to compile. command_data ends in a generic lambda that returns
 * none, so a new alternative without its own case compiles and is sent without data.
 */
#include "gateway/requests.hpp"

#include <cmath>

#include "gateway/websocket_client.hpp"

namespace gateway {
namespace {

using nlohmann::json;

// Merges several lambdas into one visitor for std::visit; the deduction guide below lets it be
// built straight from the lambdas.
template <typename... Visitors>
struct Overloaded : Visitors... {
  using Visitors::operator()...;
};
template <typename... Visitors>
Overloaded(Visitors...) -> Overloaded<Visitors...>;

// The float is widened to double, so its binary rounding shows in the text: 0.7F goes out as about
// 0.699999988. NaN and infinity go out as null.
json widened(float value) { return std::isfinite(value) ? json(static_cast<double>(value)) : json(nullptr); }

// The member pointer picks which LocalModel string to send. Without a local model, all three
// fields are null and "useLocalModel" is false.
json local_or_null(const std::optional<LocalModel>& local, std::string LocalModel::*field) {
  return local ? json((*local).*field) : json(nullptr);
}

// Every member is always sent, including empty strings and zero numbers.
json create_data(const AgentCreate& agent) {
  return json{{"name", agent.name},
              {"description", agent.description},
              {"baseAgent", agent.base_agent},
              {"systemPrompt", agent.system_prompt},
              {"temperature", widened(agent.temperature)},
              {"maxTokens", agent.max_tokens},
              {"useLocalModel", agent.local_model.has_value()},
              {"localModelProvider", local_or_null(agent.local_model, &LocalModel::provider)},
              {"localModelName", local_or_null(agent.local_model, &LocalModel::name)},
              {"localModelUrl", local_or_null(agent.local_model, &LocalModel::url)},
              {"topP", widened(agent.top_p)},
              {"frequencyPenalty", widened(agent.frequency_penalty)},
              {"presencePenalty", widened(agent.presence_penalty)},
              {"tools", agent.tools}};
}

// With neither limit nor before set, run.list carries no data at all; otherwise only the fields
// that are set appear. For example, limit 20 alone gives {"limit":20}.
std::optional<json> run_list_data(const RunList& list) {
  if (!list.limit && !list.before) return std::nullopt;
  json data = json::object();
  if (list.limit) data["limit"] = *list.limit;
  if (list.before) data["before"] = *list.before;
  return data;
}

json run_start_data(const RunStart& run) {
  json data{{"agent", run.agent}};
  // An empty input is left out rather than sent as "".
  if (!run.input.empty()) data["input"] = run.input;
  return data;
}

}  // namespace

// Typed sends its command text unchanged; every other alternative has a fixed name.
std::string command_name(const Request& request) {
  return std::visit(Overloaded{[](const SystemStatus&) { return std::string("system.status"); },
                               [](const AgentList&) { return std::string("agent.list"); },
                               [](const AgentCreate&) { return std::string("agent.create"); },
                               [](const AgentDelete&) { return std::string("agent.delete"); },
                               [](const GatewayConnect&) { return std::string("gateway.connect"); },
                               [](const GatewayDisconnect&) { return std::string("gateway.disconnect"); },
                               [](const GatewayHealth&) { return std::string("gateway.health"); },
                               [](const SetupDetect&) { return std::string("setup.detect"); },
                               [](const RunList&) { return std::string("run.list"); },
                               [](const RunStart&) { return std::string("run.start"); },
                               [](const RunCancel&) { return std::string("run.cancel"); },
                               [](const RunDelete&) { return std::string("run.delete"); },
                               [](const Typed& typed) { return typed.command; }},
                    request);
}

std::optional<json> command_data(const Request& request) {
  // Each lambda declares std::optional<json> so that all branches of the visit return one type.
  // The RunList and Typed lambdas already return it.
  return std::visit(Overloaded{[](const AgentCreate& r) -> std::optional<json> { return create_data(r); },
                               [](const AgentDelete& r) -> std::optional<json> {
                                 return json{{"name", r.name}};
                               },
                               [](const GatewayConnect& r) -> std::optional<json> {
                                 return json{{"url", r.url}, {"username", r.username}};
                               },
                               [](const RunList& r) { return run_list_data(r); },
                               [](const RunStart& r) -> std::optional<json> { return run_start_data(r); },
                               [](const RunCancel& r) -> std::optional<json> {
                                 return json{{"id", r.id}};
                               },
                               [](const RunDelete& r) -> std::optional<json> {
                                 return json{{"id", r.id}};
                               },
                               [](const Typed& r) { return r.data; },
                               [](const auto&) -> std::optional<json> { return std::nullopt; }},
                    request);
}

SendResult send_request(WebSocketClient& client, const Request& request) {
  // The name and data are built before the call. Queueing and the result come from the client.
  return client.send_command(command_name(request), command_data(request));
}

}  // namespace gateway
