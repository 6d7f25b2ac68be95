#include "app/records.hpp"

namespace app {

std::int64_t unix_millis_now() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

LogLevel log_level_from_wire(std::string_view text) {
  if (text == "success") return LogLevel::Success;
  if (text == "warning") return LogLevel::Warning;
  if (text == "error") return LogLevel::Error;
  return LogLevel::Info;
}

}  // namespace app
