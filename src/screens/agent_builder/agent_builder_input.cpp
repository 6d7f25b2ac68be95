// The agent builder's keys, and agent.create from its record.
#include <algorithm>
#include <charconv>
#include <iterator>
#include <string>
#include <type_traits>

#include "screens/agent_builder/agent_builder.hpp"
#include "screens/agent_builder/agent_builder_model.hpp"
#include "tui/text.hpp"

namespace screens::agent_builder {
namespace {

using tui::KeyCode;

// Removes the last Unicode scalar value (not the whole grapheme cluster).
void pop_last_scalar(std::string& text) {
  // Walks back over UTF-8 continuation bytes (10xxxxxx), then drops the lead byte as well. For
  // "aé" (61 C3 A9), end stops at 2 on C3 and the text is resized to 1, leaving "a". A text made
  // only of continuation bytes is emptied, and an empty text stays empty.
  std::size_t end = text.size();
  while (end > 0 && (static_cast<unsigned char>(text[end - 1]) & 0xC0) == 0x80) --end;
  text.resize(end > 0 ? end - 1 : 0);
}

// Points at the string that typing edits on the current step, or null where keys don't type text.
// Null covers step 4's numbers, step 5's tool list, the review step and a step 2 focus past the
// five fields.
std::string* text_field(AgentBuilderState& s) {
  switch (s.current_step) {
    case 1: return s.focused_field == 0 ? &s.name : &s.description;
    case 2: {
      std::string* fields[] = {&s.provider, &s.model, &s.local_provider, &s.local_model, &s.local_url};
      return s.focused_field < std::size(fields) ? fields[s.focused_field] : nullptr;
    }
    case 3: return &s.system_prompt;
    default: return nullptr;
  }
}

// The whole text must parse; overflow fails.
template <typename T>
bool parse_whole(const std::string& text, T& out) {
  // std::from_chars accepts no leading white space or '+', so such text fails as well as stray
  // trailing characters.
  const char* end = text.data() + text.size();
  if constexpr (std::is_floating_point_v<T>) {
    // The fixed format rejects exponent forms such as "1e2", leaving only digits and one point.
    const auto [at, ec] = std::from_chars(text.data(), end, out, std::chars_format::fixed);
    return ec == std::errc{} && at == end;
  } else {
    const auto [at, ec] = std::from_chars(text.data(), end, out);
    return ec == std::errc{} && at == end;
  }
}

// Takes the new edit text when it reads as a number (an empty text is 0); else keeps both.
void apply_number_text(AgentBuilderState& s, std::string text) {
  float temperature = 0;
  std::uint32_t max_tokens = 0;
  // Both locals start at 0, so an empty text that fails to parse still stores 0.
  const bool parsed = s.focused_field == 0 ? parse_whole(text, temperature) : parse_whole(text, max_tokens);
  // Text that doesn't parse, such as "99999999999" for max tokens, is dropped whole: the old edit
  // text and stored value both stay.
  if (!text.empty() && !parsed) return;
  if (s.focused_field == 0) {
    s.temperature = temperature;
  } else {
    s.max_tokens = max_tokens;
  }
  s.number_edit = std::move(text);
}

void type_number(AgentBuilderState& s, char32_t c) {
  // Until the first key, number_text() is the stored value written out, so typing appends to it:
  // "5" on a temperature of 0.7 gives "0.75", and "1" on 2000 max tokens gives "20001". The range
  // check waits for validate_step().
  std::string text = s.number_text();
  const bool digit = c >= U'0' && c <= U'9';
  // Only temperature (focus 0) takes a point, and only one.
  const bool point = c == U'.' && s.focused_field == 0 && text.find('.') == std::string::npos;
  if (!digit && !point) return;
  text.push_back(static_cast<char>(c));
  apply_number_text(s, std::move(text));
}

void erase_number(AgentBuilderState& s) {
  std::string text = s.number_text();
  // Backspace on "2000" leaves "200". Erasing the last digit stores 0 and leaves an empty edit
  // text.
  if (text.empty()) return;
  text.pop_back();
  apply_number_text(s, std::move(text));
}

void toggle_tool(AgentBuilderState& s) {
  if (s.focused_field >= s.available_tools.size()) return;
  const std::string& tool = s.available_tools[s.focused_field];
  auto& selected = s.selected_tools;
  // std::erase removes every copy of the tool. An unchanged size means it wasn't selected, so it
  // is added at the end, and the list keeps selection order.
  const auto before = selected.size();
  std::erase(selected, tool);
  if (selected.size() == before) selected.push_back(tool);
}

void type_char(AgentBuilderState& s, char32_t c) {
  if (s.number_focused()) return type_number(s, c);
  // On step 5 only Space does anything: other characters fall through to a null text field.
  if (s.current_step == 5 && c == U' ') return toggle_tool(s);
  if (std::string* text = text_field(s)) tui::append_utf8(*text, c);
}

void erase_char(AgentBuilderState& s) {
  if (s.number_focused()) return erase_number(s);
  if (std::string* text = text_field(s)) pop_last_scalar(*text);
}

Outcome step_back(AgentBuilderState& s) {
  // On the first step Left returns an empty Outcome: nothing is logged or redrawn.
  if (s.current_step == 1) return {};
  s.go_to_step(s.current_step - 1);
  return std::move(Outcome{}.log("Agent Builder: Moved to previous step").redraw("agent_builder_back"));
}

Outcome move_focus(AgentBuilderState& s, bool down) {
  if (down) {
    // Down stops at the step's last field; Up stops at 0, which also keeps the unsigned focus from
    // wrapping.
    s.set_focus(std::min(s.focused_field + 1, s.highest_focus()));
  } else {
    s.set_focus(s.focused_field > 0 ? s.focused_field - 1 : 0);
  }
  return std::move(Outcome{}.redraw("agent_builder_focus"));
}

// The model type has no field of its own: F3 is the one key step 2's typing leaves free.
Outcome toggle_model_type(AgentBuilderState& s) {
  if (s.current_step != 2) return {};
  s.use_local_model = !s.use_local_model;
  return std::move(Outcome{}.redraw("agent_builder_model_type"));
}

// One stray Esc must not throw away what was typed: ask first.
Outcome cancel(AgentBuilderState& s) {
  // An untouched wizard closes at once.
  if (!s.has_entries()) return std::move(Outcome{}.pop());
  s.confirm_discard = true;
  return std::move(Outcome{}.redraw("agent_builder_discard"));
}

// Only y discards; any other key keeps the draft and does nothing else.
Outcome answer_discard(AgentBuilderState& s, const tui::KeyEvent& key) {
  // Cleared first, so whatever the key, the question is closed afterwards.
  s.confirm_discard = false;
  if (key.code == KeyCode::Char && (key.ch == U'y' || key.ch == U'Y')) return std::move(Outcome{}.pop());
  return std::move(Outcome{}.redraw("agent_builder_keep"));
}

gateway::AgentCreate create_request(const AgentBuilderState& s) {
  std::optional<gateway::LocalModel> local;
  // The local fields go out only for a local model, and base_agent names whichever model is
  // active.
  if (s.use_local_model) local = gateway::LocalModel{s.local_provider, s.local_model, s.local_url};
  return {.name = s.name,
          .description = s.description,
          .base_agent = s.use_local_model ? s.local_model : s.model,
          .system_prompt = s.system_prompt,
          .temperature = s.temperature,
          .max_tokens = s.max_tokens,
          .local_model = std::move(local),
          .top_p = s.top_p,
          .frequency_penalty = s.frequency_penalty,
          .presence_penalty = s.presence_penalty,
          .tools = s.selected_tools};
}

// Sends agent.create from the wizard's record, which closes once the request is queued.
Outcome create(AgentBuilderState& s) {
  Outcome outcome;
  // On step 6 this checks only that the name isn't blank. On failure the wizard stays open on that
  // step, and each error is logged under the heading.
  if (!s.validate_step()) {
    outcome.log("[ERROR] Agent validation failed. Please fix errors and try again.");
    for (const auto& message : s.validation_errors) outcome.log("  - " + message);
    return outcome;
  }
  outcome.log("[AGENT] Creating agent '" + s.name + "'...");
  outcome.send(create_request(s), "[AGENT] Sent agent.create", "[ERROR] Failed to create agent");
  return std::move(outcome.pop_once_sent());
}

}  // namespace

Outcome on_builder_key(AgentBuilderState& s, const tui::KeyEvent& key) {
  // A reported Esc release must not answer the question its press asked.
  if (key.kind == tui::KeyKind::Release) return {};
  // While the discard question is open, every key answers it and nothing else.
  if (s.confirm_discard) return answer_discard(s, key);
  switch (key.code) {
    case KeyCode::Enter:
    case KeyCode::Right:
      // Enter or Right on the last step sends the agent. Elsewhere it advances only when the
      // current step validates, and the redraw reason tells the two results apart.
      if (s.current_step == AGENT_BUILDER_STEPS) return create(s);
      return std::move(Outcome{}.redraw(s.next_step() ? "agent_builder_next" : "agent_builder_validation"));
    case KeyCode::Left: return step_back(s);
    case KeyCode::Down: return move_focus(s, true);
    case KeyCode::Up: return move_focus(s, false);
    // Tab moves forward and Shift+Tab back.
    case KeyCode::Tab: return move_focus(s, !key.shift());
    case KeyCode::Char: type_char(s, key.ch); return std::move(Outcome{}.redraw("agent_builder_edit"));
    case KeyCode::Backspace: erase_char(s); return std::move(Outcome{}.redraw("agent_builder_edit"));
    case KeyCode::F3: return toggle_model_type(s);
    case KeyCode::Esc: return cancel(s);
    default: return {};
  }
}

}  // namespace screens::agent_builder
