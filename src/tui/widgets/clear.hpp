#pragma once
#include "tui/buffer.hpp"

namespace tui {

/// Resets every cell of the area to a blank default cell (for popups).
struct Clear {
  void render(Rect area, Buffer& buf) const;
};

}  // namespace tui
