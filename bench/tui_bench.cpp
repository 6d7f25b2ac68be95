// Input decoding rate and frame output cost of the terminal toolkit.
#include <benchmark/benchmark.h>

#include <string>

#include "tui/input.hpp"
#include "tui/renderer.hpp"

namespace {

// Typing, cursor keys, kitty keys, wheel events and a paste, as a terminal sends them.
std::string mixed_stream(std::size_t size) {
  const std::string pieces[] = {"hello world ", "größe 中文 ",
                                "\x1b[A",       "\x1b[1;5C",
                                "\x1b[97;5u",   "\x1b[<64;10;5M",
                                "\r",           "\x7f",
                                "\x1bOP",       "\x1b[200~pasted text\r\n\x1b[201~",
                                "\x1b[15;2~",   "\x01"};
  std::string out;
  for (std::size_t i = 0; out.size() < size; ++i) out += pieces[i % std::size(pieces)];
  return out;
}

void BM_InputDecode(benchmark::State& state) {
  const std::string stream = mixed_stream(1 << 20);
  constexpr std::size_t kRead = 4096;  // what one read() of a busy terminal returns
  for (auto _ : state) {
    tui::InputDecoder decoder;
    std::size_t events = 0;
    for (std::size_t pos = 0; pos < stream.size(); pos += kRead) {
      events += decoder.feed(std::string_view(stream).substr(pos, kRead)).size();
    }
    benchmark::DoNotOptimize(events);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(stream.size()));
}
BENCHMARK(BM_InputDecode)->Unit(benchmark::kMillisecond);

// Every row full of words in changing colours and attributes; `shift` moves the text.
void fill(tui::Buffer& buf, std::size_t shift) {
  static const char* words[] = {"status", "agent", "running", "queue", "détails", "ok", "latency", "中文"};
  const tui::Rect a = buf.area();
  for (std::uint16_t y = a.y; y < a.bottom(); ++y) {
    std::uint16_t x = a.x;
    for (std::size_t w = shift + y; x < a.right(); ++w) {
      const auto shade = static_cast<std::uint8_t>(w * 37);
      const auto style = tui::Style{}.fg(tui::Color::rgb(shade, 200, 255 - shade)).bg(tui::Color::rgb(10, 10, 30));
      x = buf.set_string(x, y, words[w % std::size(words)], w % 3 == 0 ? style.bold() : style);
      x = buf.set_string(x, y, " ", style);
    }
  }
}

// Both terminal sizes, with one cell changed (all=0) or every cell changed (all=1).
void frame_sizes(benchmark::internal::Benchmark* b) {
  b->ArgNames({"w", "h", "all"})->Unit(benchmark::kMicrosecond);
  for (const auto& [w, h] : {std::pair{120, 40}, std::pair{250, 80}}) {
    for (int all : {0, 1}) b->Args({w, h, all});
  }
}

// One draw: the frame is filled, diffed against the last one and turned into bytes.
void BM_Draw(benchmark::State& state) {
  const auto width = static_cast<std::uint16_t>(state.range(0));
  const auto height = static_cast<std::uint16_t>(state.range(1));
  const bool all_change = state.range(2) != 0;
  tui::Renderer renderer({0, 0, width, height});
  renderer.draw([](tui::Frame& f) { fill(f.buffer(), 0); });  // the full first paint is not measured
  std::size_t frame = 0;
  std::size_t bytes = 0;
  for (auto _ : state) {
    ++frame;
    const std::string& out = renderer.draw([&](tui::Frame& f) {
      fill(f.buffer(), all_change ? frame % 2 : 0);
      if (!all_change) f.buffer().at(width / 2, height / 2).symbol = frame % 2 == 0 ? "x" : "y";
    });
    bytes += out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes/frame"] = static_cast<double>(bytes) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_Draw)->Apply(frame_sizes);

// The diff alone, without filling the frame or making bytes.
void BM_Diff(benchmark::State& state) {
  const auto width = static_cast<std::uint16_t>(state.range(0));
  const auto height = static_cast<std::uint16_t>(state.range(1));
  tui::Buffer before({0, 0, width, height});
  tui::Buffer after({0, 0, width, height});
  fill(before, 0);
  fill(after, state.range(2) != 0 ? 1 : 0);
  if (state.range(2) == 0) after.at(width / 2, height / 2).symbol = "x";
  for (auto _ : state) benchmark::DoNotOptimize(before.diff(after));
}
BENCHMARK(BM_Diff)->Apply(frame_sizes);

}  // namespace

BENCHMARK_MAIN();
