#pragma once
// The console's themes: which colour each role of the palette takes, per theme and colour depth.
#include <cstdint>
#include <optional>
#include <string_view>

#include "tui/buffer.hpp"
#include "tui/color_depth.hpp"
#include "tui/style.hpp"

namespace screens {

enum class ThemeName : std::uint8_t { Dark, Light, HighContrast };

/// One colour per role a screen draws with, named for what the colour says, not for its hue.
struct Theme {
  tui::Color brand;             // the console's name, titles, the highlight
  tui::Color accent;            // the header's subtitle, the prompt, key names
  tui::Color success;           // ready, connected, entered values
  tui::Color warning;           // connecting, unsaved, moderate cost
  tui::Color error;             // failed, disconnected, missing
  tui::Color critical;          // a triggered detector, high load, too small
  tui::Color info;              // focus marks, the selected value
  tui::Color text;              // body text
  tui::Color text_muted;        // labels and hints
  tui::Color text_dim;          // what is absent or inactive
  tui::Color panel;             // panel background
  tui::Color screen;            // background outside the panels
  tui::Color validation_error;  // the agent builder's validation errors
  tui::Color empty_list;        // the run manager's empty list
  tui::Color overlay_text;      // the performance overlay's text and title
  tui::Color overlay_border;    // and its border
  tui::Color destructive;       // the agent list's delete key and question
  /// Many terminals draw bold text in colours 0-7 in their bright versions (xterm by default, the
  /// Linux console), which fade on a light background: such text is drawn without bold.
  bool plain_bold_colours = false;

  bool operator==(const Theme&) const = default;
};

/// "dark", "light", "high-contrast"; none for anything else.
std::optional<ThemeName> parse_theme_name(std::string_view text);
std::string_view theme_name_text(ThemeName name);

/// Light on a light background (by its relative luminance), dark otherwise.
ThemeName theme_for_background(tui::Rgb background);

/// Takes bold off the text in colours 0-7 when `theme` asks for it; called on every frame drawn.
void keep_bold_readable(tui::Buffer& buffer, const Theme& theme);

/// The colours of `name` for a terminal of `depth`: the sixteen-colour terminals get a variant
/// of their own, all others the 24-bit values (the renderer maps those down).
const Theme& theme_colours(ThemeName name, tui::ColorDepth depth);

}  // namespace screens
