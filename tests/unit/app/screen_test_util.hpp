#pragma once
// Rendering a screen into a buffer and reading it back as text.
#include <string>
#include <vector>

#include "app/app.hpp"
#include "screens/screen.hpp"
#include "screens/theme.hpp"
#include "tui/buffer.hpp"
#include "tui/renderer.hpp"

using RenderFn = void (*)(tui::Frame&, const app::App&);

/// The colours a console draws with until a theme is chosen.
inline const screens::Theme& DEFAULT_THEME =
    screens::theme_colours(screens::ThemeName::Dark, tui::ColorDepth::TrueColor);

struct Rendered {
  tui::Buffer buffer;
  std::optional<std::pair<std::uint16_t, std::uint16_t>> cursor;

  std::string row(std::uint16_t y) const { return buffer.row_text(y); }
  /// Row and column (in cells) of the first cell row that contains `text`, or nullopt.
  std::optional<std::pair<std::uint16_t, std::uint16_t>> find(const std::string& text) const {
    for (std::uint16_t y = 0; y < buffer.area().height; ++y) {
      const std::string r = row(y);
      const auto at = r.find(text);
      if (at != std::string::npos) return std::pair{y, static_cast<std::uint16_t>(tui::display_width(r.substr(0, at)))};
    }
    return std::nullopt;
  }
  bool contains(const std::string& text) const { return find(text).has_value(); }
  const tui::Cell& at(std::uint16_t x, std::uint16_t y) const { return buffer.at(x, y); }
};

/// Cells x .. x+width-1 of row y, trailing blanks removed.
inline std::string cells(const tui::Buffer& buf, std::uint16_t x, std::uint16_t y, std::uint16_t width) {
  std::string text;
  for (std::uint16_t i = 0; i < width; ++i) text += buf.at(static_cast<std::uint16_t>(x + i), y).symbol;
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

/// Every row of the buffer, trailing blanks removed.
inline std::vector<std::string> grid(const tui::Buffer& buf) {
  std::vector<std::string> rows;
  for (std::uint16_t y = 0; y < buf.area().height; ++y) rows.push_back(cells(buf, 0, y, buf.area().width));
  return rows;
}

/// `text` preceded by the blanks that centre it in `width` columns.
inline std::string centred(const std::string& text, std::size_t width) {
  return std::string((width - tui::display_width(text)) / 2, ' ') + text;
}

inline bool bold(const tui::Cell& cell) { return (cell.modifier & tui::BOLD) != 0; }

/// Operations-log lines from index `start` on.
inline std::vector<std::string> log_lines_since(const app::App& app, std::size_t start) {
  const auto& log = app.state.operations_log;
  return {log.begin() + static_cast<std::ptrdiff_t>(start), log.end()};
}

/// The module of screen `id` as its own class, for a test that reads what it keeps.
template <typename Module>
const Module& module_of(const app::App& app, app::Screen id) {
  return dynamic_cast<const Module&>(app.screens.at(id));
}

/// Draws the module of screen `S` as the application would with `app`'s records.
template <app::Screen S>
void render_module(tui::Frame& frame, const app::App& app) {
  app.screens.at(S).render(frame, app.view());
}

/// Draws a frame as the main loop does: stale rows rebuilt first, the frame's notes kept after.
inline Rendered render_screen(RenderFn fn, app::App& app, std::uint16_t w, std::uint16_t h) {
  Rendered out{tui::Buffer(tui::Rect{0, 0, w, h}), std::nullopt};
  tui::FrameRecord record;
  tui::Frame frame(out.buffer, record);
  app.prepare_frame();
  fn(frame, app);
  app.keep_frame(record);
  out.cursor = frame.cursor();
  return out;
}
