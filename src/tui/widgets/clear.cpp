#include "tui/widgets/clear.hpp"

namespace tui {

void Clear::render(Rect area, Buffer& buf) const {
  const Rect r = area.intersection(buf.area());
  if (r.is_empty()) return;
  for (std::uint16_t y = r.y; y < r.bottom(); ++y) {
    // A wide grapheme cut by the edge loses its outer half too.
    if (r.x > buf.area().x && buf.at(r.x, y).symbol.empty()) {
      buf.at(static_cast<std::uint16_t>(r.x - 1), y).symbol = ' ';
    }
    if (r.right() < buf.area().right() && buf.at(r.right(), y).symbol.empty()) {
      buf.at(r.right(), y).symbol = ' ';
    }
    Cell* const first = &buf.at(r.x, y);  // a row's cells are contiguous
    for (Cell* cell = first; cell != first + r.width; ++cell) cell->reset();
  }
}

}  // namespace tui
