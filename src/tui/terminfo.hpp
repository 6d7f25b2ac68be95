#pragma once
// The terminal database's word on a terminal's colours.
#include <optional>
#include <string>

namespace tui {

struct TerminfoColors {
  bool direct = false;             // the RGB or Tc flag: 24-bit colour by SGR 38;2
  int colors = -1;                 // the `colors` number; -1 when the entry has none
  bool cursor_addressing = false;  // `cup`: the terminal can place the cursor
};

/// Looks `term` up in the terminal database; absent when the database does not know it.
/// Not thread-safe (the database's reader keeps global state); meant for start-up.
std::optional<TerminfoColors> terminfo_colors(const std::string& term);

}  // namespace tui
