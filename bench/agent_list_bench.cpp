// Cost of a frame of the agent list: it should depend on the screen, not on the number of agents.
#include <benchmark/benchmark.h>

#include "app/app.hpp"
#include "screens/agent_list.hpp"
#include "tui/renderer.hpp"

namespace {

app::App agent_list_app(std::size_t count, bool filtered) {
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
  a.state.agent_list.replace_agents(std::move(agents));
  if (filtered) a.state.agent_list.set_filter("ANTHROPIC");
  return a;
}

// Steady state: the highlight moves one row each frame, half way down the list.
// Arguments: number of agents, and 1 for a filter that keeps half of them.
void BM_AgentListFrame(benchmark::State& state) {
  auto a = agent_list_app(static_cast<std::size_t>(state.range(0)), state.range(1) != 0);
  auto& list = a.state.agent_list;
  list.selected = list.row_count() / 2;
  tui::Renderer renderer(tui::Rect{0, 0, 120, 40});
  long step = 1;
  for (auto _ : state) {
    list.move_by(step);
    step = -step;
    a.prepare_frame();
    const std::string out = renderer.draw([&](tui::Frame& f) { screens::render_agent_list(f, a); });
    a.keep_frame(renderer.record());
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_AgentListFrame)->Args({30, 0})->Args({10'000, 0})->Args({10'000, 1})->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
