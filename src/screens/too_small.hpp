#pragma once
// The message a screen draws instead of itself when the terminal is too small.
#include <cstdint>
#include <string>

#include "screens/theme.hpp"
#include "tui/buffer.hpp"
#include "tui/renderer.hpp"

namespace screens {

/// The smallest terminal a screen draws itself in; none (0 x 0) for a screen that fits any.
struct MinSize {
  std::uint16_t width = 0;
  std::uint16_t height = 0;

  bool fits(std::size_t w, std::size_t h) const { return w >= width && h >= height; }
};

struct TooSmall {
  std::string name;     // first line, e.g. "Tarnel."
  tui::Color alarm;     // colour of "Terminal too small"
  std::uint16_t width;  // measured size
  std::uint16_t height;
  std::string required;  // e.g. "Required: 80x24"

  void render(tui::Rect area, tui::Buffer& buf, const Theme& theme) const;
};

/// Below `min`, draws the too-small message naming `name` over the whole frame; true when it did.
bool render_if_too_small(tui::Frame& frame, const Theme& theme, const char* name, MinSize min);

}  // namespace screens
