#pragma once
// The help overlay's scroll position.
#include <cstddef>

namespace screens {

struct HelpState {
  /// The first help row shown.
  std::size_t scroll = 0;
  /// Rows that fit, as last drawn: Page Up and Page Down move by this much.
  mutable std::size_t page_rows = 0;
};

}  // namespace screens
