#pragma once
// The drawing habits every screen shares.
#include <string_view>

#include "screens/theme.hpp"
#include "tui/buffer.hpp"
#include "tui/style.hpp"

namespace screens {

using tui::Color;

/// Foreground-only style in one colour.
constexpr tui::Style fg(Color c) { return tui::Style{}.fg(c); }

}  // namespace screens
