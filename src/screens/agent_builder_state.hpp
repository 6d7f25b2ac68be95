#pragma once
// The agent builder wizard's record: what the operator entered on each of its six steps.
#include <cstdint>
#include <string>
#include <vector>

namespace screens {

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
};

}  // namespace screens
