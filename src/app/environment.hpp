#pragma once
// Reading the environment's text, and choosing the theme to start with.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "screens/theme.hpp"

namespace app {

/// The variable's value when present and valid UTF-8; absent otherwise.
std::optional<std::string> env_text(const char* name);

/// Unicode lower-casing.
std::string lower(std::string_view text);

/// `text` without the spaces at either end.
std::string_view trimmed(std::string_view text);

/// An optional leading '+', then 1+ ASCII digits, value 0..65535; nothing else.
std::optional<std::uint16_t> parse_u16(std::string_view text);

/// The theme to start with: `tui_theme` (TUI_THEME's value) when it names one, else the saved
/// `setting` when it is not auto (none); none means: ask the terminal for its background.
std::optional<screens::ThemeName> start_up_theme(const std::optional<std::string>& tui_theme,
                                                 std::optional<screens::ThemeName> setting);

}  // namespace app
