#pragma once
// The console's command line: its options, and what --help and the man page say.
#include <optional>
#include <span>
#include <string>
#include <variant>

namespace app::cli {

inline constexpr const char* PROGRAM = "tarnel-console";

struct Options {
  bool help = false;
  bool version = false;
  bool no_boot = false;
  std::optional<std::string> context;  // --context NAME
  std::optional<std::string> gateway;  // --gateway URL
};

/// `args` excludes the program name. Returns the options, or an error text for an argument
/// that is not one of them.
std::variant<Options, std::string> parse(std::span<const char* const> args);

/// The one-line synopsis, ending in a line break.
std::string usage();

/// The whole --help text, with the files at the places they resolve to in this environment.
std::string help();

/// The man page's sections that --help shares, in scdoc: options, environment, files (where
/// each is looked for) and exit status.
std::string man_sections();

}  // namespace app::cli
