/*
 * Table-driven checks of two start-up helpers. parse_u16 must turn text into an unsigned 16-bit
 * value or refuse it. start_up_theme must pick a theme from an environment variable first, then
 * from a saved setting, and give nullopt when neither names a theme.
 */
#include "app/environment.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

// Only ASCII digits are accepted, with at most one leading plus. Any number of leading zeros is
// fine as long as the value stays within 65535. Longer digit runs must be refused rather than
// wrapped, so a value past 2^32 cannot come back small.
TEST(ParseU16, DigitsWithOptionalPlusWithinRange) {
  struct Case {
    std::string text;
    std::optional<std::uint16_t> value;
  };
  const Case cases[] = {
      {"0", 0},
      {"3", 3},
      {"+3", 3},
      {"65535", 65535},
      {"019081", 19081},  // leading zeros are still digits
      {"000003", 3},
      {"+0000065535", 65535},
      {std::string(40, '0') + "7", 7},
      {"65536", std::nullopt},
      {"0000065536", std::nullopt},
      {"99999999999999999999999", std::nullopt},  // must not wrap around
      {"4294967299", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"-3", std::nullopt},
      {"++3", std::nullopt},
      {" 3", std::nullopt},
      {"3 ", std::nullopt},
      {"3a", std::nullopt},
      {"0x10", std::nullopt},
      {"\xd9\xa3", std::nullopt},  // a non-ASCII digit
  };
  // The input is quoted in the failure message so that empty and space-padded cases can be told
  // apart.
  for (const Case& c : cases) EXPECT_EQ(app::parse_u16(c.text), c.value) << '"' << c.text << '"';
}

// TUI_THEME wins over the saved setting; none left means the terminal is asked.
TEST(StartUpTheme, VariableThenSettingThenTheTerminal) {
  using screens::ThemeName;
  struct Case {
    std::optional<std::string> variable;
    std::optional<ThemeName> setting;
    std::optional<ThemeName> chosen;
  };
  // Matching ignores case, as DARK shows. A variable that names no theme, like sepia, falls back
  // to the setting. Neither an empty variable nor an unset one yields a theme when there is no
  // setting.
  const Case cases[] = {
      {"light", ThemeName::Dark, ThemeName::Light},
      {"high-contrast", std::nullopt, ThemeName::HighContrast},
      {"DARK", ThemeName::Light, ThemeName::Dark},
      {"sepia", ThemeName::Light, ThemeName::Light},  // not a theme: as if unset
      {"", std::nullopt, std::nullopt},
      {std::nullopt, ThemeName::HighContrast, ThemeName::HighContrast},
      {std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    // value_or labels an unset variable so that it is not confused with an empty one in the
    // output.
    EXPECT_EQ(app::start_up_theme(c.variable, c.setting), c.chosen) << c.variable.value_or("(unset)");
  }
}

}  // namespace
