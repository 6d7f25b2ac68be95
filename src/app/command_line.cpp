// Global keys and the dashboard's command line.
#include <algorithm>
#include <array>
#include <string>
#include <utility>
#include <vector>

#include "app/app.hpp"
#include "app/command_completion.hpp"
#include "app/environment.hpp"
#include "screens/screen.hpp"
#include "tui/text.hpp"

namespace app {
namespace {

using tui::KeyCode;

// Defined above HELP_LINES on purpose: namespace-scope objects in one file are initialised in
// order of definition, and HELP_LINES copies these.
const std::string RULE_LIGHT = tui::repeat("\u2500", 64);
const std::string RULE_DOUBLE = tui::repeat("\u2550", 64);

// Oldest first; the dashboard shows the newest line on top, so the block reads top-down.
const std::array<std::string, 36> HELP_LINES = {
    "  Settings:      \u2191/\u2193=Navigate, Space=Toggle, Enter=Save",
    "  Run Manager:   \u2191/\u2193=Navigate, F=Filter, S=Sort, R=Refresh",
    "  Agent Builder: Enter=Next, \u2190=Back, ESC=Cancel",
    RULE_LIGHT,
    "\u2328\uFE0F  KEYBOARD SHORTCUTS",
    "",
    "  tool.list          - List available tools",
    "  run.list           - List runs (requires gateway)",
    "  system.status      - Get system status",
    "  agent.delete       - Delete agent (data: {name})",
    "  agent.create       - Create new agent (use Agent Builder)",
    "  agent.get          - Get agent details (data: {name})",
    "  agent.list         - List all agents",
    RULE_LIGHT,
    "\U0001F310 WEBSOCKET COMMANDS (requires connection)",
    "",
    "  :perf              - Show performance stats",
    "  help               - Show this help",
    "  clear              - Clear operations log",
    "  quit, exit         - Exit application",
    RULE_LIGHT,
    "\U0001F4BB LOCAL COMMANDS",
    "",
    "  disconnect         - Disconnect from Gateway (return to LOCAL mode)",
    "  connect portal     - Open Connection Portal (connect to Gateway)",
    "  a, agents          - Open Agent List (view, select, delete)",
    "  config, settings   - Open Settings (mode, AI provider)",
    "  runs               - Open Run Manager (list, filter, sort)",
    "  build              - Open Agent Builder (6-step wizard)",
    RULE_LIGHT,
    "\U0001F9ED NAVIGATION COMMANDS",
    "",
    RULE_DOUBLE,
    "\U0001F4D6 TARNEL AI AGENT OS - COMMAND REFERENCE",
    RULE_DOUBLE,
    "[HELP] Press ? on an empty prompt (or F1) for the full help screen",
};

// Exact, case-sensitive comparison; callers pass the lowered command.
bool is_one_of(const std::string& text, std::initializer_list<const char*> words) {
  return std::any_of(words.begin(), words.end(), [&](const char* w) { return text == w; });
}

// Readline's Ctrl+W: the spaces before the cursor, then the word before them.
std::string without_last_word(std::string text) {
  // Example: in "run foo  " the last non-space is the final 'o' at index 6 and the space before it
  // is at 3, so everything from 4 on is erased, leaving "run ". A line of only spaces empties, and
  // a single word with no space before it empties too.
  const auto end = text.find_last_not_of(' ');
  if (end == std::string::npos) return {};
  const auto space = text.find_last_of(' ', end);
  text.erase(space == std::string::npos ? 0 : space + 1);
  return text;
}

std::string join(const std::vector<std::string>& words, const char* separator) {
  std::string out;
  // The separator goes only between words; an empty list gives an empty string.
  for (const auto& word : words) out += (out.empty() ? "" : separator) + word;
  return out;
}

// Truncates to whole milliseconds.
std::uint64_t interval_millis(Clock::duration d) {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

}  // namespace

// Counted in characters: an id from the Gateway may hold any UTF-8 text.
std::string short_id(const std::string& id) {
  // Walks back from the end and counts every byte that is not a UTF-8 continuation byte
  // (10xxxxxx), stopping after eight characters, so the cut always falls on a character's first
  // byte. "abcdef0123" gives "cdef0123", and an id of eight characters or fewer comes back whole.
  std::size_t start = id.size();
  for (int chars = 0; start > 0 && chars < 8;) {
    if ((static_cast<unsigned char>(id[--start]) & 0xC0) != 0x80) ++chars;
  }
  return id.substr(start);
}

// Returns true when the console should quit. Ctrl+C, Ctrl+D and Ctrl+Q quit even during boot or on
// a screen too small to draw. Other Ctrl keys go only to the prompt editor, and only once the boot
// screen is gone and the top screen shows the prompt; screens never receive them.
bool App::handle_input(const tui::KeyEvent& key, CommandSender& client) {
  if (key.ctrl()) {
    if (key.code == KeyCode::Char && (key.ch == U'c' || key.ch == U'd' || key.ch == U'q')) return true;
    if (state.boot_dismissed && top_hosts_prompt() && !top_too_small()) handle_prompt_control(key);
    return false;
  }
  // F10 quits from any state, before the boot check.
  if (key.code == KeyCode::F10) return true;
  // During boot a key dismisses the boot screen only once it has finished, with the dashboard set
  // as the base screen; earlier keys are dropped.
  if (!state.boot_dismissed) {
    if (state.boot_complete) {
      state.navigation.navigate_to_base(Screen::Main);
      state.boot_dismissed = true;
      request_render("boot_dismissed");
    }
    return false;
  }
  // Typed blind, they would act on a screen nobody can see.
  if (top_too_small()) return false;
  // Toggles on any screen, ahead of the help keys and the screen's own handling.
  if (key.code == KeyCode::F12) {
    state.show_perf = !state.show_perf;
    request_render("toggle_perf");
    return false;
  }
  // Keys the help handler takes never quit; the rest pass through usual_key before the screen sees
  // them.
  if (handle_help_keys(key, client)) return false;
  return handle_screen_key(usual_key(key), client);
}

// On prompt screens the command line looks first; only a key it returns nullopt for reaches the
// screen's on_key.
bool App::handle_screen_key(const tui::KeyEvent& key, CommandSender& client) {
  if (top_screen().hosts_prompt()) {
    if (const auto quit = handle_command_line(key, client)) return *quit;
  }
  return carry_out(top_screen().on_key(key, view()), client);
}

void App::open_help(CommandSender& client) { carry_out(screens::Push{Screen::Help}, client); }

bool App::top_hosts_prompt() const { return top_screen().hosts_prompt(); }

// A value means the key was used (true meaning quit); nullopt passes it on. std::exchange reads
// and clears ambiguous_tab before any key is handled, so only two Tabs in a row count as a second
// Tab.
std::optional<bool> App::handle_command_line(const tui::KeyEvent& key, CommandSender& client) {
  const bool prompt_empty = state.command_input.empty();
  const bool second_tab = std::exchange(state.ambiguous_tab, false);
  switch (key.code) {
    case KeyCode::Char:
      state.input_active = true;
      state.prompt_history.stop_walking();
      // A character that would push the line past MAX_PROMPT_BYTES is dropped, and prompt_cut
      // records that.
      if (!tui::append_utf8_within(state.command_input, key.ch, MAX_PROMPT_BYTES)) state.prompt_cut = true;
      force_render("typing");
      break;
    case KeyCode::Tab: complete_prompt(second_tab); break;
    case KeyCode::Backspace:
      state.prompt_history.stop_walking();
      tui::pop_last_char(state.command_input);
      // After a character is removed there is room again, so the cut mark goes.
      state.prompt_cut = false;
      if (state.command_input.empty()) state.input_active = false;
      force_render("erase");
      break;
    case KeyCode::Enter:
      // Enter on an empty prompt is used but does nothing.
      if (!prompt_empty) return execute_command(client);
      break;
    case KeyCode::F2: open_setup_portal(client, "[NAV] Opening Setup Portal (F2)..."); break;
    case KeyCode::Esc:
      // Esc is used even on an empty prompt, so screens that host the prompt never receive it.
      if (!prompt_empty) {
        state.command_input.clear();
        state.input_active = false;
        state.prompt_cut = false;
        request_render("clear_input");
      }
      break;
    default: return std::nullopt;
  }
  return false;
}

// Ctrl+P/N walk the history, Ctrl+U empties the line, Ctrl+W removes its last word.
void App::handle_prompt_control(const tui::KeyEvent& key) {
  // Any Ctrl key breaks a pair of Tabs, including one handled nowhere else.
  state.ambiguous_tab = false;
  if (key.code != KeyCode::Char) return;
  std::optional<std::string> text;
  switch (key.ch) {
    case U'p': text = state.prompt_history.older(state.command_input); break;
    case U'n': text = state.prompt_history.newer(); break;
    case U'u': text = std::string(); break;
    case U'w': text = without_last_word(state.command_input); break;
    default: return;
  }
  // Editing the line ends a walk through the history, as typing does; Ctrl+P and Ctrl+N keep it
  // going.
  if (key.ch == U'u' || key.ch == U'w') state.prompt_history.stop_walking();
  // When the history yields no text, the prompt is left as it was.
  if (text) replace_prompt(std::move(*text));
}

void App::replace_prompt(std::string text) {
  state.command_input = std::move(text);
  state.prompt_cut = false;
  // The active mark follows whether any text remains; the cut mark goes because the line was
  // replaced whole.
  state.input_active = !state.command_input.empty();
  force_render("prompt_edit");
}

// Context names are collected fresh on each Tab. With several matches, the first Tab extends the
// line to their common prefix, and a second Tab in a row lists them in the log, two spaces apart.
void App::complete_prompt(bool second_tab) {
  std::vector<std::string> contexts;
  for (const auto& context : state.contexts.list) contexts.push_back(context.name);
  Completion completion = complete_command(state.command_input, state.agents, contexts);
  if (completion.matches.size() > 1) {
    if (second_tab) add_log("[HELP] " + join(completion.matches, "  "));
    state.ambiguous_tab = true;
  }
  if (completion.text != state.command_input) replace_prompt(std::move(completion.text));
  else if (second_tab) request_render("completion_list");
}

bool App::execute_command(CommandSender& client) {
  // The line is cleared after the move, since a moved-from string's contents are unspecified.
  const std::string text = std::move(state.command_input);
  state.command_input.clear();
  state.prompt_cut = false;
  state.input_active = false;
  // Each submitted line is recorded and saved before it runs, quit and exit included.
  state.prompt_history.add(text);
  save_history();
  // The lowered copy is for matching; the text as typed keeps the arguments' case.
  const std::string command = lower(text);
  if (is_one_of(command, {"quit", "exit"})) return true;
  run_command(text, command, client);
  request_render("command_submit");
  return false;
}

// Branch order decides the meaning. Exact words come first, then "ctx"/"run" with an argument,
// then anything with a dot, which goes to the Gateway as a typed command. So "run.list", which is
// neither "run" nor starts with "run ", is sent as typed, while "agent list" opens the overlay
// locally.
void App::run_command(const std::string& text, const std::string& command, CommandSender& client) {
  if (command == "help") {
    for (const auto& line : HELP_LINES) add_log(line);
  } else if (command == "clear") {
    state.operations_log.clear();
  } else if (command == ":perf") {
    add_log(perf_line());
  } else if (is_one_of(command, {"build", "build new", "agent new"})) {
    add_log("[NAV] Opening Agent Builder...");
    carry_out(screens::Push{Screen::AgentBuilder}, client);
  } else if (is_one_of(command, {"runs", "run list", "run manager"})) {
    add_log("[NAV] Opening Run Manager...");
    carry_out(screens::Push{Screen::RunManager}, client);
  } else if (is_one_of(command, {"config", "settings"})) {
    add_log("[NAV] Opening Settings...");
    push_overlay(Screen::Settings);
  } else if (is_one_of(command, {"a", "agents", "agent list"})) {
    add_log("[NAV] Opening Agent List...");
    push_overlay(Screen::AgentList);
    send(gateway::AgentList{}, client);
  } else if (is_one_of(command, {"setup", "setup gateway", "setup portal"})) {
    open_setup_portal(client, "[NAV] Opening Setup Portal...");
  } else if (is_one_of(command, {"portal", "connect portal"})) {
    // The form starts afresh, from the last address connected to.
    const auto& last = state.gateway_link.last_url;
    // The address is chosen before the portal opens, so the form shows it from the start.
    carry_out(screens::ChooseGatewayUrl{last.value_or(std::string(model::DEFAULT_GATEWAY_URL))}, client);
    carry_out(screens::GoTo{Screen::ConnectionPortal}, client);
    add_log("[NAV] Opening Connection Portal...");
  } else if (command == "disconnect") {
    const auto sent = send(gateway::GatewayDisconnect{}, client);
    // A read-only refusal adds no line here, so it is not reported a second time.
    if (sent.error != READ_ONLY_REFUSAL) {
      add_log(sent.id ? "[GATEWAY] Disconnecting (id: " + short_id(*sent.id) + ")"
                      : "[ERROR] Failed to disconnect: " + sent.error);
    }
  } else if (command == "ctx" || command.starts_with("ctx ")) {
    // The argument is cut from the text as typed, keeping its case; a bare "ctx" leaves an empty
    // name, which lists the contexts.
    context_command(trimmed(std::string_view(text).substr(3)), client);
  } else if (command == "run" || command.starts_with("run ")) {
    run_agent_command(text, client);
  } else if (text.find('.') != std::string::npos) {
    send_typed_command(text, client);
  } else {
    add_log("> " + text + " (unknown command)");
    add_log("[HELP] Try: help, build, runs, config, agent.list, system.status");
  }
}

// The portal is shown first. Detection is marked as started with the current time before the
// request goes out, and if nothing could be sent it is ended at once with a reason. nav_line is
// logged last, so it is drawn above the detection line.
void App::open_setup_portal(CommandSender& client, const char* nav_line) {
  carry_out(screens::GoTo{Screen::SetupPortal}, client);
  auto& link = state.gateway_link;
  link.begin_detection(Clock::now());
  if (send(gateway::SetupDetect{}, client).id) {
    add_log("[SETUP] Detecting Gateway options...");
  } else {
    link.detection_ended(std::nullopt, "Failed to start detection");
  }
  add_log(nav_line);
  request_render("open_setup_portal");
}

// One log line for :perf, describing the render scheduler and the render rate.
std::string App::perf_line() const {
  const auto& scheduler = render_scheduler;
  return "[PERF] Mode: " + std::string(scheduler.is_web ? "browser" : "local") +
         " | RPS: " + std::to_string(model::renders_per_second(state.render_times)) +
         " | Render interval: " + std::to_string(interval_millis(scheduler.min_interval)) +
         "ms | Scheduled: " + std::to_string(scheduler.request_count);
}

}  // namespace app
