/*
 * Tests the settings overlay from end to end: SettingsState's defaults and provider cycle, keys
 * sent through the screen's on_key and applied with App::carry_out, the settings file read at
 * start-up and written on Enter, and the drawn layout checked cell by cell. SettingsFixture opens
 * the screen over the dashboard with no settings folder, so any save there fails. SettingsOnDisk
 * gives the App a settings.json in a temporary folder and rebuilds the App on each restart().
 * Tests put the highlight on a row by setting selected directly and then press Space; Enter saves
 * and Esc discards and closes. Drawing goes through render_screen, and colours are compared with
 * DEFAULT_THEME at fixed cells, mostly of a 120x40 buffer.
 */
#include "screens/settings/settings.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "fake_sender.hpp"
#include "keys.hpp"
#include "overlay_fixture.hpp"
#include "screen_test_util.hpp"
#include "screens/palette.hpp"
#include "tui/buffer.hpp"
#include "tui/renderer.hpp"
#include "unit/storage/file_test_util.hpp"

namespace {

using app::App;
using app::Screen;
using screens::ThemeName;
using screens::settings::SettingsState;
using tui::KeyCode;
using tui::KeyEvent;

// Space, built with the fixture's ch helper, is the key that acts on the highlighted row.
KeyEvent space() { return ch(U' '); }

// A key as the settings screen gets it on top of the console.
void press_on_settings(App& app, const KeyEvent& k) {
  // A fresh sender for each key: on_key answers with a result that carry_out applies, and every
  // key these tests send must come back false from carry_out and send nothing.
  FakeSender sender;
  EXPECT_FALSE(app.carry_out(app.screens.at(Screen::Settings).on_key(k, app.view()), sender));
  EXPECT_TRUE(sender.sent.empty()) << "settings stay on this machine";
}

struct SettingsFixture : OpenedOverDashboard<Screen::Settings> {
  SettingsState& settings() { return app.settings(); }
  void press(const KeyEvent& k) { press_on_settings(app, k); }
  // Setting selected directly moves the highlight without arrow presses, which would each add a
  // render request to the counts the tests compare.
  void space_on(std::uint8_t row) {
    settings().selected = row;
    press(space());
  }
};

// Only the buffer is kept; the cursor that render_screen reports is dropped.
tui::Buffer draw(App& app, std::uint16_t width, std::uint16_t height) {
  return render_screen(render_module<Screen::Settings>, app, width, height).buffer;
}

// Column where `needle` (ending in a narrow character) starts in row y.
std::optional<std::uint16_t> column_of(const tui::Buffer& buf, std::uint16_t y, const std::string& needle) {
  // Cells are added one at a time and the match is tested after each one, so it fires on the cell
  // that holds the needle's last character. The start is that cell plus one, less the needle's
  // width: "ESC" found at x 40 starts at 38.
  std::string text;
  for (std::uint16_t x = 0; x < buf.area().width; ++x) {
    text += buf.at(x, y).symbol;
    if (text.ends_with(needle)) return static_cast<std::uint16_t>(x + 1 - tui::display_width(needle));
  }
  return std::nullopt;
}

TEST(SettingsStateTest, DefaultsAreLocalOpenAiWithAutoUpdate) {
  // A default-constructed state, with the highlight on the first row.
  const SettingsState s;
  EXPECT_EQ(s.provider, "openai");
  EXPECT_EQ(s.model, "gpt-4");
  EXPECT_FALSE(s.connected_mode);
  EXPECT_FALSE(s.api_key_configured);
  EXPECT_TRUE(s.auto_update);
  EXPECT_FALSE(s.has_unsaved_changes);
  EXPECT_EQ(s.selected, 0);
}

TEST(SettingsStateTest, ProviderCycleReplacesModelAndMarksUnsaved) {
  struct Case {
    const char* from;
    const char* provider;
    const char* model;
  };
  // The three known providers follow each other in a loop, and each one brings its own model in
  // place of whatever was set. Any other value, including a different capitalisation or an empty
  // string, restarts the cycle at the first provider.
  const Case cases[] = {
      {"openai", "anthropic", "claude-3-opus"},
      {"anthropic", "local", "llama2"},
      {"local", "openai", "gpt-4"},
      {"OpenAI", "openai", "gpt-4"},  // compared case-sensitively
      {"mistral", "openai", "gpt-4"},
      {"", "openai", "gpt-4"},
  };
  for (const Case& c : cases) {
    SettingsState s;
    s.provider = c.from;
    s.model = "custom-model";
    s.next_provider();
    EXPECT_EQ(s.provider, c.provider) << c.from;
    EXPECT_EQ(s.model, c.model) << c.from;
    EXPECT_TRUE(s.has_unsaved_changes) << c.from;
  }
}

TEST_F(SettingsFixture, ArrowsWrapAroundTheSixRows) {
  struct Case {
    KeyCode code;
    std::uint8_t from;
    std::uint8_t to;
  };
  // Six rows, 0 to 5: Up from 0 goes to 5, and Down from 5 goes to 0.
  const Case cases[] = {{KeyCode::Up, 0, 5},   {KeyCode::Up, 1, 0},   {KeyCode::Up, 3, 2},   {KeyCode::Up, 5, 4},
                        {KeyCode::Down, 0, 1}, {KeyCode::Down, 3, 4}, {KeyCode::Down, 4, 5}, {KeyCode::Down, 5, 0}};
  for (const Case& c : cases) {
    settings().selected = c.from;
    const auto renders = app.render_scheduler.request_count;
    press(key(c.code));
    EXPECT_EQ(settings().selected, c.to) << int(c.from);
    // Each arrow press asks for exactly one render.
    EXPECT_EQ(app.render_scheduler.request_count, renders + 1);
  }
  // Moving the highlight alone never marks the settings unsaved.
  EXPECT_FALSE(settings().has_unsaved_changes);
}

TEST_F(SettingsFixture, SpaceActsOnTheHighlightedRowOnly) {
  struct Case {
    std::uint8_t row;
    std::vector<std::string> log;
    bool connected_mode;
    const char* provider;
    bool auto_update;
    bool unsaved;
  };
  // Row 0 flips the mode, row 1 steps the provider and row 3 flips auto-update. Row 2, the gateway
  // group, changes nothing, logs nothing and leaves the marker clear, yet it still asks for one
  // render.
  const Case cases[] = {
      {0, {"[SETTINGS] Mode: Connected"}, true, "openai", true, true},
      {1, {"[SETTINGS] Provider: anthropic"}, false, "anthropic", true, true},
      {2, {}, false, "openai", true, false},
      {3, {"[SETTINGS] Auto-update: false"}, false, "openai", false, true},
  };
  for (const Case& c : cases) {
    // Back to the defaults each time, so every row is pressed from the same state.
    settings() = SettingsState{};
    const auto start = app.state.operations_log.size();
    const auto renders = app.render_scheduler.request_count;
    space_on(c.row);
    EXPECT_EQ(log_since(start), c.log) << int(c.row);
    EXPECT_EQ(settings().connected_mode, c.connected_mode) << int(c.row);
    EXPECT_EQ(settings().provider, c.provider) << int(c.row);
    EXPECT_EQ(settings().auto_update, c.auto_update) << int(c.row);
    EXPECT_EQ(settings().has_unsaved_changes, c.unsaved) << int(c.row);
    EXPECT_EQ(settings().selected, c.row);
    EXPECT_EQ(app.render_scheduler.request_count, renders + 1) << "row " << int(c.row) << " repaints";
  }
}

TEST_F(SettingsFixture, RepeatedTogglesLogEachValueAndKeepTheMarker) {
  const auto start = app.state.operations_log.size();
  // Three provider steps bring the provider back to where it started, and two mode flips do the
  // same for the mode; each step still logs its new value.
  space_on(1);
  space_on(1);
  space_on(1);
  space_on(0);
  space_on(0);
  EXPECT_EQ(log_since(start), (std::vector<std::string>{"[SETTINGS] Provider: anthropic", "[SETTINGS] Provider: local",
                                                        "[SETTINGS] Provider: openai", "[SETTINGS] Mode: Connected",
                                                        "[SETTINGS] Mode: Local"}));
  // The model follows the provider back to its starting value.
  EXPECT_EQ(settings().model, "gpt-4");
  EXPECT_FALSE(settings().connected_mode);
  EXPECT_TRUE(settings().has_unsaved_changes) << "returning to the old values still counts as a change";
}

// A console with a real settings file; restart() is the next run of the program.
struct SettingsOnDisk : ::testing::Test {
  TempDir temp;
  // Optional, so restart() can destroy the running App and build a new one in the same place.
  std::optional<App> running;

  SettingsOnDisk() { restart(); }
  App& app() { return *running; }
  SettingsState& settings() { return running->settings(); }
  std::filesystem::path file() const { return temp.path() / "settings.json"; }
  App& restart() {
    // Only the settings path is given; the App reads the file while it is being built.
    running.emplace(app::StoredFiles{.settings = file()});
    // The settings overlay is opened over the main screen, as SettingsFixture has it.
    running->state.navigation.navigate_to_base(Screen::Main);
    running->state.navigation.push_overlay(Screen::Settings);
    return *running;
  }
  void press(const KeyEvent& k) { press_on_settings(app(), k); }
  void space_on(std::uint8_t row) {
    settings().selected = row;
    press(space());
  }
  // The first STARTUP_LINES lines of the operations log are what an App writes at start when the
  // file needs no comment, so this returns only the lines that the settings file added.
  std::vector<std::string> startup_lines() const { return log_lines_since(*running, STARTUP_LINES); }
  static constexpr std::size_t STARTUP_LINES = 7;
};

// The four values the file keeps, compared as one. The printer below lets gtest show them in
// failure messages.
struct Values {
  bool connected_mode;
  std::string provider;
  std::string model;
  bool auto_update;
  bool operator==(const Values&) const = default;
};

Values values_of(const SettingsState& s) { return {s.connected_mode, s.provider, s.model, s.auto_update}; }

std::ostream& operator<<(std::ostream& out, const Values& v) {
  return out << v.connected_mode << " " << v.provider << " " << v.model << " " << v.auto_update;
}

// Matches the values that a default-constructed SettingsState holds.
const Values DEFAULTS{false, "openai", "gpt-4", true};

TEST_F(SettingsOnDisk, StartsFromTheFileOrFromDefaultsWithOneLine) {
  const std::string ignoring = "[SETTINGS] Ignoring unreadable settings file: ";
  struct Case {
    const char* label;
    std::optional<std::string> text;
    Values values;
    std::vector<std::string> lines;
  };
  // A readable file loads as written, and a missing one gives the defaults and no line. Any other
  // fault gives the defaults and one line that names a single problem. In the missing-members case
  // only model is named, although auto_update is also absent. In the wrong-types case only
  // connected_mode is named, although auto_update is also wrong.
  const Case cases[] = {
      {"valid",
       R"({"connected_mode": true, "provider": "local", "model": "llama2", "auto_update": false})",
       {true, "local", "llama2", false},
       {}},
      {"missing file", std::nullopt, DEFAULTS, {}},
      {"missing members",
       R"({"connected_mode": true, "provider": "local"})",
       DEFAULTS,
       {ignoring + "\"model\" missing or of the wrong type"}},
      {"wrong types",
       R"({"connected_mode": "true", "provider": "local", "model": "llama2", "auto_update": 0})",
       DEFAULTS,
       {ignoring + "\"connected_mode\" missing or of the wrong type"}},
      {"unknown provider",
       R"({"connected_mode": true, "provider": "mistral", "model": "m", "auto_update": true})",
       DEFAULTS,
       {ignoring + "unknown provider"}},
      {"garbage", "\x7f\xff settings?", DEFAULTS, {ignoring + "not valid JSON"}},
      {"empty", "", DEFAULTS, {ignoring + "not valid JSON"}},
  };
  for (const Case& c : cases) {
    // The file is removed each time, so the missing-file case finds nothing and each later write
    // starts clean.
    std::filesystem::remove(file());
    if (c.text) write_text(file(), *c.text);
    restart();
    EXPECT_EQ(values_of(settings()), c.values) << c.label;
    EXPECT_EQ(startup_lines(), c.lines) << c.label;
    // Values that were just loaded are never unsaved.
    EXPECT_FALSE(settings().has_unsaved_changes) << c.label;
    if (c.text) {
      // Reading never rewrites the file, even an unreadable one.
      EXPECT_EQ(read_text(file()), *c.text) << c.label << ": left as it was";
    }
  }
}

TEST_F(SettingsOnDisk, SavedValuesSurviveARestart) {
  // Connected mode, the next provider with its model, and auto-update off.
  space_on(0);
  space_on(1);
  space_on(3);
  const auto renders = app().render_scheduler.request_count;
  press(key(KeyCode::Enter));
  EXPECT_EQ(app().state.operations_log.back(), "[SETTINGS] Settings saved successfully");
  EXPECT_FALSE(settings().has_unsaved_changes);
  EXPECT_GT(app().render_scheduler.request_count, renders);
  // Enter saves but keeps the overlay open.
  EXPECT_EQ(app().state.navigation.top(), Screen::Settings) << "Enter never closes the screen";

  restart();
  // The second provider and its model, read back after the restart.
  EXPECT_EQ(values_of(settings()), (Values{true, "anthropic", "claude-3-opus", false}));
  // A file that this App wrote loads without any start-up line.
  EXPECT_TRUE(startup_lines().empty());
}

// The provider and model of a file cut short are not lost to the defaults at the next save.
TEST_F(SettingsOnDisk, AnUnreadableFileIsKeptAsideWithOneLineWhenSaving) {
  // Valid JSON up to the point where it stops in the middle of a string.
  const std::string truncated = R"({"connected_mode": true, "provider": "local", "model": "llam)";
  write_text(file(), truncated);
  restart();
  EXPECT_EQ(startup_lines(), std::vector<std::string>{"[SETTINGS] Ignoring unreadable settings file: not valid JSON"});
  space_on(3);
  const auto start = app().state.operations_log.size();
  press(key(KeyCode::Enter));
  // The save leaves two entries in the folder: the new settings.json and the old bytes under
  // another name.
  const auto names = entries(temp.path());
  ASSERT_EQ(names.size(), 2u);
  // Whichever of the two names is not settings.json is the kept copy.
  const std::string aside = names[0] == "settings.json" ? names[1] : names[0];
  EXPECT_TRUE(aside.starts_with("settings.json.bad-")) << aside;
  EXPECT_EQ(read_text(temp.path() / aside), truncated);
  // The line that names the kept copy comes before the save line.
  EXPECT_EQ(log_lines_since(app(), start),
            (std::vector<std::string>{"[SETTINGS] Kept the unreadable settings file as " +
                                          (temp.path() / aside).string(),
                                      "[SETTINGS] Settings saved successfully"}));
  restart();
  // The unreadable file's values were never loaded, so the saved file holds the defaults with only
  // auto-update turned off.
  EXPECT_EQ(values_of(settings()), (Values{false, "openai", "gpt-4", false}));
}

TEST_F(SettingsOnDisk, ASymlinkedFileIsReadAndWrittenThroughTheLink) {
  const auto target = temp.path() / "tarnel-settings.json";
  write_text(target, R"({"connected_mode": true, "provider": "local", "model": "llama2", "auto_update": true})");
  // settings.json is a symbolic link to the real file in the same folder.
  std::filesystem::create_symlink(target, file());
  restart();
  EXPECT_TRUE(startup_lines().empty());
  EXPECT_EQ(values_of(settings()), (Values{true, "local", "llama2", true}));
  space_on(3);
  press(key(KeyCode::Enter));
  EXPECT_EQ(app().state.operations_log.back(), "[SETTINGS] Settings saved successfully");
  // The save writes through the link instead of putting a plain file in its place, and the restart
  // then reads the change back through it.
  EXPECT_TRUE(std::filesystem::is_symlink(file()));
  restart();
  EXPECT_EQ(values_of(settings()), (Values{true, "local", "llama2", false}));
}

TEST_F(SettingsOnDisk, FailedSaveKeepsTheOldFileAndTheMarker) {
  // A first save, so that there is a file whose text the failed save must leave alone.
  space_on(0);
  press(key(KeyCode::Enter));
  const std::string saved_text = read_text(file());
  space_on(1);
  {
    // The cap holds only inside this block, so the later checks read the file without it.
    const FileSizeCap cap(16);
    press(key(KeyCode::Enter));
  }
  // A failed save keeps the unsaved value on screen, the marker set and the old file's text, and
  // leaves no temporary file behind.
  EXPECT_EQ(app().state.operations_log.back(), "[ERROR] Failed to save settings: File too large");
  EXPECT_TRUE(settings().has_unsaved_changes);
  EXPECT_EQ(settings().provider, "anthropic") << "the unsaved value stays on screen";
  EXPECT_EQ(read_text(file()), saved_text);
  EXPECT_EQ(entries(temp.path()), (std::vector<std::string>{"settings.json"})) << "temp file left";
}

TEST_F(SettingsOnDisk, EscPutsBackTheLastSavedValuesBeforeItsLine) {
  // Saved state: auto-update off, everything else at its default.
  space_on(3);
  press(key(KeyCode::Enter));
  space_on(0);
  space_on(1);
  // The highlight is put on row 2 before Esc, to show that Esc leaves it there.
  settings().selected = 2;
  press(key(KeyCode::Esc));
  EXPECT_EQ(app().state.operations_log.back(), "[SETTINGS] Discarding unsaved changes");
  // Esc goes back to the last saved values, not to the defaults, so auto-update stays off.
  EXPECT_EQ(values_of(settings()), (Values{false, "openai", "gpt-4", false}));
  EXPECT_FALSE(settings().has_unsaved_changes);
  EXPECT_EQ(settings().selected, 2) << "the highlight is not a saved value";

  // A file written outside the App, which the restart then loads.
  write_text(file(), R"({"connected_mode": true, "provider": "local", "model": "llama2", "auto_update": true})");
  restart();
  space_on(1);
  press(key(KeyCode::Esc));
  // With no save in this run, the last saved values are the ones loaded at start-up.
  EXPECT_EQ(values_of(settings()), (Values{true, "local", "llama2", true})) << "the values of start-up";
}

TEST_F(SettingsFixture, EnterWithNothingChangedDoesNothing) {
  const auto start = app.state.operations_log.size();
  const auto renders = app.render_scheduler.request_count;
  press(key(KeyCode::Enter));
  // No log line and no render request when there is nothing to save.
  EXPECT_EQ(app.state.operations_log.size(), start);
  EXPECT_EQ(app.render_scheduler.request_count, renders) << "nothing to save requests no redraw";
}

TEST_F(SettingsFixture, WithoutASettingsFolderSavingFailsAndSaysSo) {
  space_on(3);
  press(key(KeyCode::Enter));
  // This fixture has no settings path, so saving fails with its own message and the marker stays
  // set.
  EXPECT_EQ(app.state.operations_log.back(), "[ERROR] Failed to save settings: no folder to keep settings in");
  EXPECT_TRUE(settings().has_unsaved_changes);
}

TEST_F(SettingsFixture, EscWithNothingSavedPutsBackTheDefaultsAndKeepsTheRow) {
  space_on(0);
  space_on(1);
  settings().selected = 2;
  const auto log_writes = app.state.log_write_count;
  const auto renders = app.render_scheduler.request_count;
  press(key(KeyCode::Esc));
  EXPECT_EQ(app.state.operations_log.back(), "[SETTINGS] Discarding unsaved changes");
  // Discarding writes exactly one log line.
  EXPECT_EQ(app.state.log_write_count, log_writes + 1);
  EXPECT_EQ(app.state.navigation.top(), Screen::Main);
  EXPECT_GT(app.render_scheduler.request_count, renders);

  // The settings state outlives the closed overlay: after reopening it holds the defaults, and the
  // highlight stays on row 2.
  app.state.navigation.push_overlay(Screen::Settings);  // reopened
  EXPECT_EQ(values_of(settings()), DEFAULTS);
  EXPECT_FALSE(settings().has_unsaved_changes);
  EXPECT_EQ(settings().selected, 2);
}

TEST_F(SettingsFixture, EscWithoutChangesOnlyCloses) {
  const auto start = app.state.operations_log.size();
  press(key(KeyCode::Esc));
  // Esc with no changes closes the overlay without a log line.
  EXPECT_EQ(app.state.operations_log.size(), start);
  EXPECT_EQ(app.state.navigation.top(), Screen::Main);
}

TEST_F(SettingsFixture, OtherKeysChangeNothing) {
  space_on(0);
  const SettingsState before = settings();
  const auto start = app.state.operations_log.size();
  const auto renders = app.render_scheduler.request_count;
  // Keys with no meaning here: none of them changes a value, logs anything, asks for a render or
  // closes the overlay.
  for (const KeyEvent& k : {ch(U'x'), key(KeyCode::Left), key(KeyCode::Tab), key(KeyCode::Backspace)}) {
    press(k);
  }
  EXPECT_EQ(settings().connected_mode, before.connected_mode);
  EXPECT_EQ(settings().has_unsaved_changes, before.has_unsaved_changes);
  EXPECT_EQ(settings().selected, before.selected);
  EXPECT_EQ(app.state.operations_log.size(), start);
  EXPECT_EQ(app.render_scheduler.request_count, renders);
  EXPECT_EQ(app.state.navigation.top(), Screen::Settings);
}

TEST_F(SettingsFixture, FreshScreenShowsDefaultsWithTheFirstGroupHighlighted) {
  const tui::Buffer buf = draw(app, 120, 40);
  // The top-left corner is a three-byte character, hence the three-byte substring.
  EXPECT_EQ(cells(buf, 0, 0, 120).substr(0, 3), "┌");
  EXPECT_NE(buf.row_text(0).find("⚙️  Settings ─"), std::string::npos) << buf.row_text(0);
  EXPECT_EQ(buf.row_text(0).find("Unsaved"), std::string::npos);
  EXPECT_EQ(buf.at(0, 0).fg, DEFAULT_THEME.brand);

  // The body starts at row 4 and column 1, inside the left border, with one entry per row: entry i
  // is compared with row 4 + i.
  const std::vector<std::string> body = {
      "",
      "▶ 🌐 Operation Mode",
      "    [●] Local    [ ] Connected",
      "    Offline mode - local tools and models only",
      "",
      "  🤖 AI Provider",
      "    Provider: openai",
      "    Model: gpt-4",
      "    API Key: Not set",
      "",
      "  🔗 Gateway Connection",
      "    URL: (none)",
      "    Status: Disconnected",
      "",
      "  🔄 Auto-Update",
      "    [✓] Enable automatic updates",
      "",
      "  🎨 Theme",
      "    Theme: Auto (dark)",
      "",
      "  👆 Mouse",
      "    [✓] Wheel and clicks (off: the terminal selects text)",
  };
  for (std::size_t i = 0; i < body.size(); ++i) {
    EXPECT_EQ(cells(buf, 1, static_cast<std::uint16_t>(4 + i), 118), body[i]) << "body line " << i + 1;
  }
  // The 22 body entries fill rows 4 to 25, so row 26 is blank.
  EXPECT_EQ(cells(buf, 1, 26, 118), "") << "nothing below the last group";
  EXPECT_EQ(buf.at(0, 3).fg, DEFAULT_THEME.info);
  EXPECT_EQ(buf.at(60, 25).bg, DEFAULT_THEME.panel);

  // Row 5, column 1 holds the highlight arrow of the first group.
  const tui::Style marker = buf.at(1, 5).style();
  EXPECT_EQ(marker.foreground, DEFAULT_THEME.brand);
  EXPECT_TRUE(marker.add_modifier & tui::BOLD);
  // Rows 6 and 7 are the first group's value and its muted italic description.
  EXPECT_EQ(buf.at(5, 6).fg, DEFAULT_THEME.info) << "highlighted group's value";
  EXPECT_EQ(buf.at(5, 7).fg, DEFAULT_THEME.text_muted);
  EXPECT_TRUE(buf.at(5, 7).modifier & tui::ITALIC);
  // Row 10 is the provider line: its label starts at column 5 and its value at column 15.
  EXPECT_EQ(buf.at(15, 10).fg, DEFAULT_THEME.text) << "provider value of a group not highlighted";
  EXPECT_EQ(buf.at(5, 10).fg, DEFAULT_THEME.text_muted) << "label";
  // Row 12 is the API key line, whose value starts at column 14. Row 16 is the gateway status
  // line, whose value starts at column 13.
  EXPECT_EQ(buf.at(14, 12).fg, DEFAULT_THEME.error) << "API key not set";
  EXPECT_EQ(buf.at(13, 16).fg, DEFAULT_THEME.text_dim) << "gateway disconnected";

  // The footer panel takes rows 37 and 38, with its title on row 37 and the hints on row 38.
  EXPECT_EQ(buf.at(0, 37).fg, DEFAULT_THEME.text_muted);
  EXPECT_NE(buf.row_text(37).find("⌨️  Actions"), std::string::npos) << buf.row_text(37);
  const std::string hints = "↑/↓ Navigate  │  Space Toggle  │  ESC Close";
  // With nothing unsaved, the footer offers no Enter hint.
  ASSERT_EQ(cells(buf, 0, 38, 120).find("Enter"), std::string::npos);
  const auto esc = column_of(buf, 38, "ESC");
  ASSERT_TRUE(esc.has_value()) << buf.row_text(38);
  EXPECT_EQ(buf.at(*esc, 38).fg, DEFAULT_THEME.brand);
  const auto start = column_of(buf, 38, hints);
  ASSERT_TRUE(start.has_value()) << buf.row_text(38);
  // The hints are centred in the 118 inner columns, which begin at column 1.
  EXPECT_EQ(*start, (118 - tui::display_width(hints)) / 2 + 1) << "centred in the footer";
  EXPECT_EQ(buf.at(*start, 38).fg, DEFAULT_THEME.info);
}

TEST_F(SettingsFixture, UnsavedChangesTurnHeaderAmberAndOfferSave) {
  space_on(0);
  space_on(3);
  settings().selected = 1;
  const tui::Buffer buf = draw(app, 120, 40);
  // The header gains the unsaved marker and turns the warning colour, and so does the border, down
  // to the right edge at column 119.
  EXPECT_NE(buf.row_text(0).find(" ⚙️  Settings (Unsaved Changes ●) "), std::string::npos) << buf.row_text(0);
  EXPECT_EQ(buf.at(0, 0).fg, DEFAULT_THEME.warning);
  EXPECT_EQ(buf.at(119, 2).fg, DEFAULT_THEME.warning);
  // With selected set to 1, the arrow has moved from row 5 to row 9.
  EXPECT_EQ(cells(buf, 1, 5, 118), "  🌐 Operation Mode");
  EXPECT_EQ(cells(buf, 1, 6, 118), "    [ ] Local    [●] Connected");
  // Connected mode swaps in a different description line.
  EXPECT_EQ(cells(buf, 1, 7, 118), "    Full mode - gateway access, server tools, Velkor, Ormandel");
  EXPECT_EQ(cells(buf, 1, 9, 118), "▶ 🤖 AI Provider");
  EXPECT_EQ(buf.at(15, 10).fg, DEFAULT_THEME.info) << "provider is now the highlighted value";
  EXPECT_EQ(cells(buf, 1, 19, 118), "    [ ] Enable automatic updates");

  // With changes pending, the footer offers Enter Save, and the ESC hint is bold because it also
  // discards.
  const auto enter = column_of(buf, 38, "↑/↓ Navigate  │  Space Toggle  │  Enter Save  │  ESC Discard & Close");
  ASSERT_TRUE(enter.has_value()) << buf.row_text(38);
  const auto save = column_of(buf, 38, "Enter");
  const auto esc = column_of(buf, 38, "ESC");
  EXPECT_EQ(buf.at(*save, 38).fg, DEFAULT_THEME.success);
  EXPECT_EQ(buf.at(*esc, 38).fg, DEFAULT_THEME.error);
  EXPECT_TRUE(buf.at(*esc, 38).modifier & tui::BOLD);
}

TEST_F(SettingsFixture, ConfiguredKeyShowsATick) {
  settings().api_key_configured = true;
  const tui::Buffer buf = draw(app, 120, 40);
  // A configured key shows a tick in the success colour in place of the error-coloured Not set.
  EXPECT_EQ(cells(buf, 1, 12, 118), "    API Key: Configured ✓");
  EXPECT_EQ(buf.at(14, 12).fg, DEFAULT_THEME.success);
}

// The header's CONNECTED and this row read the same record.
TEST_F(SettingsFixture, GatewayRowShowsTheAppsConnectionAndUrl) {
  // Both values come from app.state, not from the settings.
  app.state.gateway_connected = true;
  app.state.gateway_url = "http://gw.example:3001";
  tui::Buffer buf = draw(app, 120, 40);
  EXPECT_EQ(cells(buf, 1, 15, 118), "    URL: http://gw.example:3001");
  EXPECT_EQ(cells(buf, 1, 16, 118), "    Status: Connected ✓");
  EXPECT_EQ(buf.at(13, 16).fg, DEFAULT_THEME.success);
  app.state.gateway_connected = false;
  app.state.gateway_url.reset();
  buf = draw(app, 120, 40);
  EXPECT_EQ(cells(buf, 1, 15, 118), "    URL: (none)");
  EXPECT_EQ(cells(buf, 1, 16, 118), "    Status: Disconnected");
}

TEST_F(SettingsFixture, SmallTerminalShrinksTheBodyAndKeepsTheFooter) {
  // 50x12 is the smallest size that is drawn: the body's border closes on row 8, and the footer
  // takes rows 9 to 11.
  const tui::Buffer buf = draw(app, 50, 12);
  EXPECT_EQ(buf.at(0, 0).fg, DEFAULT_THEME.brand);
  EXPECT_EQ(buf.at(0, 3).fg, DEFAULT_THEME.info);
  EXPECT_EQ(cells(buf, 1, 5, 48), "▶ 🌐 Operation Mode");
  EXPECT_EQ(cells(buf, 1, 7, 48), "    Offline mode - local tools and models only");
  EXPECT_EQ(cells(buf, 0, 8, 50).substr(0, 3), "└") << "body ends above the footer";
  EXPECT_EQ(buf.at(0, 9).fg, DEFAULT_THEME.text_muted);
  EXPECT_EQ(buf.at(0, 11).fg, DEFAULT_THEME.text_muted);
  EXPECT_EQ(cells(buf, 0, 11, 50).substr(0, 3), "└");
}

TEST_F(SettingsFixture, BelowItsMinimumOnlyTheMessageShows) {
  // One row short of the minimum, only the size message is shown.
  const Rendered r{draw(app, 120, 11), {}};
  EXPECT_TRUE(r.contains("Terminal too small"));
  EXPECT_TRUE(r.contains("Required: 50x12"));
  EXPECT_FALSE(r.contains("Operation Mode"));
  // At 10x3, nothing draws a panel's bottom-right corner.
  EXPECT_NE(draw(app, 10, 3).at(9, 2).symbol, "┘") << "no panel squeezed into three rows";
}

TEST_F(SettingsFixture, SecondDrawIsIdentical) {
  space_on(1);
  const tui::Buffer first = draw(app, 120, 40);
  const tui::Buffer second = draw(app, 120, 40);
  // Drawing twice from the same state gives two buffers with no difference.
  EXPECT_TRUE(first.diff(second).empty());
}

TEST_F(SettingsFixture, ThemeRowCyclesAndSwitchesAtOnceMouseRowToggles) {
  // With no theme chosen, the App draws with auto_theme, which is Light here.
  app.state.auto_theme = ThemeName::Light;  // what the terminal's background asked for
  struct Step {
    std::uint8_t row;
    const char* line;
    std::optional<ThemeName> theme;
    ThemeName drawn_with;
    bool mouse;
    std::uint16_t shown_at;
    const char* shown;
  };
  // The steps run in order on one state. The Theme row goes to dark, light, high contrast and back
  // to auto, where theme is empty and drawing falls back to auto_theme. The Mouse row then turns
  // off and on again.
  const Step steps[] = {
      {4, "[SETTINGS] Theme: dark", ThemeName::Dark, ThemeName::Dark, true, 22, "    Theme: Dark"},
      {4, "[SETTINGS] Theme: light", ThemeName::Light, ThemeName::Light, true, 22, "    Theme: Light"},
      {4, "[SETTINGS] Theme: high-contrast", ThemeName::HighContrast, ThemeName::HighContrast, true, 22,
       "    Theme: High contrast"},
      {4, "[SETTINGS] Theme: auto", std::nullopt, ThemeName::Light, true, 22, "    Theme: Auto (light)"},
      {5, "[SETTINGS] Mouse: off", std::nullopt, ThemeName::Light, false, 25,
       "    [ ] Wheel and clicks (off: the terminal selects text)"},
      {5, "[SETTINGS] Mouse: on", std::nullopt, ThemeName::Light, true, 25,
       "    [✓] Wheel and clicks (off: the terminal selects text)"},
  };
  for (const Step& step : steps) {
    const auto start = app.state.operations_log.size();
    const auto renders = app.render_scheduler.request_count;
    space_on(step.row);
    EXPECT_EQ(log_since(start), std::vector<std::string>{step.line});
    EXPECT_EQ(settings().theme, step.theme) << step.line;
    EXPECT_EQ(app.state.theme_name, step.drawn_with) << step.line;
    // The colours in use change at once, before any save.
    EXPECT_EQ(app.theme(), screens::theme_colours(step.drawn_with, tui::ColorDepth::TrueColor)) << step.line;
    EXPECT_EQ(settings().mouse, step.mouse) << step.line;
    EXPECT_TRUE(settings().has_unsaved_changes) << step.line;
    EXPECT_GT(app.render_scheduler.request_count, renders) << step.line;
    // Theme shows on row 22 and Mouse on row 25, which are body entries 18 and 21.
    EXPECT_EQ(cells(draw(app, 120, 40), 1, step.shown_at, 118), step.shown) << step.line;
  }
}

// 80x24 leaves 16 body lines for 22: the body follows the highlight down and back up.
TEST_F(SettingsFixture, At80x24TheHighlightedGroupStaysInSight) {
  struct Case {
    std::uint8_t selected;
    const char* top;     // first body line
    const char* bottom;  // last body line
  };
  // The body has room for 16 of its 22 entries. Rows 0 to 3 fit in the top view. Row 4 scrolls
  // down until the Theme line is the last one shown, and row 5 scrolls to the very end. Going back
  // to row 0 scrolls to the top again.
  const Case cases[] = {
      {0, "", "    [✓] Enable automatic updates"},
      {3, "", "    [✓] Enable automatic updates"},
      {4, "    Offline mode - local tools and models only", "    Theme: Auto (dark)"},
      {5, "    Provider: openai", "    [✓] Wheel and clicks (off: the terminal selects text)"},
      {0, "", "    [✓] Enable automatic updates"},
  };
  for (const Case& c : cases) {
    settings().selected = c.selected;
    const tui::Buffer buf = draw(app, 80, 24);
    EXPECT_EQ(cells(buf, 1, 4, 78), c.top) << int(c.selected);
    EXPECT_EQ(cells(buf, 1, 19, 78), c.bottom) << int(c.selected);
    // Row 20 holds the body's bottom border, and row 22 holds the footer hints.
    EXPECT_EQ(cells(buf, 0, 20, 80).substr(0, 3), "└") << "the body's border is whole";
    EXPECT_NE(buf.row_text(22).find("Navigate"), std::string::npos) << "the footer stays";
  }
}

TEST_F(SettingsOnDisk, ThemeAndMouseAreSavedAndAnOlderFileLoadsTheirDefaults) {
  // A file without theme or mouse members loads as no theme with the mouse on, and gives no
  // start-up line.
  write_text(file(), R"({"connected_mode": false, "provider": "local", "model": "llama2", "auto_update": true})");
  restart();
  EXPECT_EQ(settings().theme, std::nullopt);
  EXPECT_TRUE(settings().mouse);
  EXPECT_TRUE(startup_lines().empty());

  // The Theme row steps from no theme to dark, and the Mouse row turns the mouse off.
  space_on(4);
  space_on(5);
  press(key(KeyCode::Enter));
  const auto saved = storage::load_settings(file()).data;
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->theme, "dark");
  EXPECT_FALSE(saved->mouse);
  // The save keeps the provider and model that the file already held.
  EXPECT_EQ(saved->provider, "local") << "what the older file held stays";

  restart();
  EXPECT_EQ(settings().theme, ThemeName::Dark);
  EXPECT_FALSE(settings().mouse);

  // From Dark, the Theme row steps to Light and the App switches at once; Esc then puts back Dark,
  // the saved value.
  space_on(4);
  EXPECT_EQ(app().state.theme_name, ThemeName::Light);
  press(key(KeyCode::Esc));
  EXPECT_EQ(settings().theme, ThemeName::Dark);
  EXPECT_EQ(app().state.theme_name, ThemeName::Dark) << "discarding switches the theme back";
}

// TUI_THEME chose the theme at start-up; only the Theme row itself may change it.
TEST_F(SettingsOnDisk, SavingOrDiscardingOtherRowsKeepsTheThemeInUse) {
  // Sets the theme in use directly, as a start-up choice would set it.
  app().use_theme(ThemeName::Light);
  space_on(3);
  press(key(KeyCode::Enter));
  EXPECT_EQ(app().state.theme_name, ThemeName::Light) << "after a save";
  space_on(5);
  press(key(KeyCode::Esc));
  EXPECT_EQ(app().state.theme_name, ThemeName::Light) << "after a discard";
}

TEST_F(SettingsOnDisk, SavingKeepsAThemeAnotherConsoleSavedAndSwitchesToIt) {
  space_on(5);
  // The file changes after this console's Mouse change and before its save.
  write_text(file(), R"({"connected_mode": false, "provider": "openai", "model": "gpt-4", "auto_update": true,
                         "theme": "high-contrast", "mouse": true})");
  press(key(KeyCode::Enter));
  const auto saved = storage::load_settings(file()).data;
  ASSERT_TRUE(saved);
  // The save keeps the theme that the file now holds and writes this console's mouse value into
  // the file.
  EXPECT_EQ(saved->theme, "high-contrast");
  EXPECT_FALSE(saved->mouse) << "this console's change";
  // Both the settings and the theme in use take the file's theme.
  EXPECT_EQ(settings().theme, ThemeName::HighContrast);
  EXPECT_EQ(app().state.theme_name, ThemeName::HighContrast);
}

}  // namespace
