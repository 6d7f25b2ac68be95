// Typing a long text into each field, one key at a time through the App's key handler, with a
// frame drawn after every key as the main loop does while keys force renders. The cost per
// key should not grow with the text.
#include <benchmark/benchmark.h>

#include "app/app.hpp"
#include "tui/renderer.hpp"

namespace {

struct NullSender final : app::CommandSender {
  app::SendResult send(const gateway::Request&) override { return {"req-1", {}}; }
};

tui::KeyEvent press(tui::KeyCode code, char32_t ch = 0) { return {code, ch, tui::MOD_NONE, tui::KeyKind::Press}; }

enum Field : int { Prompt, AgentFilter, PortalUrl };

// An App past its boot screen with the field's screen on top, ready for typing.
void open_field(app::App& a, Field field, NullSender& sender) {
  a.state.boot_complete = a.state.boot_dismissed = true;
  a.state.navigation.navigate_to_base(app::Screen::Main);
  if (field == AgentFilter) {
    std::vector<model::AgentInfo> agents;
    for (int i = 0; i < 100; ++i) {
      agents.push_back(model::AgentInfo{.name = "agent-" + std::to_string(i), .description = "Summarises reports"});
    }
    a.state.agent_records.take(std::move(agents));
    a.push_overlay(app::Screen::AgentList);
    a.handle_input(press(tui::KeyCode::Char, U'/'), sender);
  } else if (field == PortalUrl) {
    a.state.navigation.navigate_to_base(app::Screen::ConnectionPortal);
  }
}

// Arguments: the field, and the number of characters typed.
void BM_Typing(benchmark::State& state) {
  const auto field = static_cast<Field>(state.range(0));
  const auto count = state.range(1);
  NullSender sender;
  for (auto _ : state) {
    state.PauseTiming();
    app::App a{std::nullopt};
    open_field(a, field, sender);
    tui::Renderer renderer(tui::Rect{0, 0, 120, 40});
    state.ResumeTiming();
    for (long i = 0; i < count; ++i) {
      a.handle_input(press(tui::KeyCode::Char, U'a' + static_cast<char32_t>(i % 26)), sender);
      a.prepare_frame();
      const std::string& out = renderer.draw([&](tui::Frame& f) { a.render(f); });
      a.keep_frame(renderer.record());
      benchmark::DoNotOptimize(out.data());
    }
  }
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_Typing)
    ->ArgsProduct({{Prompt, AgentFilter, PortalUrl}, {10'000, 20'000}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
