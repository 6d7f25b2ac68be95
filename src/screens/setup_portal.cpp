/*
 * Draws the Gateway setup portal and handles its keys, keeping all of its state in
 * app.state.setup_portal. render_setup_portal checks the screen size, fills the background and
 * lays out a centred portal: a title, a description, the option list beside the highlighted
 * option's details, an optional message box and a footer of key hints. Keys arrive through
 * App::handle_setup_portal_input. Esc goes back to the main screen, the arrows move the highlight,
 * Enter fills app.state.connection_portal with the option's address and switches to it, and F2
 * switches without touching that form. Rendering only reads the state; only the key path and reset
 * change it.
 */
#include "screens/setup_portal.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.hpp"
#include "screens/palette.hpp"
#include "screens/portal_frame.hpp"
#include "screens/setup_portal_state.hpp"
#include "tui/layout.hpp"
#include "tui/widgets/block.hpp"
#include "tui/widgets/clear.hpp"
#include "tui/widgets/list.hpp"
#include "tui/widgets/paragraph.hpp"

namespace screens {

// Drops the detection run and its outcome, the error and the notice, so the portal starts with no
// message box. The highlighted option in selected stays as it was.
void SetupPortalState::reset() {
  detecting = false;
  detection_started_at.reset();
  detection.reset();
  error.reset();
  notice.reset();
}

namespace {

using tui::Line;
using tui::Rect;
using tui::Span;
using C = tui::Constraint;

// Below 85x25 the whole screen shows the too-small panel instead. The Required text passed in
// render_setup_portal repeats these numbers by hand, so change both together. On larger screens
// MAX_WIDTH and MAX_HEIGHT are handed to tui::centered to size the portal.
constexpr std::uint16_t MIN_WIDTH = 85;
constexpr std::uint16_t MIN_HEIGHT = 25;
constexpr std::uint16_t MAX_WIDTH = 110;
constexpr std::uint16_t MAX_HEIGHT = 38;

// The address choose_option gives the connection portal for option 0. The details panel prints the
// same host and port as fixed text, so edit both together.
constexpr std::string_view LOCAL_BUNDLE_URL = "http://localhost:3001";

// One entry per option, looked up by the option number in selected. It holds the list marker and
// name, and the title of the details panel.
struct PortalOption {
  const char* marker;
  const char* name;
  const char* detail_title;
};

// The order sets the option numbers: 0 Local Bundle, 1 Tarnel Server, 2 Custom URL. These match
// the branches in render_details and option_url.
constexpr std::array<PortalOption, SETUP_OPTIONS> OPTIONS = {{
    {"[■]", "Local Bundle", " [■] Local Bundle "},
    {"[≡]", "Tarnel Server", " [≡] Tarnel Server "},
    {"[◆]", "Custom URL", " [◆] Custom URL "},
}};

// An error outranks detection. With both set, the title reads Error and uses the error colour; in
// every other case it uses the brand colour.
void render_title(Rect area, tui::Buffer& buf, const SetupPortalState& s, const Theme& theme) {
  const char* title = s.error       ? " ⚙ Gateway Setup Portal - Error "
                      : s.detecting ? " ⚙ Gateway Setup Portal - Detecting... "
                                    : " ⚙ Gateway Setup Portal ";
  portal_panel(theme, fg(s.error ? theme.error : theme.brand).bold(), title).render(area, buf);
}

void render_description(Rect area, tui::Buffer& buf, const Theme& theme) {
  tui::Paragraph{.text = Line("Choose how you want to connect to a Gateway server.", fg(theme.text_muted)),
                 .alignment = tui::Alignment::Center,
                 .block = portal_panel(theme, {}, {}, tui::Borders::LeftRight)}
      .render(area, buf);
}

void render_option_list(Rect area, tui::Buffer& buf, std::uint8_t selected, const Theme& theme,
                        tui::FrameRecord& record) {
  // The list and the recorded hit rows both rely on the panel's inner rectangle, which is the area
  // without its border.
  tui::List list{.block = portal_panel(theme, fg(theme.info), " Gateway Options ")};
  const Rect inner = list.block->inner(area);
  for (std::uint8_t i = 0; i < SETUP_OPTIONS; ++i) {
    const bool chosen = i == selected;
    list.items.emplace_back(std::string(chosen ? "► " : "  ") + OPTIONS[i].marker + " " + OPTIONS[i].name,
                            chosen ? fg(theme.info).bold() : fg(theme.text_dim));
    // Records a SETUP_OPTION hit row only for options that fit inside the panel. With an inner
    // height of 2, option 2 is drawn nowhere and gets no hit row, so a click can never pick it.
    if (i < inner.height) record.note(SETUP_OPTION, i, tui::make_rect(inner.x, inner.y + i, inner.width, 1));
  }
  // Clears the area first, so cells from fill_panel or an earlier frame don't show between or
  // after the list items.
  tui::Clear{}.render(area, buf);
  list.render(area, buf);
}

// The top of every details panel: a blank line, the title in bold success colour, the subtitle in
// muted colour, then another blank line.
std::vector<Line> option_heading(const char* title, const char* subtitle, const Theme& theme) {
  return {Line(""), Line(title, fg(theme.success).bold()), Line(subtitle, fg(theme.text_muted)), Line("")};
}

// Picks one of four texts from detection. With no result yet, it shows only the Enter prompt.
// local_running is checked before local_available, so a bundle that is both found and running
// shows as running. With neither, it shows the not-found hint that points to the other two
// options.
std::vector<Line> local_bundle_lines(const std::optional<DetectionResult>& detection, const Theme& theme) {
  std::vector<Line> lines = option_heading("Local Bundle Gateway", "Runs on your machine", theme);
  const auto add = [&lines](std::initializer_list<Line> more) { lines.insert(lines.end(), more); };
  if (!detection) {
    add({Line("Press Enter to connect", fg(theme.info))});
  } else if (detection->local_running) {
    add({Line({Span("[✓] ", fg(theme.success)), Span("Running at ", fg(theme.text)),
               Span("localhost:3001", fg(theme.info))}),
         Line(""), Line("Press Enter to connect", fg(theme.info))});
  } else if (detection->local_available) {
    add({Line({Span("[!] ", fg(theme.warning)), Span("Found but not running", fg(theme.warning))}), Line(""),
         Line("Start with:", fg(theme.text_muted)), Line("  cd apps/gateway && pnpm start", fg(theme.success)),
         Line(""), Line("Then press Enter to connect", fg(theme.info))});
  } else {
    add({Line({Span("[✗] ", fg(theme.error)), Span("Bundle not found", fg(theme.error))}), Line(""),
         Line("Try Tarnel Server or Custom URL", fg(theme.text_muted))});
  }
  return lines;
}

std::vector<Line> cloud_server_lines(const Theme& theme) {
  std::vector<Line> lines = option_heading("Tarnel Cloud Server", "Managed cloud hosting", theme);
  lines.insert(lines.end(), {Line({Span("[!] ", fg(theme.warning)), Span("Coming Soon", fg(theme.warning).bold())}),
                             Line(""), Line("Service not yet available", fg(theme.text_muted)), Line(""),
                             Line("Use Local Bundle or Custom URL", fg(theme.info))});
  return lines;
}

std::vector<Line> custom_url_lines(const Theme& theme) {
  std::vector<Line> lines = option_heading("Custom Gateway Server", "Your own deployment", theme);
  lines.insert(lines.end(),
               {Line("Requirements:", fg(theme.text_muted)), Line("  • Running Gateway server", fg(theme.text_muted)),
                Line("  • Accessible URL (http:// or https://)", fg(theme.text_muted)), Line(""),
                Line("Press Enter to continue", fg(theme.info))});
  return lines;
}

// Any selected value other than 0 or 1 shows the Custom URL text, but OPTIONS[s.selected] still
// indexes the title. selected must therefore stay below SETUP_OPTIONS.
void render_details(Rect area, tui::Buffer& buf, const SetupPortalState& s, const Theme& theme) {
  std::vector<Line> lines = s.selected == 0   ? local_bundle_lines(s.detection, theme)
                            : s.selected == 1 ? cloud_server_lines(theme)
                                              : custom_url_lines(theme);
  // Clears the details area before drawing, so text from a longer panel shown earlier doesn't
  // remain below a shorter one.
  tui::Clear{}.render(area, buf);
  tui::Paragraph{.text = tui::Text(std::move(lines)),
                 .wrap = tui::Wrap{.trim = false},
                 .block = portal_panel(theme, fg(theme.text_muted), OPTIONS[s.selected].detail_title)}
      .render(area, buf);
}

// The option list, then the highlighted option's details.
std::array<Rect, 2> split_options(Rect area) {
  // Splits the width about 40/60, so a 110-column portal gives roughly 44 columns to the list and
  // 66 to the details.
  return tui::split_horizontal<2>(area, {C::percentage(40), C::percentage(60)});
}

void render_options(Rect area, tui::Buffer& buf, const SetupPortalState& s, const Theme& theme,
                    tui::FrameRecord& record) {
  const auto [list, details] = split_options(area);
  render_option_list(list, buf, s.selected, theme, record);
  render_details(details, buf, s, theme);
}

// Only called when error or notice holds a value. The error text wins when both are set, so the
// notice is dereferenced only when there is no error. The box title follows the same choice: ERROR
// or COMING SOON.
void render_message(Rect area, tui::Buffer& buf, const SetupPortalState& s, const Theme& theme) {
  const bool error = s.error.has_value();
  tui::Paragraph{.text = tui::Text({Line(""), Line("  " + (error ? *s.error : *s.notice), fg(theme.text)), Line("")}),
                 .wrap = tui::Wrap{.trim = false},
                 .block = error ? portal_panel(theme, fg(theme.error).bold(), " [✗] ERROR ")
                                : portal_panel(theme, fg(theme.warning).bold(), " [!] COMING SOON ")}
      .render(area, buf);
}

Line footer_line(bool detecting, const Theme& theme) {
  // While detection runs, a progress line replaces the key hints. This matches the key handler,
  // which ignores every key except Esc during detection.
  if (detecting) return Line("Detecting Gateway options...", fg(theme.warning));
  return Line({Span("↑↓", fg(theme.info).bold()), Span(" Navigate  │  ", fg(theme.text_muted)),
               Span("Enter", fg(theme.success).bold()), Span(" Continue  │  ", fg(theme.text_muted)),
               Span("ESC", fg(theme.brand).bold()), Span(" Cancel", fg(theme.text_muted))});
}

void render_footer(Rect area, tui::Buffer& buf, bool detecting, const Theme& theme) {
  tui::Paragraph{.text = footer_line(detecting, theme),
                 .alignment = tui::Alignment::Center,
                 .block = portal_panel(theme, fg(theme.text_muted))}
      .render(area, buf);
}

struct PortalAreas {
  Rect title, description, options;
  std::optional<Rect> error;
  Rect footer;
};

// The error box, when there is one, takes its rows from the options.
PortalAreas split_portal(Rect portal, bool with_error) {
  // Without a message the rows are 3+3+15+3, a minimum of 24. With a message the options' minimum
  // drops to 12 and a 6-row box is added, for 3+3+12+6+3 = 27.
  if (!with_error) {
    const auto [title, description, options, footer] =
        tui::split_vertical<4>(portal, {C::length(3), C::length(3), C::min(15), C::length(3)});
    return {title, description, options, std::nullopt, footer};
  }
  const auto [title, description, options, error, footer] =
      tui::split_vertical<5>(portal, {C::length(3), C::length(3), C::min(12), C::length(6), C::length(3)});
  return {title, description, options, error, footer};
}

void render_portal(Rect portal, tui::Buffer& buf, const SetupPortalState& s, const Theme& theme,
                   tui::FrameRecord& record) {
  // A notice opens the same box as an error, so with_error is true when either is set.
  const PortalAreas areas = split_portal(portal, s.error || s.notice);
  render_title(areas.title, buf, s, theme);
  render_description(areas.description, buf, theme);
  render_options(areas.options, buf, s, theme, record);
  if (areas.error) render_message(*areas.error, buf, s, theme);
  render_footer(areas.footer, buf, s.detecting, theme);
}

// None for the cloud server, which has no public address yet unless one is given.
std::optional<std::string> option_url(std::uint8_t option, const config::Config& config) {
  // Option 0 and every option above 1 always return a value. Only option 1, through
  // config.cloud_url, can leave choose_option with none.
  switch (option) {
    case 0: return std::string(LOCAL_BUNDLE_URL);
    case 1: return config.cloud_url;
    default: return std::string();
  }
}

void close_portal(app::App& app) {
  SetupPortalState& s = app.state.setup_portal;
  // Clears only the detection flags before going back to the main screen. The detection result,
  // error and notice remain until reset clears them.
  s.detecting = false;
  s.detection_started_at.reset();
  app.state.navigation.navigate_to_base(app::Screen::Main);
  app.add_log("[NAV] Setup Portal closed");
  app.force_render("setup_close");
}

// Prepares the connection portal; its progress and activity log stay as they were.
void choose_option(app::App& app) {
  SetupPortalState& s = app.state.setup_portal;
  std::optional<std::string> url = option_url(s.selected, app.config());
  // With no address, it only sets the notice and asks for a normal render. The connection portal's
  // form is not touched.
  if (!url) {
    s.notice = "Tarnel Server is coming soon: choose Local Bundle or Custom URL.";
    app.request_render("setup_coming_soon");
    return;
  }
  // Otherwise it drops the old error and clears the connection portal's username, editing mode,
  // connected flag and error. The portal then starts from the new address alone.
  s.error.reset();
  ConnectionPortalState& portal = app.state.connection_portal;
  portal.url = std::move(*url);
  portal.username.clear();
  portal.editing_username = false;
  portal.connected = false;
  portal.error.reset();
  app.state.navigation.navigate_to_base(app::Screen::ConnectionPortal);
  app.add_log(std::string("[SETUP] Selected ") + OPTIONS[s.selected].name + " - Opening Connection Portal");
  app.force_render("setup_select");
}

// The F2 path: opens the connection portal with whatever its form already held, unlike
// choose_option.
void open_connection_portal(app::App& app) {
  app.state.navigation.navigate_to_base(app::Screen::ConnectionPortal);
  app.add_log("[NAV] Opening Connection Portal...");
  app.force_render("setup_f2");
}

}  // namespace

void render_setup_portal(tui::Frame& frame, const app::App& app) {
  const Theme& theme = app.theme();
  const Rect area = frame.area();
  tui::Buffer& buf = frame.buffer();
  // A screen under 85 columns or 25 rows gets only the too-small panel. No option hit rows are
  // recorded for that frame.
  if (area.width < MIN_WIDTH || area.height < MIN_HEIGHT) {
    render_portal_too_small(area, buf, theme, "Setup Portal", "Required: 85x25");
    return;
  }
  // Fills the whole screen before drawing the centred portal, so the margins around it get the
  // panel background.
  fill_panel(area, buf, theme);
  render_portal(tui::centered(area, MAX_WIDTH, MAX_HEIGHT), buf, app.state.setup_portal, theme, frame.record());
}

}  // namespace screens

namespace app {

bool App::handle_setup_portal_input(const tui::KeyEvent& key) {
  // Esc works even while detecting; its release, if reported, reaches the screen that
  // the press brought back.
  screens::SetupPortalState& s = state.setup_portal;
  // Esc is handled first so it still works during detection. Every path in this function returns
  // false, whatever the key did.
  if (key.code == tui::KeyCode::Esc) {
    screens::close_portal(*this);
    return false;
  }
  // During detection nothing below runs: arrows, Enter and F2 are dropped.
  if (s.detecting) return false;
  switch (key.code) {
    case tui::KeyCode::Up:
      s.select_previous();
      // Both arrow keys force a render so the moved highlight shows at once.
      force_render("setup_navigate");
      break;
    case tui::KeyCode::Down:
      s.select_next();
      force_render("setup_navigate");
      break;
    case tui::KeyCode::Enter: screens::choose_option(*this); break;
    case tui::KeyCode::F2: screens::open_connection_portal(*this); break;
    default: break;
  }
  return false;
}

}  // namespace app
