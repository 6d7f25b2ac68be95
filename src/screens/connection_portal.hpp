#pragma once
// Connection portal: enter a Gateway URL, connect, and see the outcome.
#include "screens/theme.hpp"
#include "tui/renderer.hpp"

namespace app {
class App;
struct AppState;
}  // namespace app

namespace screens {

void render_connection_portal(tui::Frame& frame, const app::App& app);

/// The portal's content area: the hint, the progress panel, the connection verdict, or the
/// activity log / explained error; a single line when the area is too small for a panel.
void render_connection_content(tui::Rect area, tui::Buffer& buf, const app::AppState& state, const Theme& theme);

}  // namespace screens
