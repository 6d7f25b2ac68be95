#pragma once
// The connection portal's content area, drawn apart from the form so that tests reach the sizes
// the whole portal never gives it.
#include <optional>
#include <span>
#include <string>

#include "model/shared.hpp"
#include "screens/theme.hpp"
#include "tui/buffer.hpp"

namespace screens::connection_portal {

/// The last attempt as the portal shows it.
struct Verdict {
  bool connecting = false;
  bool connected = false;
  std::optional<std::string> error;
  std::span<const model::ActivityLogEntry> activity_log;
};

/// The hint, the progress panel, the connection verdict, or the activity log / explained error;
/// a single line when the area is too small for a panel.
void render_content(tui::Rect area, tui::Buffer& buf, const Verdict& verdict, const model::Shared& shared,
                    const Theme& theme);

}  // namespace screens::connection_portal
