#pragma once
// The start-up screen: banner, boot messages, progress gauge, key prompt.
#include "tui/renderer.hpp"

namespace app {
class App;
}

namespace screens {

void render_boot(tui::Frame& frame, const app::App& app);

}  // namespace screens
