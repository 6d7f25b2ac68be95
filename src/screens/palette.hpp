#pragma once
// The console's colours and the drawing habits every screen shares.
#include <string_view>

#include "tui/buffer.hpp"
#include "tui/style.hpp"

namespace screens {

using tui::Color;

inline constexpr Color BRAND_VIOLET = Color::rgb(138, 43, 226);
inline constexpr Color ACCENT_PURPLE = Color::rgb(148, 103, 189);
inline constexpr Color SUCCESS_GREEN = Color::rgb(57, 255, 20);
inline constexpr Color WARNING_AMBER = Color::rgb(255, 191, 0);
inline constexpr Color ERROR_RED = Color::rgb(255, 69, 69);
inline constexpr Color CRITICAL_RED = Color::rgb(255, 69, 58);
inline constexpr Color INFO_CYAN = Color::rgb(0, 255, 255);
inline constexpr Color TEXT_PRIMARY = Color::rgb(230, 230, 240);
inline constexpr Color TEXT_MUTED = Color::rgb(100, 100, 120);
inline constexpr Color TEXT_DIM = Color::rgb(60, 60, 80);
inline constexpr Color PANEL_BG = Color::rgb(18, 18, 25);
inline constexpr Color SCREEN_BG = Color::rgb(10, 10, 15);

/// Foreground-only style in one colour.
constexpr tui::Style fg(Color c) { return tui::Style{}.fg(c); }

}  // namespace screens
