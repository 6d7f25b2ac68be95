// Cost of drawing the dashboard: building a frame and turning it into terminal bytes.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <new>

#include "app/app.hpp"
#include "tui/renderer.hpp"

// Counts heap allocations, so that the benchmarks can show what a warm frame allocates.
namespace {
std::size_t g_allocations = 0;
}  // namespace

// The replacements pair malloc with free themselves, which the compiler cannot see.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  ++g_allocations;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

app::App dashboard_app() {
  app::App a{std::nullopt};
  a.state.boot_complete = a.state.boot_dismissed = true;
  a.state.navigation.navigate_to_base(app::Screen::Main);
  for (int i = 0; i < 100; ++i) a.add_log("[GATEWAY] event number " + std::to_string(i) + " with some text");
  return a;
}

// Runs frames of the dashboard at the benchmark's size; `before_frame` changes the app first.
// Allocations are split between the screen's drawing and the toolkit's (reset, diff, bytes).
template <typename Step>
void run_frames(benchmark::State& state, Step before_frame) {
  auto a = dashboard_app();
  const auto w = static_cast<std::uint16_t>(state.range(0));
  const auto h = static_cast<std::uint16_t>(state.range(1));
  tui::Renderer renderer(tui::Rect{0, 0, w, h});
  std::size_t bytes = 0;
  std::size_t frame = 0;
  std::size_t all_allocations = 0;
  std::size_t screen_allocations = 0;
  // The first frame sizes the buffers; the counts are for warm frames.
  renderer.draw([&](tui::Frame& f) { a.render(f); });
  for (auto _ : state) {
    before_frame(a, frame++);
    const std::size_t start = g_allocations;
    const std::string& out = renderer.draw([&](tui::Frame& f) {
      const std::size_t screen_start = g_allocations;
      a.render(f);
      screen_allocations += g_allocations - screen_start;
    });
    all_allocations += g_allocations - start;
    bytes = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  const auto frames = static_cast<double>(state.iterations());
  state.counters["bytes_per_frame"] = static_cast<double>(bytes);
  state.counters["screen_allocs"] = static_cast<double>(screen_allocations) / frames;
  state.counters["toolkit_allocs"] = static_cast<double>(all_allocations - screen_allocations) / frames;
}

// Steady state: each frame differs from the last only by the spinner.
void BM_DashboardFrame(benchmark::State& state) {
  run_frames(state, [](app::App& a, std::size_t) { a.tick(); });
}
BENCHMARK(BM_DashboardFrame)->Args({120, 40})->Args({250, 80})->Unit(benchmark::kMicrosecond);

// A new operations-log line before every frame: every row of the log shifts.
void BM_DashboardLogStream(benchmark::State& state) {
  run_frames(state, [](app::App& a, std::size_t frame) {
    a.tick();
    a.add_log("[GATEWAY] streamed event " + std::to_string(frame) + " with some text");
  });
}
BENCHMARK(BM_DashboardLogStream)->Args({120, 40})->Args({250, 80})->Unit(benchmark::kMicrosecond);

// A first frame after a clear: every cell is written.
void BM_DashboardFullRepaint(benchmark::State& state) {
  auto a = dashboard_app();
  tui::Renderer renderer(tui::Rect{0, 0, 120, 40});
  std::size_t bytes = 0;
  for (auto _ : state) {
    renderer.clear();
    const std::string& out = renderer.draw([&](tui::Frame& f) { a.render(f); });
    bytes = out.size();
  }
  state.counters["bytes_per_frame"] = static_cast<double>(bytes);
}
BENCHMARK(BM_DashboardFullRepaint)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
