#pragma once
// The main screen: header, status, resources, operations log, capabilities, prompt.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "screens/theme.hpp"
#include "tui/buffer.hpp"
#include "tui/renderer.hpp"

namespace app {
class App;
}

namespace screens {

inline constexpr std::array<const char*, 8> SPINNER_FRAMES = {"⣾", "⣽", "⣻", "⢿", "⡿", "⣟", "⣯", "⣷"};
inline constexpr std::uint16_t DASHBOARD_MIN_WIDTH = 80;
inline constexpr std::uint16_t DASHBOARD_MIN_HEIGHT = 24;

/// Draws the dashboard; notes LOG_WIDTH, the columns of an operations log line.
void render_dashboard(tui::Frame& frame, const app::App& app);
/// The four body panels.
void render_content(tui::Buffer& buf, tui::Rect area, const app::App& app, tui::FrameRecord& record);

inline constexpr std::string_view LOG_WIDTH = "dashboard.log_width";
/// A panel's title line: "[ TITLE -".
void render_panel_border(tui::Buffer& buf, tui::Rect area, const std::string& title, tui::Color color,
                         const Theme& theme);
/// "CPU ██████░░░░░░  50%".
tui::Line render_progress_bar(const std::string& label, double fraction, tui::Color color, const Theme& theme,
                              int width = 12);
/// "1h 2m 3s", "2m 3s" or "3s".
std::string uptime_text(std::uint64_t secs);
/// TARNEL_CLI_VERSION's `value` trimmed, or the built-in version.
std::string cli_version(const std::optional<std::string>& value);

}  // namespace screens
