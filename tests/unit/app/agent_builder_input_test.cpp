// The agent builder's keys: focus, text and number editing, tools, and agent.create.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "fake_sender.hpp"
#include "keys.hpp"
#include "overlay_fixture.hpp"
#include "screens/agent_builder/agent_builder.hpp"

namespace {

using app::Screen;
using screens::agent_builder::AgentBuilderState;
using tui::KeyCode;
using tui::KeyEvent;
using Lines = std::vector<std::string>;

// Opens the agent builder over the dashboard with boot already completed and dismissed.
struct AgentBuilderKeys : OpenedOverDashboard<Screen::AgentBuilder> {
  FakeSender sender;

  AgentBuilderKeys() { app.state.boot_complete = app.state.boot_dismissed = true; }
  AgentBuilderState& s() { return screens::agent_builder::state_of(app.screens.at(Screen::AgentBuilder)); }
  // A key as the wizard takes it, past the keys every screen shares.
  void press(const KeyEvent& k) {
    // The screen's on_key result goes straight to carry_out, and each key is expected to make
    // carry_out return false.
    EXPECT_FALSE(app.carry_out(app.screens.at(Screen::AgentBuilder).on_key(k, app.view()), sender));
  }
  // '\b' stands for Backspace.
  void type(const std::u32string& keys) {
    for (char32_t c : keys) press(c == U'\b' ? key(KeyCode::Backspace) : ch(c));
  }
  // Sets the step and focus directly, skipping validation and the step moves.
  void at(std::size_t step, std::size_t focus = 0) {
    s().current_step = step;
    s().focused_field = focus;
  }
  // Counts repaint requests, so a test can tell whether a key asked for one.
  std::uint64_t renders() const { return app.render_scheduler.request_count; }
  // Opens the wizard again as the operator does, from the dashboard's prompt.
  void reopen() {
    ASSERT_EQ(app.state.navigation.top(), Screen::Main);
    // Types "build" at the dashboard prompt and presses Enter, the same path as the operator.
    for (const char32_t c : std::u32string(U"build")) app.handle_input(ch(c), sender);
    app.handle_input(key(KeyCode::Enter), sender);
    ASSERT_EQ(app.state.navigation.top(), Screen::AgentBuilder);
  }
};

TEST_F(AgentBuilderKeys, NumberEditingSequences) {
  struct Case {
    const char* label;
    std::size_t focus;
    float temperature;
    std::uint32_t max_tokens;
    std::u32string keys;
    float want_temperature;
    std::uint32_t want_tokens;
    const char* want_text;
  };
  // Focus 0 edits temperature, 1 max tokens, and 2 takes no keys. The edit text starts from the
  // value, so 0.7 with a backspace leaves "0.", which reads as 0. Tokens: 2000 with "0" gives
  // 20000, and 429496729 with "5" gives 4294967295, the largest uint32. 4000000000 refuses both
  // "0" and "9", since either would pass that limit.
  const Case cases[] = {
      {"digit after 0.7", 0, 0.7F, 2000, U"5", 0.75F, 2000, "0.75"},
      {"backspace from 0.7", 0, 0.7F, 2000, U"\b", 0.0F, 2000, "0."},
      {"fraction after a whole number", 0, 1.0F, 2000, U".5", 1.5F, 2000, "1.5"},
      {"trailing point keeps its text", 0, 1.0F, 2000, U".", 1.0F, 2000, "1."},
      {"second point refused", 0, 1.0F, 2000, U"..5.", 1.5F, 2000, "1.5"},
      {"emptied text is 0", 0, 0.7F, 2000, U"\b\b\b\b", 0.0F, 2000, ""},
      {"lone point does not parse", 0, 0.7F, 2000, U"\b\b\b.", 0.0F, 2000, ""},
      {"out of range accepted", 0, 0.7F, 2000, U"\b\b\b7", 7.0F, 2000, "7"},
      {"letters and signs ignored", 0, 0.7F, 2000, U"a-e+ ", 0.7F, 2000, "0.7"},
      {"tokens digit", 1, 0.7F, 2000, U"0", 0.7F, 20000, "20000"},
      {"tokens backspace", 1, 0.7F, 2000, U"\b", 0.7F, 200, "200"},
      {"tokens take no point", 1, 0.7F, 2000, U".", 0.7F, 2000, "2000"},
      {"tokens emptied", 1, 0.7F, 2000, U"\b\b\b\b\b", 0.7F, 0, ""},
      {"tokens overflow refused", 1, 0.7F, 4000000000U, U"09", 0.7F, 4000000000U, "4000000000"},
      {"tokens below overflow", 1, 0.7F, 429496729U, U"5", 0.7F, 4294967295U, "4294967295"},
      {"read-only focus ignores keys", 2, 0.7F, 2000, U"5.\b", 0.7F, 2000, ""},
  };
  for (const Case& c : cases) {
    // Every case starts from a fresh state, so no edit text carries over.
    s() = AgentBuilderState{};
    // Step 4 holds the number fields.
    at(4, c.focus);
    s().temperature = c.temperature;
    s().max_tokens = c.max_tokens;
    type(c.keys);
    EXPECT_FLOAT_EQ(s().temperature, c.want_temperature) << c.label;
    EXPECT_EQ(s().max_tokens, c.want_tokens) << c.label;
    EXPECT_EQ(s().number_text(), c.want_text) << c.label;
  }
}

TEST_F(AgentBuilderKeys, TemperatureOverflowIsRefused) {
  at(4, 0);
  // Three backspaces empty "0.7", then 45 nines are typed. 38 nines stay finite, but a 39th would
  // exceed the largest float, about 3.4e38, so that digit and every later one are refused.
  type(U"\b\b\b" + std::u32string(45, U'9'));
  EXPECT_TRUE(std::isfinite(s().temperature));
  EXPECT_EQ(s().number_text(), std::string(38, '9')) << "the 39th nine exceeds the largest float";
}

// The edit text is rebuilt from the value when focus moves. "0." becomes "0" after Shift-Tab
// returns, and "5" then gives 5. Meanwhile 2000 became 200 through one backspace.
TEST_F(AgentBuilderKeys, EditTextRestartsFromTheValueWhenFocusMoves) {
  at(4, 0);
  type(U"\b");
  EXPECT_EQ(s().number_text(), "0.");
  press(key(KeyCode::Tab));
  EXPECT_EQ(s().number_text(), "2000");
  type(U"\b");
  press(KeyEvent{.code = KeyCode::Tab, .modifiers = tui::MOD_SHIFT});
  EXPECT_EQ(s().number_text(), "0");
  type(U"5");
  EXPECT_FLOAT_EQ(s().temperature, 5.0F);
  EXPECT_EQ(s().max_tokens, 200u);
}

TEST_F(AgentBuilderKeys, FocusStaysWithinEachStep) {
  struct Case {
    std::size_t step;
    std::size_t tools;
    std::size_t highest;
  };
  // Each case is a step, a tool count and the highest focus index. Step 5's highest is one less
  // than the tool count, or 0 with no tools. Steps 3 and 6 have a single field.
  const Case cases[] = {{1, 3, 1}, {2, 3, 4}, {3, 3, 0}, {4, 3, 4}, {5, 3, 2}, {5, 1, 0}, {5, 0, 0}, {6, 3, 0}};
  for (const Case& c : cases) {
    s() = AgentBuilderState{};
    s().available_tools.resize(c.tools, "tool");
    at(c.step);
    press(key(KeyCode::Up));
    EXPECT_EQ(s().focused_field, 0u) << "step " << c.step;
    // Down and Tab both move forward and stop at the highest field.
    for (int i = 0; i < 3; ++i) press(key(KeyCode::Down));
    for (int i = 0; i < 3; ++i) press(key(KeyCode::Tab));
    EXPECT_EQ(s().focused_field, c.highest) << "step " << c.step;
    press(KeyEvent{.code = KeyCode::Tab, .modifiers = tui::MOD_SHIFT});
    // Shift-Tab goes back one and never below 0.
    EXPECT_EQ(s().focused_field, c.highest > 0 ? c.highest - 1 : 0) << "step " << c.step;
    press(key(KeyCode::Up));
    press(key(KeyCode::Up));
    press(key(KeyCode::Up));
    press(key(KeyCode::Up));
    EXPECT_EQ(s().focused_field, 0u) << "step " << c.step;
  }
}

TEST_F(AgentBuilderKeys, TextFieldsTakeCharactersAndLoseWholeScalars) {
  // On step 1, focus 0 is the name and Down moves to the description.
  at(1, 0);
  type(U"Ab é");
  press(key(KeyCode::Down));
  // U+0301 is a combining accent typed as its own scalar, so one backspace removes only it.
  type(U"e\u0301\b");  // the combining accent goes, the e stays
  EXPECT_EQ(s().name, "Ab é");
  EXPECT_EQ(s().description, "e");
  type(U"\b\b");
  EXPECT_EQ(s().description, "");

  // Step 2 has five text fields with defaults, and each gets one letter appended before Down moves
  // on.
  at(2);
  for (char32_t c : {U'a', U'b', U'c', U'd', U'e'}) {
    press(ch(c));
    press(key(KeyCode::Down));
  }
  EXPECT_EQ(s().provider, "openaia");
  EXPECT_EQ(s().model, "gpt-4b");
  EXPECT_EQ(s().local_provider, "ollamac");
  EXPECT_EQ(s().local_model, "llama2d");
  EXPECT_EQ(s().local_url, "http://localhost:11434e");

  at(3);
  // The backspace removes the full stop, and the emoji goes in as one scalar.
  type(U"Be kind.\b 😀");
  EXPECT_EQ(s().system_prompt, "Be kind 😀");

  // The review step takes no text, so no field changes.
  at(6);
  type(U"x\b");
  EXPECT_EQ(s().name, "Ab é");
  EXPECT_EQ(s().system_prompt, "Be kind 😀");
}

TEST_F(AgentBuilderKeys, SpaceTogglesTheFocusedToolInTickOrder) {
  // With the default tools, focus 0 is calculator, 1 time and 2 weather. Ticks are kept in the
  // order they were made, so weather stays ahead of calculator.
  at(5, 2);
  press(ch(U' '));
  EXPECT_EQ(s().selected_tools, Lines{"weather"});
  press(ch(U' '));
  EXPECT_TRUE(s().selected_tools.empty());
  press(ch(U' '));
  press(key(KeyCode::Up));
  press(key(KeyCode::Up));
  // The letter is ignored, and the space ticks the tool at focus 0.
  type(U"x ");
  EXPECT_EQ(s().selected_tools, (Lines{"weather", "calculator"}));

  // Toggling off removes every equal entry, duplicates included.
  s().selected_tools = {"time", "calculator", "time"};
  at(5, 1);
  press(ch(U' '));
  EXPECT_EQ(s().selected_tools, Lines{"calculator"}) << "every equal entry goes";

  // With no tools listed, space leaves the ticks as they are.
  s().available_tools.clear();
  at(5, 0);
  press(ch(U' '));
  EXPECT_EQ(s().selected_tools, Lines{"calculator"});
}

TEST_F(AgentBuilderKeys, EnterValidatesAndLeftGoesBackWithALogLine) {
  const auto start = app.state.operations_log.size();
  // Left on step 1 has no step to go back to, so nothing is logged.
  press(key(KeyCode::Left));
  EXPECT_EQ(s().current_step, 1u);
  EXPECT_EQ(log_since(start), Lines{});

  // The name starts empty, so Enter fails validation and the step stays at 1.
  press(key(KeyCode::Enter));
  EXPECT_EQ(s().current_step, 1u);
  EXPECT_EQ(s().validation_errors, Lines{"Name is required"});
  type(U"bot");
  press(key(KeyCode::Right));
  EXPECT_EQ(s().current_step, 2u);
  // Focus is moved first so the test can see that advancing resets it to 0.
  press(key(KeyCode::Down));
  press(key(KeyCode::Enter));
  EXPECT_EQ(s().current_step, 3u);
  EXPECT_EQ(s().focused_field, 0u);
  press(key(KeyCode::Enter));

  at(4, 0);
  // A temperature of 7 is out of range, so Enter stays on step 4.
  type(U"\b\b\b7");
  press(key(KeyCode::Enter));
  EXPECT_EQ(s().current_step, 4u);
  press(key(KeyCode::Left));
  press(key(KeyCode::Left));
  press(key(KeyCode::Left));
  // Each of the three Lefts logs a line, and going back clears the errors.
  EXPECT_EQ(s().current_step, 1u);
  EXPECT_EQ(s().validation_errors, Lines{}) << "a step's messages do not follow to another step";
  EXPECT_EQ(log_since(start), Lines(3, "Agent Builder: Moved to previous step"));
}

TEST_F(AgentBuilderKeys, F3ChoosesTheModelTypeOnStepTwoOnly) {
  at(1);
  // F3 does nothing outside step 2.
  press(key(KeyCode::F3));
  EXPECT_FALSE(s().use_local_model);
  // On step 2, focus 3 is the local model, and six backspaces empty "llama2".
  at(2, 3);
  press(key(KeyCode::F3));
  EXPECT_TRUE(s().use_local_model);
  type(U"\b\b\b\b\b\b");
  press(key(KeyCode::Enter));
  EXPECT_EQ(s().validation_errors, Lines{"Local model is required"});
  // Back on the remote type, the empty local model no longer blocks Enter.
  press(key(KeyCode::F3));
  EXPECT_FALSE(s().use_local_model);
  press(key(KeyCode::Enter));
  EXPECT_EQ(s().current_step, 3u);
}

TEST_F(AgentBuilderKeys, UnboundKeysAndLeftOnStepOneDoNotRepaint) {
  const auto before = renders();
  // These keys, with Left on step 1 and F3 off step 2, change nothing and ask for no repaint; Down
  // is the first that does.
  for (KeyCode code : {KeyCode::Home, KeyCode::End, KeyCode::PageUp, KeyCode::PageDown, KeyCode::Delete,
                       KeyCode::Insert, KeyCode::F1, KeyCode::F3, KeyCode::Left}) {
    press(key(code));
  }
  EXPECT_EQ(renders(), before);
  EXPECT_EQ(s().current_step, 1u);
  press(key(KeyCode::Down));
  EXPECT_EQ(renders(), before + 1);
}

TEST_F(AgentBuilderKeys, EscAsksBeforeDiscardingWhatWasEntered) {
  const KeyEvent esc_release{.code = KeyCode::Esc, .kind = tui::KeyKind::Release};
  s().name = "half done";
  at(3);
  s().selected_tools = {"time"};
  // Every answer other than y cancels the question and leaves all entered data in place.
  for (const KeyEvent answer : {ch(U'n'), key(KeyCode::Enter), key(KeyCode::Esc), ch(U'q')}) {
    // Data has been entered, so Esc asks first, and the release of that same Esc must not count as
    // the answer.
    app.handle_input(key(KeyCode::Esc), sender);
    app.handle_input(esc_release, sender);
    ASSERT_TRUE(s().confirm_discard) << "the release of the asking Esc is no answer";
    EXPECT_TRUE(render_screen(render_module<Screen::AgentBuilder>, app, 80, 24).contains("Discard this agent? y/N"));
    app.handle_input(answer, sender);
    EXPECT_FALSE(s().confirm_discard);
    EXPECT_EQ(app.state.navigation.top(), Screen::AgentBuilder);
    EXPECT_EQ(s().name, "half done");
    EXPECT_EQ(s().current_step, 3u) << "the answer key does nothing else";
    // The answer keys are not typed into step 3's prompt field.
    EXPECT_EQ(s().system_prompt, "");
  }
  app.handle_input(key(KeyCode::Esc), sender);
  // y discards, returns to the dashboard, and a reopened wizard starts fresh.
  app.handle_input(ch(U'y'), sender);
  EXPECT_EQ(app.state.navigation.top(), Screen::Main);
  reopen();
  EXPECT_EQ(s().name, "");
  EXPECT_EQ(s().current_step, 1u);
  EXPECT_TRUE(s().selected_tools.empty());
}

TEST_F(AgentBuilderKeys, EscOnAnUntouchedWizardClosesAndItsReleaseReachesTheDashboard) {
  // With nothing entered, Esc closes the wizard at once without asking.
  app.handle_input(key(KeyCode::Esc), sender);
  EXPECT_EQ(app.state.navigation.top(), Screen::Main);
  app.state.command_input = "build";
  // The release now reaches the dashboard, which clears its prompt.
  app.handle_input(KeyEvent{.code = KeyCode::Esc, .kind = tui::KeyKind::Release}, sender);
  EXPECT_EQ(app.state.command_input, "") << "the release acts on the dashboard, not on a closed wizard";
}

// The data object exactly as it goes on the wire (members in key order).
struct AgentCreate : AgentBuilderKeys {
  // Checks that exactly one message was sent, with command agent.create, and returns its data
  // serialised.
  std::string sent_data() {
    EXPECT_EQ(sender.sent.size(), 1u);
    if (sender.sent.empty()) return {};
    EXPECT_EQ(sender.sent[0].command, "agent.create");
    return sender.sent[0].data ? sender.sent[0].data->dump() : "(no data)";
  }
};

TEST_F(AgentCreate, DataObjectOnTheWire) {
  struct Case {
    const char* label;
    void (*set)(AgentBuilderState&);
    const char* wire;
  };
  // Keys appear in alphabetical order. Floats are widened to double, so 0.7F is sent as
  // 0.699999988079071, and the name goes out untrimmed. Remote agents send null local fields; a
  // local agent sends its model as baseAgent, with the default provider and URL. NaN and infinity
  // become null.
  const Case cases[] = {
      {"defaults", [](AgentBuilderState& s) { s.name = " helper "; },
       R"({"baseAgent":"gpt-4","description":"","frequencyPenalty":0.0,"localModelName":null,)"
       R"("localModelProvider":null,"localModelUrl":null,"maxTokens":2000,"name":" helper ","presencePenalty":0.0,)"
       R"("systemPrompt":"","temperature":0.699999988079071,"tools":[],"topP":1.0,"useLocalModel":false})"},
      {"everything typed",
       [](AgentBuilderState& s) {
         s.name = "Ana \"A\"";
         s.description = "d";
         s.provider = "anthropic";
         s.model = "claude-3-haiku";
         s.system_prompt = "Be brief.\n";
         s.temperature = 1.5F;
         s.max_tokens = 1;
         s.selected_tools = {"weather", "calculator"};
       },
       R"({"baseAgent":"claude-3-haiku","description":"d","frequencyPenalty":0.0,"localModelName":null,)"
       R"("localModelProvider":null,"localModelUrl":null,"maxTokens":1,"name":"Ana \"A\"","presencePenalty":0.0,)"
       R"("systemPrompt":"Be brief.\n","temperature":1.5,"tools":["weather","calculator"],"topP":1.0,)"
       R"("useLocalModel":false})"},
      {"local model",
       [](AgentBuilderState& s) {
         s.name = "loc";
         s.use_local_model = true;
         s.local_model = "mistral";
         s.temperature = 0.1F;
       },
       R"({"baseAgent":"mistral","description":"","frequencyPenalty":0.0,"localModelName":"mistral",)"
       R"("localModelProvider":"ollama","localModelUrl":"http://localhost:11434","maxTokens":2000,"name":"loc",)"
       R"("presencePenalty":0.0,"systemPrompt":"","temperature":0.10000000149011612,"tools":[],"topP":1.0,)"
       R"("useLocalModel":true})"},
      {"non-finite numbers are null",
       [](AgentBuilderState& s) {
         s.name = "nf";
         s.temperature = std::numeric_limits<float>::quiet_NaN();
         s.top_p = std::numeric_limits<float>::infinity();
       },
       R"({"baseAgent":"gpt-4","description":"","frequencyPenalty":0.0,"localModelName":null,)"
       R"("localModelProvider":null,"localModelUrl":null,"maxTokens":2000,"name":"nf","presencePenalty":0.0,)"
       R"("systemPrompt":"","temperature":null,"tools":[],"topP":null,"useLocalModel":false})"},
  };
  for (const Case& c : cases) {
    sender.sent.clear();
    s() = AgentBuilderState{};
    c.set(s());
    at(6);
    // Enter on the review step validates and sends.
    press(key(KeyCode::Enter));
    EXPECT_EQ(sent_data(), c.wire) << c.label;
  }
}

TEST_F(AgentCreate, SuccessLogsClosesAndResets) {
  s().name = "bot";
  at(6);
  const auto start = app.state.operations_log.size();
  press(key(KeyCode::Enter));
  ASSERT_EQ(sender.sent.size(), 1u);
  const std::string id = sender.sent[0].id;
  EXPECT_EQ(log_since(start), (Lines{"[AGENT] Creating agent 'bot'...",
                                     "[AGENT] Sent agent.create (id: " + id.substr(id.size() - 8) + ")"}));
  // The sent request is registered as awaiting an AgentCreate reply, and the wizard closes.
  EXPECT_TRUE(awaits<gateway::AgentCreate>(app, id));
  EXPECT_EQ(app.state.navigation.top(), Screen::Main);
  reopen();
  EXPECT_EQ(s().current_step, 1u);
  EXPECT_EQ(s().name, "");
}

TEST_F(AgentCreate, FailuresLogAndKeepTheWizard) {
  // An older pending request checks that failures leave other requests untouched.
  app.state.requests.add("older", {gateway::AgentCreate{}});
  // A blank name fails the review, and each error is logged indented under the summary.
  s().name = "   ";
  at(6);
  auto start = app.state.operations_log.size();
  press(key(KeyCode::Enter));
  EXPECT_EQ(log_since(start),
            (Lines{"[ERROR] Agent validation failed. Please fix errors and try again.", "  - Name is required"}));

  s().name = "bot";
  at(6);
  // A closed channel makes the send fail after the creating line is logged.
  sender.closed = true;
  start = app.state.operations_log.size();
  press(key(KeyCode::Enter));
  EXPECT_EQ(log_since(start),
            (Lines{"[AGENT] Creating agent 'bot'...", "[ERROR] Failed to create agent: channel closed"}));

  EXPECT_TRUE(sender.sent.empty());
  EXPECT_TRUE(awaits<gateway::AgentCreate>(app, "older"));
  // Only the older request remains, and the wizard keeps its step and name for another try.
  EXPECT_EQ(app.state.requests.size(), 1u) << "a request never sent is not awaited";
  EXPECT_EQ(app.state.navigation.top(), Screen::AgentBuilder);
  EXPECT_EQ(s().current_step, 6u);
  EXPECT_EQ(s().name, "bot");
}

}  // namespace
