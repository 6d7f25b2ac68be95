/*
 * Holds the price and model-fact tables the wizard shows beside its form, and the rules that move
 * the wizard's record between steps. Both tables are keyed by an exact (provider, model) pair.
 * Facts fall back to a generic row, while prices fall back only through remote_cost's match on the
 * model name alone. Validation is per step: validate_step() refills validation_errors, and
 * next_step() runs it before go_to_step(). go_to_step() and set_focus() clamp the step and focus
 * and drop any numeric edit text, so the text never outlives the field it belongs to.
 */
#include "screens/agent_builder/agent_builder_model.hpp"

#include <utf8proc.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <string>

namespace screens::agent_builder {
namespace {

constexpr std::size_t MAX_NAME_BYTES = 50;
constexpr std::uint32_t MAX_TOKENS_LIMIT = 100000;

// Input and output prices are in the same unit, and calculate_cost averages the two.
struct PriceRow {
  std::string_view provider;
  std::string_view model;
  double input;  // dollars per million tokens
  double output;
};

constexpr std::array<PriceRow, 6> PRICES{{
    {"openai", "gpt-4", 30.0, 60.0},
    {"openai", "gpt-4-turbo", 10.0, 30.0},
    {"openai", "gpt-3.5-turbo", 0.5, 1.5},
    {"anthropic", "claude-3-opus", 15.0, 75.0},
    {"anthropic", "claude-3-sonnet", 3.0, 15.0},
    {"anthropic", "claude-3-haiku", 0.25, 1.25},
}};

struct FactsRow {
  std::string_view provider;
  std::string_view model;
  ModelInfo info;
};

// A function-local static because ModelInfo holds a vector and can't be constexpr. It is built on
// first use and returned by reference.
const std::array<FactsRow, 6>& facts_table() {
  static const std::array<FactsRow, 6> table{{
      {"openai", "gpt-4", {8192, 4096, "Sep 2021", {"Text", "Code", "Analysis"}}},
      {"openai", "gpt-4-turbo", {128000, 4096, "Apr 2023", {"Text", "Code", "Vision", "JSON"}}},
      {"openai", "gpt-3.5-turbo", {16385, 4096, "Sep 2021", {"Text", "Code"}}},
      {"anthropic",
       "claude-3-opus",
       {200000, 4096, "Aug 2023", {"Text", "Code", "Vision", "Analysis", "Long Context"}}},
      {"anthropic", "claude-3-sonnet", {200000, 4096, "Aug 2023", {"Text", "Code", "Vision", "Balanced"}}},
      {"anthropic", "claude-3-haiku", {200000, 4096, "Aug 2023", {"Text", "Code", "Fast", "Efficient"}}},
  }};
  return table;
}

bool is_white_space(utf8proc_int32_t cp) {
  // The code points of Unicode's White_Space property: tab through carriage return, space, NEL,
  // no-break space and the other Unicode space and separator characters.
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

// Shortest fixed-point text that reads back as the same value.
std::string plain(float value) {
  std::array<char, 128> text{};
  const auto [end, ec] = std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
  // A 128-byte buffer holds any finite float in fixed form. "0" is only the fallback when to_chars
  // reports an error.
  return ec == std::errc{} ? std::string(text.data(), end) : std::string("0");
}

std::string plain(std::uint32_t value) { return std::to_string(value); }

std::string lowered_ascii(std::string text) {
  // Only A–Z are changed; other bytes, including every byte of multibyte UTF-8, pass through.
  for (char& c : text) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return text;
}

}  // namespace

std::optional<CostEstimate> calculate_cost(std::string_view provider, std::string_view model) {
  const auto row = std::find_if(PRICES.begin(), PRICES.end(),
                                [&](const PriceRow& r) { return r.provider == provider && r.model == model; });
  if (row == PRICES.end()) return std::nullopt;
  // For gpt-4 the average is (30 + 60) / 2 = 45 dollars per million, giving 0.045, 0.45, 4.5 and
  // 45 for 1K, 10K, 100K and 1M tokens.
  const double average = (row->input + row->output) * 0.5;
  return CostEstimate{average / 1000, average / 100, average / 10, average};
}

ModelInfo get_model_info(std::string_view provider, std::string_view model) {
  const auto& table = facts_table();
  const auto row = std::find_if(table.begin(), table.end(),
                                [&](const FactsRow& r) { return r.provider == provider && r.model == model; });
  if (row != table.end()) return row->info;
  // Used for local models and for any pair outside the table.
  return ModelInfo{4096, 2048, "Varies", {"Text", "Local", "Private"}};
}

std::optional<CostEstimate> remote_cost(const AgentBuilderState& s) {
  if (s.use_local_model) return std::nullopt;
  // The model name alone is tried only after the exact pair misses. For provider "azure" and model
  // "GPT-4", the name lowers to "gpt-4" and takes the openai row. The table's model names are all
  // lower case, so lowering the typed name is enough.
  if (auto exact = calculate_cost(s.provider, s.model)) return exact;
  const std::string model = lowered_ascii(s.model);
  const auto row = std::find_if(PRICES.begin(), PRICES.end(), [&](const PriceRow& r) { return r.model == model; });
  return row == PRICES.end() ? std::nullopt : calculate_cost(row->provider, row->model);
}

CostClass classify_cost(const CostEstimate& estimate) {
  // 0.045 (gpt-4) is Moderate; 0.00075 (claude-3-haiku, average 0.75) is Cheap.
  if (estimate.per_1k < 0.01) return CostClass::Cheap;
  return estimate.per_1k < 0.05 ? CostClass::Moderate : CostClass::Expensive;
}

ModelPair lookup_pair(const AgentBuilderState& s) {
  if (s.use_local_model) return {"local", s.local_model};
  return {s.provider, s.model};
}

// Invalid bytes count as text, so they never make a name blank.
bool is_blank(std::string_view text) {
  const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  auto remaining = static_cast<utf8proc_ssize_t>(text.size());
  while (remaining > 0) {
    utf8proc_int32_t cp = -1;
    const utf8proc_ssize_t n = utf8proc_iterate(bytes, remaining, &cp);
    // utf8proc_iterate returns a negative count on an invalid sequence, which ends the scan as
    // "not blank". An empty text skips the loop and is blank.
    if (n <= 0 || !is_white_space(cp)) return false;
    bytes += n;
    remaining -= n;
  }
  return true;
}

bool AgentBuilderState::has_entries() const {
  // Compares against a default-constructed record, so only the members listed here count as
  // entries.
  const AgentBuilderState fresh;
  return current_step != fresh.current_step || name != fresh.name || description != fresh.description ||
         provider != fresh.provider || model != fresh.model || local_provider != fresh.local_provider ||
         local_model != fresh.local_model || local_url != fresh.local_url || system_prompt != fresh.system_prompt ||
         selected_tools != fresh.selected_tools || use_local_model != fresh.use_local_model;
}

bool AgentBuilderState::validate_step() {
  validation_errors.clear();
  // Appends the message when the check fails, so every failing rule of the step is reported, not
  // only the first.
  auto require = [this](bool ok, const char* message) {
    if (!ok) validation_errors.emplace_back(message);
  };
  switch (current_step) {
    case 1:
      require(!is_blank(name), "Name is required");
      // Counted in bytes: an "é" takes two of the 50.
      require(name.size() <= MAX_NAME_BYTES, "Name must be 50 characters or less");
      break;
    case 2:
      if (use_local_model) {
        // Only the model of the active kind is checked; the other kind's fields may be empty.
        require(!local_model.empty(), "Local model is required");
      } else {
        require(!model.empty(), "Model is required");
      }
      break;
    case 4:
      // Written so that a NaN fails.
      require(temperature >= 0.0F && temperature <= 2.0F, "Temperature must be between 0.0 and 2.0");
      require(max_tokens >= 1 && max_tokens <= MAX_TOKENS_LIMIT, "Max tokens must be between 1 and 100000");
      break;
    case 6: require(!is_blank(name), "Name is required"); break;
    default: break;
  }
  return validation_errors.empty();
}

bool AgentBuilderState::next_step() {
  // False at the last step even when it validates.
  if (!validate_step() || current_step >= AGENT_BUILDER_STEPS) return false;
  go_to_step(current_step + 1);
  return true;
}

void AgentBuilderState::go_to_step(std::size_t step) {
  // The step is set before set_focus(), because highest_focus() depends on it.
  current_step = std::clamp<std::size_t>(step, 1, AGENT_BUILDER_STEPS);
  validation_errors.clear();
  set_focus(0);
}

void AgentBuilderState::set_focus(std::size_t field) {
  focused_field = std::min(field, highest_focus());
  // Dropping the edit text makes the next numeric field start from its stored value.
  number_edit.reset();
}

std::size_t AgentBuilderState::highest_focus() const {
  switch (current_step) {
    case 1: return 1;
    case 2:
    case 4: return 4;
    // Step 5 focuses one tool per row; with no tools focus stays 0. Steps 4 and 2 reach focus 4.
    case 5: return available_tools.empty() ? 0 : available_tools.size() - 1;
    default: return 0;
  }
}

bool AgentBuilderState::number_focused() const { return current_step == 4 && focused_field <= 1; }

std::string AgentBuilderState::number_text() const {
  if (!number_focused()) return {};
  if (number_edit) return *number_edit;
  return focused_field == 0 ? plain(temperature) : plain(max_tokens);
}

}  // namespace screens::agent_builder
