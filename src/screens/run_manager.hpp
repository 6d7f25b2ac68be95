#pragma once
// Run manager overlay: filtered and sorted run list, summary and detail view.
#include "app/app.hpp"
#include "tui/renderer.hpp"

namespace screens {

/// Draws the run list or the selected run's details over the whole frame.
void render_run_manager(tui::Frame& frame, const app::App& app);

}  // namespace screens
