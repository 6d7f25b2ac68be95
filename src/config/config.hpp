#pragma once
// What the environment asks of the console, read once at start-up: a running process's
// environment cannot change from outside it, so nothing reads it while drawing.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace config {

enum class RenderMode : std::uint8_t { Local, Browser };

/// The insets the dashboard lays out in: the mode's defaults unless TUI_MARGIN_X/Y or
/// TUI_GUARD_RIGHT/BOTTOM name others.
struct Viewport {
  RenderMode render_mode = RenderMode::Local;
  std::uint16_t margin_x = 0;
  std::uint16_t margin_y = 0;
  std::uint16_t guard_right = 1;
  std::uint16_t guard_bottom = 1;
};

/// The console's environment variables, as values.
struct Config {
  std::optional<std::string> theme;        // TUI_THEME, as written
  std::uint16_t gateway_port = 8081;       // TUI_PORT
  bool skip_boot = false;                  // TUI_NO_BOOT=1
  bool mouse_allowed = true;               // false when TUI_MOUSE=0 leaves the mouse to the terminal
  bool web_pacing = false;                 // RUN_MODE, AWS_EXECUTION_ENV, CLOUDSHELL or TUI_WEB
  Viewport viewport;                       // TUI_RENDER_MODE, cloud shells, SSH, the insets
  std::optional<std::string> cli_version;  // TARNEL_CLI_VERSION, as written
  std::optional<std::string> cloud_url;    // TARNEL_CLOUD_URL
  /// How long a request waits for its answer: TUI_ANSWER_TIMEOUT, whole seconds from 1.
  std::chrono::seconds answer_timeout{15};

  /// A variable's value when it is set and valid UTF-8.
  using Lookup = std::function<std::optional<std::string>(const char* name)>;
  /// Reads every variable through `lookup`.
  static Config from(const Lookup& lookup);
  /// Reads the process's environment.
  static Config from_environment();
};

}  // namespace config
