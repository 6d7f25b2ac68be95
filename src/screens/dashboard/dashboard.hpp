#pragma once
// The main screen: header, status, resources, operations log, capabilities, prompt.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "screens/screen.hpp"
#include "screens/theme.hpp"
#include "tui/buffer.hpp"
#include "tui/renderer.hpp"

namespace screens {

inline constexpr std::array<const char*, 8> SPINNER_FRAMES = {"⣾", "⣽", "⣻", "⢿", "⡿", "⣟", "⣯", "⣷"};
inline constexpr std::uint16_t DASHBOARD_MIN_WIDTH = 80;
inline constexpr std::uint16_t DASHBOARD_MIN_HEIGHT = 24;

/// Draws the dashboard with its log read back `log_scroll` lines; notes LOG_WIDTH, the columns of
/// an operations log line.
void render_dashboard(tui::Frame& frame, const View& view, std::size_t log_scroll);
/// The four body panels.
void render_content(tui::Buffer& buf, tui::Rect area, const View& view, std::size_t log_scroll,
                    tui::FrameRecord& record);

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

namespace dashboard {

/// The main screen. It hosts the application's prompt: keys the prompt does not take (the
/// arrows and pages on an empty prompt, the wheel) scroll the operations log.
class DashboardScreen final : public Screen {
 public:
  void render(tui::Frame& frame, const View& view) const override;
  Outcome on_key(const tui::KeyEvent& key, const View& view) override;
  Outcome on_mouse(const tui::MouseEvent& mouse, const View& view) override;
  MinSize min_size() const override { return {DASHBOARD_MIN_WIDTH, DASHBOARD_MIN_HEIGHT}; }
  bool takes_text(const View& view) const override { return !view.shared.command_input.empty(); }
  bool takes_paste(const View& /*view*/) const override { return true; }
  bool hosts_prompt() const override { return true; }
  std::span<const HelpRow> help() const override;

  /// Lines of the operations log read back from the newest.
  std::size_t log_scroll() const { return log_scroll_; }

 private:
  Outcome scroll(int delta, const View& view);

  std::size_t log_scroll_ = 0;
};

}  // namespace dashboard
}  // namespace screens
