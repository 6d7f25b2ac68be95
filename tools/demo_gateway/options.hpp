#pragma once
// Command line of tarnel-demo-gateway.
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace demo {

struct Options {
  std::uint16_t port = 8081;  // 0 asks the system for a free port
  std::uint16_t bundle_port = 3001;
  std::chrono::milliseconds probe_timeout{2000};
  unsigned runs_per_minute = 4;
  std::optional<std::uint64_t> seed;  // of the run simulation, for runs that repeat
  std::string tls_cert;               // with tls_key: serve wss://
  std::string tls_key;
  std::string token_file;  // its first line is the bearer token upgrades need
  std::string name;        // named in system.status
  bool help = false;
  bool version = false;
};

/// args excludes the program name. tui_port is the TUI_PORT value, or null when unset; like the
/// console, an unusable value falls back to 8081. Returns the options or an error text.
std::variant<Options, std::string> parse_options(std::span<const char* const> args,
                                                 const char* tui_port);

/// The --help text.
std::string usage(std::string_view program);

/// The man page's sections that --help shares, in scdoc.
std::string man_sections();

}  // namespace demo
