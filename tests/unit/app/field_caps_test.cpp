// Every text field has a cap, and shows where it cut what was typed past it.
#include <gtest/gtest.h>

#include "fake_sender.hpp"
#include "keys.hpp"
#include "screen_test_util.hpp"
#include "screens/agent_list/agent_list.hpp"
#include "screens/palette.hpp"

using app::App;
using app::Screen;
using tui::KeyCode;

namespace {

struct FieldCase {
  const char* name;
  Screen screen;
  char32_t typed;      // typed far past the cap
  std::size_t kept;    // bytes the field keeps
  const char* notice;  // shown while the field is at its cap
  /// The field's length in bytes, read as the operator's next step would show it.
  std::size_t (*field)(App&, FakeSender&);
};

void PrintTo(const FieldCase& c, std::ostream* os) { *os << c.name; }

class FieldCap : public testing::TestWithParam<FieldCase> {
 protected:
  FieldCap() {
    a.state.boot_complete = a.state.boot_dismissed = true;
    a.state.navigation.navigate_to_base(Screen::Main);
    a.state.agent_records.take({model::AgentInfo{.name = "scout"}});
  }
  void open(Screen screen) {
    if (screen == Screen::AgentList) {
      a.push_overlay(Screen::AgentList);
      a.handle_input(ch(U'/'), sender);
    } else if (screen == Screen::ConnectionPortal) {
      // A scheme first, so that Enter sends what the box holds.
      a.carry_out(screens::Outcome{}.choose_gateway_url("http://").go_to(Screen::ConnectionPortal), sender);
    }
  }
  Rendered draw() {
    return render_screen([](tui::Frame& f, const App& app) { app.render(f); }, a, 120, 40);
  }

  App a{std::nullopt};
  FakeSender sender;
};

// Long typed texts used to grow without bound, each key costing more than the one before.
TEST_P(FieldCap, KeepsItsCapAndShowsTheCutUntilErased) {
  const auto& c = GetParam();
  open(c.screen);
  for (int i = 0; i < 5000; ++i) a.handle_input(ch(c.typed), sender);
  EXPECT_EQ(c.field(a, sender), c.kept);
  auto r = draw();
  const auto at = r.find(c.notice);
  ASSERT_TRUE(at) << "no cut notice";
  EXPECT_EQ(r.at(at->second + 1, at->first).fg, DEFAULT_THEME.warning);
  a.handle_input(key(KeyCode::Backspace), sender);
  EXPECT_FALSE(draw().contains(c.notice));
  a.handle_input(ch(U'x'), sender);
  EXPECT_FALSE(draw().contains(c.notice)) << "a key that fits is not a cut";
}

INSTANTIATE_TEST_SUITE_P(
    Fields, FieldCap,
    testing::Values(FieldCase{"prompt", Screen::Main, U'é', 4096, " cut at 4096 bytes ",
                              [](App& app, FakeSender&) { return app.state.command_input.size(); }},
                    FieldCase{"agent_filter", Screen::AgentList, U'中', 256 * 3, " cut at 256 characters ",
                              [](App& app, FakeSender&) {
                                return screens::agent_list::state_of(app.screens.at(Screen::AgentList)).filter.size();
                              }},
                    FieldCase{"portal_url", Screen::ConnectionPortal, U'u', 2048, " cut at 2048 bytes ",
                              [](App& app, FakeSender& sender) {
                                app.handle_input(key(KeyCode::Enter), sender);
                                // The attempt ends unanswered, so that the keys that follow edit again.
                                app.check_timeouts(app::Clock::now() + std::chrono::hours(1));
                                return sender.sent.back().data->value("url", "").size();
                              }}),
    [](const auto& info) { return std::string(info.param.name); });

// The filter's rows wait for the next read, but what they show is the same as filtering at once.
TEST(AgentFilterDeferred, RowsFollowEveryTypedKeyWhenRead) {
  screens::agent_list::AgentListState list;
  list.replace_agents(std::make_shared<const std::vector<model::AgentInfo>>(
                          std::vector<model::AgentInfo>{{.name = "alpha"}, {.name = "beta"}, {.name = "alpine"}}),
                      std::nullopt);
  list.selected = 2;
  list.type_into_filter(U'a');
  list.type_into_filter(U'l');
  list.type_into_filter(U'p');
  ASSERT_EQ(list.row_count(), 2u);
  EXPECT_EQ(list.highlighted()->name, "alpine") << "the highlighted agent stays highlighted";
  list.type_into_filter(U'h');
  EXPECT_EQ(list.highlighted()->name, "alpha") << "its agent filtered out, the highlight goes to the top";
  list.erase_from_filter();
  list.erase_from_filter();
  list.erase_from_filter();
  list.erase_from_filter();
  EXPECT_EQ(list.row_count(), 3u);
  EXPECT_EQ(list.highlighted()->name, "alpha");
}

}  // namespace
