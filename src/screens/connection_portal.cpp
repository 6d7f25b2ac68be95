/*
 * Draws the Gateway connection portal and handles its keys, using `state.connection_portal`, which
 * holds the form fields, the attempt flags, the error and an activity log.
 * render_connection_portal splits a centred box of at most 80x28 into title, description, URL
 * field, content and footer. The content shows one of four looks chosen by portal_state. Keys edit
 * the active field, switch between URL and user name, close the portal, or start an attempt
 * through connect. connect checks the URL, sends a GatewayConnect command and records on the state
 * what happened, for the next frame to draw.
 */
#include "screens/connection_portal.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.hpp"
#include "screens/connection_portal_state.hpp"
#include "screens/draw.hpp"
#include "screens/palette.hpp"
#include "screens/portal_frame.hpp"
#include "tui/layout.hpp"
#include "tui/widgets/block.hpp"
#include "tui/widgets/clear.hpp"
#include "tui/widgets/paragraph.hpp"

namespace screens {

// At most 20 entries are kept: a 21st push drops the oldest, so the log holds only the newest
// entries.
void ConnectionPortalState::add_log_entry(std::string timestamp, model::LogLevel level, std::string message) {
  logs.push_back(model::ActivityLogEntry{std::move(timestamp), std::move(message), level});
  if (logs.size() > 20) logs.erase(logs.begin());
}

void ConnectionPortalState::reset() {
  // The URL returns to the last one used, or to DEFAULT_PORTAL_URL when none was recorded. The
  // user name, focus, flags, error, log and start time are all cleared.
  url = last_url.value_or(std::string(DEFAULT_PORTAL_URL));
  username.clear();
  editing_username = false;
  field_cut = false;
  connecting = false;
  connected = false;
  error.reset();
  logs.clear();
  connect_started_at.reset();
}

namespace {

using tui::Line;
using tui::Rect;
using tui::Span;
using C = tui::Constraint;

// Below 60x22 only a notice is drawn. On larger screens the portal box is held to at most 80x28
// and centred.
constexpr std::uint16_t MIN_WIDTH = 60;
constexpr std::uint16_t MIN_HEIGHT = 22;
constexpr std::uint16_t MAX_WIDTH = 80;
constexpr std::uint16_t MAX_HEIGHT = 28;
constexpr const char* IDLE_HINT = "Enter Gateway URL and press Enter to connect";

// The values index LOOKS in render_title, so their order must match that table.
enum class PortalState : std::uint8_t { Idle, Connecting, Error, Connected };

// Checked in this order. A state with both `connected` and an error shows as connected, and an
// error shows even while `connecting` is set.
PortalState portal_state(const ConnectionPortalState& p) {
  if (p.connected) return PortalState::Connected;
  if (p.error) return PortalState::Error;
  if (p.connecting) return PortalState::Connecting;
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

void render_url(Rect area, tui::Buffer& buf, const ConnectionPortalState& p, const Theme& theme) {
  // The URL is dim while connecting and muted while the user name has focus. It is in the info
  // colour and bold only when it is the field that typing edits.
  const Color colour = p.connecting ? theme.text_dim : p.editing_username ? theme.text_muted : theme.info;
  const bool active = !p.connecting && !p.editing_username;
  const tui::Style style = active ? fg(colour).bold() : fg(colour);
  const tui::Block block = portal_panel(theme, style, " Gateway URL ");
  tui::Paragraph{.text = Line(p.url, style), .block = block}.render(area, buf);
  // Once a character was refused, the notice is drawn at the right of the field's inner area, over
  // the URL text.
  if (p.field_cut) draw_at_right(buf, block.inner(area), " cut at 2048 bytes ", fg(theme.warning).bold());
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

void render_connected(Rect area, tui::Buffer& buf, const app::AppState& state, const Theme& theme) {
  // The portal already counts as connected here, but shows "Verifying..." until gateway_healthy is
  // set.
  Span status = state.gateway_healthy ? Span("Healthy & Verified", fg(theme.success).bold())
                                      : Span("Verifying...", fg(theme.warning).bold());
  // The gateway URL comes from the application state, not from the form, and reads "unknown" when
  // none is recorded.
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
void render_activity_log(Rect area, tui::Buffer& buf, const std::vector<model::ActivityLogEntry>& logs,
                         const Theme& theme) {
  const tui::Block block = portal_panel(theme, fg(theme.info).bold(), " Connection Activity Log ");
  // An inner height of 8 leaves room for 7 entries: with 12 entries, entries 5 to 11 are drawn. An
  // inner height of 0 draws none.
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

// Removes the three known prefixes wherever they occur, not only at the start, then trims
// whitespace. For example, "Error: Failed to connect: ECONNREFUSED " becomes "ECONNREFUSED".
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

// The first matching test wins: a text holding both "404" and "timeout" shows as Server Not Found.
// Any other non-empty text is shown as it is; only an error that cleans to nothing gets the
// generic message.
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

void render_error_panel(Rect area, tui::Buffer& buf, const std::string& error, const Theme& theme) {
  const ErrorPanel panel_text = classify_error(error);
  std::vector<Line> lines{Line("")};
  // The explanation is split at its line breaks, so the "\n\n" inside it becomes a blank line
  // between its two sentences.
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

// A new attempt starts on a clean screen: an earlier success or activity log would hide its
// outcome.
void connect(app::App& app, app::CommandSender& client) {
  // `connected` and the log are cleared before the URL is checked, so a refused URL shows only its
  // own error.
  ConnectionPortalState& p = app.state.connection_portal;
  p.connected = false;
  p.logs.clear();
  const std::string url = p.url;
  // A refused URL sets the error and leaves `connecting` off, and no command is sent.
  if (auto problem = url_problem(url)) {
    p.error = std::move(problem);
    app.request_render("portal_error");
    return;
  }
  // `connecting` and its start time are set together, and both are undone below if the send fails.
  p.connecting = true;
  p.connect_started_at = app::Clock::now();
  p.error.reset();
  const app::SendResult sent = app.send(gateway::GatewayConnect{url, p.username}, client);
  // An id means the command went out, and the outcome arrives later. Without one the attempt is
  // rolled back and the send error becomes the portal error. The "Failed to connect: " prefix
  // added here is stripped again by cleaned_error when the error is drawn.
  if (sent.id) {
    app.add_log("[GATEWAY] Connecting to " + url + " (id: " + app::short_id(*sent.id) + ")");
  } else {
    p.connecting = false;
    p.connect_started_at.reset();
    p.error = "Failed to connect: " + sent.error;
    app.add_log("[ERROR] Gateway connection failed: " + sent.error);
  }
  app.force_render("portal_connect");
}

}  // namespace

// In the Error state, a non-empty activity log is drawn instead of the explained error, so the
// error text is not shown while any entries exist.
void render_connection_content(Rect area, tui::Buffer& buf, const app::AppState& state, const Theme& theme) {
  const ConnectionPortalState& p = state.connection_portal;
  const PortalState portal = portal_state(p);
  // Below 20x8 only the single status line from small_content_line is drawn.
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
    case PortalState::Connected: render_connected(area, buf, state, theme); break;
    case PortalState::Error:
      if (p.logs.empty()) {
        // portal_state picks Error only when `error` holds a value, so the value is present here.
        render_error_panel(area, buf, *p.error, theme);
      } else {
        render_activity_log(area, buf, p.logs, theme);
      }
      break;
  }
}

void render_connection_portal(tui::Frame& frame, const app::App& app) {
  const Theme& theme = app.theme();
  const Rect area = frame.area();
  tui::Buffer& buf = frame.buffer();
  if (area.width < MIN_WIDTH || area.height < MIN_HEIGHT) {
    // The notice's text repeats MIN_WIDTH and MIN_HEIGHT as literals.
    render_portal_too_small(area, buf, theme, "Connection Portal", "Required: 60x22");
    return;
  }
  fill_panel(area, buf, theme);
  // The whole screen is filled first and then the centred box, so the area around the portal shows
  // the panel colour.
  const Rect portal = tui::centered(area, MAX_WIDTH, MAX_HEIGHT);
  fill_panel(portal, buf, theme);
  // The title, description, URL and footer take fixed heights of 3, 2, 3 and 3 rows; the content
  // takes the rest, at least 10. A 28-row box gives the content 17 rows.
  const auto areas =
      tui::split_vertical<5>(portal, {C::length(3), C::length(2), C::length(3), C::min(10), C::length(3)});
  // Every part starts from blank panel cells, also those without a block of their own.
  for (const Rect& part : areas) fill_panel(part, buf, theme);
  const auto& [title, description, url, content, footer] = areas;
  const ConnectionPortalState& p = app.state.connection_portal;
  render_title(title, buf, portal_state(p), theme);
  render_description(description, buf, theme);
  render_url(url, buf, p, theme);
  render_connection_content(content, buf, app.state, theme);
  render_footer(footer, buf, p.connecting, theme);
}

}  // namespace screens

namespace app {

// Returns false on every path, whatever the key did.
bool App::handle_connection_portal_input(const tui::KeyEvent& key, CommandSender& client) {
  // Nothing, not even Esc, interrupts a connection attempt; its deadline ends it.
  screens::ConnectionPortalState& p = state.connection_portal;
  if (p.connecting) return false;
  switch (key.code) {
    case tui::KeyCode::Backspace:
      // Erasing also clears the cut notice and any error.
      tui::pop_last_char(p.active_field());
      p.field_cut = false;
      p.error.reset();
      force_render("portal_erase");
      break;
    case tui::KeyCode::Char:
      // A refused character leaves the field unchanged and raises the notice. A character that
      // fits does not clear an earlier notice; only Backspace does.
      if (!tui::append_utf8_within(p.active_field(), key.ch, screens::MAX_FIELD_BYTES)) p.field_cut = true;
      p.error.reset();
      force_render("portal_typing");
      break;
    case tui::KeyCode::Up:
    case tui::KeyCode::Down:
    case tui::KeyCode::Tab:  // also Shift+Tab
      // With only two fields, each of these keys toggles the focus, so Up and Down behave the
      // same.
      p.editing_username = !p.editing_username;
      request_render("portal_field");
      break;
    case tui::KeyCode::Esc:
      // Esc returns to the main screen without calling reset(), so the form, error and log stay in
      // the state.
      state.navigation.navigate_to_base(Screen::Main);
      add_log("[NAV] Connection Portal closed");
      request_render("portal_close");
      break;
    // Enter also retries after an error, because connect clears the old outcome first.
    case tui::KeyCode::Enter: screens::connect(*this, client); break;
    default: break;
  }
  return false;
}

}  // namespace app
