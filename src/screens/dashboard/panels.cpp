// The dashboard's four body panels.
#include <algorithm>
#include <array>

#include "screens/dashboard/dashboard.hpp"
#include "screens/draw.hpp"
#include "screens/palette.hpp"
#include "screens/staleness.hpp"
#include "tui/text.hpp"
#include "tui/widgets/block.hpp"
#include "tui/widgets/paragraph.hpp"

namespace screens {
namespace {

using tui::Line;
using tui::make_rect;
using tui::Rect;
using tui::Span;

// Detector ids it does not know are shown as they are. The returned view may point into `id`, so
// the string must outlive the span that borrows it.
std::string_view detector_name(const std::string& id) {
  if (id == "pii") return "PII Detection";
  if (id == "injection") return "Injection Block";
  if (id == "hallucination") return "Hallucination Check";
  return id;
}

tui::Color velkor_colour(const std::string& mode, const Theme& theme) {
  if (mode == "enforce") return theme.success;
  if (mode == "monitor") return theme.warning;
  return theme.text_dim;
}

tui::Color ormandel_colour(const std::string& status, const Theme& theme) {
  if (status == "triggered") return theme.critical;
  if (status == "watching") return theme.info;
  return theme.text_muted;
}

// A bullet in the value's colour, then a muted label and a bold value, with an optional muted
// suffix such as the active-detector count.
Line status_row(tui::SpanText label, tui::SpanText value, tui::Color colour, const Theme& theme,
                std::string suffix = {}) {
  Line line({{"* ", fg(colour)}, {std::move(label), fg(theme.text_muted)}, {std::move(value), fg(colour).bold()}});
  if (!suffix.empty()) line.spans.emplace_back(std::move(suffix), fg(theme.text_muted));
  return line;
}

// The Gateway's last word on its posture; a question once it may no longer hold.
Line posture_row(const model::Shared& st, const Theme& theme) {
  // When status_as_of is set, the posture is shown in muted colour with a trailing "?", whatever
  // its text.
  if (st.link_marks.status_as_of) return status_row("POSTURE    ", st.posture + "?", theme.text_muted, theme);
  // A live websocket counts as healthy even when the posture text says otherwise.
  const bool healthy = st.posture == "Healthy" || st.ws_connected;
  return status_row("POSTURE    ", tui::borrow(st.posture), healthy ? theme.success : theme.warning, theme);
}

// Once a link was up, its absence is a loss, not the demonstration.
// Literals, so that the spans that show them borrow them rather than copy them every frame.
std::string_view offline_line(const model::Shared& st, bool long_form) {
  if (st.link_marks.ever_up)
    return long_form ? "Link lost - showing the last known state" : "Link lost - last known state";
  return long_form ? "Demo Mode - Not connected to Gateway" : "Demo Mode - Not connected";
}

void render_status(tui::Buffer& buf, Rect s, const model::Shared& st, const Theme& theme) {
  render_panel_border(buf, s, "SYSTEM STATUS", theme.brand, theme);
  // Text is inset two columns from the panel's left edge and narrowed by six columns.
  tui::LineStack lines(buf, make_rect(s.x + 2, s.y + 1, s.width - 6, s.height - 2));
  lines.push(posture_row(st, theme));
  lines.push(status_row("VELKOR     ", tui::to_upper(st.velkor_mode), velkor_colour(st.velkor_mode, theme), theme,
                        " (" + std::to_string(st.velkor_detectors.size()) + " active)"));
  lines.push(
      status_row("ORMANDEL   ", tui::to_upper(st.ormandel_status), ormandel_colour(st.ormandel_status, theme), theme));
  // The divider is 85% of the inner width, clamped to 10..30 dashes. A panel 40 wide has an inner
  // width of 34, which gives 28 dashes.
  lines.push(Line(dashes(std::min(std::max(pct(s.width - 6, 85), 10), 30)), fg(theme.text_dim)));
  for (const auto& id : st.velkor_detectors) {
    lines.push(Line({{"* ", fg(theme.success)}, {tui::borrow(detector_name(id)), fg(theme.text)}}));
  }
  if (!st.ws_connected) {
    lines.push(Line(""));
    lines.push(Line({{"* ", fg(theme.warning)}, {tui::borrow(offline_line(st, false)), fg(theme.warning)}}));
  }
}

// Before a Gateway has measured anything the bar stays empty rather than show a made-up figure.
Line unmeasured_bar(const char* label, int width, const Theme& theme) {
  // Each "░" takes three bytes in UTF-8, so a cut at 3 * width bytes keeps `width` whole cells.
  // bar_width never asks for more than the literal's 12.
  return Line({{std::string(label) + " ", fg(theme.text_muted)},
               {tui::borrow(std::string_view("░░░░░░░░░░░░").substr(0, 3 * static_cast<std::size_t>(width))),
                fg(theme.text_dim)},
               {"  --", fg(theme.text_dim)}});
}

// Twelve cells where they fit; a narrow panel shortens the bar rather than cut off the figure.
int bar_width(std::uint16_t columns) { return std::clamp(static_cast<int>(columns) - 9, 1, 12); }

// CPU above 0.8 is critical and above 0.5 is a warning: 0.9 is critical and 0.6 is a warning.
tui::Color cpu_colour(double v, const Theme& theme) {
  return v > 0.8 ? theme.critical : v > 0.5 ? theme.warning : theme.success;
}
// Memory tolerates more than CPU before it warns: 0.7 is a warning and 0.85 is critical.
tui::Color mem_colour(double v, const Theme& theme) {
  return v > 0.8 ? theme.critical : v > 0.6 ? theme.warning : theme.info;
}

void render_resources(tui::Buffer& buf, Rect r, const model::Shared& st, const Theme& theme) {
  render_panel_border(buf, r, "RESOURCES", theme.text_muted, theme);
  const tui::Color net = st.ws_connected ? theme.success : theme.text_dim;
  const Rect inner = make_rect(r.x + 2, r.y + 1, r.width - 6, r.height - 2);
  // An inner width of 20 gives an 11-cell bar; 21 or more gives the full 12.
  const int bar = bar_width(inner.width);
  tui::LineStack lines(buf, inner);
  lines.push(st.cpu_usage ? render_progress_bar("CPU", *st.cpu_usage, cpu_colour(*st.cpu_usage, theme), theme, bar)
                          : unmeasured_bar("CPU", bar, theme));
  lines.push(st.memory_usage
                 ? render_progress_bar("MEM", *st.memory_usage, mem_colour(*st.memory_usage, theme), theme, bar)
                 : unmeasured_bar("MEM", bar, theme));
  lines.push(Line(""));
  // A lost link shows the loss text in the error colour, with the retry text indented beneath it
  // when there is one.
  if (const auto lost = link_lost_text(st)) {
    lines.push(Line({{"NET ", fg(theme.text_muted)}, {"✗ ", fg(theme.error)}, {*lost, fg(theme.error)}}));
    if (const auto retry = retry_text(st)) lines.push(Line("      " + *retry, fg(theme.text_muted)));
  } else {
    lines.push(Line({{"NET ", fg(theme.text_muted)}, {"* ", fg(net)}, {tui::borrow(st.mode), fg(net)}}));
  }
  // The run count is shown while connected or after a loss has been recorded, with "--" until a
  // count is known.
  if (st.ws_connected || st.link_marks.lost_at) {
    lines.push(Line({{"  Runs: ", fg(theme.text_muted)},
                     {st.gateway_runs ? std::to_string(*st.gateway_runs) : "--", fg(theme.text)}}));
  }
  lines.push(Line(""));
  lines.push(Line({{"Uptime: ", fg(theme.text_muted)}, {uptime_text(st.uptime_secs), fg(theme.text)}}));
}

tui::Color tag_colour(std::string_view tag, const Theme& theme) {
  if (tag == "GATEWAY" || tag == "HELP") return theme.info;
  if (tag == "VELKOR") return theme.brand;
  if (tag == "ORMANDEL") return theme.success;
  if (tag == "WORKER") return theme.warning;
  return theme.text_muted;
}

// Whitespace-only input returns an empty view. Otherwise the result is a slice of `s`, not a copy.
std::string_view trim(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\n\r\f\v");
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t\n\r\f\v") - first + 1);
}

// A line reporting a failure: "✗ …", "[WEBSOCKET] ✗ Error: …", "[ERROR] …", "[RUN] …: FAILED…".
// Its tag, if any, has no colour for it.
bool reports_failure(std::string_view line) {
  if (line.starts_with("\u2717") || line.starts_with("[ERROR]")) return true;
  // Only a leading bracketed tag is skipped before looking for a ✗. For example, "[RUN] job:
  // FAILED" is true, and "[VELKOR] ok" is false.
  const auto close = line.starts_with('[') ? line.find(']') : std::string_view::npos;
  if (close == std::string_view::npos) return false;
  const std::string_view rest = trim(line.substr(close + 1));
  return rest.starts_with("\u2717") || (line.starts_with("[RUN]") && rest.find(": FAILED") != std::string_view::npos);
}

// A line longer than the panel ends in "…" where it is cut, so that it never passes for a whole
// one; what is drawn is the log's own text.
void push_fitted(Line& line, std::string_view text, std::size_t columns, tui::Style style) {
  // fit_end gives the byte offset of the longest prefix that fits in `columns`. The ellipsis is
  // added only when something was actually cut and there is room to show anything.
  const std::size_t end = tui::fit_end(text, columns);
  line.spans.emplace_back(tui::borrow(text.substr(0, end)), style);
  if (end < text.size() && columns > 0) line.spans.emplace_back(tui::borrow(std::string_view("\u2026")), style);
}

// Only the start of a line that `columns` can show is looked at: a Gateway event may make a
// line megabytes long, and the log is drawn on every frame.
Line log_line(const std::string& full, std::size_t columns, const Theme& theme) {
  // Allowing MAX_CLUSTER_BYTES for each column, plus one spare cluster, keeps enough bytes to fill
  // the width and still see that the line goes on, which is what triggers the ellipsis.
  const std::string_view line = std::string_view(full).substr(0, (columns + 1) * tui::MAX_CLUSTER_BYTES);
  const bool failed = reports_failure(line);
  const tui::Style text = fg(failed ? theme.error : theme.text);
  const auto close = line.find(']');
  const auto room = [columns](std::size_t used) { return columns > used ? columns - used : 0; };
  Line out;
  if (line.starts_with('[') && close != std::string_view::npos) {
    // A failing line paints its tag in the error style too, instead of the tag's own colour.
    const tui::Style colour = failed ? text : fg(tag_colour(line.substr(1, close - 1), theme));
    const std::string_view tag = line.substr(0, close + 1);
    out = Line({{"> ", colour}, {tui::borrow(tag), colour}, {" ", colour}});
    // The text's room subtracts the tag's width plus three for "> " and the space. For "[VELKOR]"
    // (8 wide) in 60 columns, that leaves 49.
    push_fitted(out, trim(line.substr(close + 1)), room(tui::display_width(tag) + 3), text);
  } else if (line.starts_with('>')) {
    out = Line("> ", fg(theme.brand));
    push_fitted(out, line, room(2), fg(theme.brand));
  } else {
    push_fitted(out, line, columns, text);
  }
  return out;
}

void render_scrollbar(tui::Buffer& buf, Rect o, std::size_t inner, std::size_t lines, std::size_t max_skip,
                      std::size_t scroll, const Theme& theme) {
  // The thumb is proportional and stays between 1 and `inner` rows. With 10 rows and 40 lines it
  // is 2 rows; at scroll 15 of max_skip 30 its top is 8 * 15 / 30 = 4. The caller only draws this
  // when lines exceed the visible rows, so max_skip is never zero here.
  const std::size_t thumb = std::min(std::max<std::size_t>(inner * inner / lines, 1), inner);
  const std::size_t top = std::min(inner - thumb, (inner - thumb) * scroll / max_skip);
  const int x = o.x + o.width - 4;
  for (std::size_t row = 0; row < inner; ++row) {
    const bool on_thumb = row >= top && row < top + thumb;
    draw_lines(buf, make_rect(x, o.y + 1 + static_cast<int>(row), 1, 1),
               {Line(on_thumb ? "█" : "│", fg(on_thumb ? theme.info : theme.text_dim))});
  }
}

void render_log(tui::Buffer& buf, Rect o, const model::Shared& st, std::size_t log_scroll, const Theme& theme,
                tui::FrameRecord& record) {
  tui::Block{.borders = tui::Borders::All,
             .border_style = fg(theme.text_dim),
             .title = Line(" OPERATIONS LOG ", fg(theme.info).bold())}
      .render(make_rect(o.x + 1, o.y, o.width - 2, o.height), buf);
  // Rows inside the border: 0 for a panel under three rows tall, which skips the entries below.
  const std::size_t inner = o.height > 2 ? o.height - 2U : 0;
  // Records the text width of a log line so that code outside this frame can read it back under
  // LOG_WIDTH.
  record.note(LOG_WIDTH, static_cast<std::size_t>(std::max(o.width - 6, 0)));
  const std::size_t visible = std::max<std::size_t>(inner, 1);
  const std::size_t count = st.operations_log.size();
  const std::size_t max_skip = count > visible ? count - visible : 0;
  // A stored read-back larger than the log allows is clamped only for drawing, so the screen's own
  // position is left untouched.
  const std::size_t skip = std::min(log_scroll, max_skip);
  tui::LineStack lines(buf, make_rect(o.x + 2, o.y + 1, o.width - 6, static_cast<int>(inner)));
  lines.push(Line({{tui::borrow(std::string_view(SPINNER_FRAMES[st.spinner_frame % 8])), fg(theme.info)},
                   {" Monitoring...", fg(theme.text_muted).italic()}}));
  if (o.height >= 3) {
    const std::size_t columns = static_cast<std::size_t>(std::max(o.width - 6, 0));
    // Entries are read from the back, newest first. `skip` drops the newest ones, and at most
    // `inner` entries are pushed after the spinner row.
    for (std::size_t i = skip; i < count && i - skip < inner; ++i) {
      lines.push(log_line(st.operations_log[count - 1 - i], columns, theme));
    }
  }
  if (!st.ws_connected) {
    lines.push(Line(""));
    lines.push(Line({{"* ", fg(theme.warning)}, {tui::borrow(offline_line(st, true)), fg(theme.warning)}}));
  }
  if (count > visible) render_scrollbar(buf, o, inner, count, max_skip, log_scroll, theme);
}

void render_capabilities(tui::Buffer& buf, Rect c, const model::Shared& st, const Theme& theme) {
  render_panel_border(buf, make_rect(c.x + 1, c.y, c.width - 4, c.height), "CAPABILITIES", theme.brand, theme);
  tui::LineStack lines(buf, make_rect(c.x + 3, c.y + 1, c.width - 10, c.height - 2));
  if (st.agents.empty()) {
    lines.push(Line({{"- ", fg(theme.text_dim)}, {"No agents registered", fg(theme.text_muted)}}));
    lines.push(Line({{"  "}, {"Use Wendril to register agents", fg(theme.text_dim)}}));
    return;
  }
  // Up to height - 3 agents are listed, so the total line still fits. A panel 8 rows tall shows 5
  // agents and then "N agents"; one under 4 rows shows none.
  const std::size_t shown = c.height >= 4 ? std::min<std::size_t>(st.agents.size(), c.height - 3U) : 0;
  for (std::size_t i = 0; i < shown; ++i) {
    lines.push(Line({{"+ ", fg(theme.brand)},
                     {tui::borrow(st.agents[i]), fg(theme.text)},
                     {"  "},
                     {"* READY", fg(theme.success)}}));
  }
  lines.push(Line(std::to_string(st.agents.size()) + " agents", fg(theme.text_muted)));
}

}  // namespace

void render_content(tui::Buffer& buf, Rect area, const View& view, std::size_t log_scroll, tui::FrameRecord& record) {
  const Theme& theme = view.theme;
  const auto& st = view.shared;
  using tui::Constraint;
  // The body splits 35/65. The left side stacks status over resources at 70/30. The right side
  // takes 85% of its width minus two, at least 8, and stacks the log over capabilities at 70/30.
  const auto [left, right] = tui::split_horizontal<2>(area, {Constraint::percentage(35), Constraint::percentage(65)});
  const Rect l = make_rect(left.x + 1, left.y, left.width - 2, left.height);
  const auto [s, r] = tui::split_vertical<2>(l, {Constraint::percentage(70), Constraint::percentage(30)});
  const Rect column = make_rect(right.x, right.y, std::max(pct(right.width, 85), 10) - 2, right.height);
  const auto [o, c] = tui::split_vertical<2>(column, {Constraint::percentage(70), Constraint::percentage(30)});
  render_status(buf, s, st, theme);
  // A divider drawn on the resources panel's first row, sized the same way as the one inside the
  // status panel.
  draw_lines(buf, make_rect(l.x, r.y, std::min(std::max(pct(l.width, 85), 10), 30), 1),
             {Line(dashes(std::min(std::max(pct(l.width, 85), 10), 30)), fg(theme.text_dim))});
  render_resources(buf, r, st, theme);
  render_log(buf, o, st, log_scroll, theme, record);
  render_capabilities(buf, c, st, theme);
}

}  // namespace screens
