// Every text cell of every screen, in every theme: both colours are the console's own, and
// the light and high-contrast themes keep their promised contrast in 24-bit and 256 colours.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <iomanip>
#include <iostream>
#include <map>
#include <sstream>

#include "fake_sender.hpp"
#include "keys.hpp"
#include "screen_test_util.hpp"
#include "screens/agent_builder/agent_builder.hpp"
#include "screens/palette.hpp"
#include "screens/settings/settings.hpp"
#include "screens/theme.hpp"

namespace {

using app::App;
using app::Screen;
using screens::ThemeName;
using tui::Color;
using tui::ColorDepth;

// One picture to check: `setup` prepares a fresh App, and then `render` draws it at width by
// height. Most scenes use the 120×40 default; smaller sizes exercise the layouts for a terminal
// that is too small.
struct Scene {
  std::string name;
  RenderFn render;
  std::function<void(App&)> setup;
  std::uint16_t width = 120;
  std::uint16_t height = 40;
};

// Every field is filled so that list and detail views have something to draw in each of their
// rows.
model::AgentInfo full_agent() {
  return {.name = "code-review",
          .description = "Reviews pull requests",
          .model = "gpt-4",
          .provider = "openai",
          .system_prompt = "You review code carefully and explain every finding",
          .temperature = 0.2F,
          .max_tokens = 4000,
          .tools = {"git", "lint"}};
}

// Sets both boot flags and puts the dashboard underneath, so the overlay is drawn as it appears in
// normal use.
void over_dashboard(App& a, Screen overlay) {
  a.state.boot_complete = a.state.boot_dismissed = true;
  a.state.navigation.navigate_to_base(Screen::Main);
  a.push_overlay(overlay);
}

void connected(App& a) {
  a.state.ws_connected = a.state.gateway_connected = a.state.gateway_healthy = true;
  a.state.gateway_url = "http://localhost:3001/gateway";
  a.state.cpu_usage = 0.9;
  a.state.memory_usage = 0.65;
  a.state.gateway_runs = 4;
  a.state.ormandel_status = "triggered";
}

// Adds one line for each tag prefix, one command echo and one untagged line, so each of these
// kinds of log line appears on screen.
void with_log(App& a) {
  for (const char* line : {"[SYSTEM] ready", "[GATEWAY] up", "[VELKOR] on", "[ORMANDEL] watching", "[WORKER] busy",
                           "> agents", "plain line"}) {
    a.state.operations_log.push_back(line);
  }
}

// Returns a reference into the App's own screen state, so changes made through it show up in the
// next render; at() throws if the App has no AgentBuilder screen.
screens::agent_builder::AgentBuilderState& builder(App& a) {
  return screens::agent_builder::state_of(a.screens.at(Screen::AgentBuilder));
}

void press(App& a, const tui::KeyEvent& key) {
  FakeSender sender;
  a.handle_input(key, sender);
}

// Step 5 also gets a selected tool, so that step is drawn with a selection in place.
void builder_step(App& a, std::size_t step) {
  over_dashboard(a, Screen::AgentBuilder);
  auto& b = builder(a);
  b.name = "bot";
  b.current_step = step;
  b.focused_field = 0;
  if (step == 5) b.selected_tools = {"time"};
}

// The details of the demonstration run in `status`, opened as the operator opens them.
void run_details(App& a, model::RunStatus status) {
  over_dashboard(a, Screen::RunManager);
  std::vector<model::RunInfo> runs = model::demo_runs();
  // Only runs with the requested status are kept, so the Enter below opens details of that kind of
  // run.
  std::erase_if(runs, [&](const model::RunInfo& run) { return run.status != status; });
  a.state.runs.replace(std::move(runs));
  FakeSender sender;
  a.handle_input(key(tui::KeyCode::Enter), sender);
}

std::vector<Scene> dashboard_scenes() {
  constexpr auto render_dashboard = render_module<Screen::Main>;
  return {
      {"dashboard local", render_dashboard,
       [](App& a) {
         with_log(a);
         a.state.command_input = "help";
       }},
      {"dashboard connected", render_dashboard,
       [](App& a) {
         connected(a);
         with_log(a);
         a.state.agents.clear();
         a.state.show_perf = true;
         a.state.prompt_cut = true;
       }},
      {"dashboard warnings", render_dashboard,
       [](App& a) {
         a.state.cpu_usage = 0.6;
         a.state.memory_usage = 0.3;
         a.state.velkor_mode = "monitor";
         a.state.ormandel_status = "watching";
         a.state.posture = "Degraded";
         // 60 log lines are more than a 40-row screen can show, so the log has to be cut.
         for (int i = 0; i < 60; ++i) a.state.operations_log.push_back("[HELP] line " + std::to_string(i));
       }},
      {"dashboard too small", render_dashboard, [](App&) {}, 60, 20},
      {"boot", render_module<app::Screen::Boot>,
       [](App& a) {
         a.state.boot_messages = {"Loading", "Ready"};
         a.state.boot_progress = 50;
         a.state.boot_complete = true;
       }},
  };
}

std::vector<Scene> agent_scenes() {
  constexpr RenderFn render_agent_list = render_module<Screen::AgentList>;
  // The list always starts with the fully filled agent and an agent that has only a name, so both
  // a complete row and a sparse row are drawn.
  const auto listed = [](App& a, std::vector<model::AgentInfo> more = {}) {
    over_dashboard(a, Screen::AgentList);
    std::vector<model::AgentInfo> agents{full_agent(), {.name = "plain"}};
    agents.insert(agents.end(), more.begin(), more.end());
    a.state.agent_records.take(std::move(agents));
  };
  return {
      {"agent list", render_agent_list,
       [=](App& a) {
         std::vector<model::AgentInfo> more;
         // 62 agents in total are more than fit on the screen, so the list has to scroll.
         for (int i = 0; i < 60; ++i) more.push_back({.name = "more-" + std::to_string(i)});
         listed(a, std::move(more));
         press(a, ch(U'/'));
       }},
      {"agent list delete", render_agent_list,
       [=](App& a) {
         listed(a);
         press(a, ch(U'd'));
       }},
      {"agent list empty", render_agent_list, [](App& a) { over_dashboard(a, Screen::AgentList); }},
      {"agent details", render_agent_list,
       [=](App& a) {
         listed(a);
         press(a, key(tui::KeyCode::Enter));
       }},
  };
}

std::vector<Scene> builder_scenes() {
  constexpr RenderFn render_agent_builder = render_module<Screen::AgentBuilder>;
  std::vector<Scene> scenes;
  // One scene per builder step, 1 to 6; each lambda captures `step` by value, so every scene keeps
  // its own step number.
  for (std::size_t step = 1; step <= 6; ++step) {
    scenes.push_back(
        {"builder step " + std::to_string(step), render_agent_builder, [step](App& a) { builder_step(a, step); }});
  }
  scenes.push_back({"builder errors", render_agent_builder, [](App& a) {
                      builder_step(a, 1);
                      builder(a).validation_errors = {"Name is required"};
                    }});
  scenes.push_back({"builder step 2 errors", render_agent_builder, [](App& a) {
                      builder_step(a, 2);
                      builder(a).validation_errors = {"Model is required"};
                      builder(a).confirm_discard = true;
                    }});
  // Steps 2, 4 and 6 are drawn again with a local model.
  for (const std::size_t step : {2, 4, 6}) {
    scenes.push_back({"builder local step " + std::to_string(step), render_agent_builder, [step](App& a) {
                        builder_step(a, step);
                        builder(a).use_local_model = true;
                      }});
  }
  scenes.push_back({"builder unpriced", render_agent_builder, [](App& a) {
                      builder_step(a, 4);
                      // A model name with no known price, so the unpriced case is drawn.
                      builder(a).model = "no-such-model";
                    }});
  return scenes;
}

std::vector<Scene> settings_and_runs_scenes() {
  const RenderFn render_run_manager = render_module<Screen::RunManager>;
  constexpr auto render_settings = render_module<Screen::Settings>;
  return {
      {"settings", render_settings, [](App& a) { over_dashboard(a, Screen::Settings); }},
      {"settings unsaved", render_settings,
       [](App& a) {
         over_dashboard(a, Screen::Settings);
         connected(a);
         a.settings().has_unsaved_changes = true;
         a.settings().api_key_configured = true;
         a.settings().selected = 2;
       }},
      {"run list", render_run_manager, [](App& a) { over_dashboard(a, Screen::RunManager); }},
      {"run list empty", render_run_manager,
       [](App& a) {
         over_dashboard(a, Screen::RunManager);
         a.state.runs.replace({});
       }},
      {"run details completed", render_run_manager, [](App& a) { run_details(a, model::RunStatus::Completed); }},
      {"run details failed", render_run_manager, [](App& a) { run_details(a, model::RunStatus::Failed); }},
      {"run details running", render_run_manager, [](App& a) { run_details(a, model::RunStatus::Running); }},
  };
}

// Keys as the operator presses them on the screen on top.
void press_keys(App& a, std::initializer_list<tui::KeyEvent> keys) {
  FakeSender sender;
  a.state.boot_complete = a.state.boot_dismissed = true;
  for (const tui::KeyEvent& k : keys) a.handle_input(k, sender);
}

std::vector<Scene> portal_scenes() {
  using tui::KeyCode;
  const RenderFn setup_portal = render_module<Screen::SetupPortal>;
  const RenderFn connection_portal = render_module<Screen::ConnectionPortal>;
  // Each helper turns a change to the gateway link into a scene setup that first makes its portal
  // the base screen, so the change is applied to the screen being drawn.
  const auto setup = [](std::function<void(App&, model::GatewayLink&)> change) {
    return [change](App& a) {
      a.state.navigation.navigate_to_base(Screen::SetupPortal);
      change(a, a.state.gateway_link);
    };
  };
  const auto portal = [](std::function<void(App&, model::GatewayLink&)> change) {
    return [change](App& a) {
      a.state.navigation.navigate_to_base(Screen::ConnectionPortal);
      change(a, a.state.gateway_link);
    };
  };
  using Link = model::GatewayLink;
  return {
      {"setup idle", setup_portal, setup([](App&, Link&) {})},
      {"setup running", setup_portal,
       setup([](App&, Link& s) { s.detection = {.local_available = true, .local_running = true}; })},
      {"setup found", setup_portal, setup([](App&, Link& s) {
         s.detection = {.local_available = true};
         s.detecting = true;
       })},
      {"setup missing", setup_portal, setup([](App&, Link& s) {
         s.detection = model::DetectionResult{};
         s.detection_error = "Detection failed";
       })},
      {"setup cloud", setup_portal, setup([](App& a, Link&) {
         press_keys(a, {key(KeyCode::Down), key(KeyCode::Enter)});
       })},
      {"setup custom", setup_portal, setup([](App& a, Link&) {
         press_keys(a, {key(KeyCode::Down), key(KeyCode::Down)});
       })},
      {"setup too small", setup_portal, setup([](App&, Link&) {}), 84, 40},
      {"connection idle", connection_portal, portal([](App& a, Link&) {
         FakeSender sender;
         a.carry_out(screens::Outcome{}.choose_gateway_url("http://" + std::string(2041, 'x')), sender);
         a.carry_out(screens::Outcome{}.go_to(Screen::ConnectionPortal), sender);
         press_keys(a, {ch(U'x')});
       })},
      {"connection username", connection_portal, portal([](App& a, Link&) { press_keys(a, {key(KeyCode::Tab)}); })},
      {"connection connecting", connection_portal, portal([](App&, Link& p) { p.connecting = true; })},
      {"connection error", connection_portal, portal([](App&, Link& p) { p.connect_error = "ECONNREFUSED"; })},
      {"connection log", connection_portal, portal([](App&, Link& p) {
         p.connect_error = "timeout";
         for (const auto level :
              {model::LogLevel::Info, model::LogLevel::Success, model::LogLevel::Warning, model::LogLevel::Error}) {
           p.add_activity("12:00:00", level, "step");
         }
       })},
      {"connection connected", connection_portal, portal([](App& a, Link& p) {
         p.connected = true;
         connected(a);
       })},
      {"connection verifying", connection_portal, portal([](App& a, Link& p) {
         p.connected = true;
         a.state.gateway_url = "http://localhost:3001";
       })},
      {"connection at its minimum size", connection_portal, portal([](App&, Link& p) { p.connecting = true; }), 60, 22},
      {"connection too small", connection_portal, portal([](App&, Link&) {}), 59, 30},
      {"help", render_module<Screen::Help>, [](App& a) { over_dashboard(a, Screen::Help); }},
  };
}

// Concatenates every group of scenes into one list. `part` is a non-const copy of each vector, so
// its scenes can be moved out.
std::vector<Scene> all_scenes() {
  std::vector<Scene> all;
  for (auto part :
       {dashboard_scenes(), agent_scenes(), builder_scenes(), settings_and_runs_scenes(), portal_scenes()}) {
    all.insert(all.end(), std::make_move_iterator(part.begin()), std::make_move_iterator(part.end()));
  }
  return all;
}

// Rules, borders, bars and blanks carry no text to read; the dashboard's rules are dashes.
bool holds_text(std::string_view symbol) {
  // An empty cell, a space and a dash count as blank; dashes are blank because the dashboard draws
  // its rules with them.
  if (symbol.empty() || symbol == " " || symbol == "-") return false;
  const auto* s = reinterpret_cast<const unsigned char*>(symbol.data());
  // U+2500..U+259F: box drawing and block elements, E2 94 80 .. E2 96 9F in UTF-8.
  const bool lines_and_blocks = symbol.size() == 3 && s[0] == 0xE2 && s[1] >= 0x94 && s[1] <= 0x96;
  return !lines_and_blocks;
}

struct Pair {
  Color fg;
  Color bg;
  // Orders by kind and then channels, text colour first, so a std::map holds each distinct text
  // and background pair once. For indexed colours the index is kept in r.
  friend bool operator<(const Pair& a, const Pair& b) {
    const auto key = [](const Color& c) { return std::tuple(c.kind, c.r, c.g, c.b); };
    return std::tuple(key(a.fg), key(a.bg)) < std::tuple(key(b.fg), key(b.bg));
  }
};

// Where a pair was first seen: enough for a reader to find the text.
struct Sighting {
  std::string scene;
  std::string row;
};

using Pairs = std::map<Pair, Sighting>;

// On an all-space row, find_first_not_of returns npos, so erase empties the string;
// find_last_not_of then returns npos, npos + 1 wraps to 0, and substr yields "".
std::string trimmed(std::string text) {
  text.erase(0, text.find_first_not_of(' '));
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

// Drawn as App::render draws: the screen, then what the theme does to bold.
Rendered rendered(const Scene& scene, ThemeName name = ThemeName::Dark, ColorDepth depth = ColorDepth::TrueColor) {
  // Colour depth and theme are set before the scene's setup, so the setup and the rendering both
  // see them.
  App a{std::nullopt};
  a.state.color_depth = depth;
  a.use_theme(name);
  scene.setup(a);
  Rendered r = render_screen(scene.render, a, scene.width, scene.height);
  screens::keep_bold_readable(r.buffer, a.theme());
  return r;
}

// Collects every distinct pair of text colour and background colour from all text cells, keeping
// the first place each pair was seen. In reversed cells the terminal swaps the two colours, so the
// pair is stored swapped too.
Pairs text_pairs(const std::vector<Scene>& scenes, ThemeName name, ColorDepth depth) {
  Pairs pairs;
  for (const Scene& scene : scenes) {
    const Rendered r = rendered(scene, name, depth);
    for (std::uint16_t y = 0; y < scene.height; ++y) {
      for (std::uint16_t x = 0; x < scene.width; ++x) {
        const tui::Cell& cell = r.at(x, y);
        if (!holds_text(cell.symbol.view())) continue;
        const bool reversed = (cell.modifier & tui::REVERSED) != 0;
        pairs.try_emplace({reversed ? cell.bg : cell.fg, reversed ? cell.fg : cell.bg},
                          Sighting{scene.name, trimmed(r.row(y))});
      }
    }
  }
  return pairs;
}

// Gives the colour the terminal would show. An indexed colour is looked up in the 256-colour
// palette. In 256-colour mode an RGB colour is first rounded to its nearest palette entry, so the
// contrast tests judge what is actually displayed.
tui::Rgb shown(const Color& c, bool palette256) {
  if (c.kind == Color::Kind::Indexed) return tui::palette256_rgb(c.r);
  const tui::Rgb rgb{c.r, c.g, c.b};
  return palette256 ? tui::palette256_rgb(tui::nearest_palette256(rgb)) : rgb;
}

// Relative luminance as in WCAG: each sRGB channel is linearised (values at or below 0.04045 are
// scaled down linearly, the rest follow the 2.4 power curve), then weighted. White gives 1.0 and
// black gives 0.
double luminance(tui::Rgb c) {
  const auto linear = [](std::uint8_t v) {
    const double s = v / 255.0;
    return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * linear(c.r) + 0.7152 * linear(c.g) + 0.0722 * linear(c.b);
}

// WCAG contrast ratio with the lighter colour on top. For black on white: (1 + 0.05) / (0 + 0.05)
// = 21, the maximum; equal colours give 1.
double contrast(tui::Rgb a, tui::Rgb b) {
  const double la = luminance(a);
  const double lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

std::string describe(const Color& c) {
  std::ostringstream out;
  if (c.kind == Color::Kind::Reset) return "default";
  if (c.kind == Color::Kind::Indexed) out << "index " << int{c.r};
  else out << "rgb(" << int{c.r} << "," << int{c.g} << "," << int{c.b} << ")";
  return out.str();
}

std::string describe(const Pair& p, const Sighting& s) {
  return s.scene + ": \"" + s.row + "\" " + describe(p.fg) + " on " + describe(p.bg);
}

class ThemeContrast : public testing::Test {
 protected:
  // Every call rebuilds all scenes and renders them afresh, so no test sees App state left by
  // another.
  static Pairs pairs_in(ThemeName name, ColorDepth depth) { return text_pairs(all_scenes(), name, depth); }
};

TEST_F(ThemeContrast, NoTextKeepsTheTerminalsDefaultColours) {
  for (const auto name : {ThemeName::Dark, ThemeName::Light, ThemeName::HighContrast}) {
    for (const auto& [pair, seen] : pairs_in(name, ColorDepth::TrueColor)) {
      EXPECT_TRUE(pair.fg.kind != Color::Kind::Reset && pair.bg.kind != Color::Kind::Reset)
          << screens::theme_name_text(name) << " " << describe(pair, seen);
    }
  }
}

// A cell whose background is Reset shows the terminal's own background. gtest streams the failure
// message only when the check fails, so `first` is always set whenever it is read.
TEST_F(ThemeContrast, EveryScreenPaintsTheWholeTerminal) {
  for (const Scene& scene : all_scenes()) {
    const Rendered r = rendered(scene);
    std::size_t holes = 0;
    std::optional<std::pair<int, int>> first;
    for (std::uint16_t y = 0; y < scene.height; ++y) {
      for (std::uint16_t x = 0; x < scene.width; ++x) {
        if (r.at(x, y).bg.kind != Color::Kind::Reset) continue;
        if (holes++ == 0) first = {x, y};
      }
    }
    EXPECT_EQ(holes, 0U) << scene.name << ": the terminal's own background shows, first at column " << first->first
                         << " row " << first->second;
  }
}

TEST_F(ThemeContrast, LightAndHighContrastReachTheirRatioIn24BitAnd256Colours) {
  // 4.5:1 and 7:1 are the WCAG AA and AAA minimums for normal text.
  const struct {
    ThemeName name;
    double minimum;
  } cases[] = {{ThemeName::Light, 4.5}, {ThemeName::HighContrast, 7.0}};
  for (const auto& c : cases) {
    const Pairs pairs = pairs_in(c.name, ColorDepth::TrueColor);
    // Requires at least ten distinct pairs, so the check cannot pass merely because the scenes
    // drew almost nothing.
    EXPECT_GE(pairs.size(), 10U) << "the scenes show too few colour pairs to judge";
    for (const auto& [pair, seen] : pairs) {
      if (pair.fg.kind == Color::Kind::Reset || pair.bg.kind == Color::Kind::Reset) continue;  // the test above
      // Each pair is checked twice: as sent in 24-bit colour, and after rounding to the 256-colour
      // palette.
      for (const bool palette256 : {false, true}) {
        const double ratio = contrast(shown(pair.fg, palette256), shown(pair.bg, palette256));
        EXPECT_GE(ratio, c.minimum) << screens::theme_name_text(c.name) << (palette256 ? " in 256 colours " : " ")
                                    << describe(pair, seen) << " is " << std::setprecision(3) << ratio << ":1";
      }
    }
  }
}

// The light variant draws on the terminal's own background, in its own text colour where no
// palette colour is readable on white; the others paint both colours.
TEST_F(ThemeContrast, SixteenColourVariantsKeepEveryPairApart) {
  for (const auto name : {ThemeName::Dark, ThemeName::Light, ThemeName::HighContrast}) {
    for (const auto& [pair, seen] : pairs_in(name, ColorDepth::Ansi16)) {
      const std::string where = std::string(screens::theme_name_text(name)) + " " + describe(pair, seen);
      if (name == ThemeName::Light && (pair.fg.kind == Color::Kind::Reset || pair.bg.kind == Color::Kind::Reset)) {
        // Where the light theme leaves a colour to the terminal, its text may still be a palette
        // colour, but only one of the first eight.
        EXPECT_FALSE(pair.fg.kind == Color::Kind::Indexed && pair.fg.r >= 8) << "bright text on white: " << where;
        continue;
      }
      // Outside the light theme's exceptions, both colours must be palette indices: text from the
      // sixteen colours, background from the first eight, never the same index, and never bright
      // black (8) on black (0).
      ASSERT_TRUE(pair.fg.kind == Color::Kind::Indexed && pair.bg.kind == Color::Kind::Indexed) << where;
      EXPECT_LT(pair.fg.r, 16) << where;
      EXPECT_LT(pair.bg.r, 8) << "the Linux console has no bright backgrounds: " << where;
      EXPECT_NE(pair.fg.r, pair.bg.r) << where;
      EXPECT_FALSE(pair.fg.r == 8 && pair.bg.r == 0) << "bright black on black: " << where;
    }
  }
}

// The dark theme is the designed palette, dim greys and all: its pairs below 4.5:1 are listed,
// not failed; none may fall below its dimmest designed pair (grey on the panel, about 1.7:1).
TEST_F(ThemeContrast, DarkThemeListsItsWeakPairsAndHidesNoText) {
  std::size_t weak = 0;
  for (const auto& [pair, seen] : pairs_in(ThemeName::Dark, ColorDepth::TrueColor)) {
    const double ratio = contrast(shown(pair.fg, false), shown(pair.bg, false));
    // Every pair must stay above 1.6:1; pairs below 4.5:1 are only printed and counted.
    EXPECT_GT(ratio, 1.6) << "text that hardly shows: " << describe(pair, seen);
    if (ratio >= 4.5) continue;
    ++weak;
    std::cout << "  dark " << std::fixed << std::setprecision(2) << ratio << ":1  " << describe(pair, seen) << "\n";
  }
  std::cout << "  dark pairs below 4.5:1: " << weak << "\n";
}

// VTE's own palette: 0xC0 a channel, 0x3F more for the bright eight.
tui::Rgb vte_colour(std::uint8_t i) {
  const auto level = [i](int bit) { return static_cast<std::uint8_t>(((i & bit) != 0 ? 192 : 0) + (i >= 8 ? 63 : 0)); };
  return {level(1), level(2), level(4)};
}

// The Linux console's VGA palette: 0xAA a channel, 0x55 more for the bright eight, brown for yellow.
tui::Rgb linux_colour(std::uint8_t i) {
  if (i == 3) return {170, 85, 0};
  const auto level = [i](int bit) { return static_cast<std::uint8_t>(((i & bit) != 0 ? 170 : 0) + (i >= 8 ? 85 : 0)); };
  return {level(1), level(2), level(4)};
}

// The first sixteen colours as three terminals show them by default, and whether they draw bold
// text in colours 0-7 in the bright eight (xterm's boldColors, the Linux console's intensity).
struct TerminalPalette {
  const char* name;
  tui::Rgb (*colour)(std::uint8_t index);
  bool bold_is_bright;
};

// For xterm, the first sixteen entries of the 256-colour palette serve as its default colours.
const TerminalPalette PALETTES[] = {
    {"xterm", tui::palette256_rgb, true},
    {"VTE", vte_colour, false},
    {"Linux console", linux_colour, true},
};

// A cell's text and background colours on `terminal` with black text on white by default.
std::pair<tui::Rgb, tui::Rgb> on_terminal(const tui::Cell& cell, const TerminalPalette& terminal) {
  const auto shown_as = [&](const Color& c, tui::Rgb fallback, bool bold) {
    if (c.kind == Color::Kind::Reset) return fallback;
    return terminal.colour(bold && terminal.bold_is_bright && c.r < 8 ? static_cast<std::uint8_t>(c.r + 8) : c.r);
  };
  const bool bold = (cell.modifier & tui::BOLD) != 0;
  tui::Rgb ink = shown_as(cell.fg, {0, 0, 0}, bold);
  tui::Rgb paper = shown_as(cell.bg, {255, 255, 255}, false);
  if ((cell.modifier & tui::REVERSED) != 0) std::swap(ink, paper);
  return {ink, paper};
}

// In xterm on white, bold green and yellow were #00FF00 and #FFFF00 on light grey: about 1.1:1.
TEST_F(ThemeContrast, LightSixteenColoursReachFourAndAHalfOnWhiteInXtermVteAndTheLinuxConsole) {
  for (const TerminalPalette& terminal : PALETTES) {
    std::size_t cells = 0;
    for (const Scene& scene : all_scenes()) {
      const Rendered r = rendered(scene, ThemeName::Light, ColorDepth::Ansi16);
      for (std::uint16_t y = 0; y < scene.height; ++y) {
        for (std::uint16_t x = 0; x < scene.width; ++x) {
          const tui::Cell& cell = r.at(x, y);
          if (!holds_text(cell.symbol.view())) continue;
          ++cells;
          const auto [ink, paper] = on_terminal(cell, terminal);
          const double ratio = contrast(ink, paper);
          EXPECT_GE(ratio, 4.5) << terminal.name << " " << scene.name << ": \"" << trimmed(r.row(y)) << "\" column "
                                << x << " " << describe(cell.fg) << " on " << describe(cell.bg)
                                << ((cell.modifier & tui::BOLD) != 0 ? " bold" : "") << " is " << std::setprecision(3)
                                << ratio << ":1";
          // Leaves the whole test at the first failing cell, so a bad colour reports one line
          // rather than thousands.
          if (ratio < 4.5) return;  // one is enough to read
        }
      }
    }
    // The scenes must hold more than 10,000 text cells for each terminal, so the check covers real
    // screens.
    EXPECT_GT(cells, 10'000U) << "the scenes show too little text to judge";
  }
}

// The application takes bold off palette colours on every frame, not only the test above.
TEST_F(ThemeContrast, TheApplicationDrawsNoBoldInPaletteColoursOnTheLightSixteenColourTheme) {
  App a{std::nullopt};
  a.state.color_depth = ColorDepth::Ansi16;
  a.use_theme(ThemeName::Light);
  a.skip_boot();
  // Draws through App::render itself rather than a single screen module, so whatever it does to
  // bold on each frame is included.
  const Rendered r = render_screen([](tui::Frame& f, const App& app) { app.render(f); }, a, 120, 40);
  // find returns row first and column second, hence the swapped arguments to at(x, y).
  const auto brand = r.find("Tarnel.");
  ASSERT_TRUE(brand);
  EXPECT_EQ(r.at(brand->second, brand->first).fg, Color::indexed(5));
  EXPECT_FALSE(bold(r.at(brand->second, brand->first))) << "bold magenta is drawn bright, and fades on white";
  const auto mode = r.find("LOCAL");
  ASSERT_TRUE(mode);
  EXPECT_TRUE(bold(r.at(mode->second, mode->first))) << "the terminal's own colour keeps its bold";
}

}  // namespace
