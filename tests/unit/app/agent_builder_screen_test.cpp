// The agent builder wizard drawn into a buffer: every step's lines, side panels, footer.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "fake_sender.hpp"
#include "keys.hpp"
#include "overlay_fixture.hpp"
#include "screens/agent_builder/agent_builder.hpp"
#include "screens/palette.hpp"

namespace {

using app::Screen;
using screens::agent_builder::AgentBuilderState;
using tui::KeyCode;
using Lines = std::vector<std::string>;

constexpr std::uint16_t MAIN_INNER_FULL = 118;  // 120 columns less the borders
constexpr std::uint16_t MAIN_INNER_SPLIT = 76;  // 65 % of 120 less the borders
// The side panels' inner column: their border sits at column 78, as the colour checks below read
// it, so text starts one cell to the right.
constexpr std::uint16_t SIDE_INNER_X = 79;
// Inner width of the side panels at 120 columns: from column 79 up to the right border at column
// 119 leaves 40 cells.
constexpr std::uint16_t SIDE_INNER = 40;
// The footer block's title border is row 37 and its bottom border is row 39 at height 40, so its
// one line of text is row 38.
constexpr std::uint16_t FOOTER_TEXT_ROW = 38;

struct AgentBuilderScreen : OpenedOverDashboard<Screen::AgentBuilder> {
  // A key as the wizard takes it, past the keys every screen shares.
  void press(const tui::KeyEvent& k, FakeSender& sender) {
    // Sends the key straight to the wizard's on_key with the app's view, then applies the returned
    // action; every key in these tests must make carry_out return false.
    EXPECT_FALSE(app.carry_out(app.screens.at(Screen::AgentBuilder).on_key(k, app.view()), sender));
  }
  // Gives a reference into the wizard's live state, so cases can set fields directly and the next
  // draw shows them.
  AgentBuilderState& s() { return screens::agent_builder::state_of(app.screens.at(Screen::AgentBuilder)); }
  // 120x40 is the size that the constants above and the expected lines are built for.
  Rendered draw(std::uint16_t w = 120, std::uint16_t h = 40) {
    return render_screen(render_module<Screen::AgentBuilder>, app, w, h);
  }
};

// Inner rows of a block from `top`, `width` cells from `x`, trailing empty rows dropped.
Lines block_rows(const Rendered& r, std::uint16_t x, std::uint16_t top, std::uint16_t bottom, std::uint16_t width) {
  Lines rows;
  // Reads `width` cells on each row in [top, bottom); rows stop before `bottom`, so the block's
  // bottom border is never read.
  for (std::uint16_t y = top; y < bottom; ++y) rows.push_back(cells(r.buffer, x, y, width));
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  return rows;
}

Lines main_rows(const Rendered& r, std::size_t step) {
  // Rows 1 to 35 lie inside the main block, whose bottom border is row 36 above the footer; steps
  // 2 and 4 share the width with the side panels, so only 76 cells are read there, otherwise 118.
  return block_rows(r, 1, 1, 36, step == 2 || step == 4 ? MAIN_INNER_SPLIT : MAIN_INNER_FULL);
}

// The navigation tail that steps 3, 4 and 5 end with, appended through the operator below.
const Lines STEP_KEYS = {"", "Navigation:", "  Enter - Next step  |  ESC - Cancel"};

// Takes the left list by value, so it can append to that copy and return it without touching the
// caller's list.
Lines operator+(Lines a, const Lines& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST_F(AgentBuilderScreen, EveryStepsLinesAt120x40) {
  struct Case {
    const char* label;
    std::function<void(AgentBuilderState&)> set;
    Lines expected;
  };
  const Case cases[] = {
      {"step 1, description focused",
       [](auto& s) {
         s.name = "bot";
         s.description = "helps";
         // Field 1 is Description on step 1, which is why the marker and the `_` cursor sit on
         // that line and not on Name.
         s.focused_field = 1;
       },
       {"", "Step 1: Basic Information", "", "  Name: bot", "    (Required, max 50 characters)", "",
        "▶ Description: helps_", "    (Optional, brief description of agent purpose)", "", "", "Navigation:",
        "  Tab/Shift+Tab/↑↓ - Move between fields", "  Enter - Next step", "  ESC - Cancel and return to Main"}},
      {"step 2 remote",
       [](auto& s) {
         s.current_step = 2;
         // On step 2, field 1 is the remote Model line; the local lines show their default values
         // unmarked.
         s.focused_field = 1;
       },
       {"", "Step 2: Model Selection", "", "Model Type: Remote", "  [●] Remote (OpenAI, Anthropic, etc.)",
        "  [ ] Local (Ollama, LM Studio, etc.)", "", "Remote Model:", "    Provider: openai", "  ▶ Model: gpt-4_", "",
        "Local Model:", "    Provider: ollama", "    Model: llama2", "    URL: http://localhost:11434", "",
        "Navigation:", "  Enter - Next step  |  F3 - Remote/Local  |  ESC - Cancel"}},
      {"step 2 local",
       [](auto& s) {
         s.current_step = 2;
         // Field 4 is the local URL, and use_local_model moves the filled radio button to Local.
         s.focused_field = 4;
         s.use_local_model = true;
       },
       {"", "Step 2: Model Selection", "", "Model Type: Local", "  [ ] Remote (OpenAI, Anthropic, etc.)",
        "  [●] Local (Ollama, LM Studio, etc.)", "", "Remote Model:", "    Provider: openai", "    Model: gpt-4", "",
        "Local Model:", "    Provider: ollama", "    Model: llama2", "  ▶ URL: http://localhost:11434_", "",
        "Navigation:", "  Enter - Next step  |  F3 - Remote/Local  |  ESC - Cancel"}},
      {"step 3",
       [](auto& s) {
         s.current_step = 3;
         // "é" takes one cell but two bytes: the box row is 1 space + 10 cells + 37 spaces = 48
         // columns, while the count below reads 11, so the padding goes by display width and the
         // count by bytes.
         s.system_prompt = "Be kind, é";
       },
       Lines{"", "Step 3: System Prompt", "", "Define the agent's behavior and personality.", "", "▶ Current Prompt: _",
             "┌" + tui::repeat("─", 48) + "┐", "│ Be kind, é" + std::string(37, ' ') + "│",
             "└" + tui::repeat("─", 48) + "┘", "", "Characters: 11", "",
             "Examples:", "  • You are a helpful coding assistant", "  • You are an expert data analyst",
             "  • You are a creative writing partner"} +
           STEP_KEYS},
      {"step 4, max tokens focused",
       [](auto& s) {
         s.current_step = 4;
         s.focused_field = 1;
         s.temperature = 1.0F;
         // Values show with two decimals: 1.0 prints as 1.00 and 0.956 rounds to 0.96.
         s.top_p = 0.956F;
       },
       Lines{"", "Step 4: Parameters", "", "Fine-tune the model's behavior.", "",
             "  Temperature: 1.00  (0.0 = focused, 2.0 = creative)", "", "▶ Max Tokens: 2000_  (1-100000)", "",
             "Top P: 0.96  (0.0-1.0, nucleus sampling)", "", "Frequency Penalty: 0.00  (-2.0 to 2.0)", "",
             "Presence Penalty: 0.00  (-2.0 to 2.0)"} +
           STEP_KEYS},
      {"step 4, read-only focus has no marker",
       [](auto& s) {
         s.current_step = 4;
         // Field 3 is Top P, and its line has no marker or cursor; the Temperature and Max Tokens
         // lines keep only their two-space indent.
         s.focused_field = 3;
       },
       Lines{"", "Step 4: Parameters", "", "Fine-tune the model's behavior.", "",
             "  Temperature: 0.70  (0.0 = focused, 2.0 = creative)", "", "  Max Tokens: 2000  (1-100000)", "",
             "Top P: 1.00  (0.0-1.0, nucleus sampling)", "", "Frequency Penalty: 0.00  (-2.0 to 2.0)", "",
             "Presence Penalty: 0.00  (-2.0 to 2.0)"} +
           STEP_KEYS},
      {"step 5",
       [](auto& s) {
         s.current_step = 5;
         s.focused_field = 1;
         // With the three tools in the order calculator, time, weather, field 1 marks "time",
         // while the ✓ follows selected_tools.
         s.selected_tools = {"weather"};
       },
       Lines{"", "Step 5: Tools Selection", "", "Selected: 1 / 3 tools", "", "Available Tools:", "  [ ] calculator",
             "▶ [ ] time", "  [✓] weather", "", "Note: Use Space to toggle, ↑↓ to navigate"} +
           STEP_KEYS},
      {"step 6 remote",
       [](auto& s) {
         s.current_step = 6;
         s.name = "bot";
         s.model = "claude-3-haiku";
         s.provider = "anthropic";
         // The Tools line keeps the order the names were selected in, not the list's order; the
         // context window and the cost are looked up from the model name.
         s.selected_tools = {"weather", "calculator"};
       },
       {"",
        "Step 6: Review & Confirm",
        "",
        "✓ Configuration Complete - Ready to Create",
        "",
        tui::repeat("═", 51),
        "",
        "Basic Info:",
        "  Name: bot",
        "  Description: (none)",
        "  System Prompt: (none)",
        "",
        "Model Configuration:",
        "  Model: claude-3-haiku (anthropic)",
        "  Context Window: 200000 tokens",
        "  Temperature: 0.70",
        "  Max Tokens: 2000",
        "",
        "Tools:",
        "  weather, calculator",
        "",
        "Estimated Cost:",
        "  Per 1K tokens: $0.0008",
        "",
        tui::repeat("═", 51),
        "",
        "Press Enter to create this agent"}},
      {"step 6 local",
       [](auto& s) {
         s.current_step = 6;
         s.name = "bot";
         s.description = "d";
         s.system_prompt = "Be brief.";
         // With a local model, the review uses the local defaults llama2 and ollama, a 4096-token
         // window, and a FREE line where the cost would be.
         s.use_local_model = true;
       },
       {"",
        "Step 6: Review & Confirm",
        "",
        "✓ Configuration Complete - Ready to Create",
        "",
        tui::repeat("═", 51),
        "",
        "Basic Info:",
        "  Name: bot",
        "  Description: d",
        "  System Prompt: Be brief.",
        "",
        "Model Configuration:",
        "  Model: llama2 (ollama)",
        "  Context Window: 4096 tokens",
        "  Temperature: 0.70",
        "  Max Tokens: 2000",
        "",
        "Tools:",
        "  None selected",
        "",
        "  ✓ FREE (Local Model)",
        "",
        tui::repeat("═", 51),
        "",
        "Press Enter to create this agent"}},
  };
  for (const Case& c : cases) {
    // Each case starts from a fresh default state, so fields set by one case cannot leak into the
    // next.
    s() = AgentBuilderState{};
    c.set(s());
    // current_step is read after `set`, so main_rows picks the split width for steps 2 and 4.
    EXPECT_EQ(main_rows(draw(), s().current_step), c.expected) << c.label;
  }
}

TEST_F(AgentBuilderScreen, TitleCarriesStepAndProgressBar) {
  // Bar cells out of 20 for each step, step × 20 / 6 rounded down: step 4 gives 80 / 6 = 13.33, so
  // 13.
  const int filled[] = {3, 6, 10, 13, 16, 20};
  for (std::size_t step = 1; step <= 6; ++step) {
    s().current_step = step;
    const auto r = draw();
    const int n = filled[step - 1];
    const std::string title = " 🤖 Agent Builder - Step " + std::to_string(step) + "/6 [" + tui::repeat("█", n) +
                              tui::repeat("░", 20 - n) + "] ";
    // The title starts at row 0, column 1, right after the block's corner.
    EXPECT_EQ(r.find(title), (std::pair<std::uint16_t, std::uint16_t>{0, 1})) << r.row(0);
    // Cell (4, 0) falls inside the title text, which is bold in the info colour, while the border
    // cells at (0, 0) and (0, 10) take the brand colour.
    EXPECT_EQ(r.at(4, 0).fg, DEFAULT_THEME.info);
    EXPECT_TRUE(r.at(4, 0).modifier & tui::BOLD);
    EXPECT_EQ(r.at(0, 0).fg, DEFAULT_THEME.brand);
    EXPECT_EQ(r.at(0, 10).fg, DEFAULT_THEME.brand);
    // The panel background fills the block's inner cells, checked here at (5, 20).
    EXPECT_EQ(r.at(5, 20).bg, DEFAULT_THEME.panel);
  }
}

TEST_F(AgentBuilderScreen, FooterDimsBackOnStepOneAndCreatesOnSix) {
  struct Case {
    std::size_t step;
    const char* text;
    tui::Color back;
  };
  const Case cases[] = {
      {1, "← Back  │  Tab/↑↓ Navigate  │  →/Enter Next  │  ESC Cancel", DEFAULT_THEME.text_dim},
      {2, "← Back  │  Tab/↑↓ Navigate  │  →/Enter Next  │  ESC Cancel", DEFAULT_THEME.info},
      {5, "← Back  │  Tab/↑↓ Navigate  │  →/Enter Next  │  ESC Cancel", DEFAULT_THEME.info},
      {6, "← Back  │  Tab/↑↓ Navigate  │  Enter Create Agent  │  ESC Cancel", DEFAULT_THEME.info},
  };
  for (const Case& c : cases) {
    s().current_step = c.step;
    const auto r = draw();
    // The footer is its own bordered block, titled on row 37 directly below the main block.
    EXPECT_TRUE(r.find(" ⌨️  Navigation ") == (std::pair<std::uint16_t, std::uint16_t>{37, 1})) << r.row(37);
    EXPECT_EQ(r.at(0, 37).fg, DEFAULT_THEME.text_muted);
    const auto at = r.find(c.text);
    ASSERT_TRUE(at && at->first == FOOTER_TEXT_ROW) << r.row(FOOTER_TEXT_ROW);
    const std::uint16_t x = at->second;
    const std::uint16_t width = static_cast<std::uint16_t>(tui::display_width(c.text));
    // Centring check inside the 118-wide inner row: the gap to the left of the text (x − 1) must
    // equal the gap to its right; a 60-cell text gives x − 1 = 29.
    EXPECT_EQ(x - 1, 118 - width - (x - 1)) << "centred";
    // The first glyph, the back arrow, takes the case's colour: dimmed on step 1, info on the
    // others.
    EXPECT_EQ(r.at(x, FOOTER_TEXT_ROW).fg, c.back) << c.step;
    // x + 2 skips the arrow and its space, so this reads the first letter of "Back", which is
    // muted.
    EXPECT_EQ(r.at(x + 2, FOOTER_TEXT_ROW).fg, DEFAULT_THEME.text_muted);
    const std::string text = c.text;
    // Arrows and separators are wider in bytes than in cells, so the ESC column is found by the
    // display width of the text before "ESC", not by its byte offset.
    const auto esc_x = static_cast<std::uint16_t>(x + tui::display_width(text.substr(0, text.find("ESC"))));
    EXPECT_EQ(r.at(esc_x, FOOTER_TEXT_ROW).fg, DEFAULT_THEME.error);
    // esc_x + 4 skips "ESC " and lands on the muted word after it.
    EXPECT_EQ(r.at(esc_x + 4, FOOTER_TEXT_ROW).fg, DEFAULT_THEME.text_muted);
  }
}

TEST_F(AgentBuilderScreen, SidePanelsFollowTheLookedUpPair) {
  const Lines free_panel{"",
                         "✓ Local Model",
                         "",
                         "FREE",
                         "",
                         "No API costs!",
                         "Self-hosted model",
                         "",
                         "Benefits:",
                         "  • No usage limits",
                         "  • Full privacy",
                         "  • No API keys"};
  // The Model Info lines shown whenever the provider and model pair has no entry of its own.
  const Lines fallback{"",
                       "Context: 4096 tokens",
                       "Max Output: 2048 tokens",
                       "Training: Varies",
                       "",
                       "Capabilities:",
                       "  • Text",
                       "  • Local",
                       "  • Private"};
  // Builds the Cost Estimator lines for a priced model; the four figures are the cost for 1K, 10K,
  // 100K and 1M tokens.
  auto priced = [](const char* provider, const char* model, const char* f1, const char* f2, const char* f3,
                   const char* f4) {
    return Lines{"",
                 std::string("Provider: ") + provider,
                 std::string("Model: ") + model,
                 "",
                 "Estimated Cost:",
                 "",
                 std::string("  1K tokens:   ") + f1,
                 std::string("  10K tokens:  ") + f2,
                 std::string("  100K tokens: ") + f3,
                 std::string("  1M tokens:   ") + f4,
                 "",
                 "Max tokens: 2000"};
  };
  struct Case {
    const char* label;
    std::function<void(AgentBuilderState&)> set;
    Lines cost;
    std::optional<tui::Color> money;
    Lines info;
  };
  // gpt-4 at $0.0450 per 1K scales by ten on each line, while the decimals shrink from four to
  // two; the money colour tells dear (warning) from cheap (success).
  const Case cases[] = {
      {"gpt-4",
       [](auto&) {},
       priced("openai", "gpt-4", "$0.0450", "$0.450", "$4.50", "$45.00"),
       DEFAULT_THEME.warning,
       {"", "Context: 8192 tokens", "Max Output: 4096 tokens", "Training: Sep 2021", "", "Capabilities:", "  • Text",
        "  • Code", "  • Analysis"}},
      {"gpt-3.5-turbo",
       [](auto& s) { s.model = "gpt-3.5-turbo"; },
       priced("openai", "gpt-3.5-turbo", "$0.0010", "$0.010", "$0.10", "$1.00"),
       DEFAULT_THEME.success,
       {"", "Context: 16385 tokens", "Max Output: 4096 tokens", "Training: Sep 2021", "", "Capabilities:", "  • Text",
        "  • Code"}},
      {"a remote model is priced by its name, whatever the provider", [](auto& s) { s.provider = "ollama"; },
       priced("ollama", "gpt-4", "$0.0450", "$0.450", "$4.50", "$45.00"), DEFAULT_THEME.warning, fallback},
      {"model name in capitals", [](auto& s) { s.model = "GPT-3.5-Turbo"; },
       priced("openai", "GPT-3.5-Turbo", "$0.0010", "$0.010", "$0.10", "$1.00"), DEFAULT_THEME.success, fallback},
      {"unknown remote model is never free",
       [](auto& s) { s.model = "gpt-5"; },
       {"", "Provider: openai", "Model: gpt-5", "", "Price unknown", "", "No price on record for this model."},
       std::nullopt,
       fallback},
      {"local model type",
       [](auto& s) {
         s.use_local_model = true;
         // Even a local model named gpt-4 gets the free panel: the price table is not consulted
         // for local models.
         s.local_model = "gpt-4";
       },
       free_panel, std::nullopt, fallback},
  };
  // Steps 2 and 4 are the only steps where the side panels are drawn.
  for (std::size_t step : {2u, 4u}) {
    for (const Case& c : cases) {
      s() = AgentBuilderState{};
      s().current_step = step;
      c.set(s());
      const auto r = draw();
      // At 120x40 the Cost Estimator is titled on row 0 and Model Info on row 22, both starting at
      // column 79.
      EXPECT_EQ(r.find(" 💰 Cost Estimator "), (std::pair<std::uint16_t, std::uint16_t>{0, 79})) << c.label;
      EXPECT_EQ(r.at(78, 0).fg, DEFAULT_THEME.warning);
      EXPECT_EQ(r.find(" 📊 Model Info "), (std::pair<std::uint16_t, std::uint16_t>{22, 79})) << c.label;
      EXPECT_EQ(r.at(78, 22).fg, DEFAULT_THEME.info);
      EXPECT_EQ(block_rows(r, SIDE_INNER_X, 1, 21, SIDE_INNER), c.cost) << c.label;
      EXPECT_EQ(block_rows(r, SIDE_INNER_X, 23, 36, SIDE_INNER), c.info) << c.label;
      if (c.money) {
        EXPECT_EQ(r.at(SIDE_INNER_X + 15, 7).fg, *c.money) << c.label;
        EXPECT_EQ(r.at(SIDE_INNER_X + 15, 10).fg, *c.money) << c.label;
      } else if (c.cost == free_panel) {
        EXPECT_EQ(r.at(SIDE_INNER_X, 4).modifier, tui::BOLD | tui::UNDERLINE) << c.label << ": FREE";
      }
    }
  }
}

TEST_F(AgentBuilderScreen, FieldColoursAndValidationBlock) {
  // 60 characters is over the 50-character limit, so the Enter below is refused and the validation
  // block is drawn.
  s().name = std::string(60, 'n');
  FakeSender sender;
  press(key(KeyCode::Enter), sender);
  const auto r = draw();
  // Row 4 spans the 118-cell inner width: "▶ Name: " is 8 cells, then 60 + 1 for the cursor + 49
  // spaces of padding.
  EXPECT_EQ(r.row(4), "│▶ Name: " + std::string(60, 'n') + "_" + std::string(49, ' ') + "│");
  EXPECT_EQ(r.at(1, 4).fg, DEFAULT_THEME.info);
  EXPECT_EQ(r.at(3, 4).fg, DEFAULT_THEME.text) << "the label is body text";
  EXPECT_EQ(r.at(9, 4).fg, DEFAULT_THEME.success);
  // The value starts at column 9 after the marker and label, so the cursor falls at 9 + 60 = 69.
  EXPECT_EQ(r.at(69, 4).fg, DEFAULT_THEME.info) << "cursor";
  // The error list ends the main rows, after the step's own lines.
  EXPECT_EQ(main_rows(r, 1).back(), "  • Name must be 50 characters or less");
  const auto heading = r.find("Validation Errors:");
  ASSERT_TRUE(heading);
  // The validation block uses the named red, not a theme colour, for both its heading and its
  // bullet rows.
  EXPECT_EQ(r.at(1, heading->first).fg, tui::named::red);
  EXPECT_TRUE(r.at(1, heading->first).modifier & tui::BOLD);
  EXPECT_EQ(r.at(3, heading->first + 1).fg, tui::named::red);
}

TEST_F(AgentBuilderScreen, RefusedEnterSaysWhyOnEveryStepEvenAt80x24) {
  FakeSender sender;
  struct Case {
    std::size_t step;
    std::function<void(AgentBuilderState&)> set;
    const char* message;
  };
  // Each case breaks one rule of its step; step 6 checks the name again, and a single space counts
  // as no name.
  const Case cases[] = {
      {2, [](auto& s) { s.model.clear(); }, "✗ Model is required"},
      {2,
       [](auto& s) {
         s.use_local_model = true;
         s.local_model.clear();
       },
       "✗ Local model is required"},
      {4, [](auto& s) { s.max_tokens = 999999; }, "✗ Max tokens must be between 1 and 100000"},
      {4, [](auto& s) { s.temperature = 2.5F; }, "✗ Temperature must be between 0.0 and 2.0"},
      {6, [](auto& s) { s.name = " "; }, "✗ Name is required"},
  };
  for (const Case& c : cases) {
    s() = AgentBuilderState{};
    s().current_step = c.step;
    c.set(s());
    press(key(KeyCode::Enter), sender);
    // A refused Enter leaves the wizard on the same step.
    EXPECT_EQ(s().current_step, c.step);
    const auto at = render_screen(render_module<Screen::AgentBuilder>, app, 80, 24).find(c.message);
    ASSERT_TRUE(at) << c.message;
    // Row 1 is blank and the heading is row 2, so row 4 is the first line after the blank below
    // it, even at 80x24.
    EXPECT_EQ(at->first, 4) << c.message << ": right under the step's heading";
    // Left goes back a step; the message belongs to the refused step and is not drawn on the
    // previous one.
    press(key(KeyCode::Left), sender);
    EXPECT_FALSE(draw().contains(c.message)) << "a message stays with its step";
  }
  // No refused Enter sent any request.
  EXPECT_TRUE(sender.sent.empty());
}

TEST_F(AgentBuilderScreen, ToolColoursPreferSelectedOverFocused) {
  s().current_step = 5;
  s().focused_field = 0;
  s().selected_tools = {"calculator"};
  s().available_tools = {"calculator", "time", "weather"};
  auto r = draw();
  // Row 7 holds calculator, the first tool; column 3 is its "[" checkbox, which takes the selected
  // colour even while focused.
  EXPECT_EQ(r.at(3, 7).fg, DEFAULT_THEME.success) << "focused and selected";
  // Column 7 is where the tool name "time" starts, after "  [ ] ".
  EXPECT_EQ(r.at(7, 8).fg, DEFAULT_THEME.text);
  s().focused_field = 1;
  r = draw();
  EXPECT_EQ(r.at(7, 8).fg, DEFAULT_THEME.info) << "focused only";
  // The marker at column 1 of the focused row takes the info colour too.
  EXPECT_EQ(r.at(1, 8).fg, DEFAULT_THEME.info) << "marker";
}

TEST_F(AgentBuilderScreen, LongPromptPreviewStopsAt200Characters) {
  s().current_step = 3;
  s().system_prompt = std::string(300, 'p');
  const auto r = draw();
  const auto top = r.find("┌" + tui::repeat("─", 48) + "┐");
  const auto bottom = r.find("└" + tui::repeat("─", 48) + "┘");
  ASSERT_TRUE(top && bottom);
  std::size_t shown = 0;
  for (auto y = static_cast<std::uint16_t>(top->first + 1); y < bottom->first; ++y) {
    // Counts the 'p' bytes in each box row; the borders are multi-byte and hold no 'p'.
    for (char c : r.row(y)) shown += c == 'p';
  }
  // Only the first 200 of the 300 characters appear, spread over several box rows.
  EXPECT_EQ(shown, 200u) << "the preview wraps over several rows";
  for (auto y = static_cast<std::uint16_t>(top->first + 1); y < bottom->first; ++y) {
    EXPECT_EQ(r.at(1, y).symbol, "│") << y;
    EXPECT_EQ(r.at(50, y).symbol, "│") << y << ": the text stays inside the box";
    // The box spans columns 1 to 50, its 48 inner cells between two borders, and leaves column 51
    // blank.
    EXPECT_EQ(r.at(51, y).symbol, " ") << y;
  }
  // The count still reports the full length, not the shortened preview.
  EXPECT_TRUE(r.contains("Characters: 300"));
}

TEST_F(AgentBuilderScreen, NumericFieldShowsItsEditTextWhileFocused) {
  FakeSender sender;
  s().current_step = 4;
  // On step 4 the focus starts on Temperature; three Backspaces clear its edit text, so the typed
  // "1." stands alone.
  for (auto k : {key(KeyCode::Backspace), key(KeyCode::Backspace), key(KeyCode::Backspace), ch(U'1'), ch(U'.')}) {
    press(k, sender);
  }
  // While focused, the field shows the raw edit text with the cursor, not a formatted value.
  EXPECT_EQ(main_rows(draw(), 4)[5], "▶ Temperature: 1._  (0.0 = focused, 2.0 = creative)");
  // Moving away drops the edit text, and the value shows formatted as 1.00.
  press(key(KeyCode::Down), sender);
  const auto rows = main_rows(draw(), 4);
  EXPECT_EQ(rows[5], "  Temperature: 1.00  (0.0 = focused, 2.0 = creative)");
  EXPECT_EQ(rows[7], "▶ Max Tokens: 2000_  (1-100000)");
}

TEST_F(AgentBuilderScreen, SmallTerminalsClipWithoutLosingTheFrame) {
  for (std::size_t step = 1; step <= 6; ++step) {
    s().current_step = step;
    const auto r = draw(40, 14);
    EXPECT_EQ(r.row(0).rfind("┌ 🤖 Agent Builder - Step", 0), 0u) << step;
    // At 40x14 the footer still keeps its three rows, 11 to 13, at the bottom of the frame.
    EXPECT_EQ(r.row(11).rfind("┌ ⌨️  Navigation ", 0), 0u) << step;
    EXPECT_EQ(r.row(13), "└" + tui::repeat("─", 38) + "┘") << step;
    const bool side = step == 2 || step == 4;
    EXPECT_EQ(r.at(39, 0).symbol, "┐") << step;
    if (side) {
      // At 40 columns the main block's right corner is column 25 and the side column starts at 26,
      // so the main block gets 26 of 40 cells, 65 %.
      EXPECT_EQ(r.at(25, 0).symbol, "┐");
      EXPECT_EQ(r.at(26, 0).symbol, "┌");
      EXPECT_EQ(r.at(26, 0).fg, DEFAULT_THEME.warning);
      // Model Info's border, in the info colour, is drawn at row 6 at this height.
      EXPECT_EQ(r.at(26, 6).fg, DEFAULT_THEME.info);
    }
    // Drawing the same state twice must give identical buffers.
    EXPECT_EQ(draw(40, 14).buffer.diff(r.buffer).size(), 0u) << "stable frame";
    // Tiny and zero sizes are drawn only so each call has to return; their output is not checked.
    for (auto [w, h] : {std::pair<std::uint16_t, std::uint16_t>{1, 1}, {12, 4}, {0, 0}}) draw(w, h);
  }
}

}  // namespace
