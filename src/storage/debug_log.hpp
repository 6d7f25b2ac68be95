#pragma once
// Opt-in debug log for screen changes, input, redraws and failed links: SETUP_PORTAL_DEBUG=1 or
// SETUP_PORTAL_DEBUG_FILE=<path> turns it on; both are read on every call.
#include <chrono>
#include <string>
#include <string_view>

namespace storage::debug_log {

/// Appends "<timestamp> <message>" when enabled; opens the file on the first enabled call.
/// A path that is not a regular file owned by this user (a symlink, a FIFO) is refused with
/// one diagnostic line, and nothing is logged there.
void log(std::string_view message);
void log_screen(std::string_view from, std::string_view to);
void log_input(std::string_view kind, std::string_view detail);
/// Also echoes the message as a diagnostic line when enabled.
void log_flicker_debug(std::string_view label, std::string_view detail);

/// "<unix seconds>.<milliseconds, 3 digits>", or "?.???" before the epoch.
std::string timestamp();
std::string format_timestamp(std::chrono::system_clock::time_point when);

}  // namespace storage::debug_log
