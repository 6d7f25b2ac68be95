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
constexpr std::array<const char*, 18> kWords = {
    "status", "中文", "⚙️", "e\xCC\x81", "👍🏽", "👨‍👩‍👧", "🇫🇷", "ｗｉｄｅ", "x\xCC\x81\xCC\x82\xCC\x83\xCC\x84",
    "\x1b[31m", "a\xE2\x80\x8B" "b", "\tTab", "running ok", "⣾", "█░", "✓", "├─┤", "ā̈ǖ"};

// A small deterministic generator, so every run draws the same frames.
struct Lcg {
  std::uint32_t state;
  std::uint32_t next(std::uint32_t bound) {
    state = state * 1664525u + 1013904223u;
    return (state >> 8) % bound;
  }
};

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
  Lcg rng{n * 7919u + 17u};
  Buffer& buf = f.buffer();
  const Rect a = f.area();
  Block{Borders::All, Style{}.fg(Color::rgb(120, 80, 200)), Line(" Tarnel ⣾ " + std::to_string(n)),
        Style{}.bold(), Style{}.bg(Color::rgb(12, 12, 20))}
      .render(a, buf);
  const Rect inner = Block{Borders::All}.inner(a);
  const Rect left{inner.x, inner.y, static_cast<std::uint16_t>(inner.width / 2), inner.height};
  const Rect right{static_cast<std::uint16_t>(inner.x + left.width), inner.y,
                   static_cast<std::uint16_t>(inner.width - left.width), inner.height};
  std::vector<Line> items;
  for (std::uint32_t i = 0; i < 6; ++i) items.emplace_back(std::string(kWords[(n + i) % kWords.size()]) + " item");
  List{items, {}, Style{}.reversed(), ">> ", Block{Borders::All, {}, Line("log"), {}, {}}, (n % 7)}.render(left, buf);
  Table{{Row{{Line("cpu"), Line(std::to_string(n % 100) + "%")}}, Row{{Line("mem 中"), Line("⚙️ ok")}}},
        Row{{Line("name"), Line("value")}, Style{}.underline()},
        {Constraint::length(6), Constraint::min(3)}, 1, {}, Style{}.bold(), std::nullopt, std::nullopt}
      .render(Rect{right.x, right.y, right.width, 3}, buf);
  Gauge{std::nullopt, {}, Style{}.fg(named::green).bg(named::black), static_cast<std::uint16_t>((n * 7) % 101)}
      .render(Rect{right.x, static_cast<std::uint16_t>(right.y + 3), right.width, 1}, buf);
  Paragraph{Text::raw("wrapped words with 中文 and e\xCC\x81 and ⚙️ here"), Style{}.fg(named::cyan),
            Alignment::Center, Wrap{true}, std::nullopt}
      .render(Rect{right.x, static_cast<std::uint16_t>(right.y + 4), right.width, 3}, buf);
  for (std::uint32_t i = 0, count = 4 + rng.next(12); i < count; ++i) {
    const auto x = static_cast<std::uint16_t>(a.x + rng.next(a.width));
    const auto y = static_cast<std::uint16_t>(a.y + rng.next(a.height));
    buf.set_stringn(x, y, kWords[rng.next(kWords.size())], 1 + rng.next(8), style_for(rng));
  }
  buf.set_style(Rect{static_cast<std::uint16_t>(a.x + rng.next(a.width)), a.y, 3, 2}, style_for(rng));
  Line spans(std::vector<Span>{Span("⣽ ", style_for(rng)), Span("UPTIME ", style_for(rng)), Span("中x⚙️", {})});
  buf.set_line(a.x, static_cast<std::uint16_t>(a.bottom() - 1), spans, a.width);
  if (n % 3 != 0) f.set_cursor(static_cast<std::uint16_t>(a.x + n % a.width), static_cast<std::uint16_t>(a.y + 1));
}

std::uint64_t fnv1a(const std::string& bytes) {
  std::uint64_t h = 14695981039346656037ull;
  for (const char c : bytes) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  return h;
}

// Frames at each colour depth, with a clear, a repeated frame and resizes on the way.
std::vector<std::uint64_t> frame_hashes(RendererOptions options) {
  Renderer r({0, 0, 48, 14}, options);
  std::vector<std::uint64_t> hashes;
  for (std::uint32_t n = 0; n < 36; ++n) {
    if (n == 10) r.clear();
    if (n == 18) r.resize({0, 0, 31, 10});
    if (n == 24) r.resize({0, 0, 61, 17});
    const std::uint32_t drawn = n == 30 ? 29 : n;  // the same frame twice: nothing to send
    hashes.push_back(fnv1a(r.draw([&](Frame& f) { scene(f, drawn); })));
  }
  return hashes;
}

TEST(FrameBytes, TrueColorWithSyncIsExactlyAsPinned) {
  // Recorded from the renderer before its cells were made compact.
  const std::vector<std::uint64_t> pinned = {
      4358845572691405796ull, 10342161895220546968ull, 8220680677964736543ull, 400533404664125779ull,
      17186386536636344290ull, 14002529232970667660ull, 17661795077149445212ull, 1519147098468043970ull,
      14107463712210848767ull, 14330672282489293595ull, 8466840057244389933ull, 5547457770157837062ull,
      13486533130170156717ull, 13842178904309462965ull, 11882859258881336977ull, 7187633806873513293ull,
      20223511403700460ull, 13593524197542119895ull, 689112481651829941ull, 11704623601930800511ull,
      6466055923605851863ull, 13550103348829332367ull, 12332588477353055163ull, 652587094690476062ull,
      1615444231250659012ull, 3180258350796273168ull, 3842135902533699001ull, 16403538665442394692ull,
      6204300627992813504ull, 1053260651413104803ull, 14695981039346656037ull, 11915210173934042340ull,
      15508042740918271245ull, 4373799325119121547ull, 5835364910644043826ull, 12309854966207457223ull};
  EXPECT_EQ(frame_hashes({ColorDepth::TrueColor, true}), pinned);
}

TEST(FrameBytes, PaletteAndNoColourAreExactlyAsPinned) {
  const std::vector<std::uint64_t> palette = {
      141025877378964746ull, 6291499400401240324ull, 2882795475531284459ull, 10840877749060567909ull,
      5099290877930084640ull, 4584841366913876645ull, 10277769108078769987ull, 423091425215682895ull,
      11151335638121173461ull, 16413713276160539799ull, 17883243796432420602ull, 7231947019952103581ull,
      1958267159337406713ull, 5265413474549269881ull, 8885516206729499281ull, 11449356510846239379ull,
      4988125494217231528ull, 12758871383890278096ull, 6793735861642444803ull, 8887066215240815190ull,
      7136994828439631066ull, 9406856053654475641ull, 9804003306085610015ull, 4563758761700253358ull,
      11049408654873472272ull, 12451608013681475071ull, 3238500342040860602ull, 13944916239623740938ull,
      2634124908458192197ull, 13550627108304000128ull, 14695981039346656037ull, 3694566917669205714ull,
      16643578988468617749ull, 16816188888473179646ull, 3694301284728988969ull, 13000627069196258441ull};
  const std::vector<std::uint64_t> none = {
      4833025698988382803ull, 6619846504784707654ull, 1124850280852017434ull, 13957860896207002372ull,
      11227449770121914179ull, 13400687474868258065ull, 9205777834477885418ull, 5643407220553904726ull,
      15339180435229760871ull, 1993080749779617415ull, 7057092399800851655ull, 8912669434962405467ull,
      2276337614861659256ull, 6809740585966052368ull, 7533142125907966213ull, 5120086624332334248ull,
      8614805700327556001ull, 17376034437293310057ull, 3356053472865379133ull, 11449342667054226841ull,
      6023424437604148180ull, 9267991047918995565ull, 6781634139895371521ull, 17451229108182910031ull,
      11633741769145304138ull, 14834181565162066627ull, 4131750082971066134ull, 8506686510047288626ull,
      17519814157191390216ull, 9521682678038504742ull, 14695981039346656037ull, 16403157331719011145ull,
      7616459830306347619ull, 15313325186490187183ull, 14787172387124070150ull, 12940724005545630793ull};
  EXPECT_EQ(frame_hashes({ColorDepth::Palette256, false}), palette);
  EXPECT_EQ(frame_hashes({ColorDepth::None, false}), none);
}

}  // namespace
}  // namespace tui
