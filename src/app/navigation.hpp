#pragma once
// Which screen is shown: a base screen and a stack of overlays above it.
#include <vector>

#include "screens/registry.hpp"

namespace app {

using Screen = screens::ScreenId;

bool is_base(Screen screen);
bool is_overlay(Screen screen);

/// A base screen and the overlays opened over it; the last overlay is on top.
struct NavigationState {
  Screen base = Screen::Boot;
  std::vector<Screen> overlays;

  Screen top() const { return overlays.empty() ? base : overlays.back(); }
  /// The screen under the top one: the overlay below it, else the base.
  Screen beneath_top() const { return overlays.size() > 1 ? overlays[overlays.size() - 2] : base; }
  /// Appends an overlay kind; other kinds are dropped.
  void push_overlay(Screen screen);
  /// Replaces the base and closes every overlay; non-base kinds are dropped.
  void navigate_to_base(Screen screen);
};

}  // namespace app
