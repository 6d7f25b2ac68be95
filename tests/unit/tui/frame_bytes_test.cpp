// The exact bytes of a fixed run of frames, pinned so that changes to the buffer, text and
// renderer internals cannot change a single byte the terminal receives.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tui/renderer.hpp"
#include "tui/widgets/block.hpp"
#include "tui/widgets/gauge.hpp"
#include "tui/widgets/list.hpp"
#include "tui/widgets/paragraph.hpp"
#include "tui/widgets/table.hpp"

namespace tui {
namespace {

// Words of every kind the buffer treats differently: ASCII, wide, emoji with a presentation
// selector, combining marks, clusters longer than a few bytes, controls, zero-width spaces.
constexpr std::array<const char*, 18> kWords = {"status",
                                                "中文",
                                                "⚙️",
                                                "e\xCC\x81",
                                                "👍🏽",
                                                "👨‍👩‍👧",
                                                "🇫🇷",
                                                "ｗｉｄｅ",
                                                "x\xCC\x81\xCC\x82\xCC\x83\xCC\x84",
                                                "\x1b[31m",
                                                "a\xE2\x80\x8B"
                                                "b",
                                                "\tTab",
                                                "running ok",
                                                "⣾",
                                                "█░",
                                                "✓",
                                                "├─┤",
                                                "ā̈ǖ"};

// A small deterministic generator, so every run draws the same frames.
struct Lcg {
  // Advanced on every draw and wrapping modulo 2^32, so the seed fixes the whole sequence.
  std::uint32_t state;
  std::uint32_t next(std::uint32_t bound) {
    state = state * 1664525u + 1013904223u;
    // Drops the low eight bits, whose period is short in a power-of-two LCG, before reducing to
    // 0..bound-1; bound must be nonzero.
    return (state >> 8) % bound;
  }
};

// Picks one of nine fixed styles that mix RGB, indexed, named and reset colours with modifiers, so
// each colour depth has to convert or drop every kind; each call uses one number from rng.
Style style_for(Lcg& rng) {
  static const std::array<Style, 9> kStyles = {
      Style{},
      Style{}.fg(Color::rgb(200, 120, 40)),
      Style{}.fg(named::red).bg(Color::indexed(200)).bold(),
      Style{}.fg(Color::indexed(9)).underline(),
      Style{}.bg(Color::rgb(10, 20, 30)).italic().dim(),
      Style{}.fg(Color::reset()).reversed(),
      Style{}.fg(Color::rgb(128, 128, 128)).bg(named::dark_gray),
      Style{.sub_modifier = BOLD | ITALIC},
      Style{}.fg(Color::rgb(95, 135, 175)).bg(Color::rgb(255, 255, 255)).bold().underline(),
  };
  return kStyles[rng.next(kStyles.size())];
}

// A dashboard-like frame: panels, a list, a table, a gauge, then scattered words (some of
// them over the halves of wide graphemes) and a cursor on some frames.
void scene(Frame& f, std::uint32_t n) {
  // Seeded from n alone, so drawing the same n twice makes identical calls and an identical frame.
  Lcg rng{n * 7919u + 17u};
  Buffer& buf = f.buffer();
  const Rect a = f.area();
  Block{Borders::All, Style{}.fg(Color::rgb(120, 80, 200)), Line(" Tarnel ⣾ " + std::to_string(n)), Style{}.bold(),
        Style{}.bg(Color::rgb(12, 12, 20))}
      .render(a, buf);
  // The panels are laid out inside the outer block's borders, taken from a plain Block with the
  // same borders.
  const Rect inner = Block{Borders::All}.inner(a);
  const Rect left{inner.x, inner.y, static_cast<std::uint16_t>(inner.width / 2), inner.height};
  // The right half takes whatever the left leaves, so an odd inner width gives its extra column to
  // the right: 29 splits into 14 and 15.
  const Rect right{static_cast<std::uint16_t>(inner.x + left.width), inner.y,
                   static_cast<std::uint16_t>(inner.width - left.width), inner.height};
  std::vector<Line> items;
  // Six list items step through kWords starting at n, so each frame lists a different mix of word
  // kinds.
  for (std::uint32_t i = 0; i < 6; ++i) items.emplace_back(std::string(kWords[(n + i) % kWords.size()]) + " item");
  List{items, {}, Style{}.reversed(), ">> ", Block{Borders::All, {}, Line("log"), {}, {}}, (n % 7)}.render(left, buf);
  // The table, gauge and paragraph stack down the right half in rows 0 to 2, row 3 and rows 4 to
  // 6, each with contents that vary with n.
  Table{{Row{{Line("cpu"), Line(std::to_string(n % 100) + "%")}}, Row{{Line("mem 中"), Line("⚙️ ok")}}},
        Row{{Line("name"), Line("value")}, Style{}.underline()},
        {Constraint::length(6), Constraint::min(3)},
        1,
        {},
        Style{}.bold(),
        std::nullopt,
        std::nullopt}
      .render(Rect{right.x, right.y, right.width, 3}, buf);
  Gauge{std::nullopt, {}, Style{}.fg(named::green).bg(named::black), static_cast<std::uint16_t>((n * 7) % 101)}.render(
      Rect{right.x, static_cast<std::uint16_t>(right.y + 3), right.width, 1}, buf);
  Paragraph{Text::raw("wrapped words with 中文 and e\xCC\x81 and ⚙️ here"), Style{}.fg(named::cyan),
            Alignment::Center, Wrap{true}, std::nullopt}
      .render(Rect{right.x, static_cast<std::uint16_t>(right.y + 4), right.width, 3}, buf);
  // Scatters 4 to 15 words at random cells anywhere in the area, borders and wide graphemes
  // included, each with a random limit of 1 to 8 and a random style. The order of the rng calls is
  // part of the frame: reordering them changes every later draw and so the pinned hashes.
  for (std::uint32_t i = 0, count = 4 + rng.next(12); i < count; ++i) {
    const auto x = static_cast<std::uint16_t>(a.x + rng.next(a.width));
    const auto y = static_cast<std::uint16_t>(a.y + rng.next(a.height));
    buf.set_stringn(x, y, kWords[rng.next(kWords.size())], 1 + rng.next(8), style_for(rng));
  }
  // Restyles a 3 by 2 block at a random column on the top two rows, over whatever is already drawn
  // there.
  buf.set_style(Rect{static_cast<std::uint16_t>(a.x + rng.next(a.width)), a.y, 3, 2}, style_for(rng));
  Line spans(std::vector<Span>{Span("⣽ ", style_for(rng)), Span("UPTIME ", style_for(rng)), Span("中x⚙️", {})});
  buf.set_line(a.x, static_cast<std::uint16_t>(a.bottom() - 1), spans, a.width);
  // Frames whose n is a multiple of 3 set no cursor, so each run mixes frames with and without
  // one; the column wraps by n % a.width.
  if (n % 3 != 0) f.set_cursor(static_cast<std::uint16_t>(a.x + n % a.width), static_cast<std::uint16_t>(a.y + 1));
}

// 64-bit FNV-1a over the raw bytes, taken as unsigned so high UTF-8 bytes hash the same on every
// platform; an empty string returns the starting value unchanged.
std::uint64_t fnv1a(const std::string& bytes) {
  std::uint64_t h = 14695981039346656037ull;
  for (const char c : bytes) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  return h;
}

// Frames at each colour depth, with a clear, a repeated frame and resizes on the way.
std::vector<std::uint64_t> frame_hashes(RendererOptions options) {
  // One renderer is kept across all 36 frames, so each draw's bytes depend on what earlier frames
  // left on the screen.
  Renderer r({0, 0, 48, 14}, options);
  std::vector<std::uint64_t> hashes;
  for (std::uint32_t n = 0; n < 36; ++n) {
    // Frame 10 follows a clear, frame 18 follows a shrink to 31 by 10, and frame 24 follows a grow
    // to 61 by 17.
    if (n == 10) r.clear();
    if (n == 18) r.resize({0, 0, 31, 10});
    if (n == 24) r.resize({0, 0, 61, 17});
    // Because frame 30 sends an empty string, its hash is fnv1a's starting value
    // 14695981039346656037, which index 30 of every pinned list holds.
    const std::uint32_t drawn = n == 30 ? 29 : n;  // the same frame twice: nothing to send
    // The callback draws the scene for drawn, and only a hash of the returned bytes is kept, so 36
    // numbers pin the whole run.
    hashes.push_back(fnv1a(r.draw([&](Frame& f) { scene(f, drawn); })));
  }
  return hashes;
}

TEST(FrameBytes, TrueColorWithSyncIsExactlyAsPinned) {
  // Recorded from the renderer before its cells were made compact, and again when graphemes
  // whose width terminals disagree on (emoji, flags) came to be drawn over two cleared columns
  // with the next cell placed explicitly.
  const std::vector<std::uint64_t> pinned = {16674607443384215167ull, 17566952768688637927ull, 15490766914608477708ull,
                                             10508019939761126609ull, 12470396504590234360ull, 1596892589510909461ull,
                                             16666235564877526865ull, 17704864322855818502ull, 4913849747004155847ull,
                                             10716772638327828063ull, 5759634610914135838ull,  628177314798954208ull,
                                             7206386273151878887ull,  3127015805285557656ull,  4886236092863504525ull,
                                             1179923517897392068ull,  7131112142343859215ull,  5362309136035118388ull,
                                             16564603882057274128ull, 12946396996178513693ull, 10801795426243617765ull,
                                             11710201685037736926ull, 7151972553863791843ull,  13290060902031097291ull,
                                             384935539442367308ull,   5599153200712083093ull,  15134137289054565740ull,
                                             10920838344045080343ull, 13268099170665158956ull, 1053260651413104803ull,
                                             14695981039346656037ull, 18251801535788480736ull, 10614523899522517893ull,
                                             8952364218301475629ull,  769487496433426425ull,   16534621966882750900ull};
  // True colour with the second option set; the list covers all 36 frames, so the first differing
  // index names the frame whose bytes changed.
  EXPECT_EQ(frame_hashes({ColorDepth::TrueColor, true}), pinned);
}

TEST(FrameBytes, PaletteAndNoColourAreExactlyAsPinned) {
  const std::vector<std::uint64_t> palette = {
      3423685764012401011ull,  1636219016309284911ull,  11201093972923974094ull, 2255915340999607743ull,
      4153205979840997550ull,  301713708364414196ull,   5046180770345071298ull,  4101478446078918829ull,
      7974011968056664559ull,  15292624369035708426ull, 17636361997074408119ull, 8363211721807630989ull,
      8067421590679436905ull,  2463693408706887466ull,  10568076182631515363ull, 6230231833948709874ull,
      629975243248187563ull,   6054756335707327335ull,  986252834353923148ull,   16089938612082926384ull,
      14599151882869313502ull, 17801144425482799444ull, 18239324419910236061ull, 15923814482865551455ull,
      15493068470843526100ull, 2720225002614468546ull,  9906785810463855255ull,  9865588351312041773ull,
      6237150215048275823ull,  13550627108304000128ull, 14695981039346656037ull, 7251677949593697590ull,
      2466939066172046975ull,  3953768109747639678ull,  925559557249610434ull,   14031595658380588640ull};
  const std::vector<std::uint64_t> none = {12904488452286870422ull, 5703947924860783011ull,  7322961938430541317ull,
                                           16541866444430082456ull, 8333999195769949325ull,  7897355815872674116ull,
                                           7271240759311179709ull,  7468932423239918215ull,  1353456653856308489ull,
                                           10482075788181621472ull, 4372484149146216182ull,  5659045524512692763ull,
                                           10974473171656154872ull, 15782093450863859467ull, 10713383764028511713ull,
                                           226762753032047237ull,   8474882121606256328ull,  8971818373056176884ull,
                                           13092105610392909752ull, 23904329013402417ull,    106754080435204872ull,
                                           4221796383639824076ull,  6533597333666713829ull,  14659650539284429961ull,
                                           4181595167135515090ull,  7075689431067710520ull,  14123480614459997259ull,
                                           3286857170639338497ull,  7082576505677406876ull,  9521682678038504742ull,
                                           14695981039346656037ull, 4232492737414166285ull,  8359434472311214683ull,
                                           4648383454150578569ull,  15440792064550179761ull, 15436424186755248760ull};
  // The same run at 256 colours and with no colour, both with the second option off, so colour
  // reduction and colour dropping are pinned byte for byte too.
  EXPECT_EQ(frame_hashes({ColorDepth::Palette256, false}), palette);
  EXPECT_EQ(frame_hashes({ColorDepth::None, false}), none);
}

}  // namespace
}  // namespace tui
