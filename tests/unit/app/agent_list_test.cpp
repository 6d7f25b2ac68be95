// The agent list overlay: keys, deletion, table and details popup.
#include <gtest/gtest.h>

#include "fake_sender.hpp"
#include "keys.hpp"
#include "screen_test_util.hpp"
#include "screens/agent_list/agent_list.hpp"
#include "screens/palette.hpp"

using app::App;
using app::Screen;
using model::AgentInfo;
using tui::KeyCode;
using tui::KeyEvent;

namespace {

class AgentList : public testing::Test {
 protected:
  // Marks boot as complete and dismissed, sets Main as the base screen, and pushes the list over
  // it, so a closing Esc lands back on Main.
  AgentList() {
    a.state.boot_complete = a.state.boot_dismissed = true;
    a.state.navigation.navigate_to_base(Screen::Main);
    a.push_overlay(Screen::AgentList);
  }
  const screens::agent_list::AgentListState& list() const {
    return screens::agent_list::state_of(a.screens.at(Screen::AgentList));
  }
  // A list from the Gateway.
  void listed(std::vector<AgentInfo> agents) { a.state.agent_records.take(std::move(agents)); }
  // Names carry no padding (agent-0, agent-1, …), unlike `numbered`.
  void agents(std::size_t n) {
    std::vector<AgentInfo> fresh;
    for (std::size_t i = 0; i < n; ++i) fresh.push_back(AgentInfo{.name = "agent-" + std::to_string(i)});
    listed(std::move(fresh));
  }
  // Agents "agent-000" .. with fields for the filter to find.
  void numbered(std::size_t n) {
    std::vector<AgentInfo> fresh;
    for (std::size_t i = 0; i < n; ++i) fresh.push_back(AgentInfo{.name = padded(i)});
    listed(std::move(fresh));
  }
  // Pads to three digits, so 7 gives "agent-007"; shown_rows reads those three digits back.
  static std::string padded(std::size_t i) {
    std::string digits = std::to_string(i);
    return "agent-" + std::string(3 - digits.size(), '0') + digits;
  }
  // Numbers of the first and last agent rows drawn under the table header.
  static std::pair<std::size_t, std::size_t> shown_rows(const Rendered& r) {
    const auto header = r.find("Name");
    if (!header) return {};
    std::vector<std::size_t> numbers;
    for (std::uint16_t y = header->first + 1; y < r.buffer.area().height; ++y) {
      const std::string text = r.row(y);
      const auto at = text.find("agent-");
      if (at != std::string::npos) numbers.push_back(std::stoul(text.substr(at + 6, 3)));
    }
    if (numbers.empty()) return {};
    return {numbers.front(), numbers.back()};
  }
  // Unlike the builder tests, keys go through the whole app's handle_input, shared keys included.
  void press(const KeyEvent& k) { a.handle_input(k, sender); }
  void type(const std::string& text) {
    for (const char c : text) press(ch(static_cast<char32_t>(c)));
  }
  // Types `text` as the filter, in place of the last one, and leaves the filter line.
  void filter(const std::string& text) {
    // '/' then Esc clears any filter left from an earlier call; the second '/' opens an empty
    // filter line, the paste fills it, and Enter leaves it.
    press(ch(U'/'));
    press(key(KeyCode::Esc));
    press(ch(U'/'));
    a.handle_paste(text, sender);
    press(key(KeyCode::Enter));
  }
  void highlight_row(std::size_t row) {
    // Home first, so the row number counts from the top whatever was highlighted before.
    press(key(KeyCode::Home));
    for (std::size_t i = 0; i < row; ++i) press(key(KeyCode::Down));
  }
  // The agent.delete requests sent, by the name they carry.
  std::vector<std::string> deleted() const {
    std::vector<std::string> names;
    for (const auto& sent : sender.sent) {
      // Only agent.delete requests count, each reduced to its "name" field.
      if (sent.command == "agent.delete") names.push_back(sent.data->at("name"));
    }
    return names;
  }
  Rendered draw(std::uint16_t w = 120, std::uint16_t h = 40) {
    return render_screen(render_module<Screen::AgentList>, a, w, h);
  }

  App a{std::nullopt};
  FakeSender sender;
};

}  // namespace

TEST_F(AgentList, EmptyListShowsHintAndIgnoresDelete) {
  // With no agents, d then y sends nothing.
  press(ch(U'd'));
  press(ch(U'y'));
  EXPECT_TRUE(sender.sent.empty());
  const auto r = draw();
  EXPECT_TRUE(r.contains("🤖 Agent List (0 agents)"));
  EXPECT_TRUE(r.contains("No agents available."));
  EXPECT_TRUE(r.contains("Use Agent Builder to create new agents."));
}

// Found by fuzzing: Enter opened a details view with no agent behind it, a blank screen.
TEST_F(AgentList, EnterWithoutRowsKeepsTheListOnScreen) {
  // Zero agents with no filter, and three agents filtered down to none: both leave no row for
  // Enter to open.
  const std::vector<std::pair<std::size_t, std::string>> cases{{0, ""}, {3, "zzz"}};
  for (const auto& [count, filter] : cases) {
    agents(count);
    this->filter(filter);
    press(key(KeyCode::Enter));
    EXPECT_FALSE(list().detail_index) << count << " agents, filter '" << filter << "'";
    EXPECT_TRUE(draw().contains("🤖 Agent List (")) << count << " agents, filter '" << filter << "'";
  }
}

TEST_F(AgentList, SelectionIsBoundedAndDetailsKeepTheirAgent) {
  agents(3);
  // Up at the top stays at 0, and five Downs on three agents stop at the last index, 2.
  press(key(KeyCode::Up));
  EXPECT_EQ(list().selected, 0u);
  for (int i = 0; i < 5; ++i) press(key(KeyCode::Down));
  EXPECT_EQ(list().selected, 2u);
  press(key(KeyCode::Enter));
  press(key(KeyCode::Up));
  // With the details open, Up, D, Delete and y change nothing: no delete is sent and the details
  // keep agent 2.
  press(ch(U'D'));
  press(key(KeyCode::Delete));
  press(ch(U'y'));
  EXPECT_TRUE(deleted().empty());
  EXPECT_EQ(list().detail_index, 2u);
  EXPECT_TRUE(draw().contains("Agent Details: agent-2"));
  // The first Esc closes only the details; the second closes the overlay.
  press(key(KeyCode::Esc));
  EXPECT_EQ(a.state.navigation.top(), Screen::AgentList);
  press(key(KeyCode::Esc));
  EXPECT_EQ(a.state.navigation.top(), Screen::Main);
}

TEST_F(AgentList, DeleteAsksOnOneLineAndOnlyYesDeletes) {
  agents(2);
  press(key(KeyCode::Down));
  // Each non-yes answer cancels, a second d included, and leaves the list as it was.
  for (const KeyEvent answer : {ch(U'n'), key(KeyCode::Esc), key(KeyCode::Enter), ch(U'q'), ch(U'd')}) {
    press(ch(U'd'));
    const auto r = draw(120, 20);
    const auto question = r.find("Delete agent 'agent-1'? y/N");
    ASSERT_TRUE(question) << "question not drawn";
    // At height 20 the question takes row 18, the inner row above the bottom border.
    EXPECT_EQ(question->first, 18) << "the question sits in the list's bottom box";
    EXPECT_TRUE(r.contains("▶ agent-1"));
    press(answer);
    EXPECT_TRUE(sender.sent.empty());
    EXPECT_FALSE(list().confirm_delete);
    EXPECT_EQ(a.state.navigation.top(), Screen::AgentList) << "the answer key does nothing else";
    EXPECT_FALSE(list().detail_index);
  }
  EXPECT_FALSE(draw(120, 20).contains("y/N"));
  // Delete asks the same question as d.
  press(key(KeyCode::Delete));
  press(ch(U'y'));
  ASSERT_EQ(sender.sent.size(), 1u);
  EXPECT_EQ(sender.sent[0].command, "agent.delete");
  EXPECT_EQ(*sender.sent[0].data, (nlohmann::json{{"name", "agent-1"}}));
  // The request is tracked as awaiting its reply under the id it was sent with.
  EXPECT_TRUE(awaits<gateway::AgentDelete>(a, sender.sent[0].id));
  EXPECT_EQ(a.state.operations_log.back(),
            "[AGENT] Sent agent.delete for 'agent-1' (id: " + app::short_id(sender.sent[0].id) + ")");
  // Sending the delete does not remove the agent from the local list.
  EXPECT_EQ(list().agents().size(), 2u) << "the list changes when the Gateway sends it";
  EXPECT_EQ(a.state.navigation.top(), Screen::AgentList);
  // With the channel closed, the attempt is logged as an error.
  sender.closed = true;
  press(ch(U'd'));
  press(ch(U'y'));
  EXPECT_EQ(a.state.operations_log.back(), "[ERROR] Failed to delete agent: channel closed");
}

TEST_F(AgentList, TableRowsCutAndHighlight) {
  // Columns are cut to fixed widths: description to 30 characters, model to 15
  // ("model-name-long"), provider to 10 ("provider-t").
  listed({AgentInfo{.name = "solo",
                    .description = std::string(45, 'x'),
                    .model = "model-name-longer-than-15",
                    .provider = "provider-too-long"},
          AgentInfo{.name = "other"}});
  const auto r = draw();
  EXPECT_TRUE(r.contains("(2 agents)"));
  const auto row = r.find("▶ solo");
  ASSERT_TRUE(row);
  const std::string text = r.row(row->first);
  EXPECT_NE(text.find(std::string(30, 'x') + " "), std::string::npos);
  EXPECT_EQ(text.find(std::string(31, 'x')), std::string::npos);
  EXPECT_NE(text.find("model-name-long "), std::string::npos);
  EXPECT_NE(text.find("provider-t "), std::string::npos);
  EXPECT_EQ(r.at(row->second, row->first).fg, DEFAULT_THEME.success);
  const auto other = r.find("  other");
  ASSERT_TRUE(other);
  // An empty description shows as "No description".
  EXPECT_TRUE(r.row(other->first).find("No description") != std::string::npos);
}

// Regression: the highlight could sit below the last row drawn, so d deleted an agent off screen.
TEST_F(AgentList, HighlightBelowTheBodyIsScrolledIntoView) {
  agents(40);
  highlight_row(20);
  // Height 17 leaves eight agent rows, so highlighting row 20 must scroll past agent-0.
  const auto r = draw(120, 17);
  EXPECT_TRUE(r.contains("▶ agent-20"));
  // The trailing space keeps "agent-0" from matching the start of a longer name such as agent-01.
  EXPECT_FALSE(r.contains("  agent-0 "));
}

// The next frame scrolls on from the rows the last one showed, also when no key moved them.
TEST_F(AgentList, RowsShownStayPutWhileNewDataMovesTheHighlightWithinThem) {
  numbered(100);
  highlight_row(20);
  // The highlight at 20 sits on the last of the eight rows shown, so rows 13 to 20 are drawn.
  EXPECT_EQ(shown_rows(draw(60, 17)), (std::pair<std::size_t, std::size_t>{13, 20}));
  // `created` set to agent-015, and then a fresh list, moves the highlight to that name; since 15
  // is already among rows 13 to 20, the offset stays.
  a.state.agent_records.created = padded(15);
  listed(list().agents());
  const auto r = draw(60, 17);
  EXPECT_EQ(shown_rows(r), (std::pair<std::size_t, std::size_t>{13, 20}));
  EXPECT_TRUE(r.contains("▶ " + padded(15)));
}

TEST_F(AgentList, KeysScrollTheTableToKeepTheHighlightShown) {
  numbered(100);
  struct Step {
    std::vector<KeyCode> keys;
    std::size_t selected, offset;
  };
  using enum KeyCode;
  // 60x17: eight agent rows under the table header.
  const std::vector<Step> steps{
      {{Down, Down, Down, Down, Down, Down, Down}, 7, 0},
      {{Down}, 8, 1},
      {{Up}, 7, 1},
      {{Up, Up, Up, Up, Up, Up, Up}, 0, 0},
      {{PageDown}, 8, 1},
      {{PageDown}, 16, 9},
      {{PageUp}, 8, 8},
      {{End}, 99, 92},
      {{PageDown}, 99, 92},
      {{Down}, 99, 92},
      {{Home}, 0, 0},
      {{PageUp}, 0, 0},
      {{End, PageUp}, 91, 91},  // keys between two frames scroll as if each had been drawn
  };
  // A first frame tells the list its body height before any key scrolls.
  draw(60, 17);
  for (std::size_t i = 0; i < steps.size(); ++i) {
    for (const KeyCode k : steps[i].keys) press(key(k));
    const auto r = draw(60, 17);
    EXPECT_EQ(list().selected, steps[i].selected) << "step " << i;
    EXPECT_EQ(list().offset, steps[i].offset) << "step " << i;
    // Eight rows are shown, from the offset up to offset + 7.
    EXPECT_EQ(shown_rows(r), (std::pair{steps[i].offset, steps[i].offset + 7})) << "step " << i;
    EXPECT_TRUE(r.contains("▶ " + padded(steps[i].selected))) << "step " << i;
  }
}

TEST_F(AgentList, ScrollbarInTheBorderShowsThePosition) {
  numbered(100);
  const auto thumb_rows = [](const Rendered& r) {
    std::vector<std::uint16_t> rows;
    for (std::uint16_t y = 0; y < r.buffer.area().height; ++y) {
      // Column 59 is the right border at width 60, where the scrollbar thumb is drawn.
      if (r.at(59, y).symbol == "█") rows.push_back(y);
    }
    return rows;
  };
  // The body's border rows are 4 .. 12: a one-row thumb at the top, then at the bottom.
  EXPECT_EQ(thumb_rows(draw(60, 17)), (std::vector<std::uint16_t>{4}));
  EXPECT_EQ(draw(60, 17).at(59, 4).fg, DEFAULT_THEME.info);
  press(key(KeyCode::End));
  EXPECT_EQ(thumb_rows(draw(60, 17)), (std::vector<std::uint16_t>{12}));
  // Eight agents fill the eight rows exactly, so no thumb is drawn.
  listed(std::vector<AgentInfo>(8, AgentInfo{.name = "few"}));
  EXPECT_TRUE(thumb_rows(draw(60, 17)).empty());
}

TEST_F(AgentList, ShorterListKeepsTheOffsetWithinTheRows) {
  numbered(100);
  draw(60, 17);
  press(key(KeyCode::End));
  const auto& all = a.state.agent_records.list();
  // Cut to 20 agents, the highlight at 99 is clamped to 19 and the offset to 20 − 8 = 12.
  listed(std::vector<AgentInfo>(all.begin(), all.begin() + 20));
  const auto r = draw(60, 17);
  EXPECT_EQ(list().selected, 19u);
  EXPECT_EQ(shown_rows(r), (std::pair<std::size_t, std::size_t>{12, 19}));
  EXPECT_TRUE(r.contains("▶ " + padded(19)));
}

class AgentFilter : public AgentList {
 protected:
  AgentFilter() {
    // Mixed case and non-ASCII names and fields, so the matches below show how case and Unicode
    // are handled.
    listed({AgentInfo{.name = "Reader", .description = "Reads PDF files", .model = "gpt-4o", .provider = "OpenAI"},
            AgentInfo{.name = "coder", .model = "Claude-3", .provider = "anthropic"},
            AgentInfo{.name = "pdf-splitter", .model = "llama3", .provider = "Ollama"},
            AgentInfo{.name = "Ünïcode", .description = "Straße", .model = "m", .provider = "p"}});
  }
  // The agents the rows show, as the next frame draws them.
  std::vector<std::string> rows() {
    draw();
    std::vector<std::string> names;
    for (std::size_t i = 0; i < list().row_count(); ++i) names.push_back(list().row(i)->name);
    return names;
  }
  std::string highlighted() {
    draw();
    // Shows "(none)" when no row is highlighted.
    return list().highlighted() ? list().highlighted()->name : "(none)";
  }
};

TEST_F(AgentFilter, MatchesAnyOfFourFieldsIgnoringCase) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases{
      {"pdf", {"Reader", "pdf-splitter"}},  // description and name
      {"CLAUDE", {"coder"}},                // model
      {"ollama", {"pdf-splitter"}},         // provider
      {"openai", {"Reader"}},
      {"ÜNÏ", {"Ünïcode"}},
      {"o", {"Reader", "coder", "pdf-splitter", "Ünïcode"}},
  };
  for (const auto& [text, names] : cases) {
    filter(text);
    EXPECT_EQ(rows(), names) << text;
  }
}

TEST_F(AgentFilter, TypedFilterNarrowsTheRowsAndDeleteTakesTheFilteredName) {
  press(ch(U'/'));
  type("pDfx");  // typed letters go to the filter, d and D included
  press(key(KeyCode::Backspace));
  EXPECT_TRUE(sender.sent.empty());
  // While editing, the title counts matches against the total, and the filter line shows the `_`
  // cursor.
  auto r = draw(120, 20);
  EXPECT_TRUE(r.contains("🤖 Agent List (2 of 4 agents)"));
  EXPECT_TRUE(r.contains("│/pDf_"));
  press(key(KeyCode::Enter));
  EXPECT_FALSE(list().filter_editing);
  EXPECT_FALSE(list().detail_index);
  r = draw(120, 20);
  // After Enter, the cursor is gone and the filter still applies.
  EXPECT_TRUE(r.contains("│/pDf "));
  EXPECT_FALSE(r.contains("coder"));
  press(key(KeyCode::Down));
  // Only Reader and pdf-splitter remain, so the second Down stays on pdf-splitter.
  press(key(KeyCode::Down));
  EXPECT_TRUE(draw(120, 20).contains("▶ pdf-splitter"));
  press(ch(U'd'));
  // An uppercase Y confirms as well as y.
  press(ch(U'Y'));
  EXPECT_EQ(deleted(), std::vector<std::string>{"pdf-splitter"});
}

TEST_F(AgentFilter, EditingKeepsTheHighlightOnAnAgentStillShown) {
  press(key(KeyCode::End));
  press(ch(U'/'));
  type("c");
  // The highlight from End stays on Ünïcode, because that agent still matches.
  EXPECT_EQ(rows(), (std::vector<std::string>{"coder", "Ünïcode"}));
  EXPECT_EQ(highlighted(), "Ünïcode");
  press(key(KeyCode::Backspace));
  type("er");  // its agent filtered out, the highlight goes to the first row
  // "er" matches Reader, coder and pdf-splitter; Ünïcode is gone, so the highlight goes to the
  // first row.
  EXPECT_EQ(rows(), (std::vector<std::string>{"Reader", "coder", "pdf-splitter"}));
  EXPECT_EQ(highlighted(), "Reader");
  press(key(KeyCode::Down));
  EXPECT_EQ(highlighted(), "coder");
  press(key(KeyCode::Backspace));
  press(key(KeyCode::Backspace));
  EXPECT_EQ(rows().size(), 4u);
  // Clearing the filter keeps the highlight on the same agent.
  EXPECT_EQ(highlighted(), "coder");
}

TEST_F(AgentFilter, NoMatchIsCentredWhereTheTableWouldBe) {
  filter("zzz");
  const auto r = draw(60, 17);
  const std::string text = "No agents match 'zzz'.";
  const auto at = r.find(text);
  ASSERT_TRUE(at);
  EXPECT_EQ(at->first, 4);
  // The 22-character message is centred in the 58-cell inner width: 1 + (58 − 22) / 2 = 19.
  EXPECT_EQ(at->second, 1 + (58 - text.size()) / 2);
  EXPECT_EQ(r.at(at->second, at->first).fg, DEFAULT_THEME.text_muted);
  press(ch(U'd'));
  // With no rows matching, d then y sends nothing.
  press(ch(U'y'));
  EXPECT_TRUE(sender.sent.empty());
}

TEST_F(AgentFilter, EscClearsTheFilterThenClosesOncePerKeystroke) {
  // Release events are sent after each Esc press; the checks show that only the press acts.
  const KeyEvent release{.code = KeyCode::Esc, .kind = tui::KeyKind::Release};
  press(ch(U'/'));
  type("pdf");
  // Esc while editing clears the filter and leaves editing, but keeps the list open.
  press(key(KeyCode::Esc));
  press(release);
  EXPECT_TRUE(list().filter.empty());
  EXPECT_FALSE(list().filter_editing);
  EXPECT_EQ(a.state.navigation.top(), Screen::AgentList);
  filter("pdf");
  // Esc on an applied filter clears it; only the next Esc closes the list.
  press(key(KeyCode::Esc));
  press(release);
  EXPECT_TRUE(list().filter.empty());
  EXPECT_EQ(a.state.navigation.top(), Screen::AgentList);
  EXPECT_TRUE(draw().contains("🤖 Agent List (4 agents)"));
  press(key(KeyCode::Esc));
  EXPECT_EQ(a.state.navigation.top(), Screen::Main);
}

TEST_F(AgentFilter, NewListKeepsTheFilterAndTheHighlightedName) {
  filter("pdf");
  press(key(KeyCode::Down));
  press(key(KeyCode::Enter));
  ASSERT_TRUE(draw().contains("Agent Details: pdf-splitter"));
  // A new list closes the details, keeps the filter, and keeps the highlight on the same agent
  // name.
  auto fresh = a.state.agent_records.list();
  fresh.insert(fresh.begin(), AgentInfo{.name = "new-pdf"});
  listed(fresh);
  EXPECT_EQ(rows(), (std::vector<std::string>{"new-pdf", "Reader", "pdf-splitter"}));
  EXPECT_EQ(highlighted(), "pdf-splitter");
  EXPECT_FALSE(list().detail_index);
  fresh.pop_back();
  fresh.erase(fresh.begin() + 3);  // pdf-splitter goes: the highlight stays on its row
  listed(fresh);
  EXPECT_EQ(rows(), (std::vector<std::string>{"new-pdf", "Reader"}));
  // With pdf-splitter gone, only two rows remain, and the highlight falls on Reader.
  EXPECT_EQ(highlighted(), "Reader");
  // An empty list leaves nothing highlighted, and the filter text stays.
  listed({});
  EXPECT_EQ(highlighted(), "(none)");
  EXPECT_EQ(list().filter, "pdf");
}

TEST_F(AgentList, DetailsShowOptionalSections) {
  listed({AgentInfo{.name = "full",
                    .description = "does things",
                    .model = "gpt",
                    .provider = "openai",
                    .system_prompt = "Be brief.",
                    .temperature = 1.0f,
                    .max_tokens = 4096,
                    .tools = {"search", "calc"}}});
  // Each optional section shows only when its field is set.
  press(key(KeyCode::Enter));
  auto r = draw();
  for (const char* text : {"Description:       does things", "Temperature:       1.00", "Max Tokens:        4096",
                           "Tools:", "  • search", "System Prompt:", "  Be brief.", "Press ESC to close"}) {
    EXPECT_TRUE(r.contains(text)) << text;
  }
  listed({AgentInfo{.name = "bare"}});
  press(key(KeyCode::Enter));
  r = draw();
  // The bare agent has no model, shown as "unknown", and no Temperature or Tools section.
  EXPECT_TRUE(r.contains("Model:             unknown"));
  EXPECT_FALSE(r.contains("Temperature"));
  EXPECT_FALSE(r.contains("Tools:"));
  EXPECT_TRUE(draw(60, 12).contains("Agent Details")) << "at the list's minimum";
  // 60x12 still shows the details; 40x10 shows only the size warning.
  EXPECT_TRUE(draw(40, 10).contains("Terminal too small"));
}

TEST(SystemPromptWrap, CutsToThreeHundredCharactersAndFitsThePopup) {
  std::string prompt;
  // 100 × "word " is 500 characters; the cut at 300 keeps 60 words.
  for (int i = 0; i < 100; ++i) prompt += "word ";
  const auto lines = screens::agent_list::wrap_system_prompt(prompt, 75);
  std::size_t words = 0;
  for (const auto& line : lines) {
    // Each line starts with a two-space indent and stays within 69 characters at width 75.
    EXPECT_LE(line.size(), 69u) << line;
    EXPECT_TRUE(line.starts_with("  "));
    for (std::size_t at = line.find("word"); at != std::string::npos; at = line.find("word", at + 1)) ++words;
  }
  EXPECT_EQ(words, 60u);
  const auto long_word = screens::agent_list::wrap_system_prompt(std::string(80, 'y'), 75);
  // A word longer than the line is not split: a line with just the indent comes first, then the
  // whole word on its own line.
  EXPECT_EQ(long_word, (std::vector<std::string>{"  ", "  " + std::string(80, 'y')}));
}
