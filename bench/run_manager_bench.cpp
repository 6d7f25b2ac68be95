// The run manager with many runs: a frame should cost what the screen shows, and a run.list
// answer of many runs should decode and apply in one go.
#include <benchmark/benchmark.h>

#include "app/app.hpp"
#include "tui/renderer.hpp"

namespace {

using nlohmann::json;

constexpr std::int64_t NOW = 1'700'000'000'000;

json run_json(std::size_t i) {
  static const char* const STATUSES[] = {"running", "completed", "failed", "cancelled", "pending"};
  return {{"id", "run-" + std::to_string(i)},
          {"name", "Summarise report " + std::to_string(i)},
          {"agent", i % 3 ? "text-analysis" : "code-review"},
          {"status", STATUSES[i % 5]},
          {"startedAt", NOW - static_cast<std::int64_t>(i) * 60'000},
          {"endedAt", NOW - static_cast<std::int64_t>(i) * 60'000 + 42'000},
          {"model", "gpt-4"},
          {"progress", static_cast<double>(i % 100) / 100.0},
          {"inputTokens", 1200},
          {"outputTokens", 300},
          {"cost", 0.0123},
          {"logs", {"[00:00] Run started", "[00:05] Reading input", "[00:20] Writing summary"}}};
}

json run_list(std::size_t count) {
  json runs = json::array();
  for (std::size_t i = 0; i < count; ++i) runs.push_back(run_json(i));
  return runs;
}

struct NullSender final : app::CommandSender {
  app::SendResult send(const gateway::Request&) override { return {.id = "req-bench"}; }
};

app::App run_manager_app(std::size_t count) {
  app::App a{std::nullopt};
  a.state.boot_complete = a.state.boot_dismissed = true;
  a.state.navigation.navigate_to_base(app::Screen::Main);
  a.push_overlay(app::Screen::RunManager);
  a.state.now_ms = NOW;
  std::vector<model::RunInfo> runs;
  for (auto& run : gateway::decode_runs(run_list(count))) runs.push_back(model::run_info_from(std::move(run)));
  a.state.runs.live = true;
  a.state.runs.replace(std::move(runs));
  return a;
}

// Steady state: the highlight moves one row each frame, half way down the list, and the run
// there gains progress (its status stays, so the view is not rebuilt).
void BM_RunManagerFrame(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  auto a = run_manager_app(count);
  NullSender sender;
  tui::Renderer renderer(tui::Rect{0, 0, 120, 40});
  const auto frame = [&] {
    a.prepare_frame();
    const std::string& out = renderer.draw([&](tui::Frame& f) { a.render(f); });
    a.keep_frame(renderer.record());
    return out.data();
  };
  frame();  // pages move by what was drawn: 24 rows at 120 x 40
  std::size_t row = 0;
  for (; row < count / 2; row += 24) a.handle_input(tui::KeyEvent{.code = tui::KeyCode::PageDown}, sender);
  // The view is newest first, so run-N is on row N.
  const std::string id = "run-" + std::to_string(row);
  bool down = true;
  float progress = 0.0F;
  for (auto _ : state) {
    a.handle_input(tui::KeyEvent{.code = down ? tui::KeyCode::Down : tui::KeyCode::Up}, sender);
    down = !down;
    model::RunInfo updated = *a.state.runs.find(id);
    progress = progress >= 1.0F ? 0.0F : progress + 0.01F;
    updated.progress = progress;
    a.state.runs.upsert(std::move(updated));
    benchmark::DoNotOptimize(frame());
  }
}
BENCHMARK(BM_RunManagerFrame)->Arg(30)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMicrosecond);

// A run.list answer as it arrives: the frame's text decoded, then its runs read.
void BM_RunListDecode(benchmark::State& state) {
  const std::string text = json{{"type", "response"},
                                {"id", "req-000000006553f1000000000000000002"},
                                {"timestamp", "2023-11-14T22:13:20Z"},
                                {"payload", {{"success", true}, {"data", {{"runs", run_list(10'000)}}}}}}
                               .dump();
  for (auto _ : state) {
    auto decoded = gateway::decode_message(text);
    const auto& response = std::get<gateway::ResponseMessage>(std::get<gateway::Message>(decoded));
    auto runs = gateway::decode_runs(response.payload.data->at("runs"));
    benchmark::DoNotOptimize(runs.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_RunListDecode)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
