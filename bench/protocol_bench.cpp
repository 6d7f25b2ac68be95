// Wire protocol throughput: messages decoded and commands encoded per second.
#include <benchmark/benchmark.h>

#include <string>

#include "gateway/protocol.hpp"

namespace {

using nlohmann::json;

// An agent list answer of `count` agents, the largest response the console reads.
std::string agent_list_response(int count) {
  json agents = json::array();
  for (int i = 0; i < count; ++i) {
    agents.push_back({{"name", "agent-" + std::to_string(i)},
                      {"description", "Watches the build queue and reports failures"},
                      {"model", "model-large"},
                      {"provider", "provider-a"},
                      {"maxTokens", 4096},
                      {"temperature", 0.7},
                      {"tools", {"search", "shell", "files"}}});
  }
  return json{{"type", "response"},
              {"id", "req-000000006553f1000000000000000002"},
              {"timestamp", "2023-11-14T22:13:20Z"},
              {"payload", {{"success", true}, {"data", {{"agents", agents}}}}}}
      .dump();
}

const std::string kEvent =
    R"({"type":"event","timestamp":"2023-11-14T22:13:20Z","payload":{"event":"agent.status","data":{"name":"scout","state":"running"}}})";

void decode(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    gateway::DecodeResult result = gateway::decode_message(text);
    benchmark::DoNotOptimize(result);
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

void BM_DecodeAgentListResponse(benchmark::State& state) {
  decode(state, agent_list_response(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_DecodeAgentListResponse)->Arg(1)->Arg(20)->Arg(200)->Arg(100'000)->Unit(benchmark::kMillisecond);

// An event whose data is `[{},{},...]` filling `bytes`: many small containers in one
// parent, the shape that makes a parse callback rescan its parent after each element.
std::string empty_objects_event(std::size_t bytes) {
  const std::string head = R"({"type":"event","timestamp":"t","payload":{"event":"flood","data":[)";
  const std::string tail = "{}]}}";
  std::string text = head;
  while (text.size() + 3 + tail.size() <= bytes) text += "{},";
  return text + tail;
}

void BM_DecodeEmptyObjectsEvent(benchmark::State& state) {
  decode(state, empty_objects_event(static_cast<std::size_t>(state.range(0))));
}
// Up to the largest frame the client reads (16 MiB).
BENCHMARK(BM_DecodeEmptyObjectsEvent)->RangeMultiplier(4)->Range(16 << 10, 16 << 20)->Unit(benchmark::kMillisecond);

void BM_DecodeEvent(benchmark::State& state) { decode(state, kEvent); }
BENCHMARK(BM_DecodeEvent);

// What decoding costs over a plain parse: the duplicate and depth watch and the record reads.
void BM_PlainParseOfTheSameEvent(benchmark::State& state) {
  for (auto _ : state) {
    json value = json::parse(kEvent);
    benchmark::DoNotOptimize(value);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlainParseOfTheSameEvent);

void BM_EncodeCreateCommand(benchmark::State& state) {
  const gateway::CommandMessage message =
      gateway::make_command("agent.create", json{{"name", "scout"},
                                                 {"description", "Watches the build queue"},
                                                 {"model", "model-large"},
                                                 {"provider", "provider-a"},
                                                 {"maxTokens", 4096},
                                                 {"tools", {"search", "shell"}}});
  for (auto _ : state) {
    std::string text = gateway::encode_command(message);
    benchmark::DoNotOptimize(text);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EncodeCreateCommand);

// A data-less command as send_command builds it: fresh id, clock read, serialisation.
void BM_MakeAndEncodeCommand(benchmark::State& state) {
  for (auto _ : state) {
    std::string text = gateway::encode_command(gateway::make_command("agent.list", std::nullopt));
    benchmark::DoNotOptimize(text);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MakeAndEncodeCommand);

}  // namespace

BENCHMARK_MAIN();
