/*
 * Implements the settings screen as a Screen whose state lives in SettingsScreen::state_. render
 * stacks a header, a scrolling body of six groups and a hint footer, and notes the rectangle of
 * each visible group under SETTINGS_GROUP in the frame record. on_mouse looks a left click up in
 * those notes to move the highlight. Keys edit state_ and return an Outcome carrying log lines, a
 * redraw, a theme switch or a pop, rather than touching the application. SettingsState keeps the
 * edited values beside `saved`, the last values loaded or written; save writes the change from
 * saved to current, and restore_saved reverts to saved.
 */
#include "screens/settings/settings.hpp"

#include <algorithm>
#include <array>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "screens/palette.hpp"
#include "tui/widgets/block.hpp"
#include "tui/widgets/paragraph.hpp"

namespace screens::settings {
namespace {

using tui::Line;
using tui::Span;

// Pairs a provider name with the model that Space sets together with it.
struct ProviderModel {
  const char* provider;
  const char* model;
};

// In the order Space cycles through them.
constexpr std::array<ProviderModel, 3> PROVIDERS = {{
    {"openai", "gpt-4"},
    {"anthropic", "claude-3-opus"},
    {"local", "llama2"},
}};

// Exact-name linear search that returns nullptr for any unlisted name; load rejects such a name
// and next_provider treats it as the start of the cycle.
const ProviderModel* find_provider(const std::string& name) {
  const auto it = std::find_if(PROVIDERS.begin(), PROVIDERS.end(), [&](const auto& p) { return name == p.provider; });
  return it == PROVIDERS.end() ? nullptr : &*it;
}

using C = tui::Constraint;

// The entry with an empty key is the title row, which the help shows first.
constexpr HelpRow KEYS[] = {
    {"", "Settings"},  {"↑/↓  j/k  click", "Move between settings"},       {"Space", "Change the highlighted setting"},
    {"Enter", "Save"}, {"Esc / q", "Close (unsaved changes are dropped)"},
};

// Lines of each group, in row order; each group is preceded by an empty line.
constexpr std::array<std::size_t, SETTINGS_ROWS> GROUP_LINES = {3, 4, 3, 2, 2, 2};

// In the order Space cycles through them; none stands for auto.
constexpr std::array<std::optional<ThemeName>, 4> THEME_CYCLE = {std::nullopt, ThemeName::Dark, ThemeName::Light,
                                                                 ThemeName::HighContrast};

// Copies only the persisted fields; the selection, the unsaved flag and the API-key status stay as
// they are.
void apply(SettingsState& s, const storage::SettingsData& values) {
  s.connected_mode = values.connected_mode;
  s.provider = values.provider;
  s.model = values.model;
  s.auto_update = values.auto_update;
  s.theme = parse_theme_name(values.theme);  // an unknown name from a newer console: auto
  s.mouse = values.mouse;
}

// The stored form of the theme: "auto" for none, otherwise the theme's name text.
std::string theme_text(std::optional<ThemeName> theme) { return theme ? std::string(theme_name_text(*theme)) : "auto"; }

// The label shown for a chosen theme; Dark breaks out of the switch and takes the return after it.
std::string shown_theme(ThemeName name) {
  switch (name) {
    case ThemeName::Light: return "Light";
    case ThemeName::HighContrast: return "High contrast";
    case ThemeName::Dark: break;
  }
  return "Dark";
}

// The line of the body where group `row` has its title.
std::size_t group_title_line(std::size_t row) {
  std::size_t line = 1;
  for (std::size_t k = 0; k < row; ++k) line += GROUP_LINES[k] + 1;
  return line;
}

// The first body line shown: the top, unless the highlighted group would end below the body.
std::size_t first_body_line(std::uint8_t selected, std::size_t height) {
  const std::size_t title = group_title_line(selected);
  const std::size_t end = title + GROUP_LINES[selected];
  return end > height ? std::min(end - height, title) : 0;
}

// A fully bordered block on the theme's panel background; an empty title leaves it untitled.
tui::Block panel(const Theme& theme, tui::Color border, std::string title = {}) {
  tui::Block block;
  block.borders = tui::Borders::All;
  block.border_style = fg(border);
  block.style = tui::Style{}.bg(theme.panel);
  if (!title.empty()) block.title = Line(std::move(title));
  return block;
}

// Both branches take two columns, so titles line up whether or not their row is highlighted.
Span marker(const SettingsState& s, std::uint8_t row, const Theme& theme) {
  return Span(s.selected == row ? "▶ " : "  ", fg(theme.brand).bold());
}

tui::Style value_style(const SettingsState& s, std::uint8_t row, const Theme& theme) {
  return fg(s.selected == row ? theme.info : theme.text);
}

Line group_title(const SettingsState& s, std::uint8_t row, const char* title, const Theme& theme) {
  return Line({marker(s, row, theme), Span(title, fg(theme.text).bold())});
}

Line labelled(const char* label, Span value, const Theme& theme) {
  return Line({Span(label, fg(theme.text_muted)), std::move(value)});
}

std::vector<Line> mode_lines(const SettingsState& s, const Theme& theme) {
  const bool on = s.connected_mode;
  // With connected_mode false this reads "[●] Local    [ ] Connected"; true moves the dot to the
  // second box.
  std::string boxes = std::string("[") + (on ? " " : "●") + "] Local    [" + (on ? "●" : " ") + "] Connected";
  const char* description =
      on ? "Full mode - gateway access, server tools, Velkor, Ormandel" : "Offline mode - local tools and models only";
  return {group_title(s, 0, "🌐 Operation Mode", theme),
          Line({Span("    "), Span(std::move(boxes), value_style(s, 0, theme))}),
          Line({Span("    "), Span(description, fg(theme.text_muted).italic())})};
}

std::vector<Line> provider_lines(const SettingsState& s, const Theme& theme) {
  // Display-only; no row changes the key status.
  Span key = s.api_key_configured ? Span("Configured ✓", fg(theme.success)) : Span("Not set", fg(theme.error));
  return {group_title(s, 1, "🤖 AI Provider", theme),
          labelled("    Provider: ", Span(s.provider, value_style(s, 1, theme).bold()), theme),
          labelled("    Model: ", Span(s.model, value_style(s, 1, theme)), theme),
          labelled("    API Key: ", std::move(key), theme)};
}

// What the header says too: the app's own record of the Gateway connection.
std::vector<Line> gateway_lines(const SettingsState& s, const View& view, const Theme& theme) {
  // Gateway values come from the shared model in the View, not from SettingsState, so this row has
  // nothing to edit.
  const model::Shared& app = view.shared;
  Span status =
      app.gateway_connected ? Span("Connected ✓", fg(theme.success)) : Span("Disconnected", fg(theme.text_dim));
  Span url = app.gateway_url ? Span(*app.gateway_url, value_style(s, 2, theme)) : Span("(none)", fg(theme.text_dim));
  return {group_title(s, 2, "🔗 Gateway Connection", theme), labelled("    URL: ", std::move(url), theme),
          labelled("    Status: ", std::move(status), theme)};
}

std::vector<Line> update_lines(const SettingsState& s, const Theme& theme) {
  std::string box = std::string("[") + (s.auto_update ? "✓" : " ") + "] Enable automatic updates";
  return {group_title(s, 3, "🔄 Auto-Update", theme),
          Line({Span("    "), Span(std::move(box), value_style(s, 3, theme))})};
}

// Auto names the theme it chose, which the terminal's background decided.
std::vector<Line> theme_lines(const SettingsState& s, ThemeName active, const Theme& theme) {
  // With no chosen theme, the value reads Auto followed by the active theme's name text in
  // parentheses.
  std::string value = s.theme ? shown_theme(*s.theme) : "Auto (" + std::string(theme_name_text(active)) + ")";
  return {group_title(s, 4, "🎨 Theme", theme),
          labelled("    Theme: ", Span(std::move(value), value_style(s, 4, theme)), theme)};
}

std::vector<Line> mouse_lines(const SettingsState& s, const Theme& theme) {
  std::string box = std::string("[") + (s.mouse ? "✓" : " ") + "] Wheel and clicks (off: the terminal selects text)";
  return {group_title(s, 5, "👆 Mouse", theme), Line({Span("    "), Span(std::move(box), value_style(s, 5, theme))})};
}

// Each group is preceded by an empty line.
void append_group(std::vector<Line>& lines, std::vector<Line> group) {
  lines.emplace_back();
  lines.insert(lines.end(), std::make_move_iterator(group.begin()), std::make_move_iterator(group.end()));
}

// Group order must match the row numbers passed to group_title, toggle_selected and GROUP_LINES:
// mode, provider, gateway, auto-update, theme, mouse.
std::vector<Line> body_lines(const SettingsState& s, const View& view, const Theme& theme) {
  std::vector<Line> lines;
  append_group(lines, mode_lines(s, theme));
  append_group(lines, provider_lines(s, theme));
  append_group(lines, gateway_lines(s, view, theme));
  append_group(lines, update_lines(s, theme));
  append_group(lines, theme_lines(s, view.theme_name, theme));
  append_group(lines, mouse_lines(s, theme));
  return lines;
}

// Enter appears only while there are unsaved changes, matching save, which does nothing otherwise.
Line hint_line(bool unsaved, const Theme& theme) {
  std::vector<Span> spans{Span("↑/↓", fg(theme.info).bold()), Span(" Navigate  │  ", fg(theme.text_muted)),
                          Span("Space", fg(theme.warning).bold()), Span(" Toggle  │  ", fg(theme.text_muted))};
  if (unsaved) {
    spans.insert(spans.end(), {Span("Enter", fg(theme.success).bold()), Span(" Save  │  ", fg(theme.text_muted)),
                               Span("ESC", fg(theme.error).bold()), Span(" Discard & Close", fg(theme.text_muted))});
  } else {
    spans.insert(spans.end(), {Span("ESC", fg(theme.brand).bold()), Span(" Close", fg(theme.text_muted))});
  }
  return Line(std::move(spans));
}

void render_header(tui::Rect area, tui::Buffer& buf, const SettingsState& s, const Theme& theme) {
  const bool unsaved = s.has_unsaved_changes;
  panel(theme, unsaved ? theme.warning : theme.brand,
        unsaved ? " ⚙️  Settings (Unsaved Changes ●) " : " ⚙️  Settings ")
      .render(area, buf);
}

// The body lines of `group`: from the empty line above its title to its last line.
std::pair<std::size_t, std::size_t> group_span(std::uint8_t group) {
  // A half-open range whose first line is the previous group's end, which is this group's own
  // empty line. Group 0 gives [0, 4) and group 1 gives [4, 9).
  const std::size_t end = group_title_line(group) + GROUP_LINES[group];
  return {group == 0 ? 0 : group_title_line(group - 1U) + GROUP_LINES[group - 1U], end};
}

// Notes where each group is drawn in `inner` when the body starts at line `first`.
void note_groups(tui::FrameRecord& record, tui::Rect inner, std::size_t first) {
  for (std::uint8_t group = 0; group < SETTINGS_ROWS; ++group) {
    const auto [from, to] = group_span(group);
    // The span is clipped to the visible lines [first, first + height), and a group lying entirely
    // outside is skipped. With first 10 and height 12, group 1 [4, 9) is skipped and group 2 [9,
    // 13) is noted at inner.y with height 3.
    const std::size_t top = std::max(from, first);
    const std::size_t bottom = std::min(to, first + inner.height);
    if (top >= bottom) continue;
    const int y = inner.y + static_cast<int>(top - first);
    record.note(SETTINGS_GROUP, group, tui::make_rect(inner.x, y, inner.width, static_cast<int>(bottom - top)));
  }
}

// At 80x24 the groups no longer all fit: the body scrolls to keep the highlighted one in sight.
void render_body(tui::Rect area, tui::Buffer& buf, const SettingsState& s, const View& view, tui::FrameRecord& record) {
  const Theme& theme = view.theme;
  tui::Paragraph body;
  std::vector<Line> lines = body_lines(s, view, theme);
  body.block = panel(theme, theme.info);
  // Measured inside the borders, where the lines are drawn.
  const std::size_t first = first_body_line(s.selected, body.block->inner(area).height);
  // Noted before the erase below, since the spans and `first` both count lines of the unscrolled
  // body.
  note_groups(record, body.block->inner(area), first);
  // Drops the lines scrolled off the top; the min keeps the erase inside the vector if `first`
  // ever exceeds its size.
  lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(std::min(first, lines.size())));
  body.text = tui::Text(std::move(lines));
  // Wrapping without trimming keeps the four-space indents.
  body.wrap = tui::Wrap{.trim = false};
  body.render(area, buf);
}

void render_footer(tui::Rect area, tui::Buffer& buf, const SettingsState& s, const Theme& theme) {
  tui::Paragraph footer;
  footer.text = tui::Text(hint_line(s.has_unsaved_changes, theme));
  footer.style = fg(theme.text);
  footer.alignment = tui::Alignment::Center;
  footer.block = panel(theme, theme.text_muted, " ⌨️  Actions ");
  footer.render(area, buf);
}

// Rows 0, 1, 3, 4 and 5 change a value and mark it unsaved; every Space asks for a redraw, the
// gateway row included.
Outcome toggle_selected(SettingsState& s) {
  Outcome out;
  switch (s.selected) {
    case 0:
      s.connected_mode = !s.connected_mode;
      s.has_unsaved_changes = true;
      out.log(std::string("[SETTINGS] Mode: ") + (s.connected_mode ? "Connected" : "Local"));
      break;
    case 1:
      s.next_provider();
      out.log("[SETTINGS] Provider: " + s.provider);
      break;
    case 3:
      s.auto_update = !s.auto_update;
      s.has_unsaved_changes = true;
      out.log(std::string("[SETTINGS] Auto-update: ") + (s.auto_update ? "true" : "false"));
      break;
    case 4:
      s.next_theme();
      // The theme switches through the Outcome right away, before any save.
      out.use_chosen_theme();
      out.log("[SETTINGS] Theme: " + theme_text(s.theme));
      break;
    case 5:
      s.mouse = !s.mouse;
      s.has_unsaved_changes = true;
      out.log(std::string("[SETTINGS] Mouse: ") + (s.mouse ? "on" : "off"));
      break;
    default: break;  // the gateway row is shown only
  }
  return out.redraw("settings_toggle");
}

Outcome save(SettingsState& s) {
  if (!s.has_unsaved_changes) return {};
  Outcome out;
  // Remembered because a successful save re-applies the values and may change the theme.
  const auto theme = s.theme;
  std::filesystem::path kept_aside;
  const auto failure = s.save(kept_aside);
  // Reported whether or not the write then failed.
  if (!kept_aside.empty()) out.log("[SETTINGS] Kept the unreadable settings file as " + kept_aside.string());
  // On failure has_unsaved_changes stays set, so the header still warns and Enter can retry.
  if (failure) {
    out.log("[ERROR] Failed to save settings: " + *failure);
  } else {
    if (s.theme != theme) out.use_chosen_theme();  // another console saved a theme meanwhile
    out.log("[SETTINGS] Settings saved successfully");
  }
  return out.redraw("settings_save");
}

Outcome discard_and_close(SettingsState& s) {
  Outcome out;
  if (s.has_unsaved_changes) {
    const auto theme = s.theme;
    s.restore_saved();
    // Only a change of the row switches: TUI_THEME's theme stays while the row says auto.
    if (s.theme != theme) out.use_chosen_theme();
    // Logged before closing so the line is on the dashboard that comes back.
    out.log("[SETTINGS] Discarding unsaved changes");
  }
  // The screen pops whether or not anything was discarded.
  return out.pop();
}

}  // namespace

void SettingsState::next_provider() {
  const ProviderModel* current = find_provider(provider);
  // An unknown provider starts the cycle again from the first one.
  const ProviderModel& next = current == nullptr || current == &PROVIDERS.back() ? PROVIDERS.front() : *(current + 1);
  provider = next.provider;
  model = next.model;
  has_unsaved_changes = true;
}

void SettingsState::next_theme() {
  const auto* it = std::find(THEME_CYCLE.begin(), THEME_CYCLE.end(), theme);
  // Auto goes to Dark and HighContrast wraps back to auto; a value not in THEME_CYCLE also
  // restarts at auto.
  theme = it == THEME_CYCLE.end() || it + 1 == THEME_CYCLE.end() ? THEME_CYCLE.front() : *(it + 1);
  has_unsaved_changes = true;
}

// Wraps from the last row back to row 0.
void SettingsState::select_next() { selected = static_cast<std::uint8_t>((selected + 1) % SETTINGS_ROWS); }

void SettingsState::select_previous() {
  // Adding SETTINGS_ROWS keeps the left side non-negative, so from row 0 the result is the last
  // row, not a negative remainder.
  selected = static_cast<std::uint8_t>((selected + SETTINGS_ROWS - 1) % SETTINGS_ROWS);
}

storage::SettingsData SettingsState::values() const {
  return {.connected_mode = connected_mode,
          .provider = provider,
          .model = model,
          .auto_update = auto_update,
          .theme = theme_text(theme),
          .mouse = mouse};
}

std::optional<std::string> SettingsState::load(const std::filesystem::path& settings_file) {
  // Stored before reading, so save has a path even when this load reports a problem.
  file = settings_file;
  storage::SettingsRead read = storage::load_settings(*file);
  // No data and no problem text counts as success and leaves the current values.
  if (!read.data) return read.problem.empty() ? std::nullopt : std::optional(read.problem);
  // An unlisted provider rejects the whole file: nothing is applied and `saved` is unchanged.
  if (find_provider(read.data->provider) == nullptr) return "unknown provider";
  apply(*this, *read.data);
  saved = std::move(read.data);
  return std::nullopt;
}

std::optional<std::string> SettingsState::save(std::filesystem::path& kept_aside) {
  // Without a path nothing is written and the unsaved flag stays set.
  if (!file) return "no folder to keep settings in";
  storage::SettingsData now = values();
  // Before any load or save, a fresh state's defaults stand for what is on disk.
  const storage::SettingsData before = saved.value_or(SettingsState{}.values());
  // The storage layer gets both the previous and the current values and may fill kept_aside with a
  // path; an error code becomes the returned message.
  if (const std::error_code error = storage::save_settings_changes(*file, before, now, &kept_aside)) {
    return error.message();
  }
  apply(*this, now);  // what another console saved meanwhile shows here too
  saved = std::move(now);
  has_unsaved_changes = false;
  return std::nullopt;
}

void SettingsState::restore_saved() {
  // With nothing loaded or saved yet, this resets the persisted fields to a fresh state's
  // defaults.
  apply(*this, saved.value_or(SettingsState{}.values()));
  has_unsaved_changes = false;
}

void SettingsScreen::render(tui::Frame& frame, const View& view) const {
  // When the frame is under min_size, only the too-small message is drawn; none of the layout
  // below is drawn, and no group area is noted.
  if (render_if_too_small(frame, view.theme, "Settings", min_size())) return;
  // Header and footer take 3 rows each, and the body gets at least 15.
  const auto [header, body, footer] = tui::split_vertical<3>(frame.area(), {C::length(3), C::min(15), C::length(3)});
  render_header(header, frame.buffer(), state_, view.theme);
  render_body(body, frame.buffer(), state_, view, frame.record());
  render_footer(footer, frame.buffer(), state_, view.theme);
}

// One keystroke acts once, even where the terminal also reports its release.
Outcome SettingsScreen::on_key(const tui::KeyEvent& key, const View& /*view*/) {
  switch (key.code) {
    case tui::KeyCode::Up: state_.select_previous(); return Outcome{}.redraw("settings_navigate");
    case tui::KeyCode::Down: state_.select_next(); return Outcome{}.redraw("settings_navigate");
    // Space is the only character key that acts.
    case tui::KeyCode::Char: return key.ch == U' ' ? toggle_selected(state_) : Outcome{};
    case tui::KeyCode::Enter: return save(state_);
    case tui::KeyCode::Esc: return discard_and_close(state_);
    default: return {};
  }
}

Outcome SettingsScreen::on_mouse(const tui::MouseEvent& mouse, const View& view) {
  // Only a left-button press selects; any other mouse event returns an empty Outcome.
  if (mouse.kind != tui::MouseEvent::Kind::Press || mouse.button != tui::MouseEvent::Button::Left) return {};
  // Finds which group's rectangle, noted during the last render, contains the click; a click
  // outside every group finds none.
  const auto group = view.drawn.value_at(SETTINGS_GROUP, mouse.column, mouse.row);
  if (!group) return {};
  // A click only moves the highlight; Space still makes the change.
  state_.selected = static_cast<std::uint8_t>(*group);
  return Outcome{}.redraw("settings_click");
}

std::span<const HelpRow> SettingsScreen::help() const { return KEYS; }

// Hands out a new SettingsScreen behind the Screen interface.
std::unique_ptr<Screen> make() { return std::make_unique<SettingsScreen>(); }

}  // namespace screens::settings
