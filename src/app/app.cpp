/*
 * Holds the console's state machine: the constructor gathers the stored files (moving any left in
 * the cache folder, opening the cache, loading settings and history) and seeds the operations log,
 * while the main loop calls tick, check_timeouts and next_timeout to drive the boot sequence and
 * give up on unanswered requests. Screens never change state themselves; they return an Outcome,
 * and carry_out visits each effect in order and routes it to one overload. render notes the
 * terminal size in each frame record, keep_frame stores that record, and top_too_small reads it
 * back, so key handling is judged against the last frame drawn.
 */
#include "app/app.hpp"

#include <array>
#include <utility>

#include "gateway/link_error.hpp"
#include "screens/screen.hpp"
#include "screens/settings/settings.hpp"
#include "storage/history_file.hpp"
#include "storage/paths.hpp"
#include "tui/renderer.hpp"

namespace app {
namespace {

// Each frame notes the terminal's size: keys are judged against the screen as drawn.
constexpr std::string_view DRAWN_WIDTH = "app.width";
constexpr std::string_view DRAWN_HEIGHT = "app.height";

/// How long setup.detect may go unanswered while the setup portal is on top.
constexpr std::chrono::seconds DETECTION_TIMEOUT{8};
/// How long gateway.connect may go unanswered before the portal gives up waiting.
constexpr std::chrono::seconds CONNECT_TIMEOUT{15};

// These lines open the operations log, ahead of any notes from finding the stored files; the
// array's size must match the number of lines listed.
constexpr std::array<const char*, 7> STARTUP_LOG = {
    "[SYSTEM] Tarnel AI Agent OS initialized",     "[MODE] Starting in LOCAL mode (offline)",
    "[VELKOR] Safety layer active (enforce mode)", "[VELKOR] Detectors: PII, Injection, Hallucination",
    "[ORMANDEL] Real-time monitoring ready",       "[HELP] Type 'connect portal' to connect to Gateway server",
    "[HELP] Type 'help' for available commands",
};

// One boot stage: once `threshold` has elapsed since boot_started_at, `line` is shown and the
// progress bar is set to `progress` percent.
struct BootStep {
  std::chrono::milliseconds threshold;
  const char* line;
  std::uint16_t progress;
};

// Thresholds must rise in order, because tick stops at the first one not yet reached; at 900 ms
// the first three steps apply, giving progress 60 and three messages.
constexpr std::array<BootStep, 5> BOOT_STEPS = {{
    {std::chrono::milliseconds(200), "Initializing gateway\u2026", 20},
    {std::chrono::milliseconds(500), "Loading policies\u2026", 40},
    {std::chrono::milliseconds(800), "Agent registry online\u2026", 60},
    {std::chrono::milliseconds(1100), "Telemetry connected\u2026", 80},
    {std::chrono::milliseconds(1400), "System ready.", 100},
}};

// Earlier versions kept settings and history beside the cache, which users clear freely.
void move_from_cache_folder(const std::optional<std::filesystem::path>& file, const char* tag, const char* what,
                            std::vector<std::string>& notes) {
  // Looks in the cache folder for a file with the same name as `file`. When move_once reports
  // neither a move nor an error, no note is written.
  const auto cache_dir = storage::paths::cache_dir();
  if (!file || !cache_dir) return;
  std::error_code error;
  const auto earlier = *cache_dir / file->filename();
  if (storage::paths::move_once(earlier, *file, error)) {
    notes.push_back(std::string(tag) + " Moved " + what + " to " + file->string());
  } else if (error) {
    notes.push_back(std::string("[ERROR] Failed to move ") + what + " from " + earlier.string() + ": " +
                    error.message());
  }
}

}  // namespace

// The settings and history files are moved before the cache is opened. The notes are only
// collected here; the constructor logs them after the start-up lines.
StoredFiles StoredFiles::from_environment() {
  StoredFiles files{.settings = storage::paths::settings_file(), .history = storage::paths::history_file()};
  move_from_cache_folder(files.settings, "[SETTINGS]", "settings", files.notes);
  move_from_cache_folder(files.history, "[HISTORY]", "history", files.notes);
  std::string problem;
  files.cache = storage::Cache::open(&problem);
  if (!problem.empty()) files.notes.push_back("[CACHE] Ignoring unreadable cache: " + problem);
  return files;
}

App::App() : App(StoredFiles::from_environment()) {}

// Order matters here: the start-up lines come first and the file notes after them, and the cache
// is applied before the settings load. The history loads last, so its own log lines follow every
// other start-up line.
App::App(StoredFiles files) {
  state.now_ms = unix_millis_now();
  state.boot_started_at = Clock::now();
  state.operations_log.assign(STARTUP_LOG.begin(), STARTUP_LOG.end());
  for (auto& note : files.notes) add_log(std::move(note));
  state.cache = std::move(files.cache);
  // Every context's cache file is kept in the folder that holds this first cache file.
  if (state.cache) state.cache_dir = state.cache->file().parent_path();
  apply_cache();
  if (files.settings) {
    if (const auto problem = settings().load(*files.settings)) {
      add_log("[SETTINGS] Ignoring unreadable settings file: " + *problem);
    }
  }
  state.history_file = std::move(files.history);
  load_history();
}

// The scheduler is replaced outright, so pacing set earlier is lost along with the scheduler's
// other state.
void App::configure(config::Config config) {
  render_scheduler = RenderScheduler(config.web_pacing);
  state.config = std::move(config);
}

// An unreadable file sets history_failure_logged, so a later failed save adds no second line in
// the same run. The skipped-line count is reported only when the file as a whole was readable.
void App::load_history() {
  if (!state.history_file) return;
  storage::HistoryRead read = storage::load_history(*state.history_file);
  if (!read.problem.empty()) {
    add_log("[HISTORY] Ignoring unreadable history file: " + read.problem);
    state.history_failure_logged = true;
  } else if (read.skipped > 0) {
    add_log("[HISTORY] Skipped " + std::to_string(read.skipped) + " unreadable lines of the history file");
  }
  state.prompt_history = PromptHistory(std::move(read.commands));
}

// Only the first failure in a run is logged, through the exchange. On failure the unsaved commands
// stay marked unsaved, so the next save tries to append them again.
void App::save_history() {
  auto& history = state.prompt_history;
  if (!state.history_file || history.unsaved().empty()) return;
  if (const auto error = storage::append_history(*state.history_file, history.unsaved(), MAX_HISTORY)) {
    if (!std::exchange(state.history_failure_logged, true))
      add_log("[ERROR] Failed to save history: " + error.message());
    return;
  }
  history.mark_saved();
}

// `listed` is taken before the list is moved away. For example, 250 agents with 50 left out logs
// "Kept the newest 200 of 250 agents".
void App::cache_agents(std::vector<storage::AgentData> agents) {
  if (!state.cache) return;
  const std::size_t listed = agents.size();
  std::size_t left_out = 0;
  // The cache only speeds up the next start; a failed write is not worth a line.
  (void)state.cache->update_agents(std::move(agents), &left_out);
  if (left_out > 0) {
    add_log("[CACHE] Kept the newest " + std::to_string(listed - left_out) + " of " + std::to_string(listed) +
            " agents: the whole list is larger than the cache may be");
  }
}

// An empty cached agent list leaves the current agents as they are. Posture and mode are marked
// "(cached)" until a live status replaces them.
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

void App::skip_boot() {
  state.boot_progress = 100;
  state.boot_complete = true;
  state.boot_dismissed = true;
  state.navigation.navigate_to_base(Screen::Main);
}

// The spinner cycles through frames 0 to 7 on every tick, even after boot. Comparing
// boot_messages.size() with the step index makes each line appear once, however many ticks pass
// the same threshold; once the last step sets boot_complete, later ticks return early.
void App::tick(Clock::time_point now) {
  state.now_ms = unix_millis_now();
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
  // Detection only times out while the setup portal is on top. next_timeout checks the same three
  // conditions, so a change here must be made there too.
  auto& link = state.gateway_link;
  if (state.navigation.top() == Screen::SetupPortal && link.detecting && link.detection_started_at &&
      now - *link.detection_started_at >= DETECTION_TIMEOUT) {
    link.detection_ended(std::nullopt, "Detection timed out. Press ESC to close or try again.");
    add_log("[SETUP] Detection timed out");
    request_render("detection_timeout");
  }
  if (link.connecting && link.connect_started_at && now - *link.connect_started_at >= CONNECT_TIMEOUT) {
    link.connect_failed("Gateway did not answer in time (timeout)");
    add_log("[GATEWAY] Connection attempt timed out");
    force_render("connect_timeout");
  }
  // Requests sent before now minus answer_timeout are taken from the pending set, and each gets
  // its one give-up line.
  const auto waited = config().answer_timeout;
  for (const auto& [id, pending] : state.requests.take_sent_by(now - waited)) {
    give_up(id, pending, ": no answer within " + gateway::duration_text(waited));
  }
}

// Returns the earliest of the running deadlines, or none when nothing is waiting, so the main loop
// can sleep until that moment.
std::optional<Clock::time_point> App::next_timeout() const {
  std::optional<Clock::time_point> next;
  const auto& link = state.gateway_link;
  if (state.navigation.top() == Screen::SetupPortal && link.detecting && link.detection_started_at) {
    next = *link.detection_started_at + DETECTION_TIMEOUT;
  }
  if (link.connecting && link.connect_started_at) {
    const auto deadline = *link.connect_started_at + CONNECT_TIMEOUT;
    next = next ? std::min(*next, deadline) : deadline;
  }
  if (const auto oldest = state.requests.oldest_sent()) {
    const auto deadline = *oldest + config().answer_timeout;
    next = next ? std::min(*next, deadline) : deadline;
  }
  return next;
}

// Overlong lines are capped before they are stored. log_write_count keeps rising after old lines
// are dropped, so it counts writes, not the lines held.
void App::add_log(std::string line) {
  state.operations_log.push_back(model::capped_line(std::move(line)));
  while (state.operations_log.size() > MAX_LOG_LINES) state.operations_log.pop_front();
  ++state.log_write_count;
}

// Only the latest 60 render times are kept, while render_count counts every render.
void App::record_render(std::uint64_t millis) {
  ++state.render_count;
  state.render_times.push_back(millis);
  if (state.render_times.size() > MAX_RENDER_SAMPLES) state.render_times.pop_front();
}

// A screen that is not an overlay is ignored silently, with no render requested.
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

// Copies the scheduler's request count into the shared state so screens can show it.
void App::prepare_frame() {
  state.render_requests = render_scheduler.request_count;
  top_screen().prepare(view());
}

void App::keep_frame(const tui::FrameRecord& record) { drawn_.update(record); }

// The size is noted before drawing, so the record handed to keep_frame lets top_too_small judge
// the keys that follow.
void App::render(tui::Frame& frame) const {
  frame.record().note(DRAWN_WIDTH, frame.area().width);
  frame.record().note(DRAWN_HEIGHT, frame.area().height);
  top_screen().render(frame, view());
  screens::keep_bold_readable(frame.buffer(), state.theme);
}

// Stays false until some frame has noted both the width and the height.
bool App::top_too_small() const {
  const auto width = drawn_.value(DRAWN_WIDTH);
  const auto height = drawn_.value(DRAWN_HEIGHT);
  return width && height && !top_screen().min_size().fits(*width, *height);
}

screens::View App::view(Clock::time_point now) const {
  const Screen beneath = state.navigation.beneath_top();
  return {.shared = state,
          .theme = state.theme,
          .config = state.config,
          .drawn = drawn_,
          .beneath = beneath,
          .beneath_help = screens.at(beneath).help(),
          .theme_name = state.theme_name,
          .now = now};
}

// Every effect runs, even after a Quit, because the call is placed before `|| quit` and is always
// evaluated. The Esc-release flag is only set here, never cleared.
bool App::carry_out(const screens::Outcome& outcome, CommandSender& client) {
  bool quit = false;
  for (const auto& effect : outcome.effects()) {
    std::visit([&](const auto& e) { quit = carry_out(e, client) || quit; }, effect);
  }
  if (outcome.swallow_esc_release) state.swallow_esc_release = true;
  return quit;
}

bool App::carry_out(const screens::Log& log, CommandSender&) {
  add_log(log.line);
  return false;
}

// on_open runs even when push_overlay ignored a screen that is not an overlay.
bool App::carry_out(const screens::Push& push, CommandSender& client) {
  push_overlay(push.screen);
  return open(push.screen, client);
}

bool App::carry_out(const screens::Pop&, CommandSender&) {
  pop_overlay();
  return false;
}

bool App::carry_out(const screens::GoTo& go, CommandSender& client) {
  state.navigation.navigate_to_base(go.screen);
  request_render("navigate");
  return open(go.screen, client);
}

bool App::carry_out(const screens::Redraw& redraw, CommandSender&) {
  if (redraw.force) force_render(redraw.reason);
  else request_render(redraw.reason);
  return false;
}

bool App::carry_out(const screens::Quit&, CommandSender&) { return true; }

bool App::carry_out(const screens::UseChosenTheme&, CommandSender&) {
  use_chosen_theme();
  return false;
}

screens::settings::SettingsState& App::settings() {
  return dynamic_cast<screens::settings::SettingsScreen&>(screens.at(Screen::Settings)).state();
}

const screens::settings::SettingsState& App::settings() const {
  return dynamic_cast<const screens::settings::SettingsScreen&>(screens.at(Screen::Settings)).state();
}

void App::use_chosen_theme() {
  use_theme(settings().theme.value_or(state.auto_theme));
  force_render("theme");
}

void App::use_theme(screens::ThemeName name) {
  state.theme_name = name;
  state.theme = screens::theme_colours(name, state.color_depth);
}

// last_send_queued_ is what a later PopOnceSent effect reads. A read-only refusal gets no failure
// line, because refuse_read_only has logged it already.
bool App::carry_out(const screens::Send& sending, CommandSender& client) {
  const auto sent = send(sending.request, client);
  last_send_queued_ = sent.id.has_value();
  if (sent.id && !sending.sent_line.empty()) {
    add_log(sending.sent_line_shows_id ? sending.sent_line + " (id: " + short_id(*sent.id) + ")" : sending.sent_line);
  }
  const bool refused = sent.error == READ_ONLY_REFUSAL;
  if (!sent.id && !sending.failed_line.empty() && !refused) add_log(sending.failed_line + ": " + sent.error);
  if (!sent.id && std::holds_alternative<gateway::RunStart>(sending.request)) {
    note_run_start("Run start failed: " + sent.error, true);
  }
  return false;
}

void App::note_run_start(std::string news, bool failed) {
  state.run_start_news = std::move(news);
  state.run_start_failed = failed;
  ++state.run_start_answers;
  request_render("run_start_news");
}

bool App::carry_out(const screens::PopOnceSent&, CommandSender&) {
  if (last_send_queued_) pop_overlay();
  return false;
}

// A request never sent has no deadline and leaves its reason on the portal.
bool App::carry_out(const screens::ConnectGateway& connect, CommandSender& client) {
  auto& link = state.gateway_link;
  link.begin_connect(connect.url, connect.username, Clock::now());
  const SendResult sent = send(gateway::GatewayConnect{connect.url, connect.username}, client);
  if (sent.id) {
    add_log("[GATEWAY] Connecting to " + connect.url + " (id: " + short_id(*sent.id) + ")");
  } else {
    link.connect_started_at.reset();
    link.connect_failed("Failed to connect: " + sent.error);
    if (sent.error != READ_ONLY_REFUSAL) add_log("[ERROR] Gateway connection failed: " + sent.error);
  }
  force_render("portal_connect");
  return false;
}

bool App::carry_out(const screens::ChooseGatewayUrl& choose, CommandSender&) {
  state.gateway_link.choose_url(choose.url);
  return false;
}

// The screen's on_open outcome is carried out in turn, so opening a screen may itself push, send
// or quit.
bool App::open(Screen screen, CommandSender& client) { return carry_out(screens.at(screen).on_open(view()), client); }

std::int64_t unix_millis_now() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace app
