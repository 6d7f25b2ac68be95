#pragma once
// Price and model facts the agent builder shows beside its form, and the lookups on them.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "screens/agent_builder/agent_builder_state.hpp"

namespace screens::agent_builder {

/// US dollars for 1K, 10K, 100K and 1M tokens, half input and half output.
struct CostEstimate {
  double per_1k = 0;
  double per_10k = 0;
  double per_100k = 0;
  double per_1m = 0;
};

struct ModelInfo {
  std::uint32_t context_window = 0;
  std::uint32_t max_output = 0;
  std::string_view training_cutoff;
  std::vector<std::string_view> capabilities;
};

/// How an estimate is coloured: by its per-1K figure.
enum class CostClass : std::uint8_t { Cheap, Moderate, Expensive };

/// The price of a (provider, model) pair; none outside the price table (exact match).
std::optional<CostEstimate> calculate_cost(std::string_view provider, std::string_view model);
/// The facts of a (provider, model) pair; the fallback row outside the table.
ModelInfo get_model_info(std::string_view provider, std::string_view model);
CostClass classify_cost(const CostEstimate& estimate);

/// The pair the lookups use: ("local", local model) for a local model, else the remote pair.
struct ModelPair {
  std::string_view provider;
  std::string_view model;
};
ModelPair lookup_pair(const AgentBuilderState& s);
/// The price of the wizard's remote model, found by the model's name (any letter case) whatever
/// provider was typed; none for a local model or a model outside the price table.
std::optional<CostEstimate> remote_cost(const AgentBuilderState& s);

/// True when the UTF-8 text holds nothing but Unicode white space.
bool is_blank(std::string_view text);

}  // namespace screens::agent_builder
