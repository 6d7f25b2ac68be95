/*
 * Renders the six-step agent builder wizard and wraps it in a Screen that owns the wizard's state.
 * render_wizard splits the frame into a content region and a three-row footer; on steps 2 and 4 it
 * also splits off a side column with cost and model info panels. step_lines picks the builder for
 * the current step, and each builder chains vectors of lines together with `with`. The screen
 * holds one AgentBuilderState, resets it on every opening, sends keys to on_builder_key and turns
 * pastes into key presses when it takes text.
 */
#include "screens/agent_builder/agent_builder.hpp"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "screens/agent_builder/agent_builder_model.hpp"
#include "screens/draw.hpp"
#include "screens/palette.hpp"
#include "screens/paste_as_keys.hpp"
#include "tui/layout.hpp"
#include "tui/widgets/block.hpp"
#include "tui/widgets/paragraph.hpp"

namespace screens::agent_builder {
namespace {

using tui::Line;
using tui::Rect;
using tui::Span;

// Longest system prompt preview passed to first_chars, used by both the step 3 box and the step 6
// review.
constexpr std::size_t PROMPT_PREVIEW_CHARS = 200;
// Width of the progress bar in the title; progress_title fills step/6 of these cells.
constexpr int PROGRESS_CELLS = 20;
// Separator drawn above and below the review sections on step 6.
const std::string REVIEW_RULE = tui::repeat("═", 51);
// Width of the prompt box's top and bottom borders between the corners. Inner rows hold two fewer
// text cells so that "│ " + 46 cells + " │" matches the 50-cell border lines.
constexpr std::size_t PROMPT_RULE_CELLS = 48;
const std::string PROMPT_RULE = tui::repeat("─", PROMPT_RULE_CELLS);

// Appends `more` to `lines` by moving, and returns the result. Both vectors are taken by value, so
// the step builders can nest calls on temporaries without copying.
std::vector<Line> with(std::vector<Line> lines, std::vector<Line> more) {
  lines.insert(lines.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
  return lines;
}

Line heading(const char* text, const Theme& theme) { return Line(text, fg(theme.brand).bold()); }

// Blank line, heading, blank line. step_lines relies on this three-line opening when it inserts
// validation errors at index 3.
std::vector<Line> opening(const char* title, const Theme& theme) { return {Line(), heading(title, theme), Line()}; }

std::vector<Line> navigation(const char* keys, const Theme& theme) {
  return {Line("Navigation:", fg(theme.text_dim)), Line(keys, fg(theme.text_muted))};
}

// Formats with a fixed number of decimals into a 64-byte buffer, e.g. fixed(0.7, 2) gives "0.70".
std::string fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// Same as fixed with a dollar sign, e.g. dollars(0.0015, 4) gives "$0.0015".
std::string dollars(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "$%.*f", decimals, value);
  return text;
}

// Unfocused fields get an empty span, so only the focused field shows the underscore cursor.
Span cursor(bool focused, const Theme& theme) { return Span(focused ? "_" : "", fg(theme.info)); }

// One editable field: marker, label, value and cursor; step 2 indents its marker further.
Line field(const AgentBuilderState& s, std::size_t focus, const char* label, std::string value, const Theme& theme,
           bool wide = false) {
  // focus is the index compared with focused_field, so each step numbers its own fields from 0.
  const bool focused = s.focused_field == focus;
  // The wide variant adds two leading spaces so step 2's fields sit under its "Remote Model:" and
  // "Local Model:" subheadings.
  const char* mark = wide ? (focused ? "  ▶ " : "    ") : (focused ? "▶ " : "  ");
  Line line(
      {Span(mark, fg(theme.info)), Span(label), Span(std::move(value), fg(theme.success)), cursor(focused, theme)});
  // The line style gives the label span, which has no style of its own, the text colour.
  line.style = fg(theme.text);
  return line;
}

std::vector<Line> step1(const AgentBuilderState& s, const Theme& theme) {
  std::vector<Line> lines =
      with(opening("Step 1: Basic Information", theme),
           {field(s, 0, "Name: ", s.name, theme), Line("    (Required, max 50 characters)", fg(theme.text_muted)),
            Line(), field(s, 1, "Description: ", s.description, theme),
            Line("    (Optional, brief description of agent purpose)", fg(theme.text_muted)), Line(), Line(),
            Line("Navigation:", fg(theme.text_dim)),
            Line("  Tab/Shift+Tab/↑↓ - Move between fields", fg(theme.text_muted)),
            Line("  Enter - Next step", fg(theme.text_muted)),
            Line("  ESC - Cancel and return to Main", fg(theme.text_muted))});
  // Without errors the step ends with its navigation help; otherwise the errors follow it.
  if (s.validation_errors.empty()) return lines;
  lines.emplace_back();
  lines.emplace_back("Validation Errors:", fg(theme.validation_error).bold());
  for (const auto& message : s.validation_errors) lines.emplace_back("  • " + message, fg(theme.validation_error));
  return lines;
}

// Radio-style marker: exactly one of the two boxes is filled, depending on use_local_model.
Line type_box(bool chosen, const char* text, const Theme& theme) {
  return Line(std::string("  [") + (chosen ? "●" : " ") + "] " + text, fg(theme.text_muted));
}

// Both the remote fields (indices 0–1) and the local fields (2–4) are always shown; the Model Type
// line and the radio boxes show which set is in use.
std::vector<Line> step2(const AgentBuilderState& s, const Theme& theme) {
  const bool local = s.use_local_model;
  return with(opening("Step 2: Model Selection", theme),
              {Line({Span("Model Type: ", fg(theme.text)), Span(local ? "Local" : "Remote", fg(theme.info))}),
               type_box(!local, "Remote (OpenAI, Anthropic, etc.)", theme),
               type_box(local, "Local (Ollama, LM Studio, etc.)", theme), Line(),
               Line("Remote Model:", fg(theme.text).bold()), field(s, 0, "Provider: ", s.provider, theme, true),
               field(s, 1, "Model: ", s.model, theme, true), Line(), Line("Local Model:", fg(theme.text).bold()),
               field(s, 2, "Provider: ", s.local_provider, theme, true),
               field(s, 3, "Model: ", s.local_model, theme, true), field(s, 4, "URL: ", s.local_url, theme, true),
               Line(), Line("Navigation:", fg(theme.text_dim)),
               Line("  Enter - Next step  |  F3 - Remote/Local  |  ESC - Cancel", fg(theme.text_muted))});
}

// The text cut into rows of at most `width` columns, each padded to exactly `width`.
std::vector<std::string> box_rows(std::string_view text, std::size_t width) {
  // Starts with one empty row, so empty text still yields a single row of `width` spaces.
  std::vector<std::string> rows{std::string()};
  std::size_t used = 0;
  tui::GraphemeCursor cursor(text);
  for (tui::Grapheme g; cursor.next(g);) {
    // Breaks by display width, not bytes, so a double-width grapheme counts as two cells. Example:
    // width 4 and "abcdef" give "abcd" and "ef  ".
    if (used + g.width > width) {
      rows.back().append(width - used, ' ');
      rows.emplace_back();
      used = 0;
    }
    rows.back().append(g.symbol);
    used += g.width;
  }
  // Pads the last row so every row has the same width and the right border lines up.
  rows.back().append(width - used, ' ');
  return rows;
}

std::vector<Line> prompt_box(const AgentBuilderState& s, const Theme& theme) {
  // An empty prompt shows a placeholder inside the box instead of an empty row.
  const std::string preview =
      s.system_prompt.empty() ? "(type to add prompt)" : first_chars(s.system_prompt, PROMPT_PREVIEW_CHARS);
  std::vector<Line> lines{Line("┌" + PROMPT_RULE + "┐", fg(theme.text_dim))};
  for (auto& row : box_rows(preview, PROMPT_RULE_CELLS - 2)) {
    lines.push_back(Line(
        {Span("│ ", fg(theme.text_dim)), Span(std::move(row), fg(theme.success)), Span(" │", fg(theme.text_dim))}));
  }
  lines.emplace_back("└" + PROMPT_RULE + "┘", fg(theme.text_dim));
  return lines;
}

std::vector<Line> step3(const AgentBuilderState& s, const Theme& theme) {
  // This line always shows a cursor; the typed text itself appears only in the box below.
  Line current({Span("▶ ", fg(theme.info)), Span("Current Prompt: "), Span("_", fg(theme.info))});
  current.style = fg(theme.text).bold();
  return with(
      with(with(opening("Step 3: System Prompt", theme),
                {Line("Define the agent's behavior and personality.", fg(theme.text)), Line(), std::move(current)}),
           prompt_box(s, theme)),
      with({Line(), Line("Characters: " + std::to_string(s.system_prompt.size()), fg(theme.text_muted)), Line(),
            Line("Examples:", fg(theme.text_dim)), Line("  • You are a helpful coding assistant", fg(theme.text_muted)),
            Line("  • You are an expert data analyst", fg(theme.text_muted)),
            Line("  • You are a creative writing partner", fg(theme.text_muted)), Line()},
           navigation("  Enter - Next step  |  ESC - Cancel", theme)));
}

// The focused numeric field shows what is being typed; the others two decimals.
Line number_line(const AgentBuilderState& s, std::size_t focus, const char* label, std::string shown, const char* hint,
                 const Theme& theme) {
  // While a field is focused it shows number_text(), so partial input such as "0." stays visible.
  // Other fields show the stored value.
  Line line = field(s, focus, label, s.focused_field == focus ? s.number_text() : std::move(shown), theme);
  line.spans.emplace_back(hint);
  line.style = fg(theme.text);
  return line;
}

// Top P and both penalties have no focus index here, so step 4 only lets the first two values be
// edited.
Line read_only(const char* label, float value, const char* hint, const Theme& theme) {
  return Line(label + fixed(value, 2) + hint, fg(theme.text_muted));
}

std::vector<Line> step4(const AgentBuilderState& s, const Theme& theme) {
  return with(with(opening("Step 4: Parameters", theme),
                   {Line("Fine-tune the model's behavior.", fg(theme.text)), Line(),
                    number_line(s, 0, "Temperature: ", fixed(s.temperature, 2), "  (0.0 = focused, 2.0 = creative)",
                                theme),
                    Line(), number_line(s, 1, "Max Tokens: ", std::to_string(s.max_tokens), "  (1-100000)", theme),
                    Line(), read_only("Top P: ", s.top_p, "  (0.0-1.0, nucleus sampling)", theme), Line(),
                    read_only("Frequency Penalty: ", s.frequency_penalty, "  (-2.0 to 2.0)", theme), Line(),
                    read_only("Presence Penalty: ", s.presence_penalty, "  (-2.0 to 2.0)", theme), Line()}),
              navigation("  Enter - Next step  |  ESC - Cancel", theme));
}

// Linear search; the tool list is matched by exact string.
bool is_selected(const AgentBuilderState& s, const std::string& tool) {
  return std::find(s.selected_tools.begin(), s.selected_tools.end(), tool) != s.selected_tools.end();
}

Line tool_line(const AgentBuilderState& s, std::size_t i, const Theme& theme) {
  const std::string& tool = s.available_tools[i];
  // The tool's position in available_tools doubles as its focus index.
  const bool focused = s.focused_field == i;
  const bool selected = is_selected(s, tool);
  // A selected tool keeps the success colour even when focused; only the arrow marks focus then.
  const tui::Style style = fg(selected ? theme.success : focused ? theme.info : theme.text);
  return Line(
      {Span(focused ? "▶ " : "  ", fg(theme.info)), Span(selected ? "[✓] " : "[ ] ", style), Span(tool, style)});
}

std::vector<Line> step5(const AgentBuilderState& s, const Theme& theme) {
  std::vector<Line> lines = with(opening("Step 5: Tools Selection", theme),
                                 {Line("Selected: " + std::to_string(s.selected_tools.size()) + " / " +
                                           std::to_string(s.available_tools.size()) + " tools",
                                       fg(theme.info)),
                                  Line(), Line("Available Tools:", fg(theme.text).bold())});
  for (std::size_t i = 0; i < s.available_tools.size(); ++i) lines.push_back(tool_line(s, i, theme));
  return with(with(std::move(lines),
                   {Line(), Line("Note: Use Space to toggle, ↑↓ to navigate", fg(theme.text_muted)), Line()}),
              navigation("  Enter - Next step  |  ESC - Cancel", theme));
}

Line labelled(const char* label, std::string value, tui::Style style, const Theme& theme) {
  return Line({Span(label, fg(theme.text_muted)), Span(std::move(value), style)});
}

std::string model_text(const AgentBuilderState& s) {
  // Shows whichever model set is active, e.g. "llama3 (ollama)" for a local model.
  return s.use_local_model ? s.local_model + " (" + s.local_provider + ")" : s.model + " (" + s.provider + ")";
}

std::string joined_tools(const AgentBuilderState& s) {
  if (s.selected_tools.empty()) return "None selected";
  std::string text;
  // Joins in selection order, adding a comma before every name but the first.
  for (const auto& tool : s.selected_tools) text += (text.empty() ? "" : ", ") + tool;
  return text;
}

std::vector<Line> cost_summary(const AgentBuilderState& s, const Theme& theme) {
  if (s.use_local_model) {
    // Local models skip the price lookup entirely.
    return {Line({Span("  ✓ ", fg(theme.success)), Span("FREE (Local Model)", fg(theme.success).bold())})};
  }
  // remote_cost may find no price; the summary then says so instead of showing a number.
  const auto cost = remote_cost(s);
  return {Line("Estimated Cost:", fg(theme.warning).bold()),
          cost ? labelled("  Per 1K tokens: ", dollars(cost->per_1k, 4), fg(theme.text), theme)
               : Line("  Unknown: no price on record for this model", fg(theme.text_muted))};
}

std::vector<Line> step6(const AgentBuilderState& s, const Theme& theme) {
  // The model named in the review comes from model_text; lookup_pair decides which provider and
  // model the context window is read for.
  const ModelPair pair = lookup_pair(s);
  const ModelInfo info = get_model_info(pair.provider, pair.model);
  const tui::Style value = fg(theme.text);
  std::vector<Line> lines =
      with(opening("Step 6: Review & Confirm", theme),
           {Line("✓ Configuration Complete - Ready to Create", fg(theme.success).bold()), Line(),
            Line(REVIEW_RULE, fg(theme.text_dim)), Line(), Line("Basic Info:", fg(theme.info).bold()),
            labelled("  Name: ", s.name, fg(theme.success).bold(), theme),
            labelled("  Description: ", s.description.empty() ? "(none)" : s.description, value, theme),
            labelled("  System Prompt: ",
                     s.system_prompt.empty() ? "(none)" : first_chars(s.system_prompt, PROMPT_PREVIEW_CHARS), value,
                     theme),
            Line(), Line("Model Configuration:", fg(theme.info).bold()),
            labelled("  Model: ", model_text(s), value.bold(), theme),
            labelled("  Context Window: ", std::to_string(info.context_window) + " tokens", value, theme),
            labelled("  Temperature: ", fixed(s.temperature, 2), value, theme),
            labelled("  Max Tokens: ", std::to_string(s.max_tokens), value, theme), Line(),
            Line("Tools:", fg(theme.info).bold()), Line({Span("  "), Span(joined_tools(s), value)}), Line()});
  return with(with(std::move(lines), cost_summary(s, theme)),
              {Line(), Line(REVIEW_RULE, fg(theme.text_dim)), Line(),
               Line({Span("Press ", fg(theme.text_muted)), Span("Enter", fg(theme.success).bold()),
                     Span(" to create this agent", fg(theme.text_muted))})});
}

// Step 1 never reaches here because step_lines handles it first. Step 6 and any other value fall
// to the review page.
std::vector<Line> step_body(const AgentBuilderState& s, const Theme& theme) {
  switch (s.current_step) {
    case 2: return step2(s, theme);
    case 3: return step3(s, theme);
    case 4: return step4(s, theme);
    case 5: return step5(s, theme);
    default: return step6(s, theme);
  }
}

// Step 1 lists its errors at the end; the other steps are taller, so theirs go under the
// heading where a small terminal still shows them.
std::vector<Line> step_lines(const AgentBuilderState& s, const Theme& theme) {
  // Step 1 keeps its own error list at the end.
  if (s.current_step == 1) return step1(s, theme);
  std::vector<Line> lines = step_body(s, theme);
  std::vector<Line> errors;
  for (const auto& message : s.validation_errors) errors.emplace_back("✗ " + message, fg(theme.error).bold());
  // Inserts after the three-line opening; the min keeps the position inside the vector if a body
  // were shorter than three lines.
  lines.insert(lines.begin() + std::min<std::ptrdiff_t>(3, std::ssize(lines)), std::make_move_iterator(errors.begin()),
               std::make_move_iterator(errors.end()));
  return lines;
}

// Shared look for every bordered panel: one border colour, a title and the theme's panel
// background.
tui::Block panel(Color border, Line title, const Theme& theme) {
  return tui::Block{.borders = tui::Borders::All,
                    .border_style = fg(border),
                    .title = std::move(title),
                    .style = tui::Style{}.bg(theme.panel)};
}

void wrapped(tui::Buffer& buf, Rect area, std::vector<Line> lines, tui::Block block) {
  // trim = false keeps the leading spaces that indent bullets and field markers when lines wrap.
  tui::Paragraph{.text = tui::Text(std::move(lines)), .wrap = tui::Wrap{.trim = false}, .block = std::move(block)}
      .render(area, buf);
}

std::string progress_title(std::size_t step) {
  // Truncates toward zero: step 1 gives 3 filled cells (3.33), step 3 gives 10 and step 6 all 20.
  const int filled = static_cast<int>(static_cast<float>(step) / 6.0F * static_cast<float>(PROGRESS_CELLS));
  return " 🤖 Agent Builder - Step " + std::to_string(step) + "/6 [" + repeat("█", filled) +
         repeat("░", PROGRESS_CELLS - filled) + "] ";
}

Color cost_colour(const CostEstimate& cost, const Theme& theme) {
  // Expensive leaves the switch and gets the error colour, as does any value the switch does not
  // list.
  switch (classify_cost(cost)) {
    case CostClass::Cheap: return theme.success;
    case CostClass::Moderate: return theme.warning;
    case CostClass::Expensive: break;
  }
  return theme.error;
}

std::vector<Line> priced_lines(const AgentBuilderState& s, ModelPair pair, const CostEstimate& cost,
                               const Theme& theme) {
  const tui::Style money = fg(cost_colour(cost, theme));
  // Each amount uses the colour classify_cost picks for the estimate, with fewer decimals as the
  // token count grows.
  return {Line(),
          labelled("Provider: ", std::string(pair.provider), fg(theme.text).bold(), theme),
          labelled("Model: ", std::string(pair.model), fg(theme.text), theme),
          Line(),
          Line("Estimated Cost:", fg(theme.text).bold()),
          Line(),
          labelled("  1K tokens:   ", dollars(cost.per_1k, 4), money, theme),
          labelled("  10K tokens:  ", dollars(cost.per_10k, 3), money, theme),
          labelled("  100K tokens: ", dollars(cost.per_100k, 2), money, theme),
          labelled("  1M tokens:   ", dollars(cost.per_1m, 2), money, theme),
          Line(),
          labelled("Max tokens: ", std::to_string(s.max_tokens), fg(theme.info), theme)};
}

std::vector<Line> free_lines(const Theme& theme) {
  const tui::Style muted = fg(theme.text_muted);
  return {Line(),
          Line({Span("✓ ", fg(theme.success)), Span("Local Model", fg(theme.success).bold())}),
          Line(),
          Line("FREE", fg(theme.success).bold().underline()),
          Line(),
          Line("No API costs!", muted),
          Line("Self-hosted model", muted),
          Line(),
          Line("Benefits:", fg(theme.text).bold()),
          Line("  • No usage limits", muted),
          Line("  • Full privacy", muted),
          Line("  • No API keys", muted)};
}

std::vector<Line> info_lines(const ModelInfo& info, const Theme& theme) {
  // Reads context, output limit, training cutoff and capabilities from the ModelInfo returned by
  // get_model_info.
  std::vector<Line> lines{Line(),
                          labelled("Context: ", std::to_string(info.context_window) + " tokens", fg(theme.success),
                                   theme),
                          labelled("Max Output: ", std::to_string(info.max_output) + " tokens", fg(theme.text), theme),
                          labelled("Training: ", std::string(info.training_cutoff), fg(theme.text_dim), theme),
                          Line(),
                          Line("Capabilities:", fg(theme.text).bold())};
  for (const auto capability : info.capabilities)
    lines.emplace_back("  • " + std::string(capability), fg(theme.text_muted));
  return lines;
}

std::vector<Line> unpriced_lines(ModelPair pair, const Theme& theme) {
  return {Line(),
          labelled("Provider: ", std::string(pair.provider), fg(theme.text).bold(), theme),
          labelled("Model: ", std::string(pair.model), fg(theme.text), theme),
          Line(),
          Line("Price unknown", fg(theme.warning).bold()),
          Line(),
          Line("No price on record for this model.", fg(theme.text_muted))};
}

std::vector<Line> cost_lines(const AgentBuilderState& s, ModelPair pair, const Theme& theme) {
  // Local models always show the free panel; remote models show prices, or a notice when no price
  // is on record.
  if (s.use_local_model) return free_lines(theme);
  const auto cost = remote_cost(s);
  return cost ? priced_lines(s, pair, *cost, theme) : unpriced_lines(pair, theme);
}

void render_side(tui::Buffer& buf, Rect area, const AgentBuilderState& s, const Theme& theme) {
  using C = tui::Constraint;
  // Cost panel on top with 60% of the height, model info below with 40%.
  const auto [top, bottom] = tui::split_vertical<2>(area, {C::percentage(60), C::percentage(40)});
  // The pair is looked up once and used by both panels.
  const ModelPair pair = lookup_pair(s);
  wrapped(buf, top, cost_lines(s, pair, theme), panel(theme.warning, Line(" 💰 Cost Estimator "), theme));
  wrapped(buf, bottom, info_lines(get_model_info(pair.provider, pair.model), theme),
          panel(theme.info, Line(" 📊 Model Info "), theme));
}

Line footer_line(std::size_t step, const Theme& theme) {
  const bool last = step == AGENT_BUILDER_STEPS;
  const tui::Style muted = fg(theme.text_muted);
  // The back arrow is dimmed on step 1, where there is no earlier step.
  return Line({Span("←", fg(step == 1 ? theme.text_dim : theme.info).bold()), Span(" Back  │  ", muted),
               Span("Tab/↑↓", fg(theme.info).bold()), Span(" Navigate  │  ", muted),
               Span(last ? "Enter" : "→/Enter", fg(theme.success).bold()),
               Span(last ? " Create Agent  │  " : " Next  │  ", muted), Span("ESC", fg(theme.error).bold()),
               Span(" Cancel", muted)});
}

Line discard_question(const Theme& theme) {
  return Line({Span("Discard this agent? ", fg(theme.error).bold()), Span("y/N", fg(theme.text).bold())});
}

void render_footer(tui::Buffer& buf, Rect area, const AgentBuilderState& s, const Theme& theme) {
  // While confirm_discard is set, the discard question replaces the key help inside the same
  // panel.
  tui::Paragraph{.text = tui::Text(s.confirm_discard ? discard_question(theme) : footer_line(s.current_step, theme)),
                 .style = fg(theme.text),
                 .alignment = tui::Alignment::Center,
                 .block = panel(theme.text_muted, Line(" ⌨️  Navigation "), theme)}
      .render(area, buf);
}

}  // namespace

void render_wizard(tui::Buffer& buf, Rect area, const AgentBuilderState& s, const Theme& theme) {
  using C = tui::Constraint;
  // Three rows give the footer its border plus one text line; the content area keeps at least ten
  // rows.
  const auto [content, footer] = tui::split_vertical<2>(area, {C::min(10), C::length(3)});
  const bool with_side = s.current_step == 2 || s.current_step == 4;
  // When there is no side panel the side column gets 0%, and it is not drawn.
  const auto [main, side] =
      tui::split_horizontal<2>(content, {C::percentage(with_side ? 65 : 100), C::percentage(with_side ? 35 : 0)});
  wrapped(buf, main, step_lines(s, theme),
          panel(theme.brand, Line(progress_title(s.current_step), fg(theme.info).bold()), theme));
  // The side panel is drawn after the main panel, into its own column.
  if (with_side) render_side(buf, side, s, theme);
  render_footer(buf, footer, s, theme);
}

namespace {

// Help rows for this screen; the first row has an empty key and the screen's name as its text.
constexpr HelpRow KEYS[] = {
    {"", "Agent Builder"},
    {"Enter / →", "Next step (or why not); step 6 creates the agent"},
    {"←", "Previous step"},
    {"Tab/Shift+Tab  ↑/↓", "Move between fields"},
    {"type / Backspace", "Edit the focused field"},
    {"F3", "Remote or local model (step 2)"},
    {"Space", "Select or drop the focused tool (step 5)"},
    {"Esc / q", "Cancel (asks y/N once something was entered)"},
};

// Owns the wizard state for as long as the screen exists; on_builder_key changes it and
// render_wizard only reads it.
class AgentBuilderScreen final : public Screen {
 public:
  AgentBuilderState& state() { return state_; }

  void render(tui::Frame& frame, const View& view) const override {
    // Below 40×14 the screen draws only the too-small notice, never a clipped wizard.
    if (render_if_too_small(frame, view.theme, "Agent Builder", min_size())) return;
    render_wizard(frame.buffer(), frame.area(), state_, view.theme);
  }
  MinSize min_size() const override { return {40, 14}; }
  Outcome on_key(const tui::KeyEvent& key, const View& /*view*/) override { return on_builder_key(state_, key); }
  Outcome on_paste(std::string_view text, const View& view) override { return paste_as_keys(*this, text, view); }
  bool takes_text(const View& /*view*/) const override {
    // Text goes to the screen while the y/N prompt is up, on the text steps 1–3, and on step 4
    // only while a numeric field is focused.
    return state_.confirm_discard || state_.current_step <= 3 || state_.number_focused();
  }
  // Pastes are refused during the discard prompt, so pasted text cannot answer y/N.
  bool takes_paste(const View& view) const override { return !state_.confirm_discard && takes_text(view); }
  std::span<const HelpRow> help() const override { return KEYS; }
  // Every opening starts a new agent, whatever the last one left behind.
  Outcome on_open(const View& /*view*/) override {
    // Replacing the whole state clears fields, step, errors and any pending discard prompt.
    state_ = AgentBuilderState{};
    return {};
  }

 private:
  AgentBuilderState state_;
};

}  // namespace

// The cast is unchecked, so builder must be a screen created by make.
AgentBuilderState& state_of(Screen& builder) { return static_cast<AgentBuilderScreen&>(builder).state(); }

// Each call creates a new screen with its own default state.
std::unique_ptr<Screen> make() { return std::make_unique<AgentBuilderScreen>(); }

}  // namespace screens::agent_builder
