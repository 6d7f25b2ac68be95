/*
 * Draws the six-step agent builder wizard from AgentBuilderState without changing it. Each step
 * function returns a vector of Lines, chained together with `with`, and step_lines adds the
 * validation errors. render_wizard splits the area into a main panel titled with a progress bar, a
 * cost and model-info side panel on steps 2 and 4 only, and a three-row footer that shows either
 * the keys or the discard question. Every panel is a wrapped Paragraph inside a bordered Block on
 * the panel background.
 */
#include "screens/agent_builder.hpp"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "screens/agent_builder_model.hpp"
#include "screens/draw.hpp"
#include "screens/palette.hpp"
#include "tui/layout.hpp"
#include "tui/widgets/block.hpp"
#include "tui/widgets/paragraph.hpp"

namespace screens {
namespace {

using tui::Line;
using tui::Rect;
using tui::Span;

// One limit, passed to first_chars for both the step 3 prompt box and the step 6 review.
constexpr std::size_t PROMPT_PREVIEW_CHARS = 200;
// Cells in the title's progress bar; progress_title splits them between filled and empty.
constexpr int PROGRESS_CELLS = 20;
const std::string REVIEW_RULE = tui::repeat("═", 51);
// The box is 50 cells wide: a corner on either side of 48 rule cells, and each row is "│ " plus 46
// cells of text plus " │".
constexpr std::size_t PROMPT_RULE_CELLS = 48;
const std::string PROMPT_RULE = tui::repeat("─", PROMPT_RULE_CELLS);

// Appends `more` by moving its lines; the steps chain it to join their blocks.
std::vector<Line> with(std::vector<Line> lines, std::vector<Line> more) {
  lines.insert(lines.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
  return lines;
}

Line heading(const char* text) { return Line(text, fg(BRAND_VIOLET).bold()); }

// Always three lines, blank, heading, blank; step_lines inserts errors at index 3, straight after
// them.
std::vector<Line> opening(const char* title) { return {Line(), heading(title), Line()}; }

std::vector<Line> navigation(const char* keys) {
  return {Line("Navigation:", fg(TEXT_DIM)), Line(keys, fg(TEXT_MUTED))};
}

std::string fixed(double value, int decimals) {
  char text[64];
  // Example: fixed(0.7, 2) gives "0.70"; dollars adds a leading $, so dollars(0.03, 4) gives
  // "$0.0300".
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

std::string dollars(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "$%.*f", decimals, value);
  return text;
}

// Unfocused fields get an empty span, so only the focused one shows the underscore.
Span cursor(bool focused) { return Span(focused ? "_" : "", fg(INFO_CYAN)); }

// One editable field: marker, label, value and cursor; step 2 indents its marker further.
Line field(const AgentBuilderState& s, std::size_t focus, const char* label, std::string value, bool wide = false) {
  // focus is the field's position within its own step, so index 0 means Name on step 1 and
  // Provider on step 2.
  const bool focused = s.focused_field == focus;
  // Wide fields sit under a sub-heading, so their marker is indented two more cells: "  ▶ " or
  // four spaces instead of "▶ " or two.
  const char* mark = wide ? (focused ? "  ▶ " : "    ") : (focused ? "▶ " : "  ");
  Line line({Span(mark, fg(INFO_CYAN)), Span(label), Span(std::move(value), fg(SUCCESS_GREEN)), cursor(focused)});
  // The line style gives the label its colour; the marker, value and cursor spans carry their own.
  line.style = fg(TEXT_PRIMARY);
  return line;
}

std::vector<Line> step1(const AgentBuilderState& s) {
  std::vector<Line> lines = with(opening("Step 1: Basic Information"),
                                 {field(s, 0, "Name: ", s.name),
                                  Line("    (Required, max 50 characters)", fg(TEXT_MUTED)), Line(),
                                  field(s, 1, "Description: ", s.description),
                                  Line("    (Optional, brief description of agent purpose)", fg(TEXT_MUTED)), Line(),
                                  Line(), Line("Navigation:", fg(TEXT_DIM)),
                                  Line("  Tab/Shift+Tab/↑↓ - Move between fields", fg(TEXT_MUTED)),
                                  Line("  Enter - Next step", fg(TEXT_MUTED)),
                                  Line("  ESC - Cancel and return to Main", fg(TEXT_MUTED))});
  // Without errors the step ends at its navigation help.
  if (s.validation_errors.empty()) return lines;
  lines.emplace_back();
  lines.emplace_back("Validation Errors:", fg(ALERT_RED).bold());
  for (const auto& message : s.validation_errors) lines.emplace_back("  • " + message, fg(ALERT_RED));
  return lines;
}

Line type_box(bool chosen, const char* text) {
  // The chosen type gets a filled dot and the other an empty box.
  return Line(std::string("  [") + (chosen ? "●" : " ") + "] " + text, fg(TEXT_MUTED));
}

std::vector<Line> step2(const AgentBuilderState& s) {
  const bool local = s.use_local_model;
  // Both groups of fields are always listed, focus 0 and 1 for remote and 2 to 4 for local,
  // whichever type is chosen.
  return with(opening("Step 2: Model Selection"),
              {Line({Span("Model Type: ", fg(TEXT_PRIMARY)), Span(local ? "Local" : "Remote", fg(INFO_CYAN))}),
               type_box(!local, "Remote (OpenAI, Anthropic, etc.)"), type_box(local, "Local (Ollama, LM Studio, etc.)"),
               Line(), Line("Remote Model:", fg(TEXT_PRIMARY).bold()), field(s, 0, "Provider: ", s.provider, true),
               field(s, 1, "Model: ", s.model, true), Line(), Line("Local Model:", fg(TEXT_PRIMARY).bold()),
               field(s, 2, "Provider: ", s.local_provider, true), field(s, 3, "Model: ", s.local_model, true),
               field(s, 4, "URL: ", s.local_url, true), Line(), Line("Navigation:", fg(TEXT_DIM)),
               Line("  Enter - Next step  |  F3 - Remote/Local  |  ESC - Cancel", fg(TEXT_MUTED))});
}

// The text cut into rows of at most `width` columns, each padded to exactly `width`.
std::vector<std::string> box_rows(std::string_view text, std::size_t width) {
  // Starts with one empty row, so empty text still yields a single padded row.
  std::vector<std::string> rows{std::string()};
  std::size_t used = 0;
  tui::GraphemeCursor cursor(text);
  for (tui::Grapheme g; cursor.next(g);) {
    // A grapheme that would overflow starts a new row after the current one is padded; for
    // example, at 45 of 46 columns a two-column grapheme leaves one space and moves down.
    if (used + g.width > width) {
      rows.back().append(width - used, ' ');
      rows.emplace_back();
      used = 0;
    }
    rows.back().append(g.symbol);
    used += g.width;
  }
  // The last row is padded too, so the right border lines up.
  rows.back().append(width - used, ' ');
  return rows;
}

std::vector<Line> prompt_box(const AgentBuilderState& s) {
  // An empty prompt shows the placeholder inside the box.
  const std::string preview =
      s.system_prompt.empty() ? "(type to add prompt)" : first_chars(s.system_prompt, PROMPT_PREVIEW_CHARS);
  std::vector<Line> lines{Line("┌" + PROMPT_RULE + "┐", fg(TEXT_DIM))};
  // Rows are 46 columns: the 48 rule cells minus the space inside each side border.
  for (auto& row : box_rows(preview, PROMPT_RULE_CELLS - 2)) {
    lines.push_back(Line({Span("│ ", fg(TEXT_DIM)), Span(std::move(row), fg(SUCCESS_GREEN)), Span(" │", fg(TEXT_DIM))}));
  }
  lines.emplace_back("└" + PROMPT_RULE + "┘", fg(TEXT_DIM));
  return lines;
}

std::vector<Line> step3(const AgentBuilderState& s) {
  // The focus marker and cursor here are fixed, not taken from focused_field.
  Line current({Span("▶ ", fg(INFO_CYAN)), Span("Current Prompt: "), Span("_", fg(INFO_CYAN))});
  current.style = fg(TEXT_PRIMARY).bold();
  return with(with(with(opening("Step 3: System Prompt"),
                        {Line("Define the agent's behavior and personality.", fg(TEXT_PRIMARY)), Line(),
                         std::move(current)}),
                   prompt_box(s)),
              with({Line(), Line("Characters: " + std::to_string(s.system_prompt.size()), fg(TEXT_MUTED)), Line(),
                    Line("Examples:", fg(TEXT_DIM)), Line("  • You are a helpful coding assistant", fg(TEXT_MUTED)),
                    Line("  • You are an expert data analyst", fg(TEXT_MUTED)),
                    Line("  • You are a creative writing partner", fg(TEXT_MUTED)), Line()},
                   navigation("  Enter - Next step  |  ESC - Cancel")));
}

// The focused numeric field shows what is being typed; the others two decimals.
Line number_line(const AgentBuilderState& s, std::size_t focus, const char* label, std::string shown, const char* hint) {
  // While a numeric field is focused, number_text() supplies its value in place of the formatted
  // one, such as fixed(temperature, 2).
  Line line = field(s, focus, label, s.focused_field == focus ? s.number_text() : std::move(shown));
  // The hint follows the cursor span, unstyled so the line style applies.
  line.spans.emplace_back(hint);
  line.style = fg(TEXT_PRIMARY);
  return line;
}

// Top P and the penalties have no focus index, so this step shows them but does not edit them.
Line read_only(const char* label, float value, const char* hint) {
  return Line(label + fixed(value, 2) + hint, fg(TEXT_MUTED));
}

std::vector<Line> step4(const AgentBuilderState& s) {
  return with(with(opening("Step 4: Parameters"),
                   {Line("Fine-tune the model's behavior.", fg(TEXT_PRIMARY)), Line(),
                    number_line(s, 0, "Temperature: ", fixed(s.temperature, 2), "  (0.0 = focused, 2.0 = creative)"),
                    Line(), number_line(s, 1, "Max Tokens: ", std::to_string(s.max_tokens), "  (1-100000)"), Line(),
                    read_only("Top P: ", s.top_p, "  (0.0-1.0, nucleus sampling)"), Line(),
                    read_only("Frequency Penalty: ", s.frequency_penalty, "  (-2.0 to 2.0)"), Line(),
                    read_only("Presence Penalty: ", s.presence_penalty, "  (-2.0 to 2.0)"), Line()}),
              navigation("  Enter - Next step  |  ESC - Cancel"));
}

bool is_selected(const AgentBuilderState& s, const std::string& tool) {
  // A linear search by name over the selected list.
  return std::find(s.selected_tools.begin(), s.selected_tools.end(), tool) != s.selected_tools.end();
}

Line tool_line(const AgentBuilderState& s, std::size_t i) {
  const std::string& tool = s.available_tools[i];
  // A tool's focus index is its position in available_tools.
  const bool focused = s.focused_field == i;
  const bool selected = is_selected(s, tool);
  // Selected wins over focused: a selected tool stays green under the cursor, with only the ▶
  // marker showing focus.
  const tui::Style style = fg(selected ? SUCCESS_GREEN : focused ? INFO_CYAN : TEXT_PRIMARY);
  return Line({Span(focused ? "▶ " : "  ", fg(INFO_CYAN)), Span(selected ? "[✓] " : "[ ] ", style), Span(tool, style)});
}

std::vector<Line> step5(const AgentBuilderState& s) {
  std::vector<Line> lines = with(opening("Step 5: Tools Selection"),
                                 {Line("Selected: " + std::to_string(s.selected_tools.size()) + " / " +
                                           std::to_string(s.available_tools.size()) + " tools",
                                       fg(INFO_CYAN)),
                                  Line(), Line("Available Tools:", fg(TEXT_PRIMARY).bold())});
  for (std::size_t i = 0; i < s.available_tools.size(); ++i) lines.push_back(tool_line(s, i));
  return with(with(std::move(lines), {Line(), Line("Note: Use Space to toggle, ↑↓ to navigate", fg(TEXT_MUTED)), Line()}),
              navigation("  Enter - Next step  |  ESC - Cancel"));
}

Line labelled(const char* label, std::string value, tui::Style style) {
  return Line({Span(label, fg(TEXT_MUTED)), Span(std::move(value), style)});
}

std::string model_text(const AgentBuilderState& s) {
  // Example: model m from provider p reads "m (p)"; the local pair is used when use_local_model is
  // set.
  return s.use_local_model ? s.local_model + " (" + s.local_provider + ")" : s.model + " (" + s.provider + ")";
}

std::string joined_tools(const AgentBuilderState& s) {
  // Joins the tools in selection order with ", ", or says that none are selected.
  if (s.selected_tools.empty()) return "None selected";
  std::string text;
  for (const auto& tool : s.selected_tools) text += (text.empty() ? "" : ", ") + tool;
  return text;
}

std::vector<Line> cost_summary(const AgentBuilderState& s) {
  // A local model shows only FREE; a remote one shows the per-1K price from remote_cost, or an
  // unknown-price line when it has none.
  if (s.use_local_model) {
    return {Line({Span("  ✓ ", fg(SUCCESS_GREEN)), Span("FREE (Local Model)", fg(SUCCESS_GREEN).bold())})};
  }
  const auto cost = remote_cost(s);
  return {Line("Estimated Cost:", fg(WARNING_AMBER).bold()),
          cost ? labelled("  Per 1K tokens: ", dollars(cost->per_1k, 4), fg(TEXT_PRIMARY))
               : Line("  Unknown: no price on record for this model", fg(TEXT_MUTED))};
}

std::vector<Line> step6(const AgentBuilderState& s) {
  // The pair and its ModelInfo supply the context window shown; the model text itself comes from
  // the state's own fields.
  const ModelPair pair = lookup_pair(s);
  const ModelInfo info = get_model_info(pair.provider, pair.model);
  const tui::Style value = fg(TEXT_PRIMARY);
  std::vector<Line> lines = with(
      opening("Step 6: Review & Confirm"),
      {Line("✓ Configuration Complete - Ready to Create", fg(SUCCESS_GREEN).bold()), Line(),
       Line(REVIEW_RULE, fg(TEXT_DIM)), Line(), Line("Basic Info:", fg(INFO_CYAN).bold()),
       labelled("  Name: ", s.name, fg(SUCCESS_GREEN).bold()),
       labelled("  Description: ", s.description.empty() ? "(none)" : s.description, value),
       labelled("  System Prompt: ", s.system_prompt.empty() ? "(none)" : first_chars(s.system_prompt, PROMPT_PREVIEW_CHARS),
                value),
       Line(),
       Line("Model Configuration:", fg(INFO_CYAN).bold()), labelled("  Model: ", model_text(s), value.bold()),
       labelled("  Context Window: ", std::to_string(info.context_window) + " tokens", value),
       labelled("  Temperature: ", fixed(s.temperature, 2), value),
       labelled("  Max Tokens: ", std::to_string(s.max_tokens), value), Line(), Line("Tools:", fg(INFO_CYAN).bold()),
       Line({Span("  "), Span(joined_tools(s), value)}), Line()});
  return with(with(std::move(lines), cost_summary(s)),
              {Line(), Line(REVIEW_RULE, fg(TEXT_DIM)), Line(),
               Line({Span("Press ", fg(TEXT_MUTED)), Span("Enter", fg(SUCCESS_GREEN).bold()),
                     Span(" to create this agent", fg(TEXT_MUTED))})});
}

std::vector<Line> step_body(const AgentBuilderState& s) {
  // Step 1 never reaches here; default covers step 6 and any number outside 2 to 5.
  switch (s.current_step) {
    case 2: return step2(s);
    case 3: return step3(s);
    case 4: return step4(s);
    case 5: return step5(s);
    default: return step6(s);
  }
}

// Step 1 lists its errors at the end; the other steps are taller, so theirs go under the
// heading where a small terminal still shows them.
std::vector<Line> step_lines(const AgentBuilderState& s) {
  // Step 1 has its own error block, so no errors are inserted for it here.
  if (s.current_step == 1) return step1(s);
  std::vector<Line> lines = step_body(s);
  std::vector<Line> errors;
  for (const auto& message : s.validation_errors) errors.emplace_back("✗ " + message, fg(ERROR_RED).bold());
  // The min keeps the insert position within the list; for every step, opening's three lines make
  // it 3.
  lines.insert(lines.begin() + std::min<std::ptrdiff_t>(3, std::ssize(lines)), std::make_move_iterator(errors.begin()),
               std::make_move_iterator(errors.end()));
  return lines;
}

// Every panel shares this frame: all borders, the given border colour, and PANEL_BG behind.
tui::Block panel(Color border, Line title) {
  return tui::Block{.borders = tui::Borders::All, .border_style = fg(border), .title = std::move(title),
                    .style = tui::Style{}.bg(PANEL_BG)};
}

void wrapped(tui::Buffer& buf, Rect area, std::vector<Line> lines, tui::Block block) {
  // trim = false keeps the leading spaces the lines use for indentation when they wrap.
  tui::Paragraph{.text = tui::Text(std::move(lines)), .wrap = tui::Wrap{.trim = false}, .block = std::move(block)}
      .render(area, buf);
}

std::string progress_title(std::size_t step) {
  // Example: step 2 gives 2 / 6 * 20 = 6.67, truncated to 6 filled and 14 empty cells; step 6
  // fills all 20.
  const int filled = static_cast<int>(static_cast<float>(step) / 6.0F * static_cast<float>(PROGRESS_CELLS));
  return " 🤖 Agent Builder - Step " + std::to_string(step) + "/6 [" + repeat("█", filled) +
         repeat("░", PROGRESS_CELLS - filled) + "] ";
}

Color cost_colour(const CostEstimate& cost) {
  switch (classify_cost(cost)) {
    case CostClass::Cheap: return SUCCESS_GREEN;
    case CostClass::Moderate: return WARNING_AMBER;
    // Expensive, and any value outside the three, falls through to red.
    case CostClass::Expensive: break;
  }
  return ERROR_RED;
}

std::vector<Line> priced_lines(const AgentBuilderState& s, ModelPair pair, const CostEstimate& cost) {
  const tui::Style money = fg(cost_colour(cost));
  // Decimals shrink as the scale grows: four at 1K, three at 10K, two at 100K and 1M; all share
  // the colour of the cost class.
  return {Line(), labelled("Provider: ", std::string(pair.provider), fg(TEXT_PRIMARY).bold()),
          labelled("Model: ", std::string(pair.model), fg(TEXT_PRIMARY)), Line(),
          Line("Estimated Cost:", fg(TEXT_PRIMARY).bold()), Line(),
          labelled("  1K tokens:   ", dollars(cost.per_1k, 4), money),
          labelled("  10K tokens:  ", dollars(cost.per_10k, 3), money),
          labelled("  100K tokens: ", dollars(cost.per_100k, 2), money),
          labelled("  1M tokens:   ", dollars(cost.per_1m, 2), money), Line(),
          labelled("Max tokens: ", std::to_string(s.max_tokens), fg(INFO_CYAN))};
}

std::vector<Line> free_lines() {
  const tui::Style muted = fg(TEXT_MUTED);
  return {Line(), Line({Span("✓ ", fg(SUCCESS_GREEN)), Span("Local Model", fg(SUCCESS_GREEN).bold())}), Line(),
          Line("FREE", fg(SUCCESS_GREEN).bold().underline()), Line(), Line("No API costs!", muted),
          Line("Self-hosted model", muted), Line(), Line("Benefits:", fg(TEXT_PRIMARY).bold()),
          Line("  • No usage limits", muted), Line("  • Full privacy", muted), Line("  • No API keys", muted)};
}

std::vector<Line> info_lines(const ModelInfo& info) {
  std::vector<Line> lines{Line(), labelled("Context: ", std::to_string(info.context_window) + " tokens", fg(SUCCESS_GREEN)),
                          labelled("Max Output: ", std::to_string(info.max_output) + " tokens", fg(TEXT_PRIMARY)),
                          labelled("Training: ", std::string(info.training_cutoff), fg(TEXT_DIM)), Line(),
                          Line("Capabilities:", fg(TEXT_PRIMARY).bold())};
  // One bullet per capability, in the order ModelInfo lists them.
  for (const auto capability : info.capabilities) lines.emplace_back("  • " + std::string(capability), fg(TEXT_MUTED));
  return lines;
}

std::vector<Line> unpriced_lines(ModelPair pair) {
  return {Line(), labelled("Provider: ", std::string(pair.provider), fg(TEXT_PRIMARY).bold()),
          labelled("Model: ", std::string(pair.model), fg(TEXT_PRIMARY)), Line(),
          Line("Price unknown", fg(WARNING_AMBER).bold()), Line(),
          Line("No price on record for this model.", fg(TEXT_MUTED))};
}

std::vector<Line> cost_lines(const AgentBuilderState& s, ModelPair pair) {
  // A local model is free whatever pair is shown; a remote model with no price on record gets
  // unpriced_lines.
  if (s.use_local_model) return free_lines();
  const auto cost = remote_cost(s);
  return cost ? priced_lines(s, pair, *cost) : unpriced_lines(pair);
}

void render_side(tui::Buffer& buf, Rect area, const AgentBuilderState& s) {
  using C = tui::Constraint;
  // The cost estimate takes the upper 60%, the model info the lower 40%.
  const auto [top, bottom] = tui::split_vertical<2>(area, {C::percentage(60), C::percentage(40)});
  // Looked up once and shared by both panels.
  const ModelPair pair = lookup_pair(s);
  wrapped(buf, top, cost_lines(s, pair), panel(WARNING_AMBER, Line(" 💰 Cost Estimator ")));
  wrapped(buf, bottom, info_lines(get_model_info(pair.provider, pair.model)), panel(INFO_CYAN, Line(" 📊 Model Info ")));
}

Line footer_line(std::size_t step) {
  // The last step names Enter as Create Agent; on step 1 the back arrow is dimmed.
  const bool last = step == AGENT_BUILDER_STEPS;
  const tui::Style muted = fg(TEXT_MUTED);
  return Line({Span("←", fg(step == 1 ? TEXT_DIM : INFO_CYAN).bold()), Span(" Back  │  ", muted),
               Span("Tab/↑↓", fg(INFO_CYAN).bold()), Span(" Navigate  │  ", muted),
               Span(last ? "Enter" : "→/Enter", fg(SUCCESS_GREEN).bold()),
               Span(last ? " Create Agent  │  " : " Next  │  ", muted), Span("ESC", fg(ERROR_RED).bold()),
               Span(" Cancel", muted)});
}

Line discard_question() {
  return Line({Span("Discard this agent? ", fg(ERROR_RED).bold()), Span("y/N", fg(TEXT_PRIMARY).bold())});
}

void render_footer(tui::Buffer& buf, Rect area, const AgentBuilderState& s) {
  // While a discard waits for confirmation, the question replaces the key help.
  tui::Paragraph{.text = tui::Text(s.confirm_discard ? discard_question() : footer_line(s.current_step)),
                 .style = fg(TEXT_PRIMARY),
                 .alignment = tui::Alignment::Center,
                 .block = panel(TEXT_MUTED, Line(" ⌨️  Navigation "))}
      .render(area, buf);
}

}  // namespace

void render_wizard(tui::Buffer& buf, Rect area, const AgentBuilderState& s) {
  using C = tui::Constraint;
  // The content keeps at least 10 rows; the footer takes 3, one text row between its borders.
  const auto [content, footer] = tui::split_vertical<2>(area, {C::min(10), C::length(3)});
  // Only steps 2 and 4 get the side panel; the others split 100 to 0 and leave the side undrawn.
  const bool with_side = s.current_step == 2 || s.current_step == 4;
  const auto [main, side] = tui::split_horizontal<2>(
      content, {C::percentage(with_side ? 65 : 100), C::percentage(with_side ? 35 : 0)});
  // The main panel's title carries the step counter and progress bar.
  wrapped(buf, main, step_lines(s), panel(BRAND_VIOLET, Line(progress_title(s.current_step), fg(INFO_CYAN).bold())));
  if (with_side) render_side(buf, side, s);
  render_footer(buf, footer, s);
}

void render_agent_builder(tui::Frame& frame, const app::App& app) {
  // Draws into the whole frame area.
  render_wizard(frame.buffer(), frame.area(), app.state.agent_builder);
}

}  // namespace screens
