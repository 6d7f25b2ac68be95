#pragma once
// Run manager overlay: filtered and sorted run list, summary and detail view.
#include <string_view>

#include "app/app.hpp"
#include "tui/renderer.hpp"

namespace screens {

/// Draws the run list or the selected run's details over the whole frame. The list notes
/// RUN_LIST_FIRST (the first row shown), RUN_LIST_PAGE (the rows that fit) and a RUN_LIST_ROW
/// (its index in the view) over each row drawn; the details note RUN_LOG_PAGE (the log's rows).
void render_run_manager(tui::Frame& frame, const app::App& app);

inline constexpr std::string_view RUN_LIST_FIRST = "run_list.first";
inline constexpr std::string_view RUN_LIST_PAGE = "run_list.page";
inline constexpr std::string_view RUN_LIST_ROW = "run_list.row";
inline constexpr std::string_view RUN_LOG_PAGE = "run_log.page";

}  // namespace screens
