#include "options.hpp"

#include <charconv>
#include <optional>

namespace demo {
namespace {

std::optional<std::uint16_t> port_number(std::string_view text) {
  unsigned value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc{} || stop != end || value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

// The console accepts a leading plus sign in TUI_PORT; so do we, to land on the same port.
std::uint16_t env_port(const char* value) {
  std::string_view text = value != nullptr ? value : "";
  if (text.starts_with('+')) text.remove_prefix(1);
  return port_number(text).value_or(8081);
}

}  // namespace

std::variant<Options, std::string> parse_options(std::span<const char* const> args,
                                                 const char* tui_port) {
  Options options;
  options.port = env_port(tui_port);
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg == "--help" || arg == "-h") {
      options.help = true;
      continue;
    }
    if (arg != "--port" && arg != "--bundle-port") return "unknown argument: " + std::string(arg);
    if (i + 1 == args.size()) return std::string(arg) + " needs a port number";
    const auto port = port_number(args[++i]);
    if (!port) return "not a port number: " + std::string(args[i]);
    (arg == "--port" ? options.port : options.bundle_port) = *port;
  }
  return options;
}

std::string usage(std::string_view program) {
  return "usage: " + std::string(program) +
         " [--port N] [--bundle-port N] [--help]\n"
         "\n"
         "Demo Gateway for tarnel-console: a WebSocket server on 127.0.0.1.\n"
         "  --port N         WebSocket port (default: TUI_PORT, else 8081; 0 picks a free one)\n"
         "  --bundle-port N  local bundle health endpoint port (default 3001; 0 picks a free one)\n"
         "  --help           show this text\n";
}

}  // namespace demo
