// The mouse: the wheel and a left click go to the screen on top, which hit-tests them against
// what it drew.
#include "app/app.hpp"
#include "screens/list_view.hpp"

namespace app {

void App::handle_mouse(const tui::MouseEvent& mouse, CommandSender& client, Clock::time_point now) {
  const bool left_click = mouse.kind == tui::MouseEvent::Kind::Press && mouse.button == tui::MouseEvent::Button::Left;
  if ((screens::wheel_rows(mouse) == 0 && !left_click) || top_too_small()) return;
  carry_out(top_screen().on_mouse(mouse, view(now)), client);
}

}  // namespace app
