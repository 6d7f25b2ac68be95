#include "screens/setup_portal_state.hpp"

namespace screens {

void SetupPortalState::reset() {
  detecting = false;
  detection_started_at.reset();
  detection.reset();
  error.reset();
}

}  // namespace screens

// PLACEHOLDER: replaced by the setup portal screen.
#include "app/app.hpp"
#include "screens/setup_portal.hpp"
namespace screens {
void render_setup_portal(tui::Frame&, const app::App&) {}
}  // namespace screens
namespace app {
bool App::handle_setup_portal_input(const tui::KeyEvent&) { return false; }
}  // namespace app
