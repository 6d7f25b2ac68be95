#include "app/app.hpp"

#include <array>
#include <numeric>

#include "screens/agent_builder.hpp"
#include "screens/agent_list.hpp"
#include "screens/boot.hpp"
#include "screens/connection_portal.hpp"
#include "screens/dashboard.hpp"
#include "screens/run_manager.hpp"
#include "screens/settings.hpp"
#include "screens/setup_portal.hpp"
#include "storage/history_file.hpp"
#include "tui/renderer.hpp"

namespace app {
namespace {

constexpr std::array<const char*, 7> STARTUP_LOG = {
    "[SYSTEM] Tarnel AI Agent OS initialized",
    "[MODE] Starting in LOCAL mode (offline)",
    "[VELKOR] Safety layer active (enforce mode)",
    "[VELKOR] Detectors: PII, Injection, Hallucination",
    "[ORMANDEL] Real-time monitoring ready",
    "[HELP] Type 'connect portal' to connect to Gateway server",
    "[HELP] Type 'help' for available commands",
};

struct BootStep {
  std::chrono::milliseconds threshold;
  const char* line;
  std::uint16_t progress;
};

constexpr std::array<BootStep, 5> BOOT_STEPS = {{
    {std::chrono::milliseconds(200), "Initializing gateway\u2026", 20},
    {std::chrono::milliseconds(500), "Loading policies\u2026", 40},
    {std::chrono::milliseconds(800), "Agent registry online\u2026", 60},
    {std::chrono::milliseconds(1100), "Telemetry connected\u2026", 80},
    {std::chrono::milliseconds(1400), "System ready.", 100},
}};

std::optional<storage::Cache> open_cache() {
  auto cache = storage::Cache::open();
  if (!cache) return std::nullopt;
  return std::move(*cache);
}

// Saved settings sit beside the cache; without a cache folder the defaults stand.
void load_settings(App& app) {
  if (!app.state.cache) return;
  if (const auto problem = app.state.settings.load(app.state.cache->file().parent_path())) {
    app.add_log("[SETTINGS] Ignoring unreadable settings file: " + *problem);
  }
}

}  // namespace

App::App() : App(open_cache()) {}

App::App(std::optional<storage::Cache> cache) {
  state.boot_started_at = Clock::now();
  state.operations_log.assign(STARTUP_LOG.begin(), STARTUP_LOG.end());
  state.cache = std::move(cache);
  apply_cache();
  load_settings(*this);
  if (state.cache) state.prompt_history = PromptHistory(storage::load_history(history_file()));
}

std::filesystem::path App::history_file() const {
  return state.cache->file().parent_path() / storage::HISTORY_FILE_NAME;
}

// Secret-looking commands stay in this run's memory only.
void App::save_history() const {
  if (!state.cache) return;
  std::vector<std::string> kept;
  for (const auto& command : state.prompt_history.entries()) {
    if (!looks_secret(command)) kept.push_back(command);
  }
  (void)storage::save_history(history_file(), kept);
}

void App::apply_cache() {
  if (!state.cache) return;
  const auto agents = state.cache->get_agents();
  if (!agents.empty()) {
    state.agents.clear();
    for (const auto& agent : agents) state.agents.push_back(agent.name);
  }
  if (const auto status = state.cache->get_system_status()) {
    state.posture = status->posture + " (cached)";
    state.mode = status->connected ? "Connected (cached)" : "Disconnected (cached)";
  }
}

void App::tick(Clock::time_point now) {
  state.spinner_frame = static_cast<std::uint8_t>((state.spinner_frame + 1) % 8);
  if (state.boot_complete || state.boot_dismissed) return;
  const auto elapsed = now - state.boot_started_at;
  for (std::size_t i = 0; i < BOOT_STEPS.size(); ++i) {
    if (elapsed < BOOT_STEPS[i].threshold) break;
    state.boot_progress = BOOT_STEPS[i].progress;
    if (state.boot_messages.size() <= i) {
      state.boot_messages.emplace_back(BOOT_STEPS[i].line);
      request_render("boot_step");
    }
    if (i + 1 == BOOT_STEPS.size()) {
      state.boot_complete = true;
      request_render("boot_complete");
    }
  }
}

// A late response is still applied: the pending ids stay set.
void App::check_timeouts(Clock::time_point now) {
  auto& setup = state.setup_portal;
  if (state.navigation.top() == Screen::SetupPortal && setup.detecting && setup.detection_started_at &&
      now - *setup.detection_started_at >= screens::DETECTION_TIMEOUT) {
    setup.detecting = false;
    setup.detection_started_at.reset();
    setup.error = "Detection timed out. Press ESC to close or try again.";
    add_log("[SETUP] Detection timed out");
    request_render("detection_timeout");
  }
  auto& portal = state.connection_portal;
  if (portal.connecting && portal.connect_started_at && now - *portal.connect_started_at >= screens::CONNECT_TIMEOUT) {
    portal.connecting = false;
    portal.error = "Gateway did not answer in time (timeout)";
    add_log("[GATEWAY] Connection attempt timed out");
    force_render("connect_timeout");
  }
}

std::optional<Clock::time_point> App::next_timeout() const {
  std::optional<Clock::time_point> next;
  const auto& setup = state.setup_portal;
  if (state.navigation.top() == Screen::SetupPortal && setup.detecting && setup.detection_started_at) {
    next = *setup.detection_started_at + screens::DETECTION_TIMEOUT;
  }
  const auto& portal = state.connection_portal;
  if (portal.connecting && portal.connect_started_at) {
    const auto deadline = *portal.connect_started_at + screens::CONNECT_TIMEOUT;
    next = next ? std::min(*next, deadline) : deadline;
  }
  return next;
}

void App::add_log(std::string line) {
  state.operations_log.push_back(std::move(line));
  while (state.operations_log.size() > MAX_LOG_LINES) state.operations_log.pop_front();
  ++state.log_write_count;
}

void App::record_render(std::uint64_t millis) {
  ++state.render_count;
  state.render_times.push_back(millis);
  if (state.render_times.size() > MAX_RENDER_SAMPLES) state.render_times.pop_front();
}

void App::push_overlay(Screen screen) {
  if (!is_overlay(screen)) return;
  state.navigation.push_overlay(screen);
  request_render("push_overlay");
}

std::optional<Screen> App::pop_overlay() {
  auto& overlays = state.navigation.overlays;
  if (overlays.empty()) return std::nullopt;
  const Screen top = overlays.back();
  overlays.pop_back();
  request_render("pop_overlay");
  return top;
}

void App::render(tui::Frame& frame) const {
  switch (state.navigation.top()) {
    case Screen::Boot: screens::render_boot(frame, *this); break;
    case Screen::Main: screens::render_dashboard(frame, *this); break;
    case Screen::RunManager: screens::render_run_manager(frame, *this); break;
    case Screen::Settings: screens::render_settings(frame, *this); break;
    case Screen::AgentList: screens::render_agent_list(frame, *this); break;
    case Screen::AgentBuilder: screens::render_agent_builder(frame, *this); break;
    case Screen::ConnectionPortal: screens::render_connection_portal(frame, *this); break;
    case Screen::SetupPortal: screens::render_setup_portal(frame, *this); break;
  }
}

std::uint64_t renders_per_second(const std::deque<std::uint64_t>& render_times) {
  if (render_times.empty()) return 0;
  const double sum = std::accumulate(render_times.begin(), render_times.end(), 0.0);
  const double mean = sum / static_cast<double>(render_times.size());
  if (!(mean > 0.0)) return 0;
  return static_cast<std::uint64_t>(1000.0 / mean);
}

}  // namespace app
