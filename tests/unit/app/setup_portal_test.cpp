/*
 * Tests for the Setup Portal screen, which drive a whole App through its key handler and inspect
 * the frames its render module draws. The fixture finishes boot, makes the portal the base screen
 * and parks the render scheduler so that only forced renders come due. Its helpers read the
 * highlighted option back from the drawn text rather than from state. Layout tests compare whole
 * grids and per-cell colours at the 85 x 25 minimum, at larger sizes and at sizes below it.
 * Behaviour tests press keys, then check navigation, the operations log, render requests, and what
 * the connection portal shows or sends through the fake sender.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "fake_sender.hpp"
#include "keys.hpp"
#include "screen_test_util.hpp"
#include "screens/palette.hpp"
#include "tui/buffer.hpp"
#include "variables.hpp"

namespace {

using app::App;
using app::Screen;
using model::DetectionResult;
using tui::KeyCode;
using tui::KeyEvent;

// Labels in list order, so index 0..2 here matches the option numbers used by highlighted() and
// highlight(); each is drawn after its own icon.
constexpr const char* OPTION_NAMES[] = {"Local Bundle", "Tarnel Server", "Custom URL"};

struct SetupPortalFixture : ::testing::Test {
  App app{std::nullopt};
  // Records outgoing messages; tests read sender.sent to see what Enter on the connection portal
  // submitted.
  FakeSender sender;
  SetupPortalFixture() {
    // Both boot flags are set so each test starts past boot, with the portal as the only base
    // screen.
    app.state.boot_complete = app.state.boot_dismissed = true;
    app.state.navigation.navigate_to_base(Screen::SetupPortal);
    // A long interval: only a forced render is due at once.
    app.render_scheduler.min_interval = std::chrono::hours(1);
    // Stamping last_render now keeps the hour from counting as already elapsed, so render_due
    // turns true only when a key handler forces it.
    app.render_scheduler.last_render = app::Clock::now();
  }
  model::GatewayLink& link() { return app.state.gateway_link; }
  // Every key pressed in these tests is expected to make handle_input return false; a true result
  // fails the test at the press.
  void press(const KeyEvent& k) { EXPECT_FALSE(app.handle_input(k, sender)); }
  tui::Buffer draw(std::uint16_t w, std::uint16_t h) {
    // Only the buffer of the render result is kept.
    return render_screen(render_module<Screen::SetupPortal>, app, w, h).buffer;
  }
  /// The option the list marks, as drawn.
  std::size_t highlighted() {
    // A fresh 85 x 25 frame is drawn on every call, so the answer always reflects the current
    // state.
    const Rendered r{draw(85, 25), std::nullopt};
    for (std::size_t i = 0; i < 3; ++i) {
      // Matches the marker, icon and name together, e.g. "► [≡] Tarnel Server" for option 1; the
      // icons follow OPTION_NAMES order.
      if (r.contains(std::string("► ") + (i == 0 ? "[■] " : i == 1 ? "[≡] " : "[◆] ") + OPTION_NAMES[i])) return i;
    }
    // 3 is past the last index and means no option was drawn as marked, so any comparison with
    // 0..2 fails.
    return 3;
  }
  /// Moves the highlight to `option` with Down, as an operator would.
  void highlight(std::size_t option) {
    // While detecting, the portal ignores Down (see WhileDetectingOnlyEscWorks), so detection is
    // switched off for the moves and restored afterwards, leaving the caller's state as it was.
    const bool detecting = std::exchange(link().detecting, false);
    // The list wraps after three options, so at most three presses visit every option; e.g.
    // reaching 2 from 0 takes two.
    for (int i = 0; i < 3 && highlighted() != option; ++i) press(key(KeyCode::Down));
    link().detecting = detecting;
    // In this void helper a failing ASSERT returns only from the helper, though the fatal failure
    // is still recorded for the test.
    ASSERT_EQ(highlighted(), option);
  }
  /// Fills the connection portal's form, then comes back here.
  void fill_connection_form(const std::string& url, const std::string& username) {
    // Opens the connection portal with url already chosen. Tab then leaves the URL field, so each
    // character of username is typed into the user name field, which is what
    // F2OpensTheConnectionPortalAsItIs later sees sent.
    app.carry_out(screens::Outcome{}.choose_gateway_url(url).go_to(Screen::ConnectionPortal), sender);
    press(key(KeyCode::Tab));
    for (const char c : username) press(ch(static_cast<char32_t>(c)));
    // Returns by resetting the base screen directly, so no closing key is pressed and nothing is
    // logged for the way back.
    app.state.navigation.navigate_to_base(Screen::SetupPortal);
  }
  /// The connection portal as drawn at 80 x 28.
  Rendered connection_portal() { return render_screen(render_module<Screen::ConnectionPortal>, app, 80, 28); }
  // Inner rows of the details panel at 85 x 25 (rows 7 .., column 35 ..).
  std::vector<std::string> detail_rows(std::size_t count) {
    const tui::Buffer buf = draw(85, 25);
    std::vector<std::string> rows;
    // 49 cells span columns 35..83, the inside of the details panel whose borders sit at columns
    // 34 and 84.
    for (std::size_t i = 0; i < count; ++i) rows.push_back(cells(buf, 35, static_cast<std::uint16_t>(7 + i), 49));
    return rows;
  }
  // Only lines appended from index start onward are returned, so a test compares just what its own
  // keys logged.
  std::vector<std::string> log_since(std::size_t start) const { return log_lines_since(app, start); }
};

TEST_F(SetupPortalFixture, TooSmallInEitherDimensionShowsOnlyTheMessage) {
  struct Case {
    std::uint16_t w, h;
    bool required_fits;  // the message gets a third of the height
  };
  // 84 is one column short of the 85 minimum and 24 one row short of 25; 200 x 20 is wide enough
  // but too low, and there the Required line is not expected.
  for (const Case c : {Case{84, 40, true}, Case{120, 24, true}, Case{84, 24, true}, Case{200, 20, false}}) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    const tui::Buffer buf = draw(c.w, c.h);
    std::vector<std::string> expected(c.h);
    // E.g. for h 40: 40 / 3 = 13, so the title is on row 14, "Terminal too small" on 16, Current
    // on 18 and Required on 19. For h 20, a third is 6 rows, one fewer than the 7 the message
    // needs with Required.
    const std::size_t top = c.h / 3u + 1;  // below the message's own empty first line
    expected[top] = centred("Setup Portal", c.w);
    expected[top + 2] = centred("Terminal too small", c.w);
    expected[top + 4] = centred("Current: " + std::to_string(c.w) + "x" + std::to_string(c.h), c.w);
    if (c.required_fits) expected[top + 5] = centred("Required: 85x25", c.w);
    EXPECT_EQ(grid(buf), expected);

    const auto y = [&](std::size_t row) { return static_cast<std::uint16_t>(top + row); };
    // Centres by halving the spare width, e.g. (84 - 12) / 2 = 36 for "Setup Portal" at width 84.
    const auto x = [&](const char* text) { return static_cast<std::uint16_t>((c.w - tui::display_width(text)) / 2); };
    EXPECT_EQ(buf.at(x("Setup Portal"), y(0)).fg, DEFAULT_THEME.brand);
    EXPECT_TRUE(bold(buf.at(x("Setup Portal"), y(0))));
    EXPECT_EQ(buf.at(x("Terminal too small"), y(2)).fg, DEFAULT_THEME.error);
    EXPECT_EQ(buf.at(x("Current: 84x40"), y(4)).fg, DEFAULT_THEME.text_muted);
    if (c.required_fits) {
      EXPECT_EQ(buf.at(x("Required: 85x25"), y(5)).fg, DEFAULT_THEME.text);
    }
    // The panel background fills the whole screen, not just the message rows.
    for (std::uint16_t row = 0; row < c.h; ++row) {
      for (std::uint16_t col = 0; col < c.w; ++col)
        ASSERT_EQ(buf.at(col, row).bg, DEFAULT_THEME.panel) << col << "," << row;
    }
  }
}

TEST_F(SetupPortalFixture, MinimumSizeDrawsTheWholePortal) {
  const tui::Buffer buf = draw(85, 25);
  const std::vector<std::string> expected = {
      "┌ ⚙ Gateway Setup Portal ───────────────────────────────────────────────────────────┐",
      "│                                                                                   │",
      "└───────────────────────────────────────────────────────────────────────────────────┘",
      "│                Choose how you want to connect to a Gateway server.                │",
      "│                                                                                   │",
      "│                                                                                   │",
      "┌ Gateway Options ───────────────┐┌ [■] Local Bundle ───────────────────────────────┐",
      "│► [■] Local Bundle              ││                                                 │",
      "│  [≡] Tarnel Server             ││Local Bundle Gateway                             │",
      "│  [◆] Custom URL                ││Runs on your machine                             │",
      "│                                ││                                                 │",
      "│                                ││Press Enter to connect                           │",
      "│                                ││                                                 │",
      "│                                ││                                                 │",
      "│                                ││                                                 │",
      "│                                ││                                                 │",
      "│                                ││                                                 │",
      "│                                ││                                                 │",
      "│                                ││                                                 │",
      "│                                ││                                                 │",
      "│                                ││                                                 │",
      "└────────────────────────────────┘└─────────────────────────────────────────────────┘",
      "┌───────────────────────────────────────────────────────────────────────────────────┐",
      "│                   ↑↓ Navigate  │  Enter Continue  │  ESC Cancel                   │",
      "└───────────────────────────────────────────────────────────────────────────────────┘",
  };
  EXPECT_EQ(grid(buf), expected);

  // Title bar: bold violet border, title text in the default colour and weight.
  EXPECT_EQ(buf.at(0, 0).fg, DEFAULT_THEME.brand);
  // Column 84 of row 2 is the bottom-right corner of the title box.
  EXPECT_TRUE(bold(buf.at(84, 2)));
  EXPECT_EQ(buf.at(4, 0).fg, DEFAULT_THEME.text);
  EXPECT_FALSE(bold(buf.at(4, 0)));
  EXPECT_EQ(buf.at(0, 3).fg, DEFAULT_THEME.text) << "description borders without a colour are body text";
  // Column 17 of row 3 is the first letter of the centred description.
  EXPECT_EQ(buf.at(17, 3).fg, DEFAULT_THEME.text_muted);
  // Options: cyan frame, the selected item cyan and bold, the others dim.
  EXPECT_EQ(buf.at(0, 6).fg, DEFAULT_THEME.info);
  EXPECT_EQ(buf.at(1, 7).fg, DEFAULT_THEME.info);
  // Column 5 of row 7 falls inside the marked Local Bundle item; row 8 is the unmarked Tarnel
  // Server.
  EXPECT_TRUE(bold(buf.at(5, 7)));
  EXPECT_EQ(buf.at(5, 8).fg, DEFAULT_THEME.text_dim);
  EXPECT_FALSE(bold(buf.at(5, 8)));
  // Column 34 of row 6 is the details panel's top-left corner.
  EXPECT_EQ(buf.at(34, 6).fg, DEFAULT_THEME.text_muted);
  // Row 8 starts "Local Bundle Gateway" and row 11 starts "Press Enter to connect", in different
  // colours.
  EXPECT_EQ(buf.at(35, 8).fg, DEFAULT_THEME.success);
  EXPECT_EQ(buf.at(35, 11).fg, DEFAULT_THEME.info);
  // Footer hints.
  EXPECT_EQ(buf.at(0, 22).fg, DEFAULT_THEME.text_muted);
  // In the footer, the arrows start at column 20, Enter at 36 and ESC at 55, while the label
  // "Navigate" starts at 23; keys are coloured and labels muted.
  EXPECT_EQ(buf.at(20, 23).fg, DEFAULT_THEME.info);
  EXPECT_EQ(buf.at(36, 23).fg, DEFAULT_THEME.success);
  EXPECT_EQ(buf.at(55, 23).fg, DEFAULT_THEME.brand);
  EXPECT_EQ(buf.at(23, 23).fg, DEFAULT_THEME.text_muted);
  for (std::uint16_t y = 0; y < 25; ++y) {
    for (std::uint16_t x = 0; x < 85; ++x) ASSERT_EQ(buf.at(x, y).bg, DEFAULT_THEME.panel) << x << "," << y;
  }
  // Drawing changes nothing, so two frames of the same state do not differ.
  EXPECT_TRUE(buf.diff(draw(85, 25)).empty()) << "a second frame is identical";
}

TEST_F(SetupPortalFixture, LargeTerminalCentresACappedPortal) {
  const tui::Buffer buf = draw(200, 60);
  // 110 x 38 at (45, 11); the list takes 40 % (44 columns).
  EXPECT_EQ(cells(buf, 0, 11, 200), std::string(45, ' ') + "┌ ⚙ Gateway Setup Portal " + tui::repeat("─", 84) + "┐");
  EXPECT_EQ(buf.at(154, 48).symbol, "┘");
  // Row 17 is 11 + 6, the options row at the minimum size shifted down. "┌ Gateway Options " (18
  // cells) plus 25 dashes plus "┐" make the 44-column list, so the details border starts at column
  // 89.
  EXPECT_EQ(cells(buf, 45, 17, 62), "┌ Gateway Options " + tui::repeat("─", 25) + "┐┌ [■] Local Bundle");
  EXPECT_EQ(cells(buf, 89, 18, 40), "│");
  EXPECT_EQ(cells(buf, 45, 18, 30), "│► [■] Local Bundle");
  // Rows outside 11..48 stay blank.
  for (std::uint16_t y : {0, 10, 49, 59}) EXPECT_EQ(cells(buf, 0, y, 200), "") << y;
  EXPECT_EQ(cells(buf, 0, 30, 45), "");
  EXPECT_EQ(cells(buf, 155, 30, 45), "");
  EXPECT_EQ(buf.at(0, 0).bg, DEFAULT_THEME.panel);
  EXPECT_EQ(buf.at(199, 59).bg, DEFAULT_THEME.panel);
  // The footer's top border is on row 46, two rows above the bottom edge at 48.
  EXPECT_EQ(cells(buf, 45, 46, 110), "┌" + tui::repeat("─", 108) + "┐") << "footer at the bottom";
}

TEST_F(SetupPortalFixture, TitleAndFooterFollowTheState) {
  struct Case {
    bool detecting;
    std::optional<std::string> error;
    const char* title;
    screens::Color colour;
    const char* footer;
  };
  const char* hints = "↑↓ Navigate  │  Enter Continue  │  ESC Cancel";
  const Case cases[] = {
      {false, std::nullopt, " ⚙ Gateway Setup Portal ", DEFAULT_THEME.brand, hints},
      {true, std::nullopt, " ⚙ Gateway Setup Portal - Detecting... ", DEFAULT_THEME.brand,
       "Detecting Gateway options..."},
      {false, "Failed to start detection", " ⚙ Gateway Setup Portal - Error ", DEFAULT_THEME.error, hints},
      {true, "late", " ⚙ Gateway Setup Portal - Error ", DEFAULT_THEME.error, "Detecting Gateway options..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    link().detecting = c.detecting;
    link().detection_error = c.error;
    const tui::Buffer buf = draw(85, 25);
    // The title text is followed directly by a border dash.
    EXPECT_TRUE(cells(buf, 0, 0, 85).starts_with(std::string("┌") + c.title + "─")) << buf.row_text(0);
    EXPECT_EQ(buf.at(0, 0).fg, c.colour);
    // Column 84 of row 1 is the title box's right border, which takes the same colour as its
    // corner.
    EXPECT_EQ(buf.at(84, 1).fg, c.colour);
    EXPECT_EQ(buf.at(4, 0).fg, DEFAULT_THEME.text);
    EXPECT_EQ(cells(buf, 1, 23, 83), centred(c.footer, 83));
  }
  const tui::Buffer buf = draw(85, 25);
  // The loop leaves the last case's state in place. "Detecting Gateway options..." is 28 wide,
  // centred in 83 from column 1, so it starts at 1 + (83 - 28) / 2 = 28.
  EXPECT_EQ(buf.at(28, 23).fg, DEFAULT_THEME.warning) << "the detection line";
}

TEST_F(SetupPortalFixture, LocalBundleDetailsFollowTheDetection) {
  struct Case {
    const char* name;
    std::optional<DetectionResult> detection;
    std::vector<std::string> rows;
  };
  const std::vector<std::string> heading = {"", "Local Bundle Gateway", "Runs on your machine", ""};
  // Every case shares the four heading rows, and padding to 10 rows also checks that nothing is
  // drawn below the state lines.
  const auto with = [&](std::vector<std::string> rest) {
    std::vector<std::string> rows = heading;
    rows.insert(rows.end(), rest.begin(), rest.end());
    rows.resize(10);
    return rows;
  };
  const Case cases[] = {
      {"no detection yet", std::nullopt, with({"Press Enter to connect"})},
      {"running", DetectionResult{.local_running = true},
       with({"[✓] Running at localhost:3001", "", "Press Enter to connect"})},
      {"available and running", DetectionResult{.local_available = true, .local_running = true},
       with({"[✓] Running at localhost:3001", "", "Press Enter to connect"})},
      {"available only", DetectionResult{.local_available = true},
       with({"[!] Found but not running", "", "Start with:", "  cd apps/gateway && pnpm start", "",
             "Then press Enter to connect"})},
      {"neither", DetectionResult{}, with({"[✗] Bundle not found", "", "Try Tarnel Server or Custom URL"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    link().detection = c.detection;
    EXPECT_EQ(detail_rows(10), c.rows);
  }

  link().detection = DetectionResult{.local_running = true};
  tui::Buffer buf = draw(85, 25);
  // Row 11 is the fifth details row. Column 35 is the status mark, 39 starts "Running at " and 50
  // starts "localhost:3001".
  EXPECT_EQ(buf.at(35, 11).fg, DEFAULT_THEME.success);
  EXPECT_EQ(buf.at(39, 11).fg, DEFAULT_THEME.text);
  EXPECT_EQ(buf.at(50, 11).fg, DEFAULT_THEME.info);
  link().detection = DetectionResult{.local_available = true};
  buf = draw(85, 25);
  // Column 45 is "but" in "[!] Found but not running", and row 14 column 37 starts the start
  // command.
  EXPECT_EQ(buf.at(35, 11).fg, DEFAULT_THEME.warning);
  EXPECT_EQ(buf.at(45, 11).fg, DEFAULT_THEME.warning);
  EXPECT_EQ(buf.at(37, 14).fg, DEFAULT_THEME.success);
  link().detection = DetectionResult{};
  buf = draw(85, 25);
  EXPECT_EQ(buf.at(40, 11).fg, DEFAULT_THEME.error);
}

TEST_F(SetupPortalFixture, CloudAndCustomDetailsIgnoreTheDetection) {
  // Detection reports the cloud as available and online, yet the Tarnel Server details below stay
  // fixed.
  link().detection = DetectionResult{.local_available = true, .cloud_available = true, .cloud_status = "Online"};
  highlight(1);
  EXPECT_EQ(detail_rows(10),
            (std::vector<std::string>{"", "Tarnel Cloud Server", "Managed cloud hosting", "", "[!] Coming Soon", "",
                                      "Service not yet available", "", "Use Local Bundle or Custom URL", ""}));
  tui::Buffer buf = draw(85, 25);
  EXPECT_TRUE(cells(buf, 34, 6, 51).starts_with("┌ [≡] Tarnel Server ─"));
  EXPECT_EQ(cells(buf, 1, 8, 30), "► [≡] Tarnel Server");
  EXPECT_EQ(buf.at(35, 11).fg, DEFAULT_THEME.warning);
  // Only the mark is plain; the "Coming Soon" text starting at column 39 is bold.
  EXPECT_FALSE(bold(buf.at(35, 11)));
  EXPECT_TRUE(bold(buf.at(39, 11))) << "Coming Soon";

  highlight(2);
  EXPECT_EQ(detail_rows(10),
            (std::vector<std::string>{"", "Custom Gateway Server", "Your own deployment", "",
                                      "Requirements:", "  • Running Gateway server",
                                      "  • Accessible URL (http:// or https://)", "", "Press Enter to continue", ""}));
  buf = draw(85, 25);
  EXPECT_TRUE(cells(buf, 34, 6, 51).starts_with("┌ [◆] Custom URL ─"));
  EXPECT_EQ(cells(buf, 1, 9, 30), "► [◆] Custom URL");
  // Column 5 of row 7 is the Local Bundle item, now drawn like any unmarked option.
  EXPECT_EQ(buf.at(5, 7).fg, DEFAULT_THEME.text_dim) << "Local Bundle is no longer highlighted";
}

TEST_F(SetupPortalFixture, ErrorBoxWrapsAndCutsAtItsFourInnerRows) {
  // Sixty repeats of "word " make far more text than four rows of 83 columns hold.
  link().detection_error = "Detection timed out. Press ESC to close or try again. " + tui::repeat("word ", 60) + "END";
  const tui::Buffer buf = draw(85, 25);
  // Options shrink to 10 rows (6..15); the error box takes rows 16..21.
  EXPECT_EQ(cells(buf, 0, 15, 34), "└" + tui::repeat("─", 32) + "┘");
  EXPECT_EQ(cells(buf, 0, 16, 85), "┌ [✗] ERROR " + tui::repeat("─", 72) + "┐");
  // The first inner row stays blank, and the text starts on the second with a two-space indent.
  EXPECT_EQ(cells(buf, 1, 17, 83), "");
  EXPECT_EQ(cells(buf, 1, 18, 83), "  Detection timed out. Press ESC to close or try again. word word word word word");
  EXPECT_EQ(cells(buf, 1, 19, 83).substr(0, 10), "word word ");
  EXPECT_EQ(cells(buf, 1, 20, 83).substr(0, 10), "word word ");
  // Only rows 17..20 are inside the box, so the text is cut after the fourth inner row and END is
  // never drawn.
  EXPECT_EQ(cells(buf, 0, 21, 85), "└" + tui::repeat("─", 83) + "┘");
  EXPECT_EQ(buf.at(0, 16).fg, DEFAULT_THEME.error);
  EXPECT_TRUE(bold(buf.at(0, 21)));
  EXPECT_EQ(buf.at(4, 16).fg, DEFAULT_THEME.text);
  EXPECT_EQ(buf.at(3, 18).fg, DEFAULT_THEME.text);
  // The error leaves the footer hints unchanged.
  EXPECT_EQ(cells(buf, 1, 23, 83), centred("↑↓ Navigate  │  Enter Continue  │  ESC Cancel", 83));
}

TEST_F(SetupPortalFixture, ArrowsWrapAndForceARender) {
  struct Case {
    KeyCode code;
    std::uint8_t from, to;
  };
  // Up from 0 wraps to 2 and Down from 2 wraps to 0; the other cases step by one.
  const Case cases[] = {{KeyCode::Up, 0, 2},   {KeyCode::Up, 2, 1},   {KeyCode::Up, 1, 0},
                        {KeyCode::Down, 0, 1}, {KeyCode::Down, 1, 2}, {KeyCode::Down, 2, 0}};
  const auto log_size = app.state.operations_log.size();
  for (const Case& c : cases) {
    highlight(c.from);
    // Cleared before each press, so every arrow has to request its own render.
    app.render_scheduler.render_due = false;
    press(key(c.code));
    EXPECT_EQ(highlighted(), c.to) << int(c.from);
    EXPECT_TRUE(app.render_scheduler.render_due) << int(c.from);
  }
  EXPECT_EQ(app.state.operations_log.size(), log_size) << "moving logs nothing";
  EXPECT_EQ(app.state.navigation.top(), Screen::SetupPortal);
}

// It used to lead to a connection error against an address that does not answer yet.
TEST_F(SetupPortalFixture, ComingSoonServerSaysSoWhenChosenWithoutAnAddress) {
  // With no cloud address configured, Tarnel Server has nothing to hand over.
  app.state.config.cloud_url.reset();
  press(key(KeyCode::Down));
  press(key(KeyCode::Enter));
  EXPECT_EQ(app.state.navigation.top(), Screen::SetupPortal);
  // choices stays at zero, so the chosen-URL path was never taken.
  EXPECT_EQ(link().choices, 0u) << "no address handed over";
  const auto r = render_screen(render_module<Screen::SetupPortal>, app, 110, 38);
  EXPECT_TRUE(r.contains("[!] COMING SOON"));
  EXPECT_TRUE(r.contains("Tarnel Server is coming soon: choose Local Bundle or Custom URL."));
  // Moving to Custom URL removes the notice.
  press(key(KeyCode::Down));
  EXPECT_FALSE(render_screen(render_module<Screen::SetupPortal>, app, 110, 38).contains("coming soon:"));
  press(key(KeyCode::Enter));
  EXPECT_EQ(app.state.navigation.top(), Screen::ConnectionPortal) << "Custom URL still goes on";
}

TEST_F(SetupPortalFixture, EnterHandsTheOptionsUrlToTheConnectionPortal) {
  struct Case {
    std::uint8_t option;
    const char* cloud_env;  // TARNEL_CLOUD_URL, nullptr when unset
    const char* url;
    const char* log;
  };
  const Case cases[] = {
      {0, "https://elsewhere.example", "http://localhost:3001",
       "[SETUP] Selected Local Bundle - Opening Connection Portal"},
      {1, "https://gw.example.org:8443", "https://gw.example.org:8443",
       "[SETUP] Selected Tarnel Server - Opening Connection Portal"},
      {2, nullptr, "", "[SETUP] Selected Custom URL - Opening Connection Portal"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    // Local Bundle ignores TARNEL_CLOUD_URL and takes localhost:3001; Tarnel Server takes the
    // variable's URL, and Custom URL starts empty.
    app.state.config = config_from(c.cloud_env ? Variables{{"TARNEL_CLOUD_URL", c.cloud_env}} : Variables{});
    // The link is dirtied before Enter to show what Enter resets: the typed URL and user name are
    // replaced, and the success and error are hidden, while last_url and the activity log are
    // kept.
    fill_connection_form("http://old", "alice");
    link().connected = true;
    link().connect_error = "old error";
    link().last_url = "http://last";
    link().add_activity("t", model::LogLevel::Info, "kept");
    ++link().outcome_writes;
    link().detection_error = "Failed to start detection";
    highlight(c.option);
    const auto start = app.state.operations_log.size();
    const auto writes = app.state.log_write_count;
    app.render_scheduler.render_due = false;

    press(key(KeyCode::Enter));
    EXPECT_EQ(app.state.navigation.base, Screen::ConnectionPortal);
    EXPECT_EQ(log_since(start), std::vector<std::string>{c.log});
    EXPECT_EQ(app.state.log_write_count, writes + 1);
    EXPECT_TRUE(app.render_scheduler.render_due);
    const Rendered shown = connection_portal();
    EXPECT_EQ(cells(shown.buffer, 1, 6, 78), c.url);
    EXPECT_EQ(shown.at(0, 5).fg, DEFAULT_THEME.info) << "the URL is the field edited";
    EXPECT_TRUE(shown.row(0).starts_with("┌ Portal Connection ─")) << "neither the success nor the error shows";
    EXPECT_EQ(link().last_url, "http://last");
    EXPECT_EQ(link().activity_log.size(), 1u);
    // Only a non-empty URL is submitted. The message carries an empty username, showing that
    // "alice" typed earlier was cleared.
    if (*c.url != '\0') {
      press(key(KeyCode::Enter));
      EXPECT_EQ(sender.sent.back().data, (nlohmann::json{{"url", c.url}, {"username", ""}})) << "no user name";
      // Any pending deadline is run an hour ahead so nothing from this case is still pending in
      // the next.
      app.check_timeouts(app::Clock::now() + std::chrono::hours(1));
    }
    app.state.navigation.navigate_to_base(Screen::SetupPortal);
  }
}

TEST_F(SetupPortalFixture, F2OpensTheConnectionPortalAsItIs) {
  // Unlike Enter, F2 keeps the typed URL, user name and connect error, and leaves detection_error
  // alone.
  fill_connection_form("http://typed-before", "bob");
  link().connect_error = "shown before";
  ++link().outcome_writes;
  link().detection_error = "kept";
  const auto start = app.state.operations_log.size();
  press(key(KeyCode::F2));
  EXPECT_EQ(app.state.navigation.base, Screen::ConnectionPortal);
  EXPECT_EQ(log_since(start), std::vector<std::string>{"[NAV] Opening Connection Portal..."});
  EXPECT_TRUE(app.render_scheduler.render_due);
  EXPECT_EQ(link().detection_error, "kept");
  const Rendered shown = connection_portal();
  EXPECT_EQ(cells(shown.buffer, 1, 6, 78), "http://typed-before");
  EXPECT_TRUE(shown.contains("shown before"));
  press(key(KeyCode::Enter));
  EXPECT_EQ(sender.sent.back().data, (nlohmann::json{{"url", "http://typed-before"}, {"username", "bob"}}));
}

TEST_F(SetupPortalFixture, WhileDetectingOnlyEscWorks) {
  highlight(1);
  // Detection starts now, so from here on the portal takes only closing keys.
  link().begin_detection(app::Clock::now());
  const auto start = app.state.operations_log.size();
  const auto requests = app.render_scheduler.request_count;
  for (const KeyEvent& k : {key(KeyCode::Enter), key(KeyCode::Up), key(KeyCode::Down), key(KeyCode::F2), ch(U'x')}) {
    press(k);
  }
  EXPECT_EQ(highlighted(), 1u);
  EXPECT_TRUE(sender.sent.empty());
  EXPECT_EQ(app.state.navigation.top(), Screen::SetupPortal);
  EXPECT_EQ(app.state.operations_log.size(), start);
  // request_count is unchanged, so the ignored keys did not even ask for a render.
  EXPECT_EQ(app.render_scheduler.request_count, requests) << "ignored keys request nothing";

  press(key(KeyCode::Esc));
  // Closing drops the detection deadline as well as the screen.
  EXPECT_FALSE(app.next_timeout()) << "no deadline runs for a closed portal";
  EXPECT_EQ(app.state.navigation.base, Screen::Main);
  EXPECT_TRUE(app.state.navigation.overlays.empty());
  EXPECT_EQ(log_since(start), std::vector<std::string>{"[NAV] Setup Portal closed"});
  EXPECT_TRUE(app.render_scheduler.render_due);
  app.state.navigation.navigate_to_base(Screen::SetupPortal);
  EXPECT_EQ(highlighted(), 1u) << "the highlight survives closing";
}

TEST_F(SetupPortalFixture, QClosesAsEscDoes) {
  const auto start = app.state.operations_log.size();
  press(ch(U'q'));
  EXPECT_EQ(app.state.navigation.top(), Screen::Main);
  EXPECT_EQ(log_since(start), std::vector<std::string>{"[NAV] Setup Portal closed"});
}

TEST_F(SetupPortalFixture, EscPressAndReleaseCloseOnce) {
  const auto start = app.state.operations_log.size();
  EXPECT_FALSE(app.handle_input(key(KeyCode::Esc), sender));
  // Only the press closes the portal. The release reaches Main, and the log still holds a single
  // line.
  EXPECT_FALSE(app.handle_input(KeyEvent{.code = KeyCode::Esc, .kind = tui::KeyKind::Release}, sender));
  EXPECT_EQ(app.state.navigation.top(), Screen::Main);
  EXPECT_EQ(log_since(start), std::vector<std::string>{"[NAV] Setup Portal closed"})
      << "the release reaches the dashboard";
}

TEST_F(SetupPortalFixture, OtherKeysAreIgnored) {
  // Option 2 is used so that any stray move would be visible in the highlight.
  highlight(2);
  const auto start = app.state.operations_log.size();
  const auto requests = app.render_scheduler.request_count;
  // None of these keys is bound here, so they leave the highlight, the screen, the log and render
  // requests untouched.
  for (const KeyEvent& k : {key(KeyCode::Left), key(KeyCode::Tab), key(KeyCode::Backspace), key(KeyCode::PageDown),
                            key(KeyCode::F3), ch(U'x')}) {
    press(k);
  }
  EXPECT_EQ(highlighted(), 2u);
  EXPECT_EQ(app.state.navigation.top(), Screen::SetupPortal);
  EXPECT_EQ(app.state.operations_log.size(), start);
  EXPECT_EQ(app.render_scheduler.request_count, requests);
}

}  // namespace
