// The configuration the console reads from its environment once, at start-up.
#include <gtest/gtest.h>

#include "variables.hpp"

namespace {

// config_from takes the variables as a value, so an empty initializer list stands for a process
// with none of them set, and each field below must then hold its fallback.
TEST(Config, WithoutVariablesEverythingIsTheDefault) {
  const config::Config c = config_from({});
  EXPECT_EQ(c.theme, std::nullopt);
  EXPECT_EQ(c.gateway_port, 8081);
  EXPECT_FALSE(c.skip_boot);
  EXPECT_TRUE(c.mouse_allowed);
  EXPECT_FALSE(c.web_pacing);
  EXPECT_EQ(c.viewport.render_mode, config::RenderMode::Local);
  EXPECT_EQ(c.cli_version, std::nullopt);
  EXPECT_EQ(c.cloud_url, std::nullopt);
}

// Only the exact text "0" turns mouse capture off. Empty text, other words such as "off", and an
// unset variable all leave the mouse allowed.
TEST(Config, OnlyZeroKeepsTheMouseForTheTerminal) {
  const struct {
    const char* value;
    bool allowed;
  } cases[] = {{"0", false}, {"1", true}, {"", true}, {"off", true}, {nullptr, true}};
  for (const auto& c : cases) {
    // A null value means the variable is absent, not set to an empty string, so those two cases
    // are checked separately.
    const Variables vars = c.value ? Variables{{"TUI_MOUSE", c.value}} : Variables{};
    // The streamed text names the failing case. A null pointer is replaced by "(unset)" because
    // streaming a null char pointer is undefined.
    EXPECT_EQ(config_from(vars).mouse_allowed, c.allowed) << (c.value ? c.value : "(unset)");
  }
}

// A port is accepted only when the whole text is a decimal number that fits in 16 bits. "+0042"
// gives 42 because a leading plus and zeros are allowed. "65536" overflows, and "80a", empty text
// and "-1" fall back to 8081.
TEST(Config, PortFallsBackToTheDefaultWhenNotANumberInRange) {
  const struct {
    const char* value;
    std::uint16_t port;
  } cases[] = {{"9000", 9000}, {"+0042", 42}, {"65536", 8081}, {"80a", 8081}, {"", 8081}, {"-1", 8081}};
  for (const auto& c : cases) EXPECT_EQ(config_from({{"TUI_PORT", c.value}}).gateway_port, c.port) << c.value;
}

// Only a positive whole number of seconds is taken. Zero, fractions, words, empty text and
// negative numbers all give 15, as does leaving the variable unset.
TEST(Config, AnswerDeadlineIsWholeSecondsFromOneElseFifteen) {
  const struct {
    const char* value;
    long seconds;
  } cases[] = {{"3", 3}, {"600", 600}, {"0", 15}, {"2.5", 15}, {"x", 15}, {"", 15}, {"-4", 15}};
  for (const auto& c : cases) {
    EXPECT_EQ(config_from({{"TUI_ANSWER_TIMEOUT", c.value}}).answer_timeout.count(), c.seconds) << c.value;
  }
  EXPECT_EQ(config_from({}).answer_timeout.count(), 15);
}

// Text variables are stored untrimmed, so surrounding spaces survive. TUI_NO_BOOT is a flag that
// only the exact value "1" sets.
TEST(Config, TextVariablesAreKeptAsWritten) {
  const config::Config c = config_from({{"TUI_THEME", "Light "},
                                        {"TARNEL_CLI_VERSION", " 3.0 "},
                                        {"TARNEL_CLOUD_URL", "https://gw.example.org"},
                                        {"TUI_NO_BOOT", "1"}});
  EXPECT_EQ(c.theme, "Light ");
  EXPECT_EQ(c.cli_version, " 3.0 ");
  EXPECT_EQ(c.cloud_url, "https://gw.example.org");
  EXPECT_TRUE(c.skip_boot);
  EXPECT_FALSE(config_from({{"TUI_NO_BOOT", "yes"}}).skip_boot) << "only 1 skips the boot screen";
}

}  // namespace
