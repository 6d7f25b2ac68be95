// The agent builder's record: step rules, step moves, price and model tables.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "screens/agent_builder/agent_builder_model.hpp"
#include "tui/text.hpp"

namespace {

using screens::agent_builder::AgentBuilderState;
using screens::agent_builder::CostClass;
using Messages = std::vector<std::string>;

// Validation messages shared by the cases below.
const std::string REQUIRED = "Name is required";
const std::string TOO_LONG = "Name must be 50 characters or less";
const std::string TEMPERATURE = "Temperature must be between 0.0 and 2.0";
const std::string TOKENS = "Max tokens must be between 1 and 100000";

// Each case starts with the name "agent" and a stale message, so validate_step must replace the
// messages and return true only when none remain.
TEST(AgentBuilderValidation, RulesPerStep) {
  struct Case {
    const char* label;
    std::size_t step;
    std::function<void(AgentBuilderState&)> set;
    Messages expected;
  };
  const Case cases[] = {
      {"empty name", 1, [](auto& s) { s.name = ""; }, {REQUIRED}},
      {"50 ascii", 1, [](auto& s) { s.name = std::string(50, 'a'); }, {}},
      {"51 ascii", 1, [](auto& s) { s.name = std::string(51, 'a'); }, {TOO_LONG}},
      {"17 three-byte chars", 1, [](auto& s) { s.name = tui::repeat("€", 17); }, {TOO_LONG}},
      {"51 spaces", 1, [](auto& s) { s.name = std::string(51, ' '); }, {REQUIRED, TOO_LONG}},
      {"unicode spaces only", 1, [](auto& s) { s.name = "\u3000\t\u00A0\u2003\n"; }, {REQUIRED}},
      {"surrounding spaces", 1, [](auto& s) { s.name = "  bob  "; }, {}},
      {"zero-width space is not white", 1, [](auto& s) { s.name = "\u200B"; }, {}},
      {"model and provider empty", 2, [](auto& s) { s.model = s.provider = ""; }, {"Model is required"}},
      // assign(): copying " " over the default trips a g++ 12 -Wrestrict false alarm
      {"model of one space", 2, [](auto& s) { s.model.assign(1, ' '); }, {}},
      {"remote ignores local model", 2, [](auto& s) { s.local_model = ""; }, {}},
      {"local needs local model",
       2,
       [](auto& s) {
         s.use_local_model = true;
         s.local_model = "";
       },
       {"Local model is required"}},
      {"local ignores remote model",
       2,
       [](auto& s) {
         s.use_local_model = true;
         s.model = "";
       },
       {}},
      {"step 3 has no rules",
       3,
       [](auto& s) {
         s.name = "";
         s.model = "";
       },
       {}},
      {"temperature 0 and tokens 1",
       4,
       [](auto& s) {
         s.temperature = 0.0F;
         s.max_tokens = 1;
       },
       {}},
      {"temperature 2 and tokens 100000",
       4,
       [](auto& s) {
         s.temperature = 2.0F;
         s.max_tokens = 100000;
       },
       {}},
      {"temperature 2.01", 4, [](auto& s) { s.temperature = 2.01F; }, {TEMPERATURE}},
      {"temperature below 0", 4, [](auto& s) { s.temperature = -0.01F; }, {TEMPERATURE}},
      {"temperature NaN", 4, [](auto& s) { s.temperature = std::numeric_limits<float>::quiet_NaN(); }, {TEMPERATURE}},
      {"tokens 0", 4, [](auto& s) { s.max_tokens = 0; }, {TOKENS}},
      {"both out of range",
       4,
       [](auto& s) {
         s.temperature = 7.0F;
         s.max_tokens = 100001;
       },
       {TEMPERATURE, TOKENS}},
      {"step 5 has no rules", 5, [](auto& s) { s.temperature = 7.0F; }, {}},
      {"review with spaces", 6, [](auto& s) { s.name = "   "; }, {REQUIRED}},
      {"review ignores length",
       6,
       [](auto& s) {
         s.name = std::string(60, 'x');
         s.model = "";
       },
       {}},
  };
  for (const Case& c : cases) {
    AgentBuilderState s;
    s.name = "agent";
    s.current_step = c.step;
    s.validation_errors = {"stale"};
    c.set(s);
    const std::string name_before = s.name;
    // The result is true exactly when no message is expected.
    EXPECT_EQ(s.validate_step(), c.expected.empty()) << c.label;
    EXPECT_EQ(s.validation_errors, c.expected) << c.label;
    EXPECT_EQ(s.name, name_before) << c.label << ": the name is never trimmed";
  }
}

// A failed next_step keeps the step and focus. A successful one moves on, resets focus to 0 and
// clears messages. Step 6 never advances, even when valid.
TEST(AgentBuilderValidation, NextStepAdvancesOnlyWhenValidAndNeverPastTheReview) {
  AgentBuilderState s;
  s.focused_field = 1;
  EXPECT_FALSE(s.next_step());
  EXPECT_EQ(s.current_step, 1u);
  EXPECT_EQ(s.focused_field, 1u) << "a failed step keeps its focus";
  EXPECT_EQ(s.validation_errors, Messages{REQUIRED});

  s.name = "agent";
  EXPECT_TRUE(s.next_step());
  EXPECT_EQ(s.current_step, 2u);
  EXPECT_EQ(s.focused_field, 0u);
  EXPECT_TRUE(s.validation_errors.empty());

  s.current_step = 6;
  EXPECT_FALSE(s.next_step());
  EXPECT_EQ(s.current_step, 6u);
  s.name = " ";
  EXPECT_FALSE(s.next_step());
  EXPECT_EQ(s.validation_errors, Messages{REQUIRED}) << "the review step still validates";
}

TEST(AgentBuilderLookups, CostTableMatchesExactly) {
  struct Case {
    const char* provider;
    const char* model;
    std::optional<std::array<double, 4>> figures;
    CostClass cls;
  };
  // The figures are per 1k, 10k, 100k and 1M tokens, each ten times the last. Lookups need an
  // exact, case-sensitive provider and model pair, so "GPT-4" and a mismatched provider find
  // nothing.
  const Case cases[] = {
      {"openai", "gpt-4", {{0.045, 0.45, 4.5, 45.0}}, CostClass::Moderate},
      {"openai", "gpt-4-turbo", {{0.02, 0.2, 2.0, 20.0}}, CostClass::Moderate},
      {"openai", "gpt-3.5-turbo", {{0.001, 0.01, 0.1, 1.0}}, CostClass::Cheap},
      {"anthropic", "claude-3-opus", {{0.045, 0.45, 4.5, 45.0}}, CostClass::Moderate},
      {"anthropic", "claude-3-sonnet", {{0.009, 0.09, 0.9, 9.0}}, CostClass::Cheap},
      {"anthropic", "claude-3-haiku", {{0.00075, 0.0075, 0.075, 0.75}}, CostClass::Cheap},
      {"openai", "GPT-4", std::nullopt, CostClass::Cheap},
      {"anthropic", "gpt-4", std::nullopt, CostClass::Cheap},
      {"local", "llama2", std::nullopt, CostClass::Cheap},
      {"", "", std::nullopt, CostClass::Cheap},
  };
  for (const Case& c : cases) {
    const auto cost = screens::agent_builder::calculate_cost(c.provider, c.model);
    ASSERT_EQ(cost.has_value(), c.figures.has_value()) << c.provider << "/" << c.model;
    // The class is only checked for pairs that have a cost.
    if (!cost) continue;
    const auto& f = *c.figures;
    EXPECT_DOUBLE_EQ(cost->per_1k, f[0]) << c.model;
    EXPECT_DOUBLE_EQ(cost->per_10k, f[1]) << c.model;
    EXPECT_DOUBLE_EQ(cost->per_100k, f[2]) << c.model;
    EXPECT_DOUBLE_EQ(cost->per_1m, f[3]) << c.model;
    EXPECT_EQ(screens::agent_builder::classify_cost(*cost), c.cls) << c.model;
  }
}

// With only per_1k set: below 0.01 is cheap, 0.01 up to below 0.05 moderate, and 0.05 up
// expensive. This matches gpt-4 at 0.045 being moderate.
TEST(AgentBuilderLookups, CostClassBoundaries) {
  EXPECT_EQ(screens::agent_builder::classify_cost({0.0099, 0, 0, 0}), CostClass::Cheap);
  EXPECT_EQ(screens::agent_builder::classify_cost({0.01, 0, 0, 0}), CostClass::Moderate);
  EXPECT_EQ(screens::agent_builder::classify_cost({0.0499, 0, 0, 0}), CostClass::Moderate);
  EXPECT_EQ(screens::agent_builder::classify_cost({0.05, 0, 0, 0}), CostClass::Expensive);
}

TEST(AgentBuilderLookups, ModelFactsWithFallback) {
  using Caps = std::vector<std::string_view>;
  struct Case {
    const char* provider;
    const char* model;
    std::uint32_t context;
    std::uint32_t output;
    const char* cutoff;
    Caps caps;
  };
  // Unknown pairs fall back to 4096 context, 2048 output and "Varies"; the trailing space in
  // "gpt-4 " is enough to miss.
  const Case cases[] = {
      {"openai", "gpt-4", 8192, 4096, "Sep 2021", {"Text", "Code", "Analysis"}},
      {"openai", "gpt-4-turbo", 128000, 4096, "Apr 2023", {"Text", "Code", "Vision", "JSON"}},
      {"openai", "gpt-3.5-turbo", 16385, 4096, "Sep 2021", {"Text", "Code"}},
      {"anthropic", "claude-3-opus", 200000, 4096, "Aug 2023", {"Text", "Code", "Vision", "Analysis", "Long Context"}},
      {"anthropic", "claude-3-sonnet", 200000, 4096, "Aug 2023", {"Text", "Code", "Vision", "Balanced"}},
      {"anthropic", "claude-3-haiku", 200000, 4096, "Aug 2023", {"Text", "Code", "Fast", "Efficient"}},
      {"local", "llama2", 4096, 2048, "Varies", {"Text", "Local", "Private"}},
      {"openai", "gpt-4 ", 4096, 2048, "Varies", {"Text", "Local", "Private"}},
  };
  for (const Case& c : cases) {
    const auto info = screens::agent_builder::get_model_info(c.provider, c.model);
    EXPECT_EQ(info.context_window, c.context) << c.model;
    EXPECT_EQ(info.max_output, c.output) << c.model;
    EXPECT_EQ(info.training_cutoff, c.cutoff) << c.model;
    EXPECT_EQ(info.capabilities, c.caps) << c.model;
  }
}

TEST(AgentBuilderLookups, LocalModelTypeLooksUpTheLocalPair) {
  AgentBuilderState s;
  EXPECT_EQ(screens::agent_builder::lookup_pair(s).provider, "openai");
  EXPECT_EQ(screens::agent_builder::lookup_pair(s).model, "gpt-4");
  // With the local model type, the pair is "local" and the local model, whatever provider holds.
  s.use_local_model = true;
  s.provider = "anthropic";
  s.local_model = "claude-3-haiku";
  EXPECT_EQ(screens::agent_builder::lookup_pair(s).provider, "local");
  EXPECT_EQ(screens::agent_builder::lookup_pair(s).model, "claude-3-haiku");
}

}  // namespace
