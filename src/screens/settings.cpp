/*
 * Draws the settings overlay from the application's settings state and handles its keys.
 * render_settings stacks a header, a body of four groups and a hint footer, and the marker and
 * value colours follow `selected`. App::handle_settings_input sends Up/Down to the selection,
 * Space to toggle_selected, Enter to save and Esc to discard_and_close; each of these edits
 * app.state.settings, logs through the app and requests a render or pops the overlay.
 * SettingsState holds the edited values beside `saved`, the last values loaded or written. save
 * writes the change from saved to current, and restore_saved reverts to saved.
 */
#include "screens/settings.hpp"

#include <algorithm>
#include <array>
#include <iterator>
#include <string>
#include <vector>

#include "screens/palette.hpp"
#include "tui/widgets/block.hpp"
#include "tui/widgets/paragraph.hpp"

namespace screens {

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

// Exact-name linear search that returns nullptr for any unlisted name; load treats that as an
// error and next_provider as a restart of the cycle.
const ProviderModel* find_provider(const std::string& name) {
  const auto it = std::find_if(PROVIDERS.begin(), PROVIDERS.end(), [&](const auto& p) { return name == p.provider; });
  return it == PROVIDERS.end() ? nullptr : &*it;
}

// Copies only the persisted fields; the selection, the unsaved flag, the API-key status and the
// gateway fields are left as they are.
void apply(SettingsState& s, const storage::SettingsData& values) {
  s.connected_mode = values.connected_mode;
  s.provider = values.provider;
  s.model = values.model;
  s.auto_update = values.auto_update;
}

// A fully bordered block on the panel background; an empty title leaves the block untitled.
tui::Block panel(tui::Color border, std::string title = {}) {
  tui::Block block;
  block.borders = tui::Borders::All;
  block.border_style = fg(border);
  block.style = tui::Style{}.bg(PANEL_BG);
  if (!title.empty()) block.title = Line(std::move(title));
  return block;
}

// Both branches take two columns, so titles line up whether or not their row is highlighted.
Span marker(const SettingsState& s, std::uint8_t row) {
  return Span(s.selected == row ? "▶ " : "  ", fg(BRAND_VIOLET).bold());
}

tui::Style value_style(const SettingsState& s, std::uint8_t row) {
  return fg(s.selected == row ? INFO_CYAN : TEXT_PRIMARY);
}

Line group_title(const SettingsState& s, std::uint8_t row, const char* title) {
  return Line({marker(s, row), Span(title, fg(TEXT_PRIMARY).bold())});
}

Line labelled(const char* label, Span value) { return Line({Span(label, fg(TEXT_MUTED)), std::move(value)}); }

std::vector<Line> mode_lines(const SettingsState& s) {
  const bool on = s.connected_mode;
  // With connected_mode false this reads "[●] Local    [ ] Connected"; true moves the dot to the
  // second box.
  std::string boxes = std::string("[") + (on ? " " : "●") + "] Local    [" + (on ? "●" : " ") + "] Connected";
  const char* description =
      on ? "Full mode - gateway access, server tools, Velkor, Ormandel" : "Offline mode - local tools and models only";
  return {group_title(s, 0, "🌐 Operation Mode"), Line({Span("    "), Span(std::move(boxes), value_style(s, 0))}),
          Line({Span("    "), Span(description, fg(TEXT_MUTED).italic())})};
}

std::vector<Line> provider_lines(const SettingsState& s) {
  // The key status is display-only; no row toggles it.
  Span key = s.api_key_configured ? Span("Configured ✓", fg(SUCCESS_GREEN)) : Span("Not set", fg(ERROR_RED));
  return {group_title(s, 1, "🤖 AI Provider"), labelled("    Provider: ", Span(s.provider, value_style(s, 1).bold())),
          labelled("    Model: ", Span(s.model, value_style(s, 1))), labelled("    API Key: ", std::move(key))};
}

std::vector<Line> gateway_lines(const SettingsState& s) {
  Span status = s.gateway_status_connected ? Span("Connected ✓", fg(SUCCESS_GREEN)) : Span("Disconnected", fg(TEXT_DIM));
  return {group_title(s, 2, "🔗 Gateway Connection"), labelled("    URL: ", Span(s.gateway_url, value_style(s, 2))),
          labelled("    Status: ", std::move(status))};
}

std::vector<Line> update_lines(const SettingsState& s) {
  std::string box = std::string("[") + (s.auto_update ? "✓" : " ") + "] Enable automatic updates";
  return {group_title(s, 3, "🔄 Auto-Update"), Line({Span("    "), Span(std::move(box), value_style(s, 3))})};
}

// Each group is preceded by an empty line.
void append_group(std::vector<Line>& lines, std::vector<Line> group) {
  lines.emplace_back();
  lines.insert(lines.end(), std::make_move_iterator(group.begin()), std::make_move_iterator(group.end()));
}

// Group order must match the row numbers used by group_title, value_style and toggle_selected: 0
// mode, 1 provider, 2 gateway, 3 auto-update.
std::vector<Line> body_lines(const SettingsState& s) {
  std::vector<Line> lines;
  append_group(lines, mode_lines(s));
  append_group(lines, provider_lines(s));
  append_group(lines, gateway_lines(s));
  append_group(lines, update_lines(s));
  return lines;
}

// Enter appears only while there are unsaved changes, matching save, which does nothing otherwise.
Line hint_line(bool unsaved) {
  std::vector<Span> spans{Span("↑/↓", fg(INFO_CYAN).bold()), Span(" Navigate  │  ", fg(TEXT_MUTED)),
                          Span("Space", fg(WARNING_AMBER).bold()), Span(" Toggle  │  ", fg(TEXT_MUTED))};
  if (unsaved) {
    spans.insert(spans.end(), {Span("Enter", fg(SUCCESS_GREEN).bold()), Span(" Save  │  ", fg(TEXT_MUTED)),
                               Span("ESC", fg(ERROR_RED).bold()), Span(" Discard & Close", fg(TEXT_MUTED))});
  } else {
    spans.insert(spans.end(), {Span("ESC", fg(BRAND_VIOLET).bold()), Span(" Close", fg(TEXT_MUTED))});
  }
  return Line(std::move(spans));
}

void render_header(tui::Rect area, tui::Buffer& buf, const SettingsState& s) {
  const bool unsaved = s.has_unsaved_changes;
  panel(unsaved ? WARNING_AMBER : BRAND_VIOLET,
        unsaved ? " ⚙️  Settings (Unsaved Changes ●) " : " ⚙️  Settings ")
      .render(area, buf);
}

void render_body(tui::Rect area, tui::Buffer& buf, const SettingsState& s) {
  tui::Paragraph body;
  body.text = tui::Text(body_lines(s));
  // Wrapping without trimming keeps the four-space indents at the start of the value lines.
  body.wrap = tui::Wrap{.trim = false};
  body.block = panel(INFO_CYAN);
  body.render(area, buf);
}

void render_footer(tui::Rect area, tui::Buffer& buf, const SettingsState& s) {
  tui::Paragraph footer;
  footer.text = tui::Text(hint_line(s.has_unsaved_changes));
  footer.style = fg(TEXT_PRIMARY);
  footer.alignment = tui::Alignment::Center;
  footer.block = panel(TEXT_MUTED, " ⌨️  Actions ");
  footer.render(area, buf);
}

// Only rows 0, 1 and 3 change anything, yet a render is requested after every Space, the gateway
// row included.
void toggle_selected(app::App& app) {
  SettingsState& s = app.state.settings;
  switch (s.selected) {
    case 0:
      s.connected_mode = !s.connected_mode;
      s.has_unsaved_changes = true;
      app.add_log(std::string("[SETTINGS] Mode: ") + (s.connected_mode ? "Connected" : "Local"));
      break;
    case 1:
      s.next_provider();
      app.add_log("[SETTINGS] Provider: " + s.provider);
      break;
    case 3:
      s.auto_update = !s.auto_update;
      s.has_unsaved_changes = true;
      app.add_log(std::string("[SETTINGS] Auto-update: ") + (s.auto_update ? "true" : "false"));
      break;
    default:
      break;  // the gateway row is shown only
  }
  app.request_render("settings_toggle");
}

void save(app::App& app) {
  SettingsState& s = app.state.settings;
  // Nothing to write, so there is no log line and no render.
  if (!s.has_unsaved_changes) return;
  // On failure the flag stays set, so the header keeps showing unsaved changes and Enter can
  // retry.
  if (const auto failure = s.save()) {
    app.add_log("[ERROR] Failed to save settings: " + *failure);
  } else {
    app.add_log("[SETTINGS] Settings saved successfully");
  }
  app.request_render("settings_save");
}

void discard_and_close(app::App& app) {
  SettingsState& s = app.state.settings;
  if (s.has_unsaved_changes) {
    s.restore_saved();
    // Logged before closing so the line is on the dashboard that comes back.
    app.add_log("[SETTINGS] Discarding unsaved changes");
  }
  // The overlay closes whether or not anything was discarded.
  app.pop_overlay();
}

}  // namespace

void SettingsState::next_provider() {
  const ProviderModel* current = find_provider(provider);
  // An unknown provider starts the cycle again from the first one.
  const ProviderModel& next =
      current == nullptr || current == &PROVIDERS.back() ? PROVIDERS.front() : *(current + 1);
  provider = next.provider;
  model = next.model;
  has_unsaved_changes = true;
}

// Wraps from the last row back to row 0.
void SettingsState::select_next() { selected = static_cast<std::uint8_t>((selected + 1) % SETTINGS_ROWS); }

void SettingsState::select_previous() {
  // Adding SETTINGS_ROWS keeps the left side non-negative, so from row 0 the result is the last
  // row rather than a negative remainder.
  selected = static_cast<std::uint8_t>((selected + SETTINGS_ROWS - 1) % SETTINGS_ROWS);
}

storage::SettingsData SettingsState::values() const {
  return {.connected_mode = connected_mode, .provider = provider, .model = model, .auto_update = auto_update};
}

std::optional<std::string> SettingsState::load(const std::filesystem::path& settings_file) {
  // Stored before reading, so save has a path to write to even when this load reports a problem.
  file = settings_file;
  storage::SettingsRead read = storage::load_settings(*file);
  // No data and no problem text counts as success and leaves the current values; otherwise the
  // problem text is returned.
  if (!read.data) return read.problem.empty() ? std::nullopt : std::optional(read.problem);
  // An unlisted provider rejects the whole file: nothing is applied and `saved` keeps its previous
  // value.
  if (find_provider(read.data->provider) == nullptr) return "unknown provider";
  apply(*this, *read.data);
  saved = std::move(read.data);
  return std::nullopt;
}

std::optional<std::string> SettingsState::save() {
  // Without a path nothing is written and the unsaved flag stays set.
  if (!file) return "no folder to keep settings in";
  storage::SettingsData now = values();
  // Before anything was loaded or saved, the defaults of a fresh SettingsState stand for what is
  // on disk.
  const storage::SettingsData before = saved.value_or(SettingsState{}.values());
  // The storage layer gets both the previous and the current values, not just the current ones; an
  // error code becomes the returned message.
  if (const std::error_code error = storage::save_settings_changes(*file, before, now)) return error.message();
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

void render_settings(tui::Frame& frame, const app::App& app) {
  const SettingsState& s = app.state.settings;
  using C = tui::Constraint;
  // Header and footer take 3 rows each, and the body gets at least 15.
  const auto [header, body, footer] = tui::split_vertical<3>(frame.area(), {C::length(3), C::min(15), C::length(3)});
  render_header(header, frame.buffer(), s);
  render_body(body, frame.buffer(), s);
  render_footer(footer, frame.buffer(), s);
}

}  // namespace screens

namespace app {

// Every branch returns false; any key other than these, and any character other than Space, is
// ignored.
bool App::handle_settings_input(const tui::KeyEvent& key) {
  // One keystroke acts once, even where the terminal also reports its release.
  screens::SettingsState& s = state.settings;
  switch (key.code) {
    case tui::KeyCode::Up:
      s.select_previous();
      request_render("settings_navigate");
      break;
    case tui::KeyCode::Down:
      s.select_next();
      request_render("settings_navigate");
      break;
    case tui::KeyCode::Char:
      if (key.ch == U' ') screens::toggle_selected(*this);
      break;
    case tui::KeyCode::Enter:
      screens::save(*this);
      break;
    case tui::KeyCode::Esc:
      screens::discard_and_close(*this);
      break;
    default:
      break;
  }
  return false;
}

}  // namespace app
