#pragma once
// Run manager overlay: filtered and sorted run list, summary and detail view.
#include "app/app.hpp"
#include "tui/renderer.hpp"

namespace screens {

/// Draws the run list or the selected run's details over the whole frame.
void render_run_manager(tui::Frame& frame, const app::App& app);

/// Where the list view draws its runs in `area`, one a row from the top.
tui::Rect run_rows_area(tui::Rect area);
/// Where the detail view draws the selected run's log in `area`.
tui::Rect run_log_area(tui::Rect area);

}  // namespace screens
