#pragma once
// The Gateways the console may link to, each under a name: config.toml's contexts, the implicit
// "local" one when there is no file, and a --gateway URL's own context.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace config {

inline constexpr std::string_view LOCAL_CONTEXT = "local";

/// One Gateway and how to reach it. Paths have `~` expanded.
struct Context {
  std::string name;
  std::string url;
  std::optional<std::string> token_file;
  std::optional<std::string> token_env;
  std::optional<std::string> ca_file;
  bool read_only = false;
  bool watch = false;
  bool operator==(const Context&) const = default;
};

/// Every context known this run, never empty, and the one the console links to.
struct Contexts {
  std::vector<Context> list;
  std::string current;
  /// Named by a file or a flag rather than implied: the header and the link's lines name it.
  bool named = false;

  const Context* find(std::string_view name) const;
  /// The context named `current`.
  const Context& active() const;
  /// The single context "local" at ws://localhost:`port`, as without a file.
  static Contexts local(std::uint16_t port);
};

/// What config.toml gave: its contexts, or "local" and the one line that says why the file was
/// refused ("{file}:7:3: unknown key 'urll'").
struct ContextsRead {
  Contexts contexts;
  std::optional<std::string> problem;
};

/// What a context's defaults depend on.
struct ContextDefaults {
  std::uint16_t port = 8081;  // TUI_PORT, for a url left out
  std::string home;           // what `~` stands for
};

/// Parses config.toml's text; `file` names it in the problem line.
ContextsRead parse_contexts(std::string_view text, const std::string& file, const ContextDefaults& defaults);
/// Reads and parses `file`; a missing file (or none named) is "local" without a problem.
ContextsRead read_contexts(const std::optional<std::filesystem::path>& file, const ContextDefaults& defaults);

/// What the command line and TARNEL_CONTEXT ask for at start.
struct ContextChoice {
  std::optional<std::string> context;  // --context
  std::optional<std::string> gateway;  // --gateway
  std::optional<std::string> env;      // TARNEL_CONTEXT
};

/// Picks the current context: --gateway (a context of its own, named after the URL's host),
/// else --context, else TARNEL_CONTEXT, else the file's `current`. Returns the error line for
/// an unknown name or a bad URL.
std::variant<Contexts, std::string> choose_context(Contexts contexts, const ContextChoice& choice);

/// Why `url` cannot be a Gateway's address, if it cannot: it must be ws:// or wss:// with a host.
std::optional<std::string> url_problem(std::string_view url);

/// The host part of a ws:// or wss:// URL.
std::string url_host(std::string_view url);

}  // namespace config
