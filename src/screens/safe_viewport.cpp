#include "screens/safe_viewport.hpp"

#include <algorithm>

#include "app/environment.hpp"

namespace screens {
namespace {

std::uint16_t env_u16(const char* name, std::uint16_t fallback) {
  const auto text = app::env_text(name);
  if (!text) return fallback;
  return app::parse_u16(*text).value_or(fallback);
}

// Usable length after insets, never 0: width - (2 * margin + guard), raised to 1.
std::uint16_t usable(std::uint16_t total, std::uint16_t margin, std::uint16_t guard) {
  const std::uint32_t inset = 2U * margin + guard;
  return static_cast<std::uint16_t>(std::max<std::uint32_t>(total > inset ? total - inset : 0, 1));
}

}  // namespace

bool is_cloudshell_mode() {
  for (const char* name : {"AWS_EXECUTION_ENV", "CLOUDSHELL", "CLOUD_SHELL", "DEVSHELL_PROJECT_ID", "ACC_CLOUD"}) {
    if (app::env_text(name)) return true;
  }
  if (app::env_text("TUI_WEB") == std::optional<std::string>("1")) return true;
  const auto program = app::env_text("TERM_PROGRAM");
  return program && program->find("xterm.js") != std::string::npos;
}

RenderMode detect_render_mode() {
  if (const auto forced = app::env_text("TUI_RENDER_MODE")) {
    const std::string value = app::lower(*forced);
    if (value == "local") return RenderMode::Local;
    if (value == "browser" || value == "web") return RenderMode::Browser;
  }
  if (is_cloudshell_mode()) return RenderMode::Browser;
  if (app::env_text("SSH_CONNECTION") && !app::env_text("DISPLAY")) return RenderMode::Browser;
  return RenderMode::Local;
}

SafeViewport SafeViewport::from_area(tui::Rect area) {
  SafeViewport v;
  v.render_mode = detect_render_mode();
  const bool browser = v.render_mode == RenderMode::Browser;
  v.margin_x = env_u16("TUI_MARGIN_X", browser ? 2 : 0);
  v.margin_y = env_u16("TUI_MARGIN_Y", browser ? 1 : 0);
  v.guard_right = env_u16("TUI_GUARD_RIGHT", browser ? 6 : 1);
  v.guard_bottom = env_u16("TUI_GUARD_BOTTOM", browser ? 3 : 1);
  v.terminal_width = area.width;
  v.terminal_height = area.height;
  v.safe_width = usable(area.width, v.margin_x, v.guard_right);
  v.safe_height = usable(area.height, v.margin_y, v.guard_bottom);
  const tui::Rect wanted = tui::make_rect(area.x + v.margin_x, area.y + v.margin_y, v.safe_width, v.safe_height);
  v.safe_area = wanted.intersection(area);
  return v;
}

}  // namespace screens
