#pragma once
// The read-only picture of the console that a screen draws from and decides with.
#include <chrono>
#include <span>

#include "config/config.hpp"
#include "model/shared.hpp"
#include "screens/help_row.hpp"
#include "screens/registry.hpp"
#include "screens/theme.hpp"
#include "tui/renderer.hpp"

namespace screens {

struct View {
  const model::Shared& shared;
  const Theme& theme;
  const config::Config& config;
  /// What the last frame noted of its layout: keys and clicks act on what was drawn.
  const tui::FrameRecord& drawn;
  /// The screen under the one on top, and what its help lists.
  ScreenId beneath;
  std::span<const HelpRow> beneath_help;
  /// The theme drawn with (what "auto" stands for, where the settings say auto).
  ThemeName theme_name = ThemeName::Dark;
  /// When the key or click being handled happened (a double click is two within a moment).
  std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
};

}  // namespace screens
