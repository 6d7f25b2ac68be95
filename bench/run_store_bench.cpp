// The run store at scale. Inserting, updating and removing a run should cost the same with
// 1,000 runs stored as with 100,000; a run.list answer of 100,000 runs should fit in a small heap.
// The heap is counted here by replacing operator new: BM_RunListHeap reports the peak and what
// stays, in MiB, beyond what the heap held before the answer was decoded.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "app/app.hpp"
#include "gateway/protocol.hpp"

namespace {

std::atomic<std::size_t> live_bytes{0};
std::atomic<std::size_t> peak_bytes{0};

void count_allocation(void* p) {
  const std::size_t now = live_bytes += malloc_usable_size(p);
  std::size_t peak = peak_bytes.load();
  while (now > peak && !peak_bytes.compare_exchange_weak(peak, now)) {
  }
}

}  // namespace

void* operator new(std::size_t size) {
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  count_allocation(p);
  return p;
}

void operator delete(void* p) noexcept {
  if (p == nullptr) return;
  live_bytes -= malloc_usable_size(p);
  std::free(p);
}

void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace {

constexpr double MIB = 1024.0 * 1024.0;
constexpr std::int64_t STARTED_AT = 1'700'000'000'000;

model::RunInfo numbered_run(std::size_t i) {
  model::RunInfo run;
  run.id = "run-" + std::to_string(i);
  run.name = "Flood " + std::to_string(i);
  run.agent = "flood";
  run.status = model::RunStatus::Running;
  run.started_at = STARTED_AT + static_cast<std::int64_t>(i);
  return run;
}

model::Runs filled(std::size_t count) {
  model::Runs runs;
  runs.live = true;
  runs.replace({});
  for (std::size_t i = 0; i < count; ++i) runs.upsert(numbered_run(i));
  return runs;
}

// Seconds per operation, shown as a time.
void per_operation(benchmark::State& state, std::size_t operations) {
  state.counters["per_op"] =
      benchmark::Counter(static_cast<double>(operations), benchmark::Counter::kIsIterationInvariantRate |
                                                              benchmark::Counter::kInvert);
}

// One run.updated that changes what the view orders by (its status), at a steady size.
void BM_Update(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  model::Runs runs = filled(count);
  std::size_t next = 0;
  for (auto _ : state) {
    model::RunInfo run = numbered_run(next);
    run.status = next % 2 ? model::RunStatus::Completed : model::RunStatus::Running;
    runs.upsert(std::move(run));
    next = (next + 7919) % count;
  }
  per_operation(state, 1);
}
BENCHMARK(BM_Update)->Arg(1'000)->Arg(10'000)->Arg(100'000);

// A run removed and another inserted, so the store keeps its size.
void BM_RemoveInsert(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  model::Runs runs = filled(count);
  std::size_t next = 0;
  for (auto _ : state) {
    runs.remove("run-" + std::to_string(next));
    runs.upsert(numbered_run(next));
    next = (next + 7919) % count;
  }
  per_operation(state, 2);
}
BENCHMARK(BM_RemoveInsert)->Arg(1'000)->Arg(10'000)->Arg(100'000);

// Every run inserted, then updated, then removed, one by one, from an empty store.
void BM_Lifecycle(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    model::Runs runs = filled(count);
    for (std::size_t i = 0; i < count; ++i) {
      model::RunInfo run = numbered_run(i);
      run.status = model::RunStatus::Completed;
      runs.upsert(std::move(run));
    }
    for (std::size_t i = 0; i < count; ++i) runs.remove("run-" + std::to_string(i));
    benchmark::DoNotOptimize(runs.version());
  }
  per_operation(state, 3 * count);
}
BENCHMARK(BM_Lifecycle)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

struct FixedIdSender final : app::CommandSender {
  app::SendResult send(const gateway::Request&) override { return {.id = "req-bench"}; }
};

// The frame of a run.list answer with `count` minimal runs, about 90 bytes of JSON each.
std::string run_list_frame(std::size_t count) {
  std::string runs;
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) runs += ',';
    runs += R"({"id":"run-)" + std::to_string(i) + R"(","name":"Flood )" + std::to_string(i) +
            R"(","agent":"flood","status":"running","startedAt":)" + std::to_string(STARTED_AT + i) + "}";
  }
  return R"({"type":"response","id":"req-bench","timestamp":"x","payload":{"success":true,"data":{"runs":[)" + runs +
         "]}}}";
}

// The answer as the console takes it: the frame decoded, the runs stored, the run manager's
// view built for the next frame. The frame's text is not counted.
void BM_RunListHeap(benchmark::State& state) {
  const std::string text = run_list_frame(static_cast<std::size_t>(state.range(0)));
  FixedIdSender sender;
  double peak = 0;
  double kept = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto a = std::make_unique<app::App>(std::nullopt);
    a->skip_boot();
    for (const char32_t c : std::u32string(U"runs")) a->handle_input(tui::KeyEvent{.code = tui::KeyCode::Char, .ch = c}, sender);
    a->handle_input(tui::KeyEvent{.code = tui::KeyCode::Enter}, sender);
    a->prepare_frame();
    const std::size_t base = live_bytes;
    peak_bytes = base;
    state.ResumeTiming();
    auto decoded = gateway::decode_message(text);
    auto& response = std::get<gateway::ResponseMessage>(std::get<gateway::Message>(decoded));
    a->handle_gateway(gateway::Response{std::move(response)}, sender);
    a->prepare_frame();
    state.PauseTiming();
    peak = static_cast<double>(peak_bytes - base) / MIB;
    kept = static_cast<double>(live_bytes - base) / MIB;
    benchmark::DoNotOptimize(a->state.runs.version());
    a.reset();
    state.ResumeTiming();
  }
  state.counters["peak_MiB"] = peak;
  state.counters["kept_MiB"] = kept;
  state.counters["runs"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_RunListHeap)->Arg(100'000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
