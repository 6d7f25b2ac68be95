/*
 * Turns the command line and TUI_PORT into Options, and renders the shared option, environment and
 * exit-status tables as --help text or scdoc man-page sections. parse_options walks the arguments
 * once: -h and -V are flags, every other known option takes the next argument, and apply routes
 * that value by name to a text field, a run setting, the timeout or a port. The first problem
 * stops parsing and comes back as the error text. The TLS pair is checked only after all arguments
 * are read.
 */
#include "options.hpp"

#include <charconv>
#include <limits>
#include <optional>

#include "common/cli_help.hpp"

namespace demo {
namespace {

// Upper bound of --probe-timeout in milliseconds, one minute.
constexpr unsigned kMaxProbeTimeoutMs = 60'000;
// Upper bound of --runs-per-minute: ten a second.
constexpr unsigned kMaxRunsPerMinute = 600;

using common::cli::Entry;

constexpr std::string_view kSummary =
    "A demo Gateway for tarnel-console: a WebSocket server on 127.0.0.1 that answers every "
    "command the console sends and logs each request on standard output, with an HTTP health "
    "endpoint on the bundle port.";

// One name and help text per entry; usage and man_sections render this same array, so help and the
// man page agree.
constexpr Entry kOptions[] = {
    {"--port N", "WebSocket port (default: TUI_PORT, else 8081; 0 picks a free one)."},
    {"--bundle-port N",
     "Port of the local bundle's health endpoint (default 3001; 0 picks a free one)."},
    {"--probe-timeout MS",
     "How long gateway.connect, gateway.health and setup.detect wait for a health endpoint "
     "(default 2000, at most 60000)."},
    {"--runs-per-minute N",
     "Runs started on the known agents without a command (default 4, at most 600; 0 starts none)."},
    {"--seed N", "Seed of the simulated runs, so that they repeat (default: random)."},
    {"--tls-cert FILE",
     "Serve wss:// (TLS) with this PEM certificate chain; needs --tls-key. Without both the port "
     "serves plain ws://."},
    {"--tls-key FILE", "The PEM private key of --tls-cert."},
    {"--token-file FILE",
     "Require \"Authorization: Bearer TOKEN\" on every WebSocket upgrade, TOKEN being the file's "
     "first line; others are answered 401. Plain HTTP health requests need no token."},
    {"--name NAME", "Name the Gateway in the system.status answer (\"name\")."},
    {"-h, --help", "Show this help and exit."},
    {"-V, --version", "Print the version and the commit it was built from, and exit."},
};

constexpr Entry kEnvironment[] = {
    {"TUI_PORT",
     "The default WebSocket port, as the console reads it (an unusable value gives 8081)."},
};

constexpr Entry kExitStatus[] = {
    {"0", "Stopped by INT or TERM, or --help or --version was asked for."},
    {"1",
     "It could not serve, for instance because a port is taken (the error is on standard error)."},
    {"2", "An argument was not understood."},
};

// Accepts only decimal digits covering all of text: from_chars takes no sign or spaces, a trailing
// character as in "12x" fails the stop check, and values above limit or beyond unsigned fail too.
// e.g. "600" with limit 600 passes, "601" does not.
std::optional<unsigned> number_up_to(std::string_view text, unsigned limit) {
  unsigned value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc{} || stop != end || value > limit) return std::nullopt;
  return value;
}

std::optional<std::uint16_t> port_number(std::string_view text) {
  const auto value = number_up_to(text, 65535);
  if (!value) return std::nullopt;
  return static_cast<std::uint16_t>(*value);
}

// Reached only for --seed and --runs-per-minute, so any name other than --seed is taken as the
// rate.
std::optional<std::string> apply_run_option(Options& options, std::string_view name,
                                            std::string_view value) {
  if (name == "--seed") {
    // The seed is limited to what unsigned holds, though Options keeps it in a 64-bit field.
    const auto seed = number_up_to(value, std::numeric_limits<unsigned>::max());
    if (!seed) return "not a seed from 0 to 4294967295: " + std::string(value);
    options.seed = *seed;
    return std::nullopt;
  }
  const auto rate = number_up_to(value, kMaxRunsPerMinute);
  if (!rate) return "not a rate from 0 to 600 runs a minute: " + std::string(value);
  options.runs_per_minute = *rate;
  return std::nullopt;
}

// The options that take any text: files and the name.
std::string* text_option(Options& options, std::string_view name) {
  if (name == "--tls-cert") return &options.tls_cert;
  if (name == "--tls-key") return &options.tls_key;
  if (name == "--token-file") return &options.token_file;
  if (name == "--name") return &options.name;
  return nullptr;
}

// Sets the option name to value; an error text when value does not fit it.
std::optional<std::string> apply(Options& options, std::string_view name, std::string_view value) {
  // Text options take any value but an empty one, so --name "" is refused.
  if (std::string* text = text_option(options, name)) {
    if (value.empty()) return std::string(name) + " needs a value";
    *text = value;
    return std::nullopt;
  }
  if (name == "--runs-per-minute" || name == "--seed")
    return apply_run_option(options, name, value);
  if (name == "--probe-timeout") {
    const auto ms = number_up_to(value, kMaxProbeTimeoutMs);
    // 0 passes number_up_to but is refused here, leaving 1 to 60000 ms.
    if (!ms || *ms == 0) return "not a timeout from 1 to 60000 ms: " + std::string(value);
    options.probe_timeout = std::chrono::milliseconds(*ms);
    return std::nullopt;
  }
  // Only --port and --bundle-port get this far, since takes_value admits no other names.
  const auto port = port_number(value);
  if (!port) return "not a port number: " + std::string(value);
  (name == "--port" ? options.port : options.bundle_port) = *port;
  return std::nullopt;
}

// Gates which options consume the next argument; it must name what apply handles, as apply sends
// any name it does not match to the port branch.
bool takes_value(std::string_view arg) {
  return arg == "--port" || arg == "--bundle-port" || arg == "--probe-timeout" ||
         arg == "--runs-per-minute" || arg == "--seed" || arg == "--tls-cert" ||
         arg == "--tls-key" || arg == "--token-file" || arg == "--name";
}

// The console accepts a leading plus sign in TUI_PORT; so do we, to land on the same port.
std::uint16_t env_port(const char* value) {
  // Unset TUI_PORT is treated as empty text, which fails port_number and gives 8081; "+8090" gives
  // 8090, "70000" gives 8081.
  std::string_view text = value != nullptr ? value : "";
  if (text.starts_with('+')) text.remove_prefix(1);
  return port_number(text).value_or(8081);
}

}  // namespace

std::variant<Options, std::string> parse_options(std::span<const char* const> args,
                                                 const char* tui_port) {
  Options options;
  // TUI_PORT sets the starting port, so a --port given on the line overrides it; a repeated option
  // keeps its last value.
  options.port = env_port(tui_port);
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    // Flags do not stop parsing, so "--help --bogus" still fails as an unknown argument.
    if (arg == "--help" || arg == "-h") {
      options.help = true;
      continue;
    }
    if (arg == "--version" || arg == "-V") {
      options.version = true;
      continue;
    }
    if (!takes_value(arg)) return "unknown argument: " + std::string(arg);
    // A value-taking option as the last argument is an error instead of reading past args.
    if (i + 1 == args.size()) return std::string(arg) + " needs a value";
    // The next argument is taken as the value even if it looks like an option: "--name --port"
    // sets the name to "--port".
    if (auto error = apply(options, arg, args[++i])) return std::move(*error);
  }
  if (options.tls_cert.empty() != options.tls_key.empty())
    return std::string("--tls-cert and --tls-key go together");
  return options;
}

// The usage lines are written by hand, so a new option must be added to them as well as to
// kOptions.
std::string usage(std::string_view program) {
  return "usage: " + std::string(program) +
         " [--port N] [--bundle-port N] [--probe-timeout MS]\n"
         "       [--runs-per-minute N] [--seed N] [--tls-cert FILE --tls-key FILE]\n"
         "       [--token-file FILE] [--name NAME] [-h] [-V]\n\n" +
         common::cli::wrap(kSummary, 80, 0) + "\n\n" +
         common::cli::help_section("Options", kOptions) + '\n' +
         common::cli::help_section("Environment", kEnvironment) + '\n' +
         common::cli::help_section("Exit status", kExitStatus);
}

// Same tables as usage, in the scdoc form the man page is built from.
std::string man_sections() {
  return common::cli::scdoc_section("OPTIONS", kOptions) + '\n' +
         common::cli::scdoc_section("ENVIRONMENT", kEnvironment) + '\n' +
         common::cli::scdoc_section("EXIT STATUS", kExitStatus);
}

}  // namespace demo
