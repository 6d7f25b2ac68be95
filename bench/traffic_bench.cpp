// Decoding gateway messages and applying them to the app, as the main loop does.
#include <benchmark/benchmark.h>

#include <string>

#include "app/app.hpp"
#include "gateway/protocol.hpp"

namespace {

// Answers every command with the same id and no error, so any command the app sends while applying
// a record succeeds without a connection.
class NullSender final : public app::CommandSender {
 public:
  app::SendResult send(const gateway::Request&) override { return {"req-0", {}}; }
};

// Wraps a decoded message as the record the app's gateway handler takes: a response stays a
// response, and anything else is read as an event, which makes std::get throw if it holds neither.
gateway::WsClientMessage to_record(gateway::Message message) {
  if (auto* r = std::get_if<gateway::ResponseMessage>(&message)) return gateway::Response{std::move(*r)};
  return gateway::Event{std::get<gateway::EventMessage>(std::move(message))};
}

// One App keeps its state across iterations, so from the second iteration on each record is
// applied on top of the previous one's result; the timing covers both decoding and applying. If
// the text fails to decode, std::get throws.
void decode_and_apply(benchmark::State& state, const std::string& text) {
  app::App a{std::nullopt};
  a.state.navigation.navigate_to_base(app::Screen::Main);
  // Settings is on top during every iteration, so the agent list does not open.
  a.push_overlay(app::Screen::Settings);  // keeps the agent list from opening on every list
  NullSender sender;
  for (auto _ : state) {
    auto decoded = gateway::decode_message(text);
    a.handle_gateway(to_record(std::get<gateway::Message>(std::move(decoded))), sender);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_ApplyEvent(benchmark::State& state) {
  decode_and_apply(
      state,
      R"({"type":"event","timestamp":"2026-12-13T10:00:00Z","payload":{"event":"demo.tick","data":{"seq":41,"total":100000}}})");
}
BENCHMARK(BM_ApplyEvent);

void BM_ApplyStatusResponse(benchmark::State& state) {
  decode_and_apply(
      state,
      R"({"type":"response","id":"req-000000006553f1000000000000000002","timestamp":"2026-12-13T10:00:00Z","payload":{"success":true,"data":{"mode":"Connected","posture":"Healthy"}}})");
}
BENCHMARK(BM_ApplyStatusResponse);

// Each agent carries a 200-character system prompt, so the 1000-agent answer measures long strings
// as well as many objects.
std::string agent_list(int count) {
  nlohmann::json agents = nlohmann::json::array();
  for (int i = 0; i < count; ++i) {
    agents.push_back({{"name", "agent-" + std::to_string(i)},
                      {"description", "Summarises documents"},
                      {"model", "gpt-4"},
                      {"provider", "openai"},
                      {"systemPrompt", std::string(200, 'p')},
                      {"temperature", 0.7},
                      {"maxTokens", 4096},
                      {"tools", {"search", "calc"}}});
  }
  return nlohmann::json{{"type", "response"},
                        {"id", "req-1"},
                        {"timestamp", "2026-12-13T10:00:00Z"},
                        {"payload", {{"success", true}, {"data", {{"agents", agents}}}}}}
      .dump();
}

void BM_ApplyAgentList1000(benchmark::State& state) { decode_and_apply(state, agent_list(1000)); }
BENCHMARK(BM_ApplyAgentList1000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
