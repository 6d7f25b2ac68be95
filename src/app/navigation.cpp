/*
 * Keeps the base and overlay split by each screen's layer: a base screen is never pushed as an
 * overlay, and an overlay never becomes the base.
 */
#include "app/navigation.hpp"

namespace app {

bool is_base(Screen screen) { return screens::layer_of(screen) == screens::Layer::Base; }

bool is_overlay(Screen screen) { return !is_base(screen); }

void NavigationState::push_overlay(Screen screen) {
  if (is_overlay(screen)) overlays.push_back(screen);
}

void NavigationState::navigate_to_base(Screen screen) {
  if (!is_base(screen)) return;
  base = screen;
  overlays.clear();
}

}  // namespace app
