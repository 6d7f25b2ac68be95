// PLACEHOLDER: replaced by the agent builder screen.
#include "screens/agent_builder.hpp"
#include "app/app.hpp"
namespace screens {
void render_agent_builder(tui::Frame&, const app::App&) {}
}  // namespace screens
namespace app {
bool App::handle_agent_builder_input(const tui::KeyEvent&, CommandSender&) { return false; }
void App::create_agent_from_builder(CommandSender&) {}
}  // namespace app
