/*
 * Draws the main dashboard from an app::App. render_dashboard clears the frame and shows a
 * TooSmall notice when the safe viewport is under 80x24. Otherwise it paints the background and
 * splits the safe area into a three-row header, a body of at least fifteen rows and a four-row
 * footer, drawing them in that order from app.state. The performance overlay goes last so it sits
 * over them, and the footer also places the terminal cursor after the typed command. uptime_text,
 * cli_version, render_panel_border and render_progress_bar are the public helpers that other
 * panels share.
 */
#include "screens/dashboard.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "app/app.hpp"
#include "app/environment.hpp"
#include "screens/draw.hpp"
#include "screens/palette.hpp"
#include "screens/safe_viewport.hpp"
#include "screens/too_small.hpp"
#include "tui/widgets/block.hpp"
#include "tui/widgets/clear.hpp"
#include "tui/widgets/paragraph.hpp"

namespace screens {
namespace {

using tui::Line;
using tui::make_rect;
using tui::Rect;
using tui::Span;
using tui::Style;

constexpr const char* DEFAULT_VERSION = "2.9.69";
constexpr const char* PROMPT_LABEL = "> tarnel: ";

// spinner_frame is taken modulo the eight frames, so frame 9 shows the same glyph as frame 1.
std::string spinner(const app::AppState& s) { return SPINNER_FRAMES[s.spinner_frame % 8]; }

// A dropped socket shows "[ ]" whatever the health flag says; a connected socket shows "[●]" when
// healthy and "[○]" otherwise.
Span gateway_indicator(const app::AppState& s) {
  if (!s.ws_connected) return {"[ ]", fg(TEXT_DIM).bold()};
  if (s.gateway_healthy) return {"[●]", fg(SUCCESS_GREEN).bold()};
  return {"[○]", fg(WARNING_AMBER).bold()};
}

std::string gateway_host(std::string url) {
  for (const std::string scheme : {"http://", "https://"}) {
    for (auto at = url.find(scheme); at != std::string::npos; at = url.find(scheme)) url.erase(at, scheme.size());
  }
  return url.substr(0, url.find('/'));
}

void render_header(tui::Buffer& buf, Rect h, const app::AppState& s) {
  // The content width is the pct share of the header width but never under 10 columns; each row
  // starts two columns in and so gets cw - 2.
  const int cw = std::max(pct(h.width, 85), 10);
  const bool connected = s.gateway_connected;
  draw_lines(buf, make_rect(h.x + 2, h.y, cw - 2, 1),
             {Line(std::vector<Span>{
                 {"Tarnel.", fg(BRAND_VIOLET).bold()},
                 {" AI AGENT OS", fg(ACCENT_PURPLE)},
                 {" v" + cli_version(), fg(TEXT_DIM)},
                 {"    Mode: ", fg(TEXT_DIM)},
                 {connected ? "CONNECTED" : "LOCAL", fg(connected ? SUCCESS_GREEN : WARNING_AMBER).bold()},
                 {" "},
                 gateway_indicator(s),
                 {"    " + spinner(s) + " UPTIME: " + uptime_text(s.uptime_secs), fg(TEXT_DIM)},
             })});
  // The gateway host and its health mark are appended to this second row only when the socket is
  // connected and a URL is known.
  std::vector<Span> online{{"      "}, {"*", fg(SUCCESS_GREEN)}, {" SYSTEM ONLINE ", fg(SUCCESS_GREEN).bold()},
                           {"*", fg(SUCCESS_GREEN)}};
  if (s.ws_connected && s.gateway_url) {
    online.emplace_back("    Gateway: ", fg(TEXT_DIM));
    online.emplace_back(gateway_host(*s.gateway_url), fg(INFO_CYAN).bold());
    if (s.gateway_healthy) online.emplace_back(" [✓]", fg(SUCCESS_GREEN));
  }
  draw_lines(buf, make_rect(h.x + 2, h.y + 1, cw - 2, 1), {Line(std::move(online))});
  // The dashed rule under the header is at least 20 columns wide, even when the pct share is
  // smaller.
  const int rule = std::max(pct(cw - 2, 85), 20);
  draw_lines(buf, make_rect(h.x + 2, h.y + 2, rule, 1), {Line(repeat("-", rule), fg(TEXT_DIM))});
}

void render_footer(tui::Frame& frame, Rect f, const app::AppState& s) {
  const int fw = pct(f.width, 85);
  // Below 11 columns the prompt rows fall back to a fixed width of 8.
  const int pw = fw < 11 ? 8 : fw - 2;
  auto& buf = frame.buffer();
  draw_lines(buf, make_rect(f.x + 2, f.y + 1, pw, 1),
             {Line(std::vector<Span>{{"> ", fg(BRAND_VIOLET)},
                                     {"tarnel", fg(ACCENT_PURPLE).bold()},
                                     {": ", fg(TEXT_MUTED)},
                                     {s.command_input, fg(TEXT_PRIMARY)},
                                     {"_", fg(INFO_CYAN)}})});
  draw_lines(buf, make_rect(f.x + 2, f.y + 2, pw, 1),
             {Line(std::vector<Span>{{"Ctrl+C", fg(ACCENT_PURPLE)},
                                     {" exit  |  ", fg(TEXT_DIM)},
                                     {"F10", fg(ACCENT_PURPLE)},
                                     {" quit  |  ", fg(TEXT_DIM)},
                                     {"help", fg(ACCENT_PURPLE)},
                                     {" commands", fg(TEXT_DIM)}})});
  // With the prompt idle and empty no cursor is placed, so the terminal shows none.
  if (!s.input_active && s.command_input.empty()) return;
  // The cursor column starts two columns in and moves past the prompt label and the typed text:
  // with f.x = 0 and the command "ls" it is 0 + 2 + 10 + 2 = 14.
  const auto column = f.x + 2 + tui::display_width(PROMPT_LABEL) + tui::display_width(s.command_input);
  const auto limit = static_cast<std::size_t>(f.x + std::max(fw, 10) - 1);
  const Rect area = frame.area();
  // The column is held inside the footer's share and inside the frame's last column, so a long
  // command leaves the cursor at the edge.
  const auto x = std::min({column, limit, static_cast<std::size_t>(std::max(area.right() - 1, 0))});
  // The cursor row must lie inside the frame; otherwise the cursor is left unset.
  if (f.y + 1 < area.bottom()) frame.set_cursor(static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(f.y + 1));
}

void render_perf_overlay(tui::Buffer& buf, Rect terminal, const app::App& app) {
  const auto& s = app.state;
  // A 58x5 box whose left edge sits 60 columns in from the right, or at column 0 on a terminal
  // narrower than 60, clipped to the terminal.
  const Rect area = make_rect(terminal.width >= 60 ? terminal.width - 60 : 0, 2, 58, 5).intersection(terminal);
  // With no render times recorded, the last render reads 0 ms.
  const std::uint64_t last = s.render_times.empty() ? 0 : s.render_times.back();
  const std::string text = "PERF OVERLAY (F12 to toggle)\nRPS: " + std::to_string(app::renders_per_second(s.render_times)) +
                           " | Last render: " + std::to_string(last) + "ms | Total renders: " +
                           std::to_string(s.render_count) + "\nRender scheduled: " +
                           std::to_string(app.render_scheduler.request_count) +
                           " | Log writes: " + std::to_string(s.log_write_count);
  tui::Paragraph{
      .text = tui::Text::raw(text),
      .style = fg(tui::named::white),
      .wrap = tui::Wrap{.trim = true},
      .block = tui::Block{.borders = tui::Borders::All,
                          .border_style = fg(tui::named::yellow),
                          .title = Line(" Performance "),
                          .title_style = fg(tui::named::white)},
  }.render(area, buf);
}

}  // namespace

// Hours appear only from 3600 seconds and minutes only from 60, so 3725 gives "1h 2m 5s", 125
// gives "2m 5s" and 59 gives "59s".
std::string uptime_text(std::uint64_t secs) {
  const auto h = secs / 3600;
  const auto m = (secs % 3600) / 60;
  const auto sec = secs % 60;
  if (secs >= 3600) return std::to_string(h) + "h " + std::to_string(m) + "m " + std::to_string(sec) + "s";
  if (secs >= 60) return std::to_string(m) + "m " + std::to_string(sec) + "s";
  return std::to_string(sec) + "s";
}

// An unset TARNEL_CLI_VERSION, or one holding only whitespace, falls back to the built-in version;
// otherwise the value comes back with leading and trailing whitespace stripped, so " 3.1\n" gives
// "3.1".
std::string cli_version() {
  const auto value = app::env_text("TARNEL_CLI_VERSION");
  if (!value) return DEFAULT_VERSION;
  const auto first = value->find_first_not_of(" \t\n\r\f\v");
  if (first == std::string::npos) return DEFAULT_VERSION;
  const auto last = value->find_last_not_of(" \t\n\r\f\v");
  return value->substr(first, last - first + 1);
}

void render_panel_border(tui::Buffer& buf, Rect area, const std::string& title, tui::Color color) {
  // "[ ", the title, a space and "-" take the title's width plus four columns; the line is cut
  // shorter when the panel leaves fewer than that after six columns.
  const int width = std::min(area.width - 6, static_cast<int>(tui::display_width(title)) + 4);
  draw_lines(buf, make_rect(area.x, area.y, width, 1),
             {Line(std::vector<Span>{{"[ ", fg(TEXT_DIM)}, {title, fg(color).bold()}, {" "}, {"-", fg(TEXT_DIM)}})});
}

Line render_progress_bar(const std::string& label, double fraction, tui::Color color) {
  // The bar has twelve cells; the filled count is the truncated product, held between 0 and 12,
  // with NaN counted as 0.
  const double cells = fraction * 12.0;
  const int n = std::isnan(cells) || cells < 0 ? 0 : std::min(static_cast<int>(cells), 12);
  char percent[16];
  // For example, 0.5 gives six filled cells, six empty ones and " 50%", while 1.3 fills all twelve
  // but still prints " 130%", since only the cell count is clamped.
  if (std::isnan(fraction)) {
    std::snprintf(percent, sizeof percent, " NaN%%");
  } else {
    std::snprintf(percent, sizeof percent, " %3.0f%%", fraction * 100.0);
  }
  return Line(std::vector<Span>{{label + " ", fg(TEXT_MUTED)},
                                {repeat("█", n), fg(color)},
                                {repeat("░", 12 - n), fg(TEXT_DIM)},
                                {percent, fg(color)}});
}

void render_dashboard(tui::Frame& frame, const app::App& app) {
  auto& buf = frame.buffer();
  const Rect area = frame.area();
  tui::Clear{}.render(area, buf);
  const SafeViewport viewport = SafeViewport::from_area(area);
  // The size check uses the safe viewport's size, not the raw terminal's.
  if (viewport.safe_width < DASHBOARD_MIN_WIDTH || viewport.safe_height < DASHBOARD_MIN_HEIGHT) {
    TooSmall{"Tarnel.", CRITICAL_RED, viewport.safe_width, viewport.safe_height, "Required: 80x24"}.render(
        viewport.safe_area, buf);
    return;
  }
  // The background covers the whole frame area, not only the safe area.
  tui::Block{.style = Style{}.bg(SCREEN_BG)}.render(area, buf);
  // Header and footer get fixed heights of 3 and 4 rows; the body gets at least 15.
  const auto [header, body, footer] = tui::split_vertical<3>(
      viewport.safe_area, {tui::Constraint::length(3), tui::Constraint::min(15), tui::Constraint::length(4)});
  render_header(buf, header, app.state);
  render_content(buf, body, app);
  render_footer(frame, footer, app.state);
  // The overlay is placed against the full frame area and drawn after the panels, so it covers
  // them.
  if (app.state.show_perf) render_perf_overlay(buf, area, app);
}

}  // namespace screens
