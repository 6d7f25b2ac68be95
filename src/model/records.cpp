/*
 * Maps a wire log-level word to LogLevel by exact, case-sensitive match, so "Error" becomes Info.
 */
#include "model/records.hpp"

namespace model {

LogLevel log_level_from_wire(std::string_view text) {
  if (text == "success") return LogLevel::Success;
  if (text == "warning") return LogLevel::Warning;
  if (text == "error") return LogLevel::Error;
  return LogLevel::Info;
}

}  // namespace model
