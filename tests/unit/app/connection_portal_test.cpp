/*
 * Drives the Connection Portal screen through a real App with a fake sender and checks both its
 * drawn cells and colours and its key handling. The fixture moves the app past boot onto the
 * portal. Its helpers set the gateway link's outcome fields directly, press keys through
 * handle_input, render either the whole screen or only the content area, and end attempts by
 * jumping the timeout clock forward. The form's user name is never drawn, so tests read it by
 * pressing Enter and inspecting the gateway.connect request that goes out. A second fixture
 * answers those requests with Gateway responses so that several attempts can run in sequence.
 */
#include "screens/connection_portal/content.hpp"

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

namespace {

using app::App;
using app::Screen;
using model::LogLevel;
using tui::KeyCode;
using tui::KeyEvent;

// Row and column of the first cell row holding `text`.
std::optional<std::pair<std::uint16_t, std::uint16_t>> locate(const tui::Buffer& buf, const std::string& text) {
  // Wraps the buffer in a Rendered view with no second element and delegates to its find. The pair
  // comes back as (row, column), so callers index the buffer as at(second, first).
  return Rendered{buf, std::nullopt}.find(text);
}

// Inner rows of a bordered panel drawn at (0, 0), trailing blanks removed.
std::vector<std::string> inner_rows(const tui::Buffer& buf) {
  // Skips the top and bottom border rows and the left and right border columns. For a buffer of
  // height 8, this collects rows 1 to 6, each width - 2 cells starting at column 1.
  std::vector<std::string> rows;
  for (std::uint16_t y = 1; y + 1 < buf.area().height; ++y) {
    rows.push_back(cells(buf, 1, y, static_cast<std::uint16_t>(buf.area().width - 2)));
  }
  return rows;
}

// Each test starts with boot finished and the portal as the base screen, so key events reach the
// portal and not the boot screen.
struct ConnectionPortalFixture : ::testing::Test {
  App app{std::nullopt};
  // Records every outgoing request in sent. Setting closed makes sending fail, which
  // SendFailureBecomesTheShownError relies on.
  FakeSender sender;
  ConnectionPortalFixture() {
    app.state.boot_complete = app.state.boot_dismissed = true;
    app.state.navigation.navigate_to_base(Screen::ConnectionPortal);
    // A long interval: only a forced render is due at once.
    app.render_scheduler.min_interval = std::chrono::hours(1);
    // Stamping the last render as now means the hour-long interval never elapses during a test.
    // render_due therefore becomes true only when a handler forces a render, which several tests
    // check.
    app.render_scheduler.last_render = app::Clock::now();
  }
  model::GatewayLink& link() { return app.state.gateway_link; }
  // Every key press in these tests is expected to return false from handle_input.
  void press(const KeyEvent& k) { EXPECT_FALSE(app.handle_input(k, sender)); }
  void type(const std::string& text) {
    // Each byte becomes one character event, so only ASCII text types as intended. Non-ASCII
    // characters such as é are sent with ch directly.
    for (const char c : text) press(ch(static_cast<char32_t>(c)));
  }
  /// Opens the portal with a fresh form holding `url`, as the setup portal hands it over.
  void open_with(const std::string& url) {
    // The outcome both sets the URL and navigates to the portal, so a second call discards
    // whatever was typed after the first.
    app.carry_out(screens::Outcome{}.choose_gateway_url(url).go_to(Screen::ConnectionPortal), sender);
  }
  /// Writes an attempt's outcome as the Gateway's answers would.
  void outcome(bool connected, bool connecting, std::optional<std::string> error) {
    link().connected = connected;
    link().connecting = connecting;
    link().connect_error = std::move(error);
    ++link().outcome_writes;
  }
  void show_error(std::string error) { outcome(false, false, std::move(error)); }
  /// Ends the attempt in progress by its deadline.
  void time_out() { app.check_timeouts(app::Clock::now() + std::chrono::hours(1)); }
  /// The user name the form holds, as Enter sends it (the URL must be a valid one).
  std::string sent_username() {
    // With a valid URL, Enter sends gateway.connect with the user name in its data. time_out then
    // ends that attempt so the form accepts keys again. If nothing was sent, the expectation fails
    // and the name reads as empty.
    press(key(KeyCode::Enter));
    EXPECT_FALSE(sender.sent.empty());
    const std::string name = sender.sent.empty() ? "" : sender.sent.back().data->value("username", "");
    time_out();
    return name;
  }
  tui::Buffer draw(std::uint16_t w, std::uint16_t h) {
    return render_screen(render_module<Screen::ConnectionPortal>, app, w, h).buffer;
  }
  bool shows(const std::string& text) { return Rendered{draw(80, 28), std::nullopt}.contains(text); }
  /// The URL box's text at 80 x 28.
  std::string shown_url() { return cells(draw(80, 28), 1, 6, 78); }
  /// The URL box is the field being edited (it dims while the user name is).
  bool url_box_active() { return draw(80, 28).at(0, 5).fg == DEFAULT_THEME.info; }
  tui::Buffer draw_content(std::uint16_t w, std::uint16_t h) {
    tui::Buffer buf(tui::Rect{0, 0, w, h});
    const model::GatewayLink& l = link();
    // Renders only the content area below the form, from the link's four fields, so tests can
    // choose exact panel sizes without the surrounding screen layout.
    screens::connection_portal::render_content(buf.area(), buf,
                                               {l.connecting, l.connected, l.connect_error, l.activity_log}, app.state,
                                               app.theme());
    return buf;
  }
  std::vector<std::string> log_since(std::size_t start) const { return log_lines_since(app, start); }
};

// A terminal below 60 x 22 in either dimension replaces the portal with a message block whose
// first line sits at h / 3 + 1. For 59 x 30 that is row 11, with the two size lines at rows 15 and
// 16.
TEST_F(ConnectionPortalFixture, TooSmallInEitherDimensionShowsOnlyTheMessage) {
  struct Case {
    std::uint16_t w, h;
  };
  for (const Case c : {Case{59, 30}, Case{60, 21}, Case{120, 21}}) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    const tui::Buffer buf = draw(c.w, c.h);
    std::vector<std::string> expected(c.h);
    const std::size_t top = c.h / 3u + 1;
    expected[top] = centred("Connection Portal", c.w);
    expected[top + 2] = centred("Terminal too small", c.w);
    expected[top + 4] = centred("Current: " + std::to_string(c.w) + "x" + std::to_string(c.h), c.w);
    expected[top + 5] = centred("Required: 60x22", c.w);
    EXPECT_EQ(grid(buf), expected);
    const auto row = [&](std::size_t i) { return static_cast<std::uint16_t>(top + i); };
    // Column of the centred text, rounding left. For the title at width 59: (59 - 17) / 2 = 21.
    const auto col = [&](const char* text) { return static_cast<std::uint16_t>((c.w - tui::display_width(text)) / 2); };
    EXPECT_EQ(buf.at(col("Connection Portal"), row(0)).fg, DEFAULT_THEME.brand);
    EXPECT_TRUE(bold(buf.at(col("Connection Portal"), row(0))));
    EXPECT_EQ(buf.at(col("Terminal too small"), row(2)).fg, DEFAULT_THEME.error);
    EXPECT_EQ(buf.at(col("Current: 59x30"), row(4)).fg, DEFAULT_THEME.text_muted);
    EXPECT_EQ(buf.at(col("Required: 60x22"), row(5)).fg, DEFAULT_THEME.text);
    // The panel background fills the whole terminal, from the top-left corner to the bottom-right
    // one.
    EXPECT_EQ(buf.at(0, 0).bg, DEFAULT_THEME.panel);
    EXPECT_EQ(buf.at(static_cast<std::uint16_t>(c.w - 1), static_cast<std::uint16_t>(c.h - 1)).bg, DEFAULT_THEME.panel);
  }
}

// At the minimum size, the area between the form and the footer holds only the idle hint, because
// the link has no outcome yet.
TEST_F(ConnectionPortalFixture, MinimumSizeDrawsTheIdlePortal) {
  const tui::Buffer buf = draw(60, 22);
  const std::vector<std::string> expected = {
      "┌ Portal Connection ───────────────────────────────────────┐",
      "│                                                          │",
      "└──────────────────────────────────────────────────────────┘",
      "  Connect to a Gateway server to enable advanced features",
      "",
      "┌ Gateway URL ─────────────────────────────────────────────┐",
      "│http://localhost:3001                                     │",
      "└──────────────────────────────────────────────────────────┘",
      "",
      "        Enter Gateway URL and press Enter to connect",
      "",
      "",
      "",
      "",
      "",
      "",
      "",
      "",
      "",
      "┌──────────────────────────────────────────────────────────┐",
      "│       ↑↓ Navigate  │  Enter Connect  │  ESC Cancel       │",
      "└──────────────────────────────────────────────────────────┘",
  };
  EXPECT_EQ(grid(buf), expected);

  // (0, 0) is the title bar's border, (2, 3) the subtitle, (0, 5) and (1, 6) the active URL box,
  // and (8, 9) the idle hint. Row 20 is the footer, where the ↑ key, the Navigate label, the │
  // separator, Enter and ESC each have their own colour.
  EXPECT_EQ(buf.at(0, 0).fg, DEFAULT_THEME.brand);
  EXPECT_TRUE(bold(buf.at(0, 0)));
  EXPECT_EQ(buf.at(2, 0).fg, DEFAULT_THEME.text) << "titles are body text";
  EXPECT_FALSE(bold(buf.at(2, 0)));
  EXPECT_EQ(buf.at(2, 3).fg, DEFAULT_THEME.text_muted);
  EXPECT_EQ(buf.at(0, 5).fg, DEFAULT_THEME.info);
  EXPECT_TRUE(bold(buf.at(0, 5)));
  EXPECT_EQ(buf.at(1, 6).fg, DEFAULT_THEME.info);
  EXPECT_TRUE(bold(buf.at(1, 6)));
  EXPECT_EQ(buf.at(8, 9).fg, DEFAULT_THEME.text_muted);
  EXPECT_EQ(buf.at(0, 19).fg, DEFAULT_THEME.text_muted);
  EXPECT_EQ(buf.at(8, 20).fg, DEFAULT_THEME.info);
  EXPECT_EQ(buf.at(11, 20).fg, DEFAULT_THEME.text_muted);
  EXPECT_EQ(buf.at(21, 20).fg, DEFAULT_THEME.text_dim);
  EXPECT_EQ(buf.at(24, 20).fg, DEFAULT_THEME.success);
  EXPECT_EQ(buf.at(42, 20).fg, DEFAULT_THEME.brand);
  EXPECT_EQ(buf.at(5, 1).bg, DEFAULT_THEME.panel);
  // An empty diff against a fresh render shows that drawing depends only on state, not on earlier
  // frames.
  EXPECT_TRUE(buf.diff(draw(60, 22)).empty()) << "a second frame is identical";
}

// Above 80 x 28 the portal stops growing and is centred. (200 - 80) / 2 = 60 and (60 - 28) / 2 =
// 16, so it spans columns 60 to 139 and rows 16 to 43, and every cell outside that stays blank.
TEST_F(ConnectionPortalFixture, LargeTerminalCentresACappedPortal) {
  const tui::Buffer buf = draw(200, 60);
  // 80 x 28 at (60, 16).
  EXPECT_EQ(cells(buf, 0, 16, 200), std::string(60, ' ') + "┌ Portal Connection " + tui::repeat("─", 59) + "┐");
  EXPECT_EQ(cells(buf, 0, 19, 200),
            std::string(60, ' ') + centred("Connect to a Gateway server to enable advanced features", 80));
  EXPECT_EQ(cells(buf, 60, 41, 80), "┌" + tui::repeat("─", 78) + "┐");
  EXPECT_EQ(buf.at(139, 43).symbol, "┘");
  for (std::uint16_t y : {0, 15, 44, 59}) EXPECT_EQ(cells(buf, 0, y, 200), "") << y;
  EXPECT_EQ(cells(buf, 0, 30, 60), "");
  EXPECT_EQ(cells(buf, 140, 30, 60), "");
  EXPECT_EQ(buf.at(0, 0).bg, DEFAULT_THEME.panel);
  EXPECT_EQ(buf.at(199, 59).bg, DEFAULT_THEME.panel);
}

// Connected takes priority over both an error and connecting. Otherwise an error takes priority
// over connecting. The chosen colour paints the whole title bar border, checked at its top-left
// and bottom-right corners.
TEST_F(ConnectionPortalFixture, TitleBarFollowsThePortalState) {
  struct Case {
    bool connected, connecting;
    std::optional<std::string> error;
    const char* title;
    screens::Color colour;
  };
  const Case cases[] = {
      {false, false, std::nullopt, " Portal Connection ", DEFAULT_THEME.brand},
      {false, true, std::nullopt, " Portal Connection - Connecting... ", DEFAULT_THEME.warning},
      {false, false, "boom", " Portal Connection - Error ", DEFAULT_THEME.error},
      {false, true, "boom", " Portal Connection - Error ", DEFAULT_THEME.error},
      {true, false, std::nullopt, " Portal Connection - Connected ", DEFAULT_THEME.success},
      {true, true, "boom", " Portal Connection - Connected ", DEFAULT_THEME.success},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    outcome(c.connected, c.connecting, c.error);
    const tui::Buffer buf = draw(80, 28);
    EXPECT_TRUE(cells(buf, 0, 0, 80).starts_with(std::string("┌") + c.title + "─")) << buf.row_text(0);
    EXPECT_EQ(buf.at(0, 0).fg, c.colour);
    EXPECT_EQ(buf.at(79, 2).fg, c.colour);
    EXPECT_TRUE(bold(buf.at(79, 2)));
    EXPECT_EQ(buf.at(2, 0).fg, DEFAULT_THEME.text);
  }
}

// The URL box is bold info only when it is being edited and nothing is connecting. Editing the
// user name mutes it, and connecting dims it whichever field is active.
TEST_F(ConnectionPortalFixture, UrlBoxDimsWhileConnectingOrEditingTheUserName) {
  struct Case {
    bool connecting, editing;
    screens::Color colour;
    bool is_bold;
  };
  const Case cases[] = {{false, false, DEFAULT_THEME.info, true},
                        {false, true, DEFAULT_THEME.text_muted, false},
                        {true, false, DEFAULT_THEME.text_dim, false},
                        {true, true, DEFAULT_THEME.text_dim, false}};
  press(key(KeyCode::Tab));
  type("hidden-user");
  bool editing = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.connecting) + std::to_string(c.editing));
    // Connecting is cleared before any Tab because a connecting portal ignores every key, which
    // would leave the edited field unchanged.
    link().connecting = false;
    // Tab toggles the edited field, so it is pressed only when the case needs the other one. The
    // first case starts in the user-name field after the Tab above.
    if (editing != c.editing) press(key(KeyCode::Tab));
    editing = c.editing;
    link().connecting = c.connecting;
    const tui::Buffer buf = draw(80, 28);
    EXPECT_EQ(cells(buf, 0, 6, 80), "│http://localhost:3001" + std::string(57, ' ') + "│");
    // These cells are the URL box's top-left border, its bottom-right border and its first text
    // cell.
    for (const auto& [x, y] : {std::pair{0, 5}, std::pair{79, 7}, std::pair{1, 6}}) {
      EXPECT_EQ(buf.at(x, y).fg, c.colour) << x << "," << y;
      EXPECT_EQ(bold(buf.at(x, y)), c.is_bold) << x << "," << y;
    }
    EXPECT_FALSE(bold(buf.at(2, 5))) << "title";
    EXPECT_FALSE(locate(buf, "hidden-user").has_value()) << "the user name is never drawn";
  }
}

// The URL is cut to the 78 inner cells with no ellipsis: 8 scheme characters plus 70 x's. An empty
// URL leaves a blank box.
TEST_F(ConnectionPortalFixture, UrlBoxCutsLongUrlsAndMayBeEmpty) {
  open_with("https://" + std::string(100, 'x'));
  tui::Buffer buf = draw(80, 28);
  EXPECT_EQ(cells(buf, 0, 6, 80), "│https://" + std::string(70, 'x') + "│");
  open_with("");
  buf = draw(80, 28);
  EXPECT_EQ(cells(buf, 0, 6, 80), "│" + std::string(78, ' ') + "│");
}

// The progress panel starts at row 8, directly under the URL box. The footer's middle row, 26 at
// this size, becomes the connecting notice.
TEST_F(ConnectionPortalFixture, ConnectingShowsTheProgressPanelAndFooter) {
  link().connecting = true;
  const tui::Buffer buf = draw(80, 28);
  EXPECT_TRUE(cells(buf, 0, 8, 80).starts_with("┌ ⏳ CONNECTING ─")) << buf.row_text(8);
  const std::vector<std::string> inside = {"", centred("Connecting to Gateway server...", 78), "",
                                           centred("Please wait", 78), ""};
  for (std::size_t i = 0; i < inside.size(); ++i)
    EXPECT_EQ(cells(buf, 1, static_cast<std::uint16_t>(9 + i), 78), inside[i]);
  EXPECT_EQ(buf.at(0, 8).fg, DEFAULT_THEME.warning);
  EXPECT_TRUE(bold(buf.at(0, 24)));
  const auto label = locate(buf, "Connecting to Gateway server...");
  ASSERT_TRUE(label.has_value());
  EXPECT_EQ(buf.at(label->second, label->first).fg, DEFAULT_THEME.warning);
  EXPECT_TRUE(bold(buf.at(label->second, label->first)));
  EXPECT_EQ(cells(buf, 1, 26, 78), centred("⏳ Connecting...", 78));
  // The notice is centred in the 78 inner cells, and + 1 skips the border. Both the icon cell and
  // the cell three further on lie inside the notice and carry the warning colour.
  const auto hourglass = static_cast<std::uint16_t>((78 - tui::display_width("⏳ Connecting...")) / 2 + 1);
  EXPECT_EQ(buf.at(hourglass, 26).fg, DEFAULT_THEME.warning);
  EXPECT_EQ(buf.at(hourglass + 3, 26).fg, DEFAULT_THEME.warning);
}

// Without a known gateway URL the row reads unknown. Until the health answer arrives, the status
// reads Verifying... in the warning colour.
TEST_F(ConnectionPortalFixture, ConnectedPanelShowsTheGatewayAndItsHealth) {
  struct Case {
    std::optional<std::string> gateway_url;
    bool healthy;
    const char* gateway_row;
    const char* status_row;
    screens::Color status_colour;
  };
  const Case cases[] = {
      {"http://gw:3001", true, "Gateway: http://gw:3001", "Status:  Healthy & Verified", DEFAULT_THEME.success},
      {std::nullopt, false, "Gateway: unknown", "Status:  Verifying...", DEFAULT_THEME.warning},
  };
  link().connected = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.gateway_row);
    app.state.gateway_url = c.gateway_url;
    app.state.gateway_healthy = c.healthy;
    const tui::Buffer buf = draw(80, 28);
    EXPECT_TRUE(cells(buf, 0, 8, 80).starts_with("┌ ✓ CONNECTED ─")) << buf.row_text(8);
    const std::vector<std::string> inside = {"", c.gateway_row, "", c.status_row, "", centred("Press ESC to close", 78),
                                             ""};
    for (std::size_t i = 0; i < inside.size(); ++i)
      EXPECT_EQ(cells(buf, 1, static_cast<std::uint16_t>(9 + i), 78), inside[i]);
    EXPECT_EQ(buf.at(0, 8).fg, DEFAULT_THEME.success);
    EXPECT_TRUE(bold(buf.at(0, 8)));
    // (1, 10) is the "Gateway: " label and (10, 10) the start of its value. Column 10 of row 12 is
    // where the status value starts after the equally wide "Status:  " label.
    EXPECT_EQ(buf.at(1, 10).fg, DEFAULT_THEME.text_muted);
    EXPECT_EQ(buf.at(10, 10).fg, DEFAULT_THEME.info);
    EXPECT_TRUE(bold(buf.at(10, 10)));
    EXPECT_EQ(buf.at(10, 12).fg, c.status_colour);
    EXPECT_TRUE(bold(buf.at(10, 12)));
  }
}

// An activity log takes precedence over the connect error: the log panel is drawn and the error
// panel is not.
TEST_F(ConnectionPortalFixture, ActivityLogShowsTheNewestEntriesThatFit) {
  link().connect_error = "connect ECONNREFUSED 127.0.0.1:3001";
  link().add_activity("10:00:01", LogLevel::Info, "Resolving gateway");
  link().add_activity("10:00:02", LogLevel::Info, "Opening socket");
  link().add_activity("10:00:03", LogLevel::Info, "Sending request");
  link().add_activity("10:00:04", LogLevel::Info, "Waiting");
  link().add_activity("10:00:05", LogLevel::Success, "Socket open");
  link().add_activity("10:00:06", LogLevel::Warning, "Handshake slow");
  link().add_activity("10:00:07", LogLevel::Error, "Handshake refused");
  // Inner height 6: the last five entries and one free row.
  const tui::Buffer buf = draw_content(60, 8);
  EXPECT_TRUE(cells(buf, 0, 0, 60).starts_with("┌ Connection Activity Log ─")) << buf.row_text(0);
  EXPECT_EQ(inner_rows(buf), (std::vector<std::string>{"[10:00:03] • Sending request", "[10:00:04] • Waiting",
                                                       "[10:00:05] ✓ Socket open", "[10:00:06] ⚠ Handshake slow",
                                                       "[10:00:07] ✗ Handshake refused", ""}));
  EXPECT_EQ(buf.at(0, 0).fg, DEFAULT_THEME.info);
  EXPECT_TRUE(bold(buf.at(0, 7)));
  struct Icon {
    std::uint16_t row;
    screens::Color colour;
  };
  // Column 1 is the timestamp. Column 12 is the level icon after the 11-character "[hh:mm:ss] "
  // prefix, and column 14 starts the message. Row 2, an Info entry like row 1, is not probed.
  for (const Icon icon : {Icon{1, DEFAULT_THEME.text_muted}, Icon{3, DEFAULT_THEME.success},
                          Icon{4, DEFAULT_THEME.warning}, Icon{5, DEFAULT_THEME.error}}) {
    EXPECT_EQ(buf.at(1, icon.row).fg, DEFAULT_THEME.text_dim) << icon.row;
    EXPECT_EQ(buf.at(12, icon.row).fg, icon.colour) << icon.row;
    EXPECT_TRUE(bold(buf.at(12, icon.row))) << icon.row;
    EXPECT_EQ(buf.at(14, icon.row).fg, DEFAULT_THEME.text) << icon.row;
  }
  EXPECT_FALSE(locate(buf, "Refused").has_value()) << "the error panel is not drawn";

  // At height 12 the ten inner rows hold all seven entries, oldest first, and the remaining rows
  // stay blank.
  const tui::Buffer tall = draw_content(60, 12);
  EXPECT_EQ(inner_rows(tall)[0], "[10:00:01] • Resolving gateway") << "all entries when they fit";
  EXPECT_EQ(inner_rows(tall)[6], "[10:00:07] ✗ Handshake refused");
  EXPECT_EQ(inner_rows(tall)[7], "");
}

// A 404 is classified before a refusal, so "Error: 404 ECONNREFUSED" counts as Server Not Found.
// The capitalised "Timeout" is not recognised as a timeout and is shown as written. Unclassified
// text is shown after trimming spaces and the "Error: " and "Failed to connect: " prefixes. Text
// that is empty after trimming gives the generic failure message.
TEST_F(ConnectionPortalFixture, ErrorPanelExplainsTheClassifiedError) {
  struct Case {
    const char* error;
    const char* title;
    std::vector<std::string> explanation;
  };
  const std::vector<std::string> not_found = {"The Gateway server was not found at this URL.", "",
                                              "Check the URL and ensure the server is running."};
  const std::vector<std::string> refused = {"The Gateway server is not running or not accessible.", "",
                                            "Start the server and try again."};
  const std::vector<std::string> timeout = {"The server did not respond in time.", "",
                                            "Check your network connection and try again."};
  const Case cases[] = {
      {"Request failed with status code 404", "Server Not Found", not_found},
      {"Error: 404 ECONNREFUSED", "Server Not Found", not_found},
      {"connect ECONNREFUSED 127.0.0.1:3001", "Connection Refused", refused},
      {"Failed to connect: Connection refused", "Connection Refused", refused},
      {"Gateway did not answer in time (timeout)", "Connection Timeout", timeout},
      {"ETIMEDOUT", "Connection Timeout", timeout},
      {"Timeout", "Connection Error", {"Timeout"}},
      {"  Error: Failed to connect: channel closed  ", "Connection Error", {"channel closed"}},
      {"Error: ", "Connection Failed", {"Unable to connect to the Gateway server."}},
      {"", "Connection Failed", {"Unable to connect to the Gateway server."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    link().connect_error = c.error;
    const tui::Buffer buf = draw_content(78, 14);
    EXPECT_TRUE(cells(buf, 0, 0, 78).starts_with(std::string("┌ ✗ ") + c.title + "─")) << buf.row_text(0);
    std::vector<std::string> expected{""};
    for (const std::string& line : c.explanation) expected.push_back(line.empty() ? "" : centred(line, 76));
    expected.insert(expected.end(), {"", centred("Press Enter to retry or ESC to cancel", 76)});
    // The 78 x 14 panel has 12 inner rows, and the rows after the retry hint are blank.
    expected.resize(12);
    EXPECT_EQ(inner_rows(buf), expected);
    EXPECT_EQ(buf.at(0, 0).fg, DEFAULT_THEME.error);
    EXPECT_TRUE(bold(buf.at(77, 13)));
    EXPECT_EQ(buf.at(2, 0).fg, DEFAULT_THEME.text);
    const auto hint = locate(buf, "Press Enter to retry");
    ASSERT_TRUE(hint.has_value());
    EXPECT_EQ(buf.at(hint->second, hint->first).fg, DEFAULT_THEME.text_muted);
    // The first explanation line is centred in the 76 inner cells, plus one for the border. It
    // sits on buffer row 2, after the blank first inner row.
    const auto first = static_cast<std::uint16_t>((76 - tui::display_width(c.explanation[0])) / 2 + 1);
    EXPECT_EQ(buf.at(first, 2).fg, DEFAULT_THEME.text);
  }
}

// Small content areas collapse to a single status line on row 0. The line is centred when it fits
// and otherwise cut from the left edge, as at width 19, where the 44-column idle hint is
// truncated.
TEST_F(ConnectionPortalFixture, SmallContentAreaDrawsOneCentredLine) {
  struct Case {
    const char* name;
    bool connected, connecting;
    std::optional<std::string> error;
    const char* line;
    screens::Color colour;
  };
  const Case cases[] = {
      {"idle", false, false, std::nullopt, "Enter Gateway URL and press Enter to connect", DEFAULT_THEME.text_muted},
      {"connecting", false, true, std::nullopt, "⏳ Connecting...", DEFAULT_THEME.warning},
      {"error", false, false, "boom", "✗ Error", DEFAULT_THEME.error},
      {"connected", true, false, std::nullopt, "✓ Connected", DEFAULT_THEME.success},
  };
  for (const Case& c : cases) {
    outcome(c.connected, c.connecting, c.error);
    for (const auto& [w, h] : {std::pair{19, 10}, std::pair{50, 7}}) {
      SCOPED_TRACE(std::string(c.name) + " " + std::to_string(w) + "x" + std::to_string(h));
      const tui::Buffer buf = draw_content(static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h));
      std::vector<std::string> expected(static_cast<std::size_t>(h));
      const std::size_t width = tui::display_width(c.line);
      expected[0] = width <= static_cast<std::size_t>(w) ? centred(c.line, static_cast<std::size_t>(w))
                                                         : std::string(c.line).substr(0, static_cast<std::size_t>(w));
      EXPECT_EQ(grid(buf), expected);
      const std::uint16_t x = width <= static_cast<std::size_t>(w) ? static_cast<std::uint16_t>((w - width) / 2) : 0;
      EXPECT_EQ(buf.at(x, 0).fg, c.colour);
    }
  }
  // Resetting the link clears the outcome. Because both 19 x 10 and 50 x 7 collapse while 20 x 8
  // does not, the full layout needs a width of at least 20 and a height of at least 8, and the
  // idle hint is then word-wrapped and centred.
  link() = model::GatewayLink{};
  EXPECT_EQ(grid(draw_content(20, 8)), (std::vector<std::string>{"", " Enter Gateway URL", " and press Enter to",
                                                                 "      connect", "", "", "", ""}))
      << "20 x 8 is large enough for the wrapped hint";
}

// While an attempt is connecting, every key and every paste is ignored: no navigation, no request,
// no log entry and no render request.
TEST_F(ConnectionPortalFixture, ConnectingIgnoresEveryKeyEvenEsc) {
  open_with("http://gw");
  link().connecting = true;
  const auto start = app.state.operations_log.size();
  const auto requests = app.render_scheduler.request_count;
  for (const KeyEvent& k : {key(KeyCode::Esc), key(KeyCode::Enter), key(KeyCode::Backspace), ch(U'x'),
                            key(KeyCode::Tab), key(KeyCode::Up)}) {
    press(k);
  }
  EXPECT_EQ(app.state.navigation.top(), Screen::ConnectionPortal);
  EXPECT_TRUE(sender.sent.empty());
  EXPECT_EQ(app.state.operations_log.size(), start);
  EXPECT_EQ(app.render_scheduler.request_count, requests);
  app.handle_paste("pasted", sender);
  EXPECT_EQ(app.render_scheduler.request_count, requests) << "nor a paste";
  // Connecting is cleared here so the URL box's colour reflects the edited field rather than the
  // dimmed connecting state.
  link().connecting = false;
  EXPECT_EQ(shown_url(), "http://gw");
  EXPECT_TRUE(url_box_active());
}

TEST_F(ConnectionPortalFixture, TypingAndBackspaceEditTheActiveField) {
  // Runs once editing the URL and once editing the user name, with the other field holding a fixed
  // value. Backspace on an empty field does nothing.
  for (const bool username : {false, true}) {
    SCOPED_TRACE(username ? "username" : "url");
    // The other field holds a URL Enter accepts, so that Enter shows the user name.
    open_with(username ? "http://untouched" : "ab");
    press(key(KeyCode::Tab));
    type(username ? "ab" : "untouched");
    // In the URL pass, this second Tab returns to the URL field after the user name has been
    // typed.
    if (!username) press(key(KeyCode::Tab));
    // sent_username presses Enter and then times out the attempt, so reading the user name leaves
    // the form ready for the next key.
    const auto field = [&] { return username ? sent_username() : shown_url(); };
    const auto keys_and_results = std::vector<std::pair<KeyEvent, std::string>>{{ch(U'c'), "abc"},
                                                                                {ch(U'é'), "abcé"},
                                                                                {key(KeyCode::Backspace), "abc"},
                                                                                {key(KeyCode::Backspace), "ab"},
                                                                                {key(KeyCode::Backspace), "a"},
                                                                                {key(KeyCode::Backspace), ""},
                                                                                {key(KeyCode::Backspace), ""}};
    for (const auto& [k, result] : keys_and_results) {
      // An error is shown before each key to prove that any edit clears it and forces a render,
      // including Backspace on an already empty field.
      show_error("Gateway URL is required");
      app.render_scheduler.render_due = false;
      press(k);
      EXPECT_EQ(draw(80, 28).row_text(0).find("Error"), std::string::npos) << "editing clears the error";
      EXPECT_TRUE(app.render_scheduler.render_due) << "editing forces a render";
      EXPECT_EQ(field(), result);
    }
    if (username) {
      EXPECT_EQ(shown_url(), "http://untouched");
    }
    if (!username) {
      // The URL field was emptied, so a valid URL is typed before checking that the user name
      // stayed as typed.
      type("http://x");
      EXPECT_EQ(sent_username(), "untouched");
    }
  }
}

// Tab, Up, Down and Shift+Tab each switch the edited field. Each asks for an ordinary render
// rather than a forced one, and none writes to the log.
TEST_F(ConnectionPortalFixture, FieldKeysToggleTheUserNameWithAPlainRequest) {
  const auto start = app.state.operations_log.size();
  for (const KeyEvent& k : {key(KeyCode::Tab), key(KeyCode::Up), key(KeyCode::Down),
                            KeyEvent{.code = KeyCode::Tab, .modifiers = tui::MOD_SHIFT}}) {
    const bool before = url_box_active();
    const auto requests = app.render_scheduler.request_count;
    app.render_scheduler.render_due = false;
    press(k);
    EXPECT_NE(url_box_active(), before);
    EXPECT_EQ(app.render_scheduler.request_count, requests + 1);
    EXPECT_FALSE(app.render_scheduler.render_due) << "an ordinary request, not forced";
  }
  // Four toggles end back on the URL field. One more Tab moves to the user name, so the z lands
  // there.
  press(key(KeyCode::Tab));
  press(ch(U'z'));
  EXPECT_EQ(app.state.operations_log.size(), start);
  EXPECT_EQ(shown_url(), "http://localhost:3001");
  EXPECT_EQ(sent_username(), "z");
}

// Esc closes the portal to the main screen with one log line and one ordinary render request. The
// link's error survives and is shown again on reopening.
TEST_F(ConnectionPortalFixture, EscReturnsToTheDashboard) {
  show_error("kept for next time");
  const auto start = app.state.operations_log.size();
  const auto writes = app.state.log_write_count;
  const auto requests = app.render_scheduler.request_count;
  press(key(KeyCode::Esc));
  EXPECT_EQ(app.state.navigation.base, Screen::Main);
  EXPECT_EQ(log_since(start), std::vector<std::string>{"[NAV] Connection Portal closed"});
  EXPECT_EQ(app.state.log_write_count, writes + 1);
  EXPECT_EQ(app.render_scheduler.request_count, requests + 1);
  EXPECT_FALSE(app.render_scheduler.render_due);
  // go_to without choose_gateway_url keeps the existing link state instead of starting a fresh
  // form.
  app.carry_out(screens::Outcome{}.go_to(Screen::ConnectionPortal), sender);
  EXPECT_TRUE(shows("kept for next time"));
}

TEST_F(ConnectionPortalFixture, EscPressAndReleaseCloseOnce) {
  app.state.boot_complete = app.state.boot_dismissed = true;
  const auto start = app.state.operations_log.size();
  EXPECT_FALSE(app.handle_input(key(KeyCode::Esc), sender));
  // The Release event that follows the Esc press must not act again, so the top stays Main and
  // only one close is logged.
  EXPECT_FALSE(app.handle_input(KeyEvent{.code = KeyCode::Esc, .kind = tui::KeyKind::Release}, sender));
  EXPECT_EQ(app.state.navigation.top(), Screen::Main);
  EXPECT_EQ(log_since(start), std::vector<std::string>{"[NAV] Connection Portal closed"});
}

TEST_F(ConnectionPortalFixture, EnterRejectsUrlsWithoutAScheme) {
  struct Case {
    const char* url;
    const char* error;
  };
  const char* scheme = "URL must start with http:// or https://";
  const Case cases[] = {{"", "Gateway URL is required"},
                        {"localhost:3001", scheme},
                        {"HTTP://localhost:3001", scheme},
                        {"Https://gw", scheme},
                        {"http:/", scheme},
                        {"https:/", scheme},
                        {"ftp://gw", scheme},
                        {" http://gw", scheme}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    open_with(c.url);
    const auto start = app.state.operations_log.size();
    const auto requests = app.render_scheduler.request_count;
    app.render_scheduler.render_due = false;
    press(key(KeyCode::Enter));
    EXPECT_TRUE(shows(c.error));
    EXPECT_FALSE(link().connecting);
    EXPECT_TRUE(sender.sent.empty());
    EXPECT_EQ(app.state.operations_log.size(), start) << "validation failures are not logged";
    EXPECT_EQ(app.render_scheduler.request_count, requests + 1);
    EXPECT_FALSE(app.render_scheduler.render_due);
    EXPECT_EQ(shown_url(), c.url);
  }
  // After the last case, the error panel shows the scheme message under the generic Connection
  // Error title.
  const tui::Buffer buf = draw(80, 28);
  EXPECT_TRUE(cells(buf, 0, 8, 80).starts_with("┌ ✗ Connection Error─")) << buf.row_text(8);
  EXPECT_NE(buf.row_text(10).find("URL must start with http:// or https://"), std::string::npos);
}

// Only the prefix is checked, so a bare scheme with no host is still sent. time_out ends each
// attempt so the next Enter is not ignored.
TEST_F(ConnectionPortalFixture, EnterSendsGatewayConnectForBareSchemesToo) {
  for (const char* url : {"http://", "https://", "http://localhost:3001"}) {
    SCOPED_TRACE(url);
    open_with(url);
    press(key(KeyCode::Enter));
    EXPECT_TRUE(link().connecting);
    EXPECT_FALSE(link().connect_error.has_value());
    time_out();
  }
  EXPECT_EQ(sender.sent.size(), 3u);
}

// Enter sends the URL together with the user name typed earlier. It also clears the previous
// error, stamps the start time the deadline is measured from, registers the request id as an
// awaited GatewayConnect, and forces a render.
TEST_F(ConnectionPortalFixture, EnterSendsGatewayConnectAndWaits) {
  open_with("http://gw.local:3001");
  press(key(KeyCode::Tab));
  type("operator");
  press(key(KeyCode::Tab));
  show_error("earlier failure");
  const auto start = app.state.operations_log.size();
  const auto before = app::Clock::now();
  app.render_scheduler.render_due = false;
  press(key(KeyCode::Enter));

  ASSERT_EQ(sender.sent.size(), 1u);
  EXPECT_EQ(sender.sent[0].command, "gateway.connect");
  EXPECT_EQ(sender.sent[0].data, (nlohmann::json{{"url", "http://gw.local:3001"}, {"username", "operator"}}));
  EXPECT_TRUE(link().connecting);
  ASSERT_TRUE(link().connect_started_at.has_value());
  EXPECT_GE(*link().connect_started_at, before);
  EXPECT_FALSE(link().connect_error.has_value());
  EXPECT_TRUE(awaits<gateway::GatewayConnect>(app, sender.sent[0].id));
  EXPECT_EQ(log_since(start), std::vector<std::string>{"[GATEWAY] Connecting to http://gw.local:3001 (id: 0000abc0)"});
  EXPECT_TRUE(app.render_scheduler.render_due);

  const tui::Buffer buf = draw(80, 28);
  EXPECT_TRUE(cells(buf, 0, 0, 80).starts_with("┌ Portal Connection - Connecting... ─"));
}

// The default URL is valid, so Enter sends at once, and the empty user name is sent as an empty
// string rather than left out.
TEST_F(ConnectionPortalFixture, EmptyUserNameIsStillSent) {
  press(key(KeyCode::Enter));
  ASSERT_EQ(sender.sent.size(), 1u);
  EXPECT_EQ(sender.sent[0].data, (nlohmann::json{{"url", "http://localhost:3001"}, {"username", ""}}));
}

// A closed sender makes the send fail. No attempt starts, and the failure becomes connect_error
// with the "Failed to connect: " prefix. Only the earlier request stays awaited.
TEST_F(ConnectionPortalFixture, SendFailureBecomesTheShownError) {
  sender.closed = true;
  app.state.requests.add("req-earlier", {gateway::GatewayConnect{}});
  const auto start = app.state.operations_log.size();
  app.render_scheduler.render_due = false;
  press(key(KeyCode::Enter));
  EXPECT_FALSE(link().connecting);
  EXPECT_FALSE(link().connect_started_at.has_value()) << "no deadline runs for a request never sent";
  EXPECT_EQ(link().connect_error, "Failed to connect: channel closed");
  EXPECT_TRUE(awaits<gateway::GatewayConnect>(app, "req-earlier"));
  EXPECT_EQ(app.state.requests.size(), 1u) << "a request never sent is not awaited";
  EXPECT_EQ(log_since(start), std::vector<std::string>{"[ERROR] Gateway connection failed: channel closed"});
  EXPECT_TRUE(app.render_scheduler.render_due);
  const tui::Buffer buf = draw(80, 28);
  EXPECT_TRUE(cells(buf, 0, 8, 80).starts_with("┌ ✗ Connection Error─")) << buf.row_text(8);
  // The error panel trims the prefix and shows only "channel closed", following the classification
  // checked above.
  EXPECT_EQ(cells(buf, 1, 10, 78), centred("channel closed", 78));

  // With the sender open again, Enter from the error state starts a fresh attempt.
  sender.closed = false;
  press(key(KeyCode::Enter));
  EXPECT_TRUE(link().connecting) << "Enter from the error state retries";
  EXPECT_FALSE(link().connect_error.has_value());
}

// Keys the portal does not bind leave the screen, the log, the render requests, the URL and the
// active field unchanged.
TEST_F(ConnectionPortalFixture, OtherKeysDoNothing) {
  const auto start = app.state.operations_log.size();
  const auto requests = app.render_scheduler.request_count;
  for (const KeyEvent& k : {key(KeyCode::Left), key(KeyCode::F2), key(KeyCode::PageUp), key(KeyCode::Delete)}) press(k);
  EXPECT_EQ(app.state.navigation.top(), Screen::ConnectionPortal);
  EXPECT_EQ(app.state.operations_log.size(), start);
  EXPECT_EQ(app.render_scheduler.request_count, requests);
  EXPECT_EQ(shown_url(), "http://localhost:3001");
  EXPECT_TRUE(url_box_active());
}

}  // namespace

namespace {

// The portal with real answers from the Gateway, attempt after attempt.
struct PortalAttempts : ConnectionPortalFixture {
  // Replies to the newest sent request by reusing its id and passes the response through
  // handle_gateway.
  void answer(bool success, nlohmann::json data, std::optional<std::string> error = {}) {
    gateway::ResponseMessage m;
    m.id = sender.sent.back().id;
    m.payload.success = success;
    m.payload.data = std::move(data);
    m.payload.error = std::move(error);
    app.handle_gateway(gateway::Response{std::move(m)}, sender);
  }
  // An ASSERT inside a void helper returns only from the helper, so the calling test keeps running
  // after a failure.
  void connect_to(const std::string& url) {
    open_with(url);
    press(key(KeyCode::Enter));
    ASSERT_EQ(sender.sent.back().command, "gateway.connect");
  }
  // A single activity-log entry in the JSON shape the answers carry.
  static nlohmann::json log_of(const char* message) {
    return nlohmann::json::array({{{"timestamp", "t"}, {"level", "info"}, {"message", message}}});
  }
  Rendered shown() { return render_screen(render_module<Screen::ConnectionPortal>, app, 80, 28); }
};

}  // namespace

// The second attempt's failure replaces the first attempt's connected state and activity log
// instead of being merged with them.
TEST_F(PortalAttempts, AFailedSecondConnectShowsItsFailureNotTheEarlierSuccess) {
  connect_to("http://first:3001");
  answer(true, {{"connected", true}, {"url", "http://first:3001"}, {"activityLog", log_of("first attempt")}});
  answer(true, {{"healthy", true}});
  EXPECT_TRUE(shown().contains("Healthy & Verified"));
  connect_to("http://second:3001");
  answer(false, {{"activityLog", log_of("second attempt")}}, "connect ECONNREFUSED");
  const Rendered r = shown();
  EXPECT_TRUE(r.contains(" Portal Connection - Error "));
  EXPECT_FALSE(r.contains("CONNECTED"));
  EXPECT_TRUE(r.contains("second attempt"));
  EXPECT_FALSE(r.contains("first attempt"));
}

// A new connection resets gateway_healthy, so the status waits for its own health answer instead
// of reusing the first gateway's.
TEST_F(PortalAttempts, ANewConnectionWaitsForItsOwnHealthAnswer) {
  connect_to("http://first:3001");
  answer(true, {{"connected", true}, {"url", "http://first:3001"}});
  answer(true, {{"healthy", true}});
  connect_to("http://second:3001");
  answer(true, {{"connected", true}, {"url", "http://second:3001"}});
  EXPECT_FALSE(app.state.gateway_healthy);
  EXPECT_TRUE(shown().contains("Verifying..."));
  answer(true, {{"healthy", true}});
  EXPECT_TRUE(shown().contains("Healthy & Verified"));
}

// A validation error, and later a classified Gateway error, each show over the activity log left
// by the earlier failed attempt.
TEST_F(PortalAttempts, ValidationAndErrorsShowOverAnOlderActivityLog) {
  connect_to("http://first:3001");
  answer(false, {{"activityLog", log_of("first attempt")}}, "boom");
  EXPECT_TRUE(shown().contains("first attempt"));
  open_with("localhost:3001");
  press(key(KeyCode::Enter));
  EXPECT_TRUE(shown().contains("URL must start with http:// or https://"));
  connect_to("http://third:3001");
  answer(false, nlohmann::json::object(), "Request failed with status code 404");
  EXPECT_TRUE(shown().contains("Server Not Found"));
}

// When the connect answer has no url, the requested URL is kept as gateway_url, so the connected
// panel never shows unknown.
TEST_F(PortalAttempts, AnAnswerWithoutAUrlKeepsTheOneAskedFor) {
  connect_to("http://asked:3001");
  answer(true, {{"connected", true}});
  EXPECT_EQ(app.state.gateway_url, "http://asked:3001");
  EXPECT_FALSE(shown().contains("unknown"));
  // Esc returns to the main screen. Typing "connect portal" there and pressing Enter reopens the
  // portal.
  press(key(KeyCode::Esc));
  type("connect portal");
  press(key(KeyCode::Enter));
  ASSERT_EQ(app.state.navigation.top(), Screen::ConnectionPortal);
  EXPECT_EQ(shown_url(), "http://asked:3001") << "the command's fresh form starts from it";
  EXPECT_TRUE(shown().row(0).starts_with("┌ Portal Connection ─")) << "and shows no earlier outcome";
}
