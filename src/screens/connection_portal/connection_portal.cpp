// The connection portal: a Gateway URL (and a user name) to connect to, the attempt's progress
// and its outcome.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "screens/connection_portal/content.hpp"
#include "screens/draw.hpp"
#include "screens/palette.hpp"
#include "screens/portal_frame.hpp"
#include "screens/screen.hpp"
#include "tui/layout.hpp"
#include "tui/text.hpp"
#include "tui/widgets/block.hpp"
#include "tui/widgets/clear.hpp"
#include "tui/widgets/paragraph.hpp"

namespace screens::connection_portal {
namespace {

using tui::Line;
using tui::Rect;
using tui::Span;
using C = tui::Constraint;

// render checks these sizes through min_size(), and the footer of the too-small notice repeats
// them as text.
constexpr std::uint16_t MIN_WIDTH = 60;
constexpr std::uint16_t MIN_HEIGHT = 22;
constexpr std::uint16_t MAX_WIDTH = 80;
constexpr std::uint16_t MAX_HEIGHT = 28;
constexpr const char* IDLE_HINT = "Enter Gateway URL and press Enter to connect";
/// The longest URL (and user name) the form takes, in bytes.
constexpr std::size_t MAX_FIELD_BYTES = 2048;

// The values index LOOKS in render_title, so their order must match that table.
enum class PortalState : std::uint8_t { Idle, Connecting, Error, Connected };

// Ranks connected over error over connecting. It reads a Verdict, so outcomes that keys put away
// are left out too.
PortalState portal_state(const Verdict& v) {
  if (v.connected) return PortalState::Connected;
  if (v.error) return PortalState::Error;
  if (v.connecting) return PortalState::Connecting;
  return PortalState::Idle;
}

void render_title(Rect area, tui::Buffer& buf, PortalState state, const Theme& theme) {
  struct Look {
    const char* title;
    const Color& colour;
  };
  // Built on each call because it refers to the theme's colours; its row order follows
  // PortalState.
  const std::array<Look, 4> LOOKS = {{
      {" Portal Connection ", theme.brand},
      {" Portal Connection - Connecting... ", theme.warning},
      {" Portal Connection - Error ", theme.error},
      {" Portal Connection - Connected ", theme.success},
  }};
  const Look& look = LOOKS[static_cast<std::size_t>(state)];
  portal_panel(theme, fg(look.colour).bold(), look.title).render(area, buf);
}

void render_description(Rect area, tui::Buffer& buf, const Theme& theme) {
  tui::Paragraph{.text = Line("Connect to a Gateway server to enable advanced features", fg(theme.text_muted)),
                 .alignment = tui::Alignment::Center}
      .render(area, buf);
}

// The form belongs to the screen object. It starts at DEFAULT_GATEWAY_URL, and on_open replaces it
// whole when link.choices has changed.
struct Form {
  std::string url{model::DEFAULT_GATEWAY_URL};
  std::string username;
  bool editing_username = false;
  bool field_cut = false;  // a character was refused at MAX_FIELD_BYTES

  /// The field that typing edits.
  std::string& active_field() { return editing_username ? username : url; }
};

// The URL is dim while connecting and muted while the user name has focus. It is bold and in the
// info colour only when typing edits it.
void render_url(Rect area, tui::Buffer& buf, const Form& form, bool connecting, const Theme& theme) {
  const Color colour = connecting ? theme.text_dim : form.editing_username ? theme.text_muted : theme.info;
  const bool active = !connecting && !form.editing_username;
  const tui::Style style = active ? fg(colour).bold() : fg(colour);
  const tui::Block block = portal_panel(theme, style, " Gateway URL ");
  tui::Paragraph{.text = Line(form.url, style), .block = block}.render(area, buf);
  if (form.field_cut) draw_at_right(buf, block.inner(area), " cut at 2048 bytes ", fg(theme.warning).bold());
}

// Used when the content area is under 20x8: one line naming the state replaces the panel.
Line small_content_line(PortalState state, const Theme& theme) {
  switch (state) {
    case PortalState::Connected: return Line("✓ Connected", fg(theme.success));
    case PortalState::Error: return Line("✗ Error", fg(theme.error));
    case PortalState::Connecting: return Line("⏳ Connecting...", fg(theme.warning));
    case PortalState::Idle: break;
  }
  return Line(IDLE_HINT, fg(theme.text_muted));
}

// Wraps without trimming, so leading spaces survive wrapping. The block is optional, which lets
// the idle hint be drawn without a border.
void render_wrapped(Rect area, tui::Buffer& buf, std::vector<Line> lines, tui::Alignment alignment,
                    std::optional<tui::Block> block) {
  tui::Paragraph{.text = tui::Text(std::move(lines)),
                 .alignment = alignment,
                 .wrap = tui::Wrap{.trim = false},
                 .block = std::move(block)}
      .render(area, buf);
}

// The URL and health come from shared state, not from the form, so the screen shows the gateway as
// recorded there, with "unknown" when none is recorded.
void render_connected(Rect area, tui::Buffer& buf, const model::Shared& state, const Theme& theme) {
  Span status = state.gateway_healthy ? Span("Healthy & Verified", fg(theme.success).bold())
                                      : Span("Verifying...", fg(theme.warning).bold());
  std::vector<Line> lines{
      Line(""),
      Line({Span("Gateway: ", fg(theme.text_muted)),
            Span(state.gateway_url.value_or("unknown"), fg(theme.info).bold())}),
      Line(""),
      Line({Span("Status:  ", fg(theme.text_muted)), std::move(status)}),
      Line(""),
      Line("Press ESC to close", fg(theme.text_muted)).centered(),
  };
  render_wrapped(area, buf, std::move(lines), tui::Alignment::Left,
                 portal_panel(theme, fg(theme.success).bold(), " ✓ CONNECTED "));
}

Span level_icon(model::LogLevel level, const Theme& theme) {
  switch (level) {
    case model::LogLevel::Success: return Span("✓ ", fg(theme.success).bold());
    case model::LogLevel::Warning: return Span("⚠ ", fg(theme.warning).bold());
    case model::LogLevel::Error: return Span("✗ ", fg(theme.error).bold());
    case model::LogLevel::Info: break;
  }
  return Span("• ", fg(theme.text_muted).bold());
}

// As many of the newest entries as leave one inner row free.
void render_activity_log(Rect area, tui::Buffer& buf, std::span<const model::ActivityLogEntry> logs,
                         const Theme& theme) {
  // An inner height of 8 leaves room for 7 entries: with 12 entries, entries 5 to 11 are drawn. An
  // inner height of 0 draws none.
  const tui::Block block = portal_panel(theme, fg(theme.info).bold(), " Connection Activity Log ");
  const std::size_t inner_height = block.inner(area).height;
  const std::size_t room = inner_height > 0 ? inner_height - 1 : 0;
  const std::size_t first = logs.size() > room ? logs.size() - room : 0;
  std::vector<Line> lines;
  for (std::size_t i = first; i < logs.size(); ++i) {
    const model::ActivityLogEntry& entry = logs[i];
    lines.push_back(Line({Span("[" + entry.timestamp + "] ", fg(theme.text_dim)), level_icon(entry.level, theme),
                          Span(entry.message, fg(theme.text))}));
  }
  render_wrapped(area, buf, std::move(lines), tui::Alignment::Left, block);
}

// Copies the text between occurrences of `part` into a new string, resuming the search just past
// each occurrence. Any text that joins up after a removal is not searched again.
void remove_all(std::string& text, std::string_view part) {
  std::string out;
  std::size_t from = 0;
  for (std::size_t at; (at = text.find(part, from)) != std::string::npos; from = at + part.size()) {
    out.append(text, from, at - from);
  }
  out.append(text, from);
  text = std::move(out);
}

// Removes the three prefixes wherever they occur, then trims: "Error: Failed to connect:
// ECONNREFUSED " becomes "ECONNREFUSED".
std::string cleaned_error(std::string text) {
  for (std::string_view prefix : {"Request failed with status code ", "Error: ", "Failed to connect: "}) {
    remove_all(text, prefix);
  }
  constexpr const char* SPACE = " \t\n\r\f\v";
  const std::size_t begin = text.find_first_not_of(SPACE);
  if (begin == std::string::npos) return {};
  return text.substr(begin, text.find_last_not_of(SPACE) + 1 - begin);
}

struct ErrorPanel {
  std::string title;
  std::string explanation;
};

// The first matching test wins, so "404" outranks a refused connection or a timeout. Other
// non-empty text is shown as it is; only an error that cleans to nothing gets the generic message.
ErrorPanel classify_error(const std::string& error) {
  const std::string text = cleaned_error(error);
  const auto has = [&text](const char* part) { return text.find(part) != std::string::npos; };
  if (has("404")) {
    return {"Server Not Found",
            "The Gateway server was not found at this URL.\n\nCheck the URL and ensure the server is running."};
  }
  if (has("ECONNREFUSED") || has("Connection refused")) {
    return {"Connection Refused",
            "The Gateway server is not running or not accessible.\n\nStart the server and try again."};
  }
  if (has("ETIMEDOUT") || has("timeout")) {
    return {"Connection Timeout",
            "The server did not respond in time.\n\nCheck your network connection and try again."};
  }
  if (!text.empty()) return {"Connection Error", text};
  return {"Connection Failed", "Unable to connect to the Gateway server."};
}

// Line breaks in the explanation become separate lines, keeping the blank line between its
// sentences.
void render_error_panel(Rect area, tui::Buffer& buf, const std::string& error, const Theme& theme) {
  const ErrorPanel panel_text = classify_error(error);
  std::vector<Line> lines{Line("")};
  for (Line& line : tui::Text::raw(panel_text.explanation, fg(theme.text)).lines) lines.push_back(std::move(line));
  lines.insert(lines.end(), {Line(""), Line("Press Enter to retry or ESC to cancel", fg(theme.text_muted))});
  render_wrapped(area, buf, std::move(lines), tui::Alignment::Center,
                 portal_panel(theme, fg(theme.error).bold(), " ✗ " + panel_text.title));
}

void render_connecting(Rect area, tui::Buffer& buf, const Theme& theme) {
  render_wrapped(area, buf,
                 {Line(""), Line("Connecting to Gateway server...", fg(theme.warning).bold()), Line(""),
                  Line("Please wait", fg(theme.text_muted)), Line("")},
                 tui::Alignment::Center, portal_panel(theme, fg(theme.warning).bold(), " ⏳ CONNECTING "));
}

Line footer_line(bool connecting, const Theme& theme) {
  if (connecting) return Line({Span("⏳ ", fg(theme.warning)), Span("Connecting...", fg(theme.warning))});
  return Line({Span("↑↓ ", fg(theme.info).bold()), Span("Navigate  ", fg(theme.text_muted)),
               Span("│  ", fg(theme.text_dim)), Span("Enter ", fg(theme.success).bold()),
               Span("Connect  ", fg(theme.text_muted)), Span("│  ", fg(theme.text_dim)),
               Span("ESC ", fg(theme.brand).bold()), Span("Cancel", fg(theme.text_muted))});
}

void render_footer(Rect area, tui::Buffer& buf, bool connecting, const Theme& theme) {
  tui::Paragraph{.text = footer_line(connecting, theme),
                 .alignment = tui::Alignment::Center,
                 .block = portal_panel(theme, fg(theme.text_muted))}
      .render(area, buf);
}

std::optional<std::string> url_problem(const std::string& url) {
  if (url.empty()) return "Gateway URL is required";
  const bool http = url.size() > 6 && url.starts_with("http://");
  const bool https = url.size() > 7 && url.starts_with("https://");
  if (!http && !https) return "URL must start with http:// or https://";
  return std::nullopt;
}

// Appends `text` to `field` code point by code point; false when one did not fit.
bool append_within(std::string& field, std::string_view text) {
  bool whole = true;
  for (std::size_t at = 0; at < text.size();) {
    // A code point runs until the next byte that is not a continuation byte (10xxxxxx), so a
    // two-byte "é" is kept or dropped as a whole.
    std::size_t end = at + 1;
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
    // A code point that does not fit is skipped, but later, shorter ones may still go in. With
    // 2047 bytes used, a 1-byte character fits (2048 ≤ 2048) but a 2-byte one does not.
    if (field.size() + (end - at) <= MAX_FIELD_BYTES) field.append(text, at, end - at);
    else whole = false;
    at = end;
  }
  return whole;
}

constexpr HelpRow HELP[] = {
    {"", "Connection Portal"},
    {"type / Backspace", "Edit the URL (or the user name)"},
    {"Tab  ↑/↓", "Switch between URL and user name"},
    {"Enter", "Connect"},
    {"Esc", "Back to the dashboard"},
};

// Holds the form and any outcome put away by keys. The gateway's own state is only read from the
// View passed to each call.
class ConnectionPortal final : public Screen {
 public:
  void render(tui::Frame& frame, const View& view) const override;
  Outcome on_key(const tui::KeyEvent& key, const View& view) override;
  Outcome on_paste(std::string_view text, const View& view) override;
  MinSize min_size() const override { return {MIN_WIDTH, MIN_HEIGHT}; }
  // Every view takes typed text and pastes, so both reach this screen even during an attempt;
  // on_key and on_paste then ignore them.
  bool takes_text(const View& /*view*/) const override { return true; }
  bool takes_paste(const View& /*view*/) const override { return true; }
  bool ticks() const override { return false; }
  std::span<const HelpRow> help() const override { return HELP; }
  Outcome on_open(const View& view) override;

 private:
  // The outcome as keys left it (an error put away, a URL refused), until a newer one is written.
  struct KeyedVerdict {
    // The link's outcome_writes at the time of putting away. Once the link records a newer
    // outcome, this override stops applying.
    std::uint32_t outcome_writes;
    bool connected;
    std::optional<std::string> error;
    // Tells only whether the log stays visible; the entries themselves are always read from the
    // link.
    bool activity_log;
  };

  Verdict verdict(const model::GatewayLink& link) const;
  void put_away(const model::GatewayLink& link, bool connected, std::optional<std::string> error, bool activity);
  Outcome edited(const model::GatewayLink& link, const char* reason);
  Outcome connect(const model::GatewayLink& link);

  Form form_;
  std::optional<KeyedVerdict> keyed_;
  std::uint32_t choices_taken_ = 0;
};

// The link's own outcome is used when there is no override or a newer outcome was written.
// `connecting` always comes from the link. For example, an override taken at outcome_writes 3
// stops applying once the gateway moves it to 4.
Verdict ConnectionPortal::verdict(const model::GatewayLink& link) const {
  if (!keyed_ || keyed_->outcome_writes != link.outcome_writes) {
    return {link.connecting, link.connected, link.connect_error, link.activity_log};
  }
  // An empty span hides the log, which also lets render_content fall back to the error panel.
  return {link.connecting, keyed_->connected, keyed_->error,
          keyed_->activity_log ? std::span(link.activity_log) : std::span<const model::ActivityLogEntry>()};
}

void ConnectionPortal::put_away(const model::GatewayLink& link, bool connected, std::optional<std::string> error,
                                bool activity) {
  // Stamps the link's current outcome_writes, so the override holds only until the gateway records
  // its next outcome.
  keyed_ = KeyedVerdict{link.outcome_writes, connected, std::move(error), activity};
}

// Editing puts the error away; a success stays.
Outcome ConnectionPortal::edited(const model::GatewayLink& link, const char* reason) {
  // Keeps whether the shown outcome was a success and whether a log showed, and drops only the
  // error. That error stays hidden until the link writes a new outcome.
  const Verdict shown = verdict(link);
  put_away(link, shown.connected, std::nullopt, !shown.activity_log.empty());
  return Outcome{}.force_redraw(reason);
}

// A new attempt starts on a clean screen: an earlier success or activity log would hide its
// outcome.
Outcome ConnectionPortal::connect(const model::GatewayLink& link) {
  // A bad URL becomes an error put away by keys, with no log and no success, and no command is
  // returned.
  if (auto problem = url_problem(form_.url)) {
    put_away(link, false, std::move(problem), false);
    return Outcome{}.redraw("portal_error");
  }
  // Dropping the override lets the link's own state, including `connecting`, show from the next
  // frame.
  keyed_.reset();
  // The returned Outcome carries the URL and user name; nothing is sent from this method.
  return Outcome{}.connect_gateway(form_.url, form_.username);
}

// A URL chosen since the form was last shown starts it afresh.
Outcome ConnectionPortal::on_open(const View& view) {
  const model::GatewayLink& link = view.shared.gateway_link;
  // When link.choices is unchanged since the last open, the form and any override are kept as they
  // were.
  if (link.choices == choices_taken_) return {};
  choices_taken_ = link.choices;
  // The form restarts from the chosen URL, with an empty user name, the URL focused and no cut
  // notice.
  form_ = Form{.url = link.chosen_url};
  // Hides the outcome recorded so far, so a new form opens on the idle hint unless an attempt is
  // running, until the link writes a new outcome.
  put_away(link, false, std::nullopt, false);
  return {};
}

Outcome ConnectionPortal::on_key(const tui::KeyEvent& key, const View& view) {
  const model::GatewayLink& link = view.shared.gateway_link;
  // Nothing, not even Esc, interrupts a connection attempt; its deadline ends it.
  if (link.connecting) return {};
  switch (key.code) {
    case tui::KeyCode::Backspace:
      // Erasing clears the cut notice; edited() then drops any shown error.
      tui::pop_last_char(form_.active_field());
      form_.field_cut = false;
      return edited(link, "portal_erase");
    case tui::KeyCode::Char:
      // A refused character leaves the field unchanged. A character that fits does not clear an
      // earlier notice; only Backspace does.
      if (!tui::append_utf8_within(form_.active_field(), key.ch, MAX_FIELD_BYTES)) form_.field_cut = true;
      return edited(link, "portal_typing");
    case tui::KeyCode::Up:
    case tui::KeyCode::Down:
    case tui::KeyCode::Tab:  // also Shift+Tab
      // With only two fields, each of these keys toggles the focus.
      form_.editing_username = !form_.editing_username;
      return Outcome{}.redraw("portal_field");
    // The form and any override stay on the screen object for the next open, unless a new URL has
    // been chosen by then.
    case tui::KeyCode::Esc: return Outcome{}.go_to(ScreenId::Main).log("[NAV] Connection Portal closed");
    case tui::KeyCode::Enter: return connect(link);
    default: return {};
  }
}

Outcome ConnectionPortal::on_paste(std::string_view text, const View& view) {
  const model::GatewayLink& link = view.shared.gateway_link;
  if (link.connecting) return {};
  // The paste goes into the active field only, taking as many whole code points as fit in
  // MAX_FIELD_BYTES.
  if (!append_within(form_.active_field(), text)) form_.field_cut = true;
  return edited(link, "portal_typing");
}

void ConnectionPortal::render(tui::Frame& frame, const View& view) const {
  const Theme& theme = view.theme;
  const Rect area = frame.area();
  tui::Buffer& buf = frame.buffer();
  // The same 60x22 that min_size() reports; below it only a notice is drawn.
  if (!min_size().fits(area.width, area.height)) {
    render_portal_too_small(area, buf, theme, "Connection Portal", "Required: 60x22");
    return;
  }
  fill_panel(area, buf, theme);
  const Rect portal = tui::centered(area, MAX_WIDTH, MAX_HEIGHT);
  fill_panel(portal, buf, theme);
  const auto areas =
      tui::split_vertical<5>(portal, {C::length(3), C::length(2), C::length(3), C::min(10), C::length(3)});
  // Every part starts from blank panel cells, also those without a block of their own.
  for (const Rect& part : areas) fill_panel(part, buf, theme);
  const auto& [title, description, url, content, footer] = areas;
  // Every part is drawn from the verdict, not the raw link, so an outcome put away by keys is
  // hidden in the title, URL colour, content and footer alike.
  const Verdict shown = verdict(view.shared.gateway_link);
  render_title(title, buf, portal_state(shown), theme);
  render_description(description, buf, theme);
  render_url(url, buf, form_, shown.connecting, theme);
  render_content(content, buf, shown, view.shared, theme);
  render_footer(footer, buf, shown.connecting, theme);
}

}  // namespace

// In the Error state a non-empty log is drawn instead of the explained error. portal_state picks
// Error only when `error` holds a value, so the dereference below has one.
void render_content(Rect area, tui::Buffer& buf, const Verdict& verdict, const model::Shared& shared,
                    const Theme& theme) {
  const PortalState portal = portal_state(verdict);
  if (area.width < 20 || area.height < 8) {
    tui::Paragraph{.text = small_content_line(portal, theme), .alignment = tui::Alignment::Center}.render(area, buf);
    return;
  }
  switch (portal) {
    case PortalState::Idle:
      render_wrapped(area, buf, {Line(""), Line(IDLE_HINT, fg(theme.text_muted))}, tui::Alignment::Center,
                     std::nullopt);
      break;
    case PortalState::Connecting: render_connecting(area, buf, theme); break;
    case PortalState::Connected: render_connected(area, buf, shared, theme); break;
    case PortalState::Error:
      if (verdict.activity_log.empty()) {
        render_error_panel(area, buf, *verdict.error, theme);
      } else {
        render_activity_log(area, buf, verdict.activity_log, theme);
      }
      break;
  }
}

std::unique_ptr<Screen> make() { return std::make_unique<ConnectionPortal>(); }

}  // namespace screens::connection_portal
