#pragma once
#include <optional>

#include "tui/buffer.hpp"
#include "tui/widgets/block.hpp"

namespace tui {

/// A horizontal bar filled to `percent` with a centred label.
struct Gauge {
  std::optional<Block> block;
  Style style;                // the whole gauge area
  Style gauge_style;          // the filled part (its foreground colours the bar)
  std::uint16_t percent = 0;  // 0..100
  std::optional<Span> label;  // default "{percent}%"

  void render(Rect area, Buffer& buf) const;
};

}  // namespace tui
