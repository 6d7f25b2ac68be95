#pragma once
// The console's colours and the drawing habits every screen shares.
#include <string_view>

#include "screens/theme.hpp"
#include "tui/buffer.hpp"
#include "tui/style.hpp"

namespace screens {

using tui::Color;

// The active theme's colours: read at every draw, so a theme switch repaints every screen.
inline const Color& BRAND_VIOLET = detail::active.brand_violet;
inline const Color& ACCENT_PURPLE = detail::active.accent_purple;
inline const Color& SUCCESS_GREEN = detail::active.success_green;
inline const Color& WARNING_AMBER = detail::active.warning_amber;
inline const Color& ERROR_RED = detail::active.error_red;
inline const Color& CRITICAL_RED = detail::active.critical_red;
inline const Color& INFO_CYAN = detail::active.info_cyan;
inline const Color& TEXT_PRIMARY = detail::active.text_primary;
inline const Color& TEXT_MUTED = detail::active.text_muted;
inline const Color& TEXT_DIM = detail::active.text_dim;
inline const Color& PANEL_BG = detail::active.panel_bg;
inline const Color& SCREEN_BG = detail::active.screen_bg;
inline const Color& ALERT_RED = detail::active.alert_red;
inline const Color& FAINT_GREY = detail::active.faint_grey;
inline const Color& OVERLAY_TEXT = detail::active.overlay_text;
inline const Color& OVERLAY_BORDER = detail::active.overlay_border;
inline const Color& DELETE_RED = detail::active.delete_red;

/// Foreground-only style in one colour.
constexpr tui::Style fg(Color c) { return tui::Style{}.fg(c); }

}  // namespace screens
