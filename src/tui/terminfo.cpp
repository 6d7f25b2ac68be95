#include "tui/terminfo.hpp"

// Last: term.h defines macros with common names (lines, columns, tab...).
#include <term.h>

namespace tui {

std::optional<TerminfoColors> terminfo_colors(const std::string& term) {
  int err = 0;
  // -1: no descriptor to check; the entry alone is wanted, not the terminal's settings.
  if (::setupterm(term.c_str(), -1, &err) != 0) return std::nullopt;
  TerminfoColors found;
  found.direct = ::tigetflag("RGB") > 0 || ::tigetflag("Tc") > 0 || ::tigetnum("RGB") > 0;
  found.colors = ::tigetnum("colors");
  const char* cup = ::tigetstr("cup");
  found.cursor_addressing = cup != nullptr && cup != reinterpret_cast<const char*>(-1);
  ::del_curterm(cur_term);
  return found;
}

}  // namespace tui
