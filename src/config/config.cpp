/*
 * Builds a Config from a variable-lookup function, and from_environment passes app::env_text as
 * that function. Each field has its own reader. Unset or unparseable numbers fall back to
 * defaults. The render mode chosen decides the defaults for the viewport's insets.
 */
#include "config/config.hpp"

#include "app/environment.hpp"

namespace config {
namespace {

constexpr std::uint16_t DEFAULT_PORT = 8081;
constexpr std::uint16_t DEFAULT_ANSWER_SECONDS = 15;

// Any of the listed variables counts if it is set at all, whatever its value. TUI_WEB counts only
// when it is exactly "1", and TERM_PROGRAM counts when it contains xterm.js.
bool is_cloudshell(const Config::Lookup& env) {
  for (const char* name : {"AWS_EXECUTION_ENV", "CLOUDSHELL", "CLOUD_SHELL", "DEVSHELL_PROJECT_ID", "ACC_CLOUD"}) {
    if (env(name)) return true;
  }
  if (env("TUI_WEB") == std::optional<std::string>("1")) return true;
  const auto program = env("TERM_PROGRAM");
  return program && program->find("xterm.js") != std::string::npos;
}

// TUI_RENDER_MODE is compared case-insensitively and wins when it says local, browser or web; any
// other value is ignored and detection continues. An SSH session without DISPLAY is treated as
// browser-hosted.
RenderMode render_mode(const Config::Lookup& env) {
  if (const auto forced = env("TUI_RENDER_MODE")) {
    const std::string value = app::lower(*forced);
    if (value == "local") return RenderMode::Local;
    if (value == "browser" || value == "web") return RenderMode::Browser;
  }
  if (is_cloudshell(env)) return RenderMode::Browser;
  if (env("SSH_CONNECTION") && !env("DISPLAY")) return RenderMode::Browser;
  return RenderMode::Local;
}

std::uint16_t u16(const Config::Lookup& env, const char* name, std::uint16_t fallback) {
  const auto text = env(name);
  if (!text) return fallback;
  return app::parse_u16(*text).value_or(fallback);
}

// Browser mode defaults to wider insets: margins of 2 and 1 and guards of 6 and 3, where local
// mode uses 0, 0, 1 and 1. Each variable overrides only its own inset.
Viewport read_viewport(const Config::Lookup& env) {
  Viewport v{.render_mode = render_mode(env)};
  const bool browser = v.render_mode == RenderMode::Browser;
  v.margin_x = u16(env, "TUI_MARGIN_X", browser ? 2 : 0);
  v.margin_y = u16(env, "TUI_MARGIN_Y", browser ? 1 : 0);
  v.guard_right = u16(env, "TUI_GUARD_RIGHT", browser ? 6 : 1);
  v.guard_bottom = u16(env, "TUI_GUARD_BOTTOM", browser ? 3 : 1);
  return v;
}

// Render pacing has its own, narrower idea of a browser-hosted terminal.
bool read_web_pacing(const Config::Lookup& env) {
  if (auto run_mode = env("RUN_MODE")) {
    const std::string lowered = app::lower(*run_mode);
    if (lowered == "web" || lowered == "browser") return true;
    if (lowered == "local") return false;
  }
  if (env("AWS_EXECUTION_ENV") || env("CLOUDSHELL")) return true;
  return env("TUI_WEB") == std::optional<std::string>("1");
}

// TUI_ANSWER_TIMEOUT=0 does not mean no timeout; it falls back to 15 seconds, as an unparseable
// value does.
std::chrono::seconds read_answer_timeout(const Config::Lookup& env) {
  const std::uint16_t seconds = u16(env, "TUI_ANSWER_TIMEOUT", DEFAULT_ANSWER_SECONDS);
  return std::chrono::seconds(seconds > 0 ? seconds : DEFAULT_ANSWER_SECONDS);
}

}  // namespace

Config Config::from(const Lookup& env) {
  // skip_boot needs exactly "1". The mouse stays allowed for any TUI_MOUSE value other than "0",
  // including when the variable is unset.
  return Config{.theme = env("TUI_THEME"),
                .gateway_port = u16(env, "TUI_PORT", DEFAULT_PORT),
                .skip_boot = env("TUI_NO_BOOT") == "1",
                .mouse_allowed = env("TUI_MOUSE") != "0",
                .web_pacing = read_web_pacing(env),
                .viewport = read_viewport(env),
                .cli_version = env("TARNEL_CLI_VERSION"),
                .cloud_url = env("TARNEL_CLOUD_URL"),
                .answer_timeout = read_answer_timeout(env)};
}

Config Config::from_environment() { return from(app::env_text); }

}  // namespace config
