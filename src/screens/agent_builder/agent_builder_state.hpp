#pragma once
// The agent builder wizard's record: what the operator entered on each of its six steps.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace screens::agent_builder {

inline constexpr std::size_t AGENT_BUILDER_STEPS = 6;

struct AgentBuilderState {
  std::string name;
  std::string description;
  std::string provider = "openai";
  std::string model = "gpt-4";
  std::string local_provider = "ollama";
  std::string local_model = "llama2";
  std::string local_url = "http://localhost:11434";
  std::string system_prompt;
  std::vector<std::string> selected_tools;
  std::vector<std::string> available_tools{"calculator", "time", "weather"};
  std::vector<std::string> validation_errors;
  std::size_t current_step = 1;
  std::size_t focused_field = 0;
  float temperature = 0.7F;
  std::uint32_t max_tokens = 2000;
  float top_p = 1.0F;
  float frequency_penalty = 0.0F;
  float presence_penalty = 0.0F;
  bool use_local_model = false;
  /// "Discard this agent? y/N" is open.
  bool confirm_discard = false;
  /// What has been typed into the focused numeric field of step 4; absent until its first
  /// key, and dropped whenever the focus or the step changes.
  std::optional<std::string> number_edit;

  /// True once anything differs from a fresh wizard: a field, a choice or a step.
  bool has_entries() const;
  /// Checks the current step's rules; refills `validation_errors`; true when none failed.
  bool validate_step();
  /// Validates, then moves one step forward (not past the last) with focus 0.
  bool next_step();
  /// Moves to `step` with focus 0.
  void go_to_step(std::size_t step);
  void set_focus(std::size_t field);
  /// The highest `focused_field` that Down reaches on the current step.
  std::size_t highest_focus() const;
  /// True while temperature (focus 0) or max tokens (focus 1) of step 4 is focused.
  bool number_focused() const;
  /// The focused numeric field's text: the edit text, else the stored value written plainly
  /// (0.7 as "0.7", 1.0 as "1", 2000 as "2000"). Empty when no numeric field is focused.
  std::string number_text() const;
};

}  // namespace screens::agent_builder
