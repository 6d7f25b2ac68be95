#pragma once
// Lines meant for standard error, routed through one replaceable sink.
#include <functional>
#include <string_view>

namespace common {

using DiagnosticSink = std::function<void(std::string_view line)>;

/// Replaces where diagnostic lines go (default: standard error, at once). The entry point
/// installs a sink that holds lines while the UI owns the terminal.
void set_diagnostic_sink(DiagnosticSink sink);

/// Writes one line (a line break is added). Safe from any thread.
void diagnostic(std::string_view line);

}  // namespace common
