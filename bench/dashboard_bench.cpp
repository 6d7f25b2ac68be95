// Cost of drawing the dashboard: building a frame and turning it into terminal bytes.
#include <benchmark/benchmark.h>

#include "app/app.hpp"
#include "screens/dashboard.hpp"
#include "tui/renderer.hpp"

namespace {

app::App dashboard_app() {
  app::App a{std::nullopt};
  a.state.boot_complete = a.state.boot_dismissed = true;
  a.state.navigation.navigate_to_base(app::Screen::Main);
  for (int i = 0; i < 100; ++i) a.add_log("[GATEWAY] event number " + std::to_string(i) + " with some text");
  return a;
}

// Steady state: each frame differs from the last only by the spinner.
void BM_DashboardFrame(benchmark::State& state) {
  auto a = dashboard_app();
  const auto w = static_cast<std::uint16_t>(state.range(0));
  const auto h = static_cast<std::uint16_t>(state.range(1));
  tui::Renderer renderer(tui::Rect{0, 0, w, h});
  std::size_t bytes = 0;
  for (auto _ : state) {
    a.tick();
    const std::string out = renderer.draw([&](tui::Frame& f) { screens::render_dashboard(f, a); });
    bytes = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes_per_frame"] = static_cast<double>(bytes);
}
BENCHMARK(BM_DashboardFrame)->Args({120, 40})->Args({250, 80})->Unit(benchmark::kMicrosecond);

// A first frame after a clear: every cell is written.
void BM_DashboardFullRepaint(benchmark::State& state) {
  auto a = dashboard_app();
  tui::Renderer renderer(tui::Rect{0, 0, 120, 40});
  std::size_t bytes = 0;
  for (auto _ : state) {
    renderer.clear();
    const std::string out = renderer.draw([&](tui::Frame& f) { screens::render_dashboard(f, a); });
    bytes = out.size();
  }
  state.counters["bytes_per_frame"] = static_cast<double>(bytes);
}
BENCHMARK(BM_DashboardFullRepaint)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
