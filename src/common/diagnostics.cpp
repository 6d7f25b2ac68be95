/*
 * Sends each diagnostic line to the installed sink, or straight to standard error when no sink is
 * set. One mutex guards the sink and serialises every line.
 */
#include "common/diagnostics.hpp"

#include <unistd.h>

#include <mutex>
#include <string>

namespace common {
namespace {

std::mutex sink_mutex;
DiagnosticSink current_sink;

void write_stderr(std::string_view line) {
  std::string text(line);
  text.push_back('\n');
  std::string_view rest = text;
  // write may accept fewer bytes than asked, so the loop continues with the rest; a failed or
  // zero-byte write drops the remainder.
  while (!rest.empty()) {
    const ssize_t n = ::write(STDERR_FILENO, rest.data(), rest.size());
    if (n <= 0) return;
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

void set_diagnostic_sink(DiagnosticSink sink) {
  std::lock_guard lock(sink_mutex);
  current_sink = std::move(sink);
}

void diagnostic(std::string_view line) {
  std::lock_guard lock(sink_mutex);
  if (current_sink) {
    current_sink(line);
  } else {
    write_stderr(line);
  }
}

}  // namespace common
