// The start-up screen: banner, boot messages, progress gauge, key prompt. Any key after the
// boot completes dismisses it; the application handles that before a screen sees keys.
#include <array>

#include "screens/palette.hpp"
#include "screens/screen.hpp"
#include "tui/layout.hpp"
#include "tui/widgets/block.hpp"
#include "tui/widgets/gauge.hpp"
#include "tui/widgets/paragraph.hpp"

namespace screens::boot {
namespace {

using tui::make_rect;
using tui::Rect;

// Six banner rows, each drawn centred on its own line starting at `top`; rows that would fall
// below the screen are skipped.
constexpr std::array<const char*, 6> BANNER = {
    "████████╗ █████╗ ██████╗ ███╗   ██╗███████╗██╗          ██████╗ ███████╗",
    "╚══██╔══╝██╔══██╗██╔══██╗████╗  ██║██╔════╝██║         ██╔═══██╗██╔════╝",
    "   ██║   ███████║██████╔╝██╔██╗ ██║█████╗  ██║         ██║   ██║███████╗",
    "   ██║   ██╔══██║██╔══██╗██║╚██╗██║██╔══╝  ██║         ██║   ██║╚════██║",
    "   ██║   ██║  ██║██║  ██║██║ ╚████║███████╗███████╗    ╚██████╔╝███████║",
    "   ╚═╝   ╚═╝  ╚═╝╚═╝  ╚═╝╚═╝  ╚═══╝╚══════╝╚══════╝     ╚═════╝ ╚══════╝",
};

// Offsets from `top` for the boot messages, the gauge and the key prompt. PROMPT_ROW also limits
// how high `top` may sit on a short screen.
constexpr int MESSAGE_ROW = 8;
constexpr int GAUGE_ROW = 15;
constexpr int PROMPT_ROW = 20;

// Every line of `text` is centred within `area`.
void draw_centered(tui::Buffer& buf, Rect area, tui::Text text, tui::Style style) {
  tui::Paragraph{.text = std::move(text), .style = style, .alignment = tui::Alignment::Center}.render(area, buf);
}

// Joins the messages one per line, then trims whitespace from both ends of the whole block. Blank
// first or last messages and the final newline therefore do not shift the centred text. Messages
// that are all blank give an empty string.
std::string joined_messages(const model::Shared& s) {
  std::string text;
  for (const auto& line : s.boot_messages) text += line + "\n";
  const auto first = text.find_first_not_of(" \t\n\r\f\v");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\n\r\f\v") - first + 1);
}

void render_boot(tui::Frame& frame, const model::Shared& s, const Theme& theme) {
  auto& buf = frame.buffer();
  const Rect a = frame.area();
  const int w = a.width;
  const int h = a.height;
  // Raised on short terminals so that the key prompt, the last element, still shows.
  const int top = std::max(std::min(h / 4, h - PROMPT_ROW - 1), 0);
  // The whole screen is painted in the panel colour first, so cells that no element draws on show
  // the panel background.
  tui::Block{.style = tui::Style{}.bg(theme.panel)}.render(a, buf);
  for (int i = 0; i < static_cast<int>(BANNER.size()) && top + i < h; ++i) {
    draw_centered(buf, make_rect(a.x, a.y + top + i, w, 1), tui::Text::raw(BANNER[static_cast<std::size_t>(i)]),
                  fg(theme.brand));
  }
  // The content is 40 columns narrower than the screen, capped at 60% of its width. Width 100
  // gives min(60, 60) = 60; width 80 gives min(40, 48) = 40; below 40 columns the width is 0.
  const int cw = std::min(std::max(w - 40, 0), w * 60 / 100);
  const int left = a.x + (w - cw) / 2;
  // Each element is drawn only when its row lies above the screen bottom. The message box is five
  // rows tall and is skipped when there are no messages.
  if (top + MESSAGE_ROW < h && !s.boot_messages.empty()) {
    draw_centered(buf, make_rect(left, a.y + top + MESSAGE_ROW, cw, 5), tui::Text::raw(joined_messages(s)),
                  fg(theme.text));
  }
  if (top + GAUGE_ROW < h) {
    // The title reads "Booting..." until boot_complete is set, then "System Ready". The fill
    // follows boot_progress.
    tui::Gauge{
        .block = tui::Block{.title = tui::Line(s.boot_complete ? "System Ready" : "Booting...", fg(theme.info))},
        .gauge_style = fg(theme.success).bg(theme.panel),
        .percent = s.boot_progress,
    }
        .render(make_rect(left, a.y + top + GAUGE_ROW, cw, 3), buf);
  }
  // The prompt appears only after the boot completes, and only if its row fits on screen.
  if (s.boot_complete && top + PROMPT_ROW < h) {
    draw_centered(buf, make_rect(a.x, a.y + top + PROMPT_ROW, w, 1), tui::Text::raw("Press any key to continue..."),
                  fg(theme.text_muted));
  }
}

// Draws from the shared boot state. Every key yields an empty Outcome, and the help list is empty.
class BootScreen final : public Screen {
 public:
  void render(tui::Frame& frame, const View& view) const override { render_boot(frame, view.shared, view.theme); }
  Outcome on_key(const tui::KeyEvent& /*key*/, const View& /*view*/) override { return {}; }
  std::span<const HelpRow> help() const override { return {}; }
};

}  // namespace

std::unique_ptr<Screen> make() { return std::make_unique<BootScreen>(); }

}  // namespace screens::boot
