/*
 * Draws the main dashboard from a View, whose shared model, config and theme supply the data, the
 * version setting and every color. render_dashboard clears the frame and shows a TooSmall notice
 * on a terminal under 80x24. Otherwise it splits the safe area into a three-row header, a body of
 * at least fifteen rows and a four-row footer, drawn in that order with the performance overlay
 * last on top; the body also receives the log scroll offset and the frame's record. Many spans are
 * built with tui::borrow over text that the model or static strings own. A recorded gateway link
 * loss overrides both the indicator and the status line.
 */
#include "screens/dashboard/dashboard.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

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
// Drawn right-aligned on the prompt row, over the end of the typed command, whenever the model's
// prompt_cut flag is set.
constexpr const char* PROMPT_CUT = " cut at 4096 bytes ";

// Borrows one of the static frames, so no string is built on each render; frame 9 shows the same
// glyph as frame 1.
tui::SpanText spinner(const model::Shared& s) {
  return tui::borrow(std::string_view(SPINNER_FRAMES[s.spinner_frame % 8]));
}

Span gateway_indicator(const model::Shared& s, const Theme& theme) {
  // A recorded link loss wins over every other state, even while the socket still reports
  // connected. Otherwise a dropped socket shows "[ ]", a healthy link "[●]" and an unhealthy one
  // "[○]".
  if (s.link_marks.lost_at) return {"[✗]", fg(theme.error).bold()};
  if (!s.ws_connected) return {"[ ]", fg(theme.text_dim).bold()};
  if (s.gateway_healthy) return {"[●]", fg(theme.success).bold()};
  return {"[○]", fg(theme.warning).bold()};
}

// The first `n` cells of a bar of twelve three-byte characters: a slice, not a copy.
tui::SpanText bar_cells(std::string_view bar, int n) {
  // Each block character is three bytes in UTF-8, so n cells are the first 3n bytes: n = 5 takes
  // 15 bytes. An n from 0 to 12 gives exactly n cells.
  return tui::borrow(bar.substr(0, 3 * static_cast<std::size_t>(n)));
}

constexpr std::array<std::string_view, 2> SCHEMES = {"http://", "https://"};

// The URL up to its first '/' once every "http://" and "https://" is taken out. A URL with
// schemes only in front gives a slice of the state's own string.
tui::SpanText gateway_host(const std::string& url) {
  std::string_view rest = url;
  for (const auto scheme : SCHEMES) {
    if (rest.starts_with(scheme)) rest.remove_prefix(scheme.size());
  }
  const auto has_scheme = [](std::string_view text) {
    return std::ranges::any_of(SCHEMES, [text](auto scheme) { return text.find(scheme) != text.npos; });
  };
  if (!has_scheme(rest)) return tui::borrow(rest.substr(0, rest.find('/')));
  std::string host = url;
  for (const auto scheme : SCHEMES) {
    for (auto at = host.find(scheme); at != std::string::npos; at = host.find(scheme)) host.erase(at, scheme.size());
  }
  return host.substr(0, host.find('/'));
}

void render_header(tui::Buffer& buf, Rect h, const View& view, const Theme& theme) {
  const model::Shared& s = view.shared;
  // The content width is the pct share of the header width but never under 10 columns; each row
  // starts two columns in and gets cw - 2.
  const int cw = std::max(pct(h.width, 85), 10);
  const bool connected = s.gateway_connected;
  draw_lines(buf, make_rect(h.x + 2, h.y, cw - 2, 1),
             {Line({
                 {"Tarnel.", fg(theme.brand).bold()},
                 {" AI AGENT OS", fg(theme.accent)},
                 {" v" + cli_version(view.config.cli_version), fg(theme.text_dim)},
                 {"    Mode: ", fg(theme.text_dim)},
                 {connected ? "CONNECTED" : "LOCAL", fg(connected ? theme.success : theme.warning).bold()},
                 {" "},
                 gateway_indicator(s, theme),
                 {"    ", fg(theme.text_dim)},
                 {spinner(s), fg(theme.text_dim)},
                 {" UPTIME: ", fg(theme.text_dim)},
                 {uptime_text(s.uptime_secs), fg(theme.text_dim)},
             })});
  // The second row starts with the link-lost notice in place of SYSTEM ONLINE; the context and
  // gateway segments below are appended to whichever line was chosen.
  Line online = s.link_marks.lost_at
                    ? Line({{"      "}, {"✗", fg(theme.error)}, {" GATEWAY LINK LOST", fg(theme.error).bold()}})
                    : Line({{"      "},
                            {"*", fg(theme.success)},
                            {" SYSTEM ONLINE ", fg(theme.success).bold()},
                            {"*", fg(theme.success)}});
  // The context name is borrowed from the model; the read-only and refused markers follow it, and
  // both appear when both flags are set.
  if (s.context.shown) {
    online.spans.emplace_back("    Context: ", fg(theme.text_dim));
    online.spans.emplace_back(tui::borrow(s.context.name), fg(theme.info).bold());
    if (s.context.read_only) online.spans.emplace_back(" read-only", fg(theme.warning).bold());
    if (s.context.refused) online.spans.emplace_back(" ✗ no link (see log)", fg(theme.error).bold());
  }
  // The gateway segment needs both a connected socket and a known URL.
  if (s.ws_connected && s.gateway_url) {
    online.spans.emplace_back("    Gateway: ", fg(theme.text_dim));
    online.spans.emplace_back(gateway_host(*s.gateway_url), fg(theme.info).bold());
    if (s.gateway_healthy) online.spans.emplace_back(" [✓]", fg(theme.success));
  }
  draw_lines(buf, make_rect(h.x + 2, h.y + 1, cw - 2, 1), {&online, 1});
  // The dashed rule is at least 20 columns wide, even when the pct share is smaller.
  const int rule = std::max(pct(cw - 2, 85), 20);
  draw_lines(buf, make_rect(h.x + 2, h.y + 2, rule, 1), {Line(dashes(rule), fg(theme.text_dim))});
}

void render_footer(tui::Frame& frame, Rect f, const model::Shared& s, const Theme& theme) {
  const int fw = pct(f.width, 85);
  // Below 11 columns the prompt rows fall back to a fixed width of 8.
  const int pw = fw < 11 ? 8 : fw - 2;
  auto& buf = frame.buffer();
  draw_lines(buf, make_rect(f.x + 2, f.y + 1, pw, 1),
             {Line({{"> ", fg(theme.brand)},
                    {"tarnel", fg(theme.accent).bold()},
                    {": ", fg(theme.text_muted)},
                    {tui::borrow(s.command_input), fg(theme.text)},
                    {"_", fg(theme.info)}})});
  draw_lines(buf, make_rect(f.x + 2, f.y + 2, pw, 1),
             {Line({{"Ctrl+C", fg(theme.accent)},
                    {" exit  |  ", fg(theme.text_dim)},
                    {"F10", fg(theme.accent)},
                    {" quit  |  ", fg(theme.text_dim)},
                    {"help", fg(theme.accent)},
                    {" commands", fg(theme.text_dim)}})});
  // Drawn after the prompt row, so the marker overwrites that row's right end.
  if (s.prompt_cut) draw_at_right(buf, make_rect(f.x + 2, f.y + 1, pw, 1), PROMPT_CUT, fg(theme.warning).bold());
  // With the prompt idle and empty no cursor is placed, so the terminal shows none.
  if (!s.input_active && s.command_input.empty()) return;
  // Measured only as far as the cursor can go: a long command costs no more than the row.
  const auto limit = static_cast<std::size_t>(f.x + std::max(fw, 10) - 1);
  // For example, with f.x = 0 and the command "ls" the column is 0 + 2 + 10 + 2 = 14.
  const auto column = f.x + 2 + tui::display_width(PROMPT_LABEL) + tui::display_width(s.command_input, limit);
  const Rect area = frame.area();
  // The column is held inside the footer's share and inside the frame's last column, so a long
  // command leaves the cursor at the edge.
  const auto x = std::min({column, limit, static_cast<std::size_t>(std::max(area.right() - 1, 0))});
  // The cursor row must lie inside the frame; otherwise the cursor is left unset.
  if (f.y + 1 < area.bottom()) frame.set_cursor(static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(f.y + 1));
}

void render_perf_overlay(tui::Buffer& buf, Rect terminal, const View& view) {
  const Theme& theme = view.theme;
  const auto& s = view.shared;
  // A 58x5 box whose left edge sits 60 columns in from the right, or at column 0 on a terminal
  // narrower than 60, clipped to the terminal.
  const Rect area = make_rect(terminal.width >= 60 ? terminal.width - 60 : 0, 2, 58, 5).intersection(terminal);
  // With no render times recorded, the last render reads 0 ms.
  const std::uint64_t last = s.render_times.empty() ? 0 : s.render_times.back();
  const std::string text =
      "PERF OVERLAY (F12 to toggle)\nRPS: " + std::to_string(model::renders_per_second(s.render_times)) +
      " | Last render: " + std::to_string(last) + "ms | Total renders: " + std::to_string(s.render_count) +
      "\nRender scheduled: " + std::to_string(s.render_requests) +
      " | Log writes: " + std::to_string(s.log_write_count);
  tui::Paragraph{
      .text = tui::Text::raw(text),
      .style = fg(theme.overlay_text),
      .wrap = tui::Wrap{.trim = true},
      .block = tui::Block{.borders = tui::Borders::All,
                          .border_style = fg(theme.overlay_border),
                          .title = Line(" Performance "),
                          .title_style = fg(theme.overlay_text)},
  }
      .render(area, buf);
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

// A missing configured value, or one holding only whitespace, falls back to the built-in version;
// otherwise the value comes back trimmed at both ends, so " 3.1\n" gives "3.1".
std::string cli_version(const std::optional<std::string>& value) {
  if (!value) return DEFAULT_VERSION;
  const auto first = value->find_first_not_of(" \t\n\r\f\v");
  if (first == std::string::npos) return DEFAULT_VERSION;
  const auto last = value->find_last_not_of(" \t\n\r\f\v");
  return value->substr(first, last - first + 1);
}

void render_panel_border(tui::Buffer& buf, Rect area, const std::string& title, tui::Color color, const Theme& theme) {
  // "[ ", the title, a space and "-" take the title's width plus four columns; the line is cut
  // shorter when the panel leaves fewer than that after six columns.
  const int width = std::min(area.width - 6, static_cast<int>(tui::display_width(title)) + 4);
  draw_lines(
      buf, make_rect(area.x, area.y, width, 1),
      {Line({{"[ ", fg(theme.text_dim)}, {tui::borrow(title), fg(color).bold()}, {" "}, {"-", fg(theme.text_dim)}})});
}

Line render_progress_bar(const std::string& label, double fraction, tui::Color color, const Theme& theme, int width) {
  // The filled cells scale with width: 0.25 at width 12 fills 3 cells, leaves 9 empty and prints "
  // 25%". NaN or a negative fraction fills none, and above 1 fills all while the printed percent
  // stays unclamped.
  const double cells = fraction * width;
  const int n = std::isnan(cells) || cells < 0 ? 0 : std::min(static_cast<int>(cells), width);
  char percent[16];
  if (std::isnan(fraction)) {
    std::snprintf(percent, sizeof percent, " NaN%%");
  } else {
    std::snprintf(percent, sizeof percent, " %3.0f%%", fraction * 100.0);
  }
  // The empty part gets width - n cells, so at the default width of 12 the two parts together
  // always span twelve cells.
  return Line({{label + " ", fg(theme.text_muted)},
               {bar_cells("████████████", n), fg(color)},
               {bar_cells("░░░░░░░░░░░░", width - n), fg(theme.text_dim)},
               {percent, fg(color)}});
}

void render_dashboard(tui::Frame& frame, const View& view, std::size_t log_scroll) {
  const Theme& theme = view.theme;
  auto& buf = frame.buffer();
  const Rect area = frame.area();
  tui::Clear{}.render(area, buf);
  const SafeViewport viewport = SafeViewport::from_area(area, view.config.viewport);
  // The minimum is the terminal's own size: the guard band is the layout's business.
  if (area.width < DASHBOARD_MIN_WIDTH || area.height < DASHBOARD_MIN_HEIGHT) {
    // The background is painted before the notice so that it sits on the screen color; the notice
    // reports the raw terminal size but is placed in the safe area.
    tui::Block{.style = Style{}.bg(theme.screen)}.render(area, buf);
    TooSmall{"Tarnel.", theme.critical, area.width, area.height, "Required: 80x24"}.render(viewport.safe_area, buf,
                                                                                           theme);
    return;
  }
  tui::Block{.style = Style{}.bg(theme.screen)}.render(area, buf);
  // Header and footer get fixed heights of 3 and 4 rows; the body gets at least 15.
  const auto [header, body, footer] =
      tui::split_vertical<3>(viewport.safe_area,
                             {tui::Constraint::length(3), tui::Constraint::min(15), tui::Constraint::length(4)});
  render_header(buf, header, view, theme);
  // The log scroll offset and the frame's record go on to the body panels.
  render_content(buf, body, view, log_scroll, frame.record());
  render_footer(frame, footer, view.shared, theme);
  // The overlay is placed against the full frame area and drawn after the panels, so it covers
  // them.
  if (view.shared.show_perf) render_perf_overlay(buf, area, view);
}

}  // namespace screens
