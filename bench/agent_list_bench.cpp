// Cost of a frame of the agent list: it should depend on the screen, not on the number of agents.
#include <benchmark/benchmark.h>

#include "app/app.hpp"
#include "tui/renderer.hpp"

namespace {

struct NullSender final : app::CommandSender {
  app::SendResult send(const gateway::Request&) override { return {"req-1", {}}; }
};

tui::KeyEvent press(tui::KeyCode code, char32_t ch = 0) { return {code, ch, tui::MOD_NONE, tui::KeyKind::Press}; }

app::App agent_list_app(std::size_t count, bool filtered, NullSender& sender) {
  app::App a{std::nullopt};
  a.state.boot_complete = a.state.boot_dismissed = true;
  a.state.navigation.navigate_to_base(app::Screen::Main);
  a.push_overlay(app::Screen::AgentList);
  std::vector<model::AgentInfo> agents;
  for (std::size_t i = 0; i < count; ++i) {
    agents.push_back(model::AgentInfo{.name = "agent-" + std::to_string(i),
                                      .description = "Summarises reports for team " + std::to_string(i % 7),
                                      .model = i % 2 ? "claude-3-haiku" : "gpt-4o",
                                      .provider = i % 2 ? "anthropic" : "openai"});
  }
  a.state.agent_records.take(std::move(agents));
  if (filtered) {
    a.handle_input(press(tui::KeyCode::Char, U'/'), sender);
    for (const char c : std::string("ANTHROPIC")) a.handle_input(press(tui::KeyCode::Char, char32_t(c)), sender);
    a.handle_input(press(tui::KeyCode::Enter), sender);
  }
  return a;
}

// Steady state: the highlight moves one row each frame, half way down the list.
// Arguments: number of agents, and 1 for a filter that keeps half of them.
void BM_AgentListFrame(benchmark::State& state) {
  NullSender sender;
  const auto count = static_cast<std::size_t>(state.range(0));
  const bool filtered = state.range(1) != 0;
  auto a = agent_list_app(count, filtered, sender);
  // Half way down the rows: End, then up by half of them.
  a.handle_input(press(tui::KeyCode::End), sender);
  for (std::size_t i = 0; i < (filtered ? count / 2 : count) / 2; ++i) a.handle_input(press(tui::KeyCode::Up), sender);
  tui::Renderer renderer(tui::Rect{0, 0, 120, 40});
  bool down = true;
  for (auto _ : state) {
    a.handle_input(press(down ? tui::KeyCode::Down : tui::KeyCode::Up), sender);
    down = !down;
    a.prepare_frame();
    const std::string out = renderer.draw([&](tui::Frame& f) { a.render(f); });
    a.keep_frame(renderer.record());
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_AgentListFrame)->Args({30, 0})->Args({10'000, 0})->Args({10'000, 1})->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
