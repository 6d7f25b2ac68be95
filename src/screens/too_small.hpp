#pragma once
// The message a screen draws instead of itself when the terminal is too small.
#include <cstdint>
#include <string>

#include "screens/theme.hpp"
#include "tui/buffer.hpp"

namespace screens {

struct TooSmall {
  std::string name;     // first line, e.g. "Tarnel."
  tui::Color alarm;     // colour of "Terminal too small"
  std::uint16_t width;  // measured size
  std::uint16_t height;
  std::string required;  // e.g. "Required: 80x24"

  void render(tui::Rect area, tui::Buffer& buf, const Theme& theme) const;
};

}  // namespace screens
