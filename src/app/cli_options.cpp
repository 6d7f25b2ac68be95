/*
 * Turns the console's arguments into an Options value or an error text, and renders one set of
 * constant tables two ways: as the --help text and as the man page's sections. The tables cover
 * options, prompt keys, environment variables, files and exit codes. parse walks the arguments
 * once and stops at the first it does not know. help wraps the summary and prompt keys into
 * paragraphs and shows each file at the path it resolves to on this machine when called.
 * man_sections prints each file's lookup rule instead, in scdoc. Since both read the same arrays,
 * an entry edited once changes both outputs.
 */
#include "app/cli_options.hpp"

#include <filesystem>
#include <iterator>
#include <optional>
#include <string_view>
#include <vector>

#include "app/environment.hpp"
#include "common/cli_help.hpp"
#include "storage/paths.hpp"

namespace app::cli {
namespace {

using common::cli::Entry;

// Shown only by help, wrapped to 80 columns under the usage line; man_sections leaves it out.
constexpr std::string_view SUMMARY =
    "A full-screen terminal console for operators of the Tarnel AI agent operating system. It "
    "connects to a Gateway in the background (ws://localhost:TUI_PORT, or a context of "
    "config.toml) and runs until you quit; without a Gateway it shows demonstration values.";

// Read by both help and man_sections; these entries describe the flags that parse accepts, so a
// flag added to one belongs in the other too.
constexpr Entry OPTIONS[] = {
    {"--context NAME",
     "Link to the context NAME of config.toml (over TARNEL_CONTEXT and the file's current); an "
     "unknown name is an error."},
    {"--gateway URL",
     "Link to the Gateway at URL (ws:// or wss://) as a context of its own for this run, named after "
     "the URL's host."},
    {"--no-boot", "Start at the dashboard, without the boot screen (also TUI_NO_BOOT=1)."},
    {"-h, --help", "Show this help and exit."},
    {"-V, --version", "Print the version and the commit it was built from, and exit."},
};

// One line each, so that a new key or command is a one-line change.
constexpr std::string_view PROMPT_KEYS[] = {
    "At the prompt: Enter runs a command (type help for the list),",
    "Ctrl+P / Ctrl+N walk the command history,",
    "Tab completes a command (twice lists the matches),",
    "Ctrl+U empties the line, Ctrl+W removes its last word.",
    "F2 opens the setup portal; F12 shows the performance overlay;",
    "F10, Ctrl+C, Ctrl+D, Ctrl+Q or quit ends the console.",
    "? (on an empty prompt) or F1 shows every key of the screen on top.",
    "run <agent> [input...] starts a run of an agent on the Gateway; runs shows the runs.",
    "ctx lists the contexts of config.toml, ctx NAME switches the link to one (Tab completes names).",
};

// Kept in this order in both outputs; a term holding commas groups several variables under one
// description.
constexpr Entry ENVIRONMENT[] = {
    {"TUI_PORT", "Gateway port on localhost (default 8081), and of a context that names no url."},
    {"TARNEL_CONTEXT", "The context of config.toml to start on, unless --context or --gateway names one."},
    {"TUI_NO_BOOT", "1 starts at the dashboard, without the boot screen, as --no-boot does."},
    {"TUI_ANSWER_TIMEOUT",
     "Seconds the console waits for the answer to a request before it logs that none came "
     "(default 15)."},
    {"TUI_THEME",
     "dark, light or high-contrast: the theme, over the settings' Theme row. With neither, the "
     "console asks the terminal for its background at start-up (at most 100 ms) and picks light "
     "on a light one, dark otherwise."},
    {"TUI_MOUSE",
     "0 leaves the mouse to the terminal and its own text selection, whatever the settings' Mouse "
     "row says; otherwise the wheel scrolls and a click selects (Shift-drag then selects text in "
     "most terminals)."},
    {"TARNEL_CLI_VERSION", "Version shown in the dashboard header."},
    {"TARNEL_CLOUD_URL",
     "URL the setup portal's Tarnel Server option hands to the connection portal; unset, the "
     "option says it is coming soon."},
    {"NO_COLOR", "When set and not empty: no colours (bold, italic and underline stay)."},
    {"COLORTERM, TERM",
     "Colour depth: COLORTERM=truecolor or 24bit gives 24-bit colour, else the terminal "
     "database's entry for TERM decides (24-bit, 256 or 16 colours, none for dumb)."},
    {"TUI_COLORS", "16, 256, truecolor or none overrides the colour depth."},
    {"TUI_SYNC_OUTPUT", "0 leaves out synchronized-output marks, for terminals that mishandle them."},
    {"RUN_MODE",
     "web or browser paces drawing for a browser-hosted terminal (at most every 50 ms), local "
     "for a local one (8 ms)."},
    {"TUI_WEB", "1 stands for a browser-hosted terminal, for pacing and margins."},
    {"AWS_EXECUTION_ENV, CLOUDSHELL", "When set: a browser-hosted terminal, for pacing and margins."},
    {"CLOUD_SHELL, DEVSHELL_PROJECT_ID, ACC_CLOUD", "When set: a browser-hosted terminal, for margins."},
    {"TERM_PROGRAM", "A value containing xterm.js stands for a browser-hosted terminal."},
    {"SSH_CONNECTION, DISPLAY", "Over SSH without DISPLAY, the screen keeps the margins of a browser-hosted terminal."},
    {"TUI_RENDER_MODE", "local or browser (also web) overrides the detection of the terminal kind."},
    {"TUI_MARGIN_X, TUI_MARGIN_Y",
     "Blank columns left and right, rows above and below (default 0, or 2 and 1 in a "
     "browser-hosted terminal)."},
    {"TUI_GUARD_RIGHT, TUI_GUARD_BOTTOM",
     "Further columns and rows kept free at the right and bottom edges (default 1 and 1, or 6 "
     "and 3 in a browser-hosted terminal)."},
    {"XDG_CONFIG_HOME, XDG_STATE_HOME, XDG_CACHE_HOME, HOME",
     "Where config.toml, the settings, the command history and the cache are kept (see Files)."},
    {"APPDATA", "When set, every file is kept in its folder tarnel instead."},
    {"SETUP_PORTAL_DEBUG", "1 writes a debug log of screen changes, input and redraws."},
    {"SETUP_PORTAL_DEBUG_FILE", "Writes the debug log to this file (and turns it on)."},
};

// Bare name used by debug_log_path when no variable names a file; it is joined to the current
// folder when that can be read.
constexpr std::string_view DEBUG_LOG_NAME = "setup-portal-debug.log";

// Pairs a file's label with two views of where it lives: resolve finds the path in the current
// environment for help, and where gives the rule for the man page.
struct FileFact {
  std::string_view name;
  // Returns an empty optional when no base folder can be found; resolved turns that into a
  // readable note.
  std::optional<std::filesystem::path> (*resolve)();
  std::string_view where;  // the rule, for the man page
};

// help pairs these with their resolved paths by index, so the order here is the order of the Files
// section in both outputs.
const FileFact FILES[] = {
    {"config", storage::paths::config_file,
     "$XDG_CONFIG_HOME/tarnel/config.toml (default ~/.config/tarnel/config.toml): the Gateway "
     "contexts (name, url, token_file or token_env, ca_file, read_only, watch) and the current one. "
     "Without it there is one context, local. A file that cannot be read as contexts is named with "
     "its line and column on standard error and in the operations log, and the console starts on "
     "local. A token_file readable by group or others is refused."},
    {"settings", storage::paths::settings_file,
     "$XDG_CONFIG_HOME/tarnel/settings.json (default ~/.config/tarnel/settings.json): the "
     "settings saved from the settings screen. A symlink is followed to its file, which a save "
     "replaces; a file that cannot be read as settings is renamed settings.json.bad-TIME before "
     "a save writes a new one."},
    {"history", storage::paths::history_file,
     "$XDG_STATE_HOME/tarnel/history (default ~/.local/state/tarnel/history): the command "
     "history, one command a line; lines that look like they carry a secret (a secret's name "
     "with its value, as name=value, a JSON key or the next word; a known token) are never written."},
    {"cache", storage::paths::cache_file,
     "$XDG_CACHE_HOME/tarnel/tarnel_cache.json (default ~/.cache/tarnel/tarnel_cache.json): "
     "the last agent list and system status, shown at start-up before the Gateway answers; each "
     "context but local keeps its own, tarnel_cache.NAME.json."},
};

// The man page shows this entry whole; help keeps only its term and puts the resolved log path in
// place of the text.
constexpr Entry DEBUG_LOG_FACT = {
    "debug log",
    "setup-portal-debug.log in the current folder, or the file SETUP_PORTAL_DEBUG_FILE names; "
    "written only when one of the two variables turns it on. Keys are named, but typed text only "
    "says how many characters it had."};

// Only the man page lists this; help shows each file's resolved path instead.
constexpr Entry MAN_APPDATA_FACT = {
    "$APPDATA/tarnel", "With APPDATA set, settings.json, history and tarnel_cache.json are all kept here."};

// Text for the help and man sections only; nothing in this file returns these codes.
constexpr Entry EXIT_STATUS[] = {
    {"0", "The console was quit, or --help or --version was asked for."},
    {"1",
     "An error ended it: standard input or output is not a terminal, or the terminal "
     "failed (the error is on standard error)."},
    {"2", "An argument was not understood, or --context or TARNEL_CONTEXT names no context."},
    {"128+N", "Signal N ended it (143 for TERM); the terminal is restored first."},
};

// Calls the resolver each time help runs, so the paths follow the environment at that moment, and
// an empty result becomes a sentence rather than an empty path.
std::string resolved(const FileFact& file) {
  const auto path = file.resolve();
  return path ? path->string() : "none: no APPDATA, XDG folder or absolute HOME is set";
}

// A SETUP_PORTAL_DEBUG_FILE value is returned as given, without the "(when …)" note. Otherwise the
// error_code overload of current_path keeps a failure from throwing, and the name is left bare.
// For example, in /work the result is "/work/setup-portal-debug.log (when SETUP_PORTAL_DEBUG=1)".
std::string debug_log_path() {
  if (auto named = env_text("SETUP_PORTAL_DEBUG_FILE")) return *named;
  std::error_code ec;
  const auto here = std::filesystem::current_path(ec);
  const std::string path = ec ? std::string(DEBUG_LOG_NAME) : (here / DEBUG_LOG_NAME).string();
  return path + " (when SETUP_PORTAL_DEBUG=1)";
}

}  // namespace

// Options may come in any order, and a repeated flag just sets its field again, so a second
// --context replaces the first. Values are not checked here: an empty or unknown context name
// still parses.
std::variant<Options, std::string> parse(std::span<const char* const> args) {
  Options options;
  for (auto it = args.begin(); it != args.end(); ++it) {
    const std::string_view arg = *it;
    if (arg == "-h" || arg == "--help") {
      options.help = true;
    } else if (arg == "-V" || arg == "--version") {
      options.version = true;
    } else if (arg == "--no-boot") {
      options.no_boot = true;
    } else if (arg == "--context" || arg == "--gateway") {
      // The pre-increment moves onto the value, and the loop's own ++it then steps past it. The
      // value is the next argument whatever it looks like, so "--context --no-boot" takes
      // "--no-boot" as the name. A flag at the very end returns "--context needs a value" (or the
      // --gateway form).
      if (++it == args.end()) return std::string(arg) + " needs a value";
      (arg == "--context" ? options.context : options.gateway) = std::string(*it);
    } else {
      // Parsing stops here; arguments after the unknown one are never looked at.
      return "unknown argument: " + std::string(arg);
    }
  }
  // If both -h and -V were given, both flags are true; which one wins is left to the caller.
  return options;
}

// Also the first line of help, which adds a blank line after it.
std::string usage() {
  return std::string("usage: ") + PROGRAM + " [-h] [-V] [--no-boot] [--context NAME | --gateway URL]\n";
}

std::string help() {
  std::string prompt_keys;
  // Each line gets a trailing space so that wrap can reflow the lines into one paragraph.
  for (const std::string_view line : PROMPT_KEYS) prompt_keys += std::string(line) + ' ';
  std::vector<std::string> paths;
  // paths holds the FILES entries in order, then the debug log last, so paths.back() is always the
  // log.
  for (const FileFact& file : FILES) paths.push_back(resolved(file));
  paths.push_back(debug_log_path());
  std::vector<Entry> files;
  // Indexes only the FILES part of paths, pairing each label with its resolved path.
  for (std::size_t i = 0; i < std::size(FILES); ++i) files.push_back({FILES[i].name, paths[i]});
  files.push_back({DEBUG_LOG_FACT.term, paths.back()});

  using common::cli::help_section;
  using common::cli::wrap;
  // Sections run in a fixed order: usage, summary, options, prompt keys, environment, files, exit
  // status, and a pointer to the man page for per-screen keys.
  return usage() + '\n' + wrap(SUMMARY, 80, 0) + "\n\n" + help_section("Options", OPTIONS) + '\n' +
         wrap(prompt_keys, 80, 0) + "\n\n" + help_section("Environment", ENVIRONMENT) + '\n' +
         help_section("Files (on this machine)", files) + '\n' + help_section("Exit status", EXIT_STATUS) +
         "\nThe keys of each screen: man " + PROGRAM + "\n";
}

// The files come in FILES order with their rules, then the APPDATA note, then the debug log; there
// is no summary and no prompt-key paragraph.
std::string man_sections() {
  std::vector<Entry> files;
  for (const FileFact& file : FILES) files.push_back({file.name, file.where});
  files.push_back(MAN_APPDATA_FACT);
  files.push_back(DEBUG_LOG_FACT);
  using common::cli::scdoc_section;
  // Sections are joined by a single line break, and there is no break after the last.
  return scdoc_section("OPTIONS", OPTIONS) + '\n' + scdoc_section("ENVIRONMENT", ENVIRONMENT) + '\n' +
         scdoc_section("FILES", files) + '\n' + scdoc_section("EXIT STATUS", EXIT_STATUS);
}

}  // namespace app::cli
