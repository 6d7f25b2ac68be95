#pragma once
// App: everything the console shows and remembers, and the operations on it.
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/command_sender.hpp"
#include "app/navigation.hpp"
#include "app/pending_requests.hpp"
#include "app/prompt_history.hpp"
#include "app/render_scheduler.hpp"
#include "config/config.hpp"
#include "config/contexts.hpp"
#include "gateway/websocket_client.hpp"
#include "model/records.hpp"
#include "model/shared.hpp"
#include "screens/outcome.hpp"
#include "screens/registry.hpp"
#include "screens/screen.hpp"
#include "screens/settings/settings_state.hpp"
#include "screens/theme.hpp"
#include "screens/view.hpp"
#include "storage/cache.hpp"
#include "tui/color_depth.hpp"
#include "tui/input.hpp"
#include "tui/layout.hpp"
#include "tui/renderer.hpp"

namespace app {

using model::AgentInfo;
using model::LogLevel;

inline constexpr std::size_t MAX_LOG_LINES = 100;
inline constexpr std::size_t MAX_RENDER_SAMPLES = 60;
/// The longest command the prompt takes, in bytes.
inline constexpr std::size_t MAX_PROMPT_BYTES = 4096;

/// The files the console keeps; a path left out is a file not kept in this run.
struct StoredFiles {
  std::optional<storage::Cache> cache;
  std::optional<std::filesystem::path> settings;
  std::optional<std::filesystem::path> history;
  /// Lines for the operations log about finding them (a refused cache, a file moved).
  std::vector<std::string> notes;

  /// The places the environment names, after moving files of earlier versions there.
  static StoredFiles from_environment();
};

/// Why App::send refused a request of a read-only context; the refusal's line is logged already.
inline constexpr std::string_view READ_ONLY_REFUSAL = "read-only";

/// What a context showed when the console left it: shown again, marked as of then, when the
/// console comes back to it, until its Gateway answers.
struct ContextMemory {
  std::vector<std::string> agents;
  model::AgentRecords agent_records;
  std::string mode;
  std::string posture;
  std::int64_t as_of = 0;
};

struct AppState : model::Shared {
  NavigationState navigation;
  config::Config config;  // what the environment asked for at start-up

  Clock::time_point boot_started_at;
  bool boot_dismissed = false;
  PromptHistory prompt_history;
  bool ambiguous_tab = false;  // the last key was a Tab that left several matches

  PendingRequests requests;
  /// This run's contexts; the one linked to is `context.name`.
  config::Contexts contexts = config::Contexts::local(8081);
  std::map<std::string, ContextMemory, std::less<>> context_memory;
  /// The context whose link the main loop opens next, in place of the one it has.
  std::optional<config::Context> link_wanted;
  bool swallow_esc_release = false;  // the help was closed by an Esc press
  std::optional<storage::Cache> cache;
  /// Where each context's cache file is kept, once a cache could be opened there.
  std::optional<std::filesystem::path> cache_dir;
  std::optional<std::filesystem::path> history_file;
  bool history_failure_logged = false;  // one line a run, not one a command
  /// The theme "auto" stands for: what the terminal's background asked for at start-up.
  screens::ThemeName auto_theme = screens::ThemeName::Dark;
  tui::ColorDepth color_depth = tui::ColorDepth::TrueColor;  // the renderer's
  /// The theme drawn with, and its colours in `color_depth`.
  screens::ThemeName theme_name = screens::ThemeName::Dark;
  screens::Theme theme = screens::theme_colours(theme_name, color_depth);
};

/// The console's state and every operation on it. Used by the main thread only.
class App {
 public:
  /// Defaults, start-up log lines, and the files the environment names: the cache (opened and applied; none when it
  /// cannot be opened), the saved settings and the command history.
  App();
  /// Same, with files that the caller chose; for tests.
  explicit App(StoredFiles files);
  /// Same, with a cache that the caller opened (or none) and no settings or history files.
  explicit App(std::optional<storage::Cache> cache) : App(StoredFiles{.cache = std::move(cache)}) {}

  AppState state;
  RenderScheduler render_scheduler;
  /// Every screen's module, with its state.
  screens::Registry screens;

  /// The module of the screen on top.
  screens::Screen& top_screen() { return screens.at(state.navigation.top()); }
  const screens::Screen& top_screen() const { return screens.at(state.navigation.top()); }
  /// What the screen on top may see, at `now`.
  screens::View view(Clock::time_point now = Clock::now()) const;
  /// Carries out what a screen asked for, in order, sending its requests through `client`;
  /// true when it asked to quit.
  bool carry_out(const screens::Outcome& outcome, CommandSender& client);

  /// Starts at the dashboard, as if the boot screen had run and been dismissed.
  void skip_boot();
  /// Timer step: spinner and boot sequence.
  void tick(Clock::time_point now = Clock::now());
  /// Gives up on a setup.detect or gateway.connect that stayed unanswered too long, and on
  /// every request past the answer deadline.
  void check_timeouts(Clock::time_point now = Clock::now());
  /// When the next of those deadlines falls, if one is running.
  std::optional<Clock::time_point> next_timeout() const;
  /// Appends one line to the operations log, keeping at most 100 lines; every line goes
  /// through here, so that no command can grow the log past its cap.
  void add_log(std::string line);
  /// Brings up to date what drawing reads but keys only mark stale (filtered or sorted rows);
  /// called once before each frame.
  void prepare_frame();
  /// Draws the screen on top.
  void render(tui::Frame& frame) const;
  /// Keeps what a frame's drawing noted, for the keys and clicks that follow it; lists scroll on
  /// from the first row drawn.
  void keep_frame(const tui::FrameRecord& record);
  /// The screen on top was last drawn smaller than it needs: it shows the too-small message, and
  /// only the quit keys act.
  bool top_too_small() const;
  /// What the frames drawn so far noted, each name as last drawn.
  const tui::FrameRecord& drawn() const { return drawn_; }

  bool request_render(const char* reason) { return render_scheduler.request_render(reason); }
  void force_render(const char* reason) { render_scheduler.force_render(reason); }
  bool should_render() { return render_scheduler.should_render(); }
  void record_render(std::uint64_t millis);

  void push_overlay(Screen screen);
  std::optional<Screen> pop_overlay();

  /// Queues `request` and, once queued, awaits its answer; `catch_up` marks a reconnect's.
  /// Refused while MAX_PENDING requests await theirs.
  SendResult send(gateway::Request request, CommandSender& client, bool catch_up = false);
  /// Fails the requests carried by link `link` or an earlier one: "not delivered: link lost".
  void lose_requests(std::uint64_t link);
  /// Writes the one line of a request that will get no answer: "✗ [{short id}] {command}" and
  /// `outcome` (": no answer within 15 s").
  void give_up(const std::string& id, const PendingRequest& pending, const std::string& outcome);
  /// Applies one record from the gateway client.
  void handle_gateway(gateway::WsClientMessage record, CommandSender& client);
  /// Routes one key; true means quit.
  bool handle_input(const tui::KeyEvent& key, CommandSender& client);
  /// Routes one mouse event against the last frame drawn: the wheel scrolls, a left click
  /// selects, a double click opens an agent's details.
  void handle_mouse(const tui::MouseEvent& mouse, CommandSender& client, Clock::time_point now = Clock::now());
  /// Types pasted text into the field being edited (the prompt, the filter, a form field) as
  /// one line; elsewhere a paste does nothing.
  void handle_paste(std::string_view text, CommandSender& client);
  /// The operator's settings, as the settings screen keeps them.
  screens::settings::SettingsState& settings();
  const screens::settings::SettingsState& settings() const;
  /// Draws with the theme the settings choose (auto: `auto_theme`) from the next frame on.
  void use_chosen_theme();
  /// Draws with `name`, in the colours of the renderer's depth, from the next frame on.
  void use_theme(screens::ThemeName name);
  /// The colours every screen draws with.
  const screens::Theme& theme() const { return state.theme; }
  /// What the environment asked for at start-up.
  const config::Config& config() const { return state.config; }
  /// Takes `config` as what the environment asks for, render pacing included.
  void configure(config::Config config);
  /// Takes this run's contexts, with the line that says why config.toml was refused (if it
  /// was), and asks for the link to the current one.
  void use_contexts(config::Contexts contexts, const std::optional<std::string>& problem = std::nullopt);
  /// The context to link to now, once per ask: the main loop replaces its client with one to it.
  std::optional<config::Context> take_link_request() { return std::exchange(state.link_wanted, std::nullopt); }
  /// The link to the current context did not open, for `why` (a token file others may read).
  void link_refused(const std::string& why);

  // Screen key handlers (each defined with its screen).
  /// Sends run.start for `agent` with `input` (none when empty).
  void start_run(const std::string& agent, const std::string& input, CommandSender& client);
  /// Opens the help over the screen on top, scrolled to its start.
  void open_help(CommandSender& client);
  /// True while the screen on top types every character key into a field or asks y/N.
  bool screen_takes_text() const;
  bool takes_paste() const;
  /// True when j, k, g and G move a highlight on the screen on top.
  bool top_is_list() const;
  /// True when the timers (spinner, run times) tick under the screen on top.
  bool top_ticks() const;
  /// Keeps what came of a run.start for the screen that sent it.
  void note_run_start(std::string news, bool failed);
  /// Writes an agent list to the cache, saying so when the list was too large to keep whole.
  void cache_agents(std::vector<storage::AgentData> agents);

 private:
  bool carry_out(const screens::Log& log, CommandSender& client);
  bool carry_out(const screens::Push& push, CommandSender& client);
  bool carry_out(const screens::Pop& pop, CommandSender& client);
  bool carry_out(const screens::GoTo& go, CommandSender& client);
  bool carry_out(const screens::Redraw& redraw, CommandSender& client);
  bool carry_out(const screens::Quit& quit, CommandSender& client);
  bool carry_out(const screens::UseChosenTheme& use, CommandSender& client);
  bool carry_out(const screens::Send& send, CommandSender& client);
  bool carry_out(const screens::ConnectGateway& connect, CommandSender& client);
  bool carry_out(const screens::ChooseGatewayUrl& choose, CommandSender& client);
  bool carry_out(const screens::PopOnceSent& pop, CommandSender& client);
  /// Tells a screen just pushed or made the base that it is shown.
  bool open(Screen screen, CommandSender& client);
  void apply_cache();
  void load_history();
  /// Adds the commands entered since the last save to the history file.
  void save_history();
  /// The prompt's keys; none for a key the prompt leaves to the screen hosting it, else whether to quit.
  std::optional<bool> handle_command_line(const tui::KeyEvent& key, CommandSender& client);
  bool top_hosts_prompt() const;
  /// F1 and ? open the help (its own keys close it), and the release of the Esc that closed it is dropped. True when
  /// the key was taken.
  bool handle_help_keys(const tui::KeyEvent& key, CommandSender& client);
  /// Hands a key to the screen on top, the dashboard's command line included.
  bool handle_screen_key(const tui::KeyEvent& key, CommandSender& client);
  /// q as Esc on overlays and j/k/g/G as arrows in lists, where no text is being typed.
  tui::KeyEvent usual_key(const tui::KeyEvent& key) const;
  void handle_prompt_control(const tui::KeyEvent& key);
  void replace_prompt(std::string text);
  void complete_prompt(bool second_tab);
  bool execute_command(CommandSender& client);
  void run_command(const std::string& text, const std::string& command, CommandSender& client);
  void open_setup_portal(CommandSender& client, const char* nav_line);
  /// `ctx` lists the contexts, `ctx NAME` switches to one.
  void context_command(std::string_view name, CommandSender& client);
  void list_contexts();
  void switch_context(const config::Context& context);
  /// Keeps what the current context shows, then shows what is known of `name` (its memory, else
  /// its cache file), marked as cached, and no runs.
  void swap_context_view(const std::string& name);
  void open_context_cache(const std::string& name);
  /// A read-only context's refusal of `request`, logged; false when it may be sent.
  bool refuse_read_only(const gateway::Request& request);
  /// A dotted command as typed, with the data its text after the name carries.
  void send_typed_command(const std::string& text, CommandSender& client);
  /// `run <agent> [input…]`, or its usage when the agent is missing.
  void run_agent_command(const std::string& text, CommandSender& client);
  std::string perf_line() const;

  tui::FrameRecord drawn_;
  bool last_send_queued_ = false;  // the last request a screen sent was queued
};

/// The system clock in Unix milliseconds.
std::int64_t unix_millis_now();

}  // namespace app
