// The setup portal: how to reach a Gateway (local bundle, cloud server, custom URL), with what
// detection found.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "screens/palette.hpp"
#include "screens/portal_frame.hpp"
#include "screens/screen.hpp"
#include "tui/layout.hpp"
#include "tui/widgets/block.hpp"
#include "tui/widgets/clear.hpp"
#include "tui/widgets/list.hpp"
#include "tui/widgets/paragraph.hpp"

namespace screens::setup_portal {
namespace {

using tui::Line;
using tui::Rect;
using tui::Span;
using C = tui::Constraint;

// Used through min_size by render's size check; the Required: 85x25 text in render repeats these
// numbers by hand. On larger screens MAX_WIDTH and MAX_HEIGHT are handed to tui::centered to size
// the portal.
constexpr std::uint16_t MIN_WIDTH = 85;
constexpr std::uint16_t MIN_HEIGHT = 25;
constexpr std::uint16_t MAX_WIDTH = 110;
constexpr std::uint16_t MAX_HEIGHT = 38;

// The address choose_option passes on for option 0. The details panel prints the same host and
// port as fixed text.
constexpr std::string_view LOCAL_BUNDLE_URL = "http://localhost:3001";
/// Notes the option's number over each option drawn.
constexpr std::string_view SETUP_OPTION = "setup.option";
// The modulus for wrapping the highlight and the size of OPTIONS. With 3, Up from 0 gives (0 + 3 -
// 1) % 3 = 2, and Down from 2 gives (2 + 1) % 3 = 0.
constexpr std::uint8_t SETUP_OPTIONS = 3;

/// What the portal draws: the link's detection, and the keys' choice.
struct Shown {
  // Holds references only. render builds a Shown as a temporary, which lives until render_portal
  // returns, so it never outlives the view or the screen it points into.
  const model::GatewayLink& link;
  // A copy of the screen's selected_. It indexes OPTIONS, so it must stay below SETUP_OPTIONS.
  std::uint8_t selected;
  /// Why the highlighted option cannot be chosen yet.
  const std::optional<std::string>& notice;
};

// One entry per option: the list marker and name, and the details panel's title.
struct PortalOption {
  const char* marker;
  const char* name;
  const char* detail_title;
};

// The order sets the option numbers: 0 Local Bundle, 1 Tarnel Server, 2 Custom URL. These match
// render_details and option_url.
constexpr std::array<PortalOption, SETUP_OPTIONS> OPTIONS = {{
    {"[■]", "Local Bundle", " [■] Local Bundle "},
    {"[≡]", "Tarnel Server", " [≡] Tarnel Server "},
    {"[◆]", "Custom URL", " [◆] Custom URL "},
}};

// A detection error outranks detecting: with both set, the title reads Error in the error colour.
void render_title(Rect area, tui::Buffer& buf, const model::GatewayLink& link, const Theme& theme) {
  const bool error = link.detection_error.has_value();
  const char* title = error            ? " ⚙ Gateway Setup Portal - Error "
                      : link.detecting ? " ⚙ Gateway Setup Portal - Detecting... "
                                       : " ⚙ Gateway Setup Portal ";
  portal_panel(theme, fg(error ? theme.error : theme.brand).bold(), title).render(area, buf);
}

void render_description(Rect area, tui::Buffer& buf, const Theme& theme) {
  tui::Paragraph{.text = Line("Choose how you want to connect to a Gateway server.", fg(theme.text_muted)),
                 .alignment = tui::Alignment::Center,
                 .block = portal_panel(theme, {}, {}, tui::Borders::LeftRight)}
      .render(area, buf);
}

void render_option_list(Rect area, tui::Buffer& buf, std::uint8_t selected, const Theme& theme,
                        tui::FrameRecord& record) {
  // Rows are placed from the panel's inner rectangle, which is the area without its border. Both
  // the list and the hit rows use it.
  tui::List list{.block = portal_panel(theme, fg(theme.info), " Gateway Options ")};
  const Rect inner = list.block->inner(area);
  for (std::uint8_t i = 0; i < SETUP_OPTIONS; ++i) {
    const bool chosen = i == selected;
    list.items.emplace_back(std::string(chosen ? "► " : "  ") + OPTIONS[i].marker + " " + OPTIONS[i].name,
                            chosen ? fg(theme.info).bold() : fg(theme.text_dim));
    // Records a hit row only for options that fit inside the panel. on_mouse reads these rows
    // back, so an option that is not drawn cannot be clicked.
    if (i < inner.height) record.note(SETUP_OPTION, i, tui::make_rect(inner.x, inner.y + i, inner.width, 1));
  }
  // Clears the area first, so cells from fill_panel or an earlier frame don't show around the
  // items.
  tui::Clear{}.render(area, buf);
  list.render(area, buf);
}

// The top of every details panel: a blank line, the bold title, the muted subtitle and another
// blank line.
std::vector<Line> option_heading(const char* title, const char* subtitle, const Theme& theme) {
  return {Line(""), Line(title, fg(theme.success).bold()), Line(subtitle, fg(theme.text_muted)), Line("")};
}

// Picks one of four texts. With no detection result it shows only the Enter prompt. local_running
// is checked before local_available, so a bundle both found and running shows as running. With
// neither, it shows the hint toward the other options.
std::vector<Line> local_bundle_lines(const std::optional<model::DetectionResult>& detection, const Theme& theme) {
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

// Any selected value above 1 shows the Custom URL text, while OPTIONS[s.selected] supplies the
// panel title.
void render_details(Rect area, tui::Buffer& buf, const Shown& s, const Theme& theme) {
  std::vector<Line> lines = s.selected == 0   ? local_bundle_lines(s.link.detection, theme)
                            : s.selected == 1 ? cloud_server_lines(theme)
                                              : custom_url_lines(theme);
  // Clears first, so a shorter text doesn't leave lines from a longer one underneath.
  tui::Clear{}.render(area, buf);
  tui::Paragraph{.text = tui::Text(std::move(lines)),
                 .wrap = tui::Wrap{.trim = false},
                 .block = portal_panel(theme, fg(theme.text_muted), OPTIONS[s.selected].detail_title)}
      .render(area, buf);
}

// The option list, then the highlighted option's details.
std::array<Rect, 2> split_options(Rect area) {
  // Splits the width about 40/60: a 110-column portal gives roughly 44 columns to the list and 66
  // to the details.
  return tui::split_horizontal<2>(area, {C::percentage(40), C::percentage(60)});
}

void render_options(Rect area, tui::Buffer& buf, const Shown& s, const Theme& theme, tui::FrameRecord& record) {
  const auto [list, details] = split_options(area);
  render_option_list(list, buf, s.selected, theme, record);
  render_details(details, buf, s, theme);
}

// Only called when detection_error or notice holds a value. The error wins when both are set, so
// the notice is dereferenced only when there is no error; the box title follows the same choice.
void render_message(Rect area, tui::Buffer& buf, const Shown& s, const Theme& theme) {
  const std::optional<std::string>& error = s.link.detection_error;
  tui::Paragraph{.text = tui::Text({Line(""), Line("  " + (error ? *error : *s.notice), fg(theme.text)), Line("")}),
                 .wrap = tui::Wrap{.trim = false},
                 .block = error ? portal_panel(theme, fg(theme.error).bold(), " [✗] ERROR ")
                                : portal_panel(theme, fg(theme.warning).bold(), " [!] COMING SOON ")}
      .render(area, buf);
}

Line footer_line(bool detecting, const Theme& theme) {
  // During detection a progress line replaces the hints, matching on_key and on_mouse, which then
  // act only on Esc and q.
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
  // Without a message the rows are 3+3+15+3, a minimum of 24. With a message the options shrink to
  // a minimum of 12 and a 6-row box is added: 3+3+12+6+3 = 27.
  if (!with_error) {
    const auto [title, description, options, footer] =
        tui::split_vertical<4>(portal, {C::length(3), C::length(3), C::min(15), C::length(3)});
    return {title, description, options, std::nullopt, footer};
  }
  const auto [title, description, options, error, footer] =
      tui::split_vertical<5>(portal, {C::length(3), C::length(3), C::min(12), C::length(6), C::length(3)});
  return {title, description, options, error, footer};
}

void render_portal(Rect portal, tui::Buffer& buf, const Shown& s, const Theme& theme, tui::FrameRecord& record) {
  // A detection error or a notice opens the message box.
  const PortalAreas areas = split_portal(portal, s.link.detection_error || s.notice);
  render_title(areas.title, buf, s.link, theme);
  render_description(areas.description, buf, theme);
  render_options(areas.options, buf, s, theme, record);
  if (areas.error) render_message(*areas.error, buf, s, theme);
  render_footer(areas.footer, buf, s.link.detecting, theme);
}

// None for the cloud server, which has no public address yet unless one is given.
std::optional<std::string> option_url(std::uint8_t option, const config::Config& config) {
  // Option 0 and every option above 1 always return a value. Only option 1, through
  // config.cloud_url, can produce the notice.
  switch (option) {
    case 0: return std::string(LOCAL_BUNDLE_URL);
    case 1: return config.cloud_url;
    default: return std::string();
  }
}

// The rows that help() returns. It hands back this whole array.
constexpr HelpRow HELP[] = {
    {"", "Setup Portal"},
    {"↑/↓  j/k  wheel  click", "Choose an option"},
    {"Enter", "Continue to the connection portal with it"},
    {"F2", "Open the connection portal as it is"},
    {"Esc / q", "Back to the dashboard"},
};

// Keeps only the highlight and the notice. Detection progress and its error are read from
// view.shared.gateway_link on every call, and this screen never changes them.
class SetupPortal final : public Screen {
 public:
  void render(tui::Frame& frame, const View& view) const override;
  Outcome on_key(const tui::KeyEvent& key, const View& view) override;
  Outcome on_mouse(const tui::MouseEvent& mouse, const View& view) override;
  MinSize min_size() const override { return {MIN_WIDTH, MIN_HEIGHT}; }
  bool is_list() const override { return true; }
  bool ticks() const override { return false; }
  std::span<const HelpRow> help() const override { return HELP; }
  // Opening clears a stale notice but keeps selected_, so coming back shows the option highlighted
  // last.
  Outcome on_open(const View& /*view*/) override {
    notice_.reset();
    return {};
  }

 private:
  /// Highlights `option`; what kept the last one from being chosen no longer applies.
  void select(std::uint8_t option) {
    // Every change of highlight, whether by key, wheel or click, goes through here. A notice
    // raised for option 1 therefore disappears as soon as the highlight moves.
    selected_ = option;
    notice_.reset();
  }
  Outcome choose_option(const View& view);

  // Starts at 0, Local Bundle, for each screen that make creates.
  std::uint8_t selected_ = 0;
  std::optional<std::string> notice_;
};

// Fills the connection portal's form with the option's address; its progress and activity log
// stay as they were.
Outcome SetupPortal::choose_option(const View& view) {
  // With no address, only the notice is set and a plain redraw is requested. No screen change or
  // gateway URL goes into the Outcome.
  std::optional<std::string> url = option_url(selected_, view.config);
  if (!url) {
    notice_ = "Tarnel Server is coming soon: choose Local Bundle or Custom URL.";
    return Outcome{}.redraw("setup_coming_soon");
  }
  // Passes the address through the Outcome rather than writing it here; the screen itself keeps no
  // link state.
  return Outcome{}
      .choose_gateway_url(std::move(*url))
      .go_to(ScreenId::ConnectionPortal)
      .log(std::string("[SETUP] Selected ") + OPTIONS[selected_].name + " - Opening Connection Portal")
      .force_redraw("setup_select");
}

// Esc and q work even while detecting; an Esc release, if reported, reaches the screen that the
// press brought back.
Outcome SetupPortal::on_key(const tui::KeyEvent& key, const View& view) {
  // q counts only as a plain character key, so it closes the portal the same way Esc does.
  const bool q = key.code == tui::KeyCode::Char && key.ch == U'q';
  if (key.code == tui::KeyCode::Esc || q) {
    return Outcome{}.go_to(ScreenId::Main).log("[NAV] Setup Portal closed").force_redraw("setup_close");
  }
  // During detection, every other key returns an empty Outcome.
  if (view.shared.gateway_link.detecting) return {};
  switch (key.code) {
    case tui::KeyCode::Up:
      // Adding SETUP_OPTIONS before subtracting keeps the unsigned sum from going below zero: from
      // 0 it gives 2.
      select(static_cast<std::uint8_t>((selected_ + SETUP_OPTIONS - 1) % SETUP_OPTIONS));
      return Outcome{}.force_redraw("setup_navigate");
    case tui::KeyCode::Down:
      select(static_cast<std::uint8_t>((selected_ + 1) % SETUP_OPTIONS));
      return Outcome{}.force_redraw("setup_navigate");
    case tui::KeyCode::Enter: return choose_option(view);
    // Goes to the connection portal without a gateway URL in the Outcome, unlike Enter.
    case tui::KeyCode::F2:
      return Outcome{}
          .go_to(ScreenId::ConnectionPortal)
          .log("[NAV] Opening Connection Portal...")
          .force_redraw("setup_f2");
    default: return {};
  }
}

// As the arrow keys: nothing while detection runs.
Outcome SetupPortal::on_mouse(const tui::MouseEvent& mouse, const View& view) {
  using Kind = tui::MouseEvent::Kind;
  // Wheel and clicks are ignored while detection runs, the same as the arrow keys.
  if (view.shared.gateway_link.detecting) return {};
  // Scrolling down moves like Down, and scrolling up like Up, with the same wrap-around.
  if (mouse.kind == Kind::ScrollDown) {
    select(static_cast<std::uint8_t>((selected_ + 1) % SETUP_OPTIONS));
  } else if (mouse.kind == Kind::ScrollUp) {
    select(static_cast<std::uint8_t>((selected_ + SETUP_OPTIONS - 1) % SETUP_OPTIONS));
  } else if (const auto option = view.drawn.value_at(SETUP_OPTION, mouse.column, mouse.row)) {
    select(static_cast<std::uint8_t>(*option));
  } else {
    // Any other mouse event changes nothing and asks for no redraw.
    return {};
  }
  // Wheel and click ask for a plain redraw, where the arrow keys force one.
  return Outcome{}.redraw("setup_mouse");
}

void SetupPortal::render(tui::Frame& frame, const View& view) const {
  const Theme& theme = view.theme;
  const Rect area = frame.area();
  tui::Buffer& buf = frame.buffer();
  // The size check uses min_size, but the Required text is written out separately.
  if (!min_size().fits(area.width, area.height)) {
    render_portal_too_small(area, buf, theme, "Setup Portal", "Required: 85x25");
    return;
  }
  // Fills the whole screen before drawing the centred portal, so the margins get the panel
  // background.
  fill_panel(area, buf, theme);
  render_portal(tui::centered(area, MAX_WIDTH, MAX_HEIGHT), buf, Shown{view.shared.gateway_link, selected_, notice_},
                theme, frame.record());
}

}  // namespace

// Each call creates a new screen with option 0 highlighted and no notice.
std::unique_ptr<Screen> make() { return std::make_unique<SetupPortal>(); }

}  // namespace screens::setup_portal
