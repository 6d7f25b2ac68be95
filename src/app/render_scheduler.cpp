#include "app/render_scheduler.hpp"

#include <chrono>
#include <cstdlib>
#include <string>

#include "app/environment.hpp"

namespace app {
namespace {

constexpr auto LOCAL_INTERVAL = std::chrono::milliseconds(8);
constexpr auto WEB_INTERVAL = std::chrono::milliseconds(50);

}  // namespace

bool detect_web_terminal() {
  if (auto run_mode = env_text("RUN_MODE")) {
    const std::string lowered = lower(*run_mode);
    if (lowered == "web" || lowered == "browser") return true;
    if (lowered == "local") return false;
  }
  if (env_text("AWS_EXECUTION_ENV") || env_text("CLOUDSHELL")) return true;
  return env_text("TUI_WEB") == std::optional<std::string>("1");
}

RenderScheduler::RenderScheduler()
    : last_render(Clock::now()),
      min_interval(detect_web_terminal() ? Clock::duration(WEB_INTERVAL) : Clock::duration(LOCAL_INTERVAL)),
      is_web(min_interval == Clock::duration(WEB_INTERVAL)) {}

bool RenderScheduler::request_render(const char* /*reason*/, Clock::time_point now) {
  ++request_count;
  render_requested = true;
  if (now - last_render >= min_interval) render_due = true;
  return render_due;
}

void RenderScheduler::force_render(const char* reason) {
  request_render(reason);
  render_due = true;
}

bool RenderScheduler::should_render(Clock::time_point now) {
  if (!render_requested) return false;
  if (!render_due && now - last_render < min_interval) return false;
  last_render = now;
  render_requested = false;
  render_due = false;
  return true;
}

Clock::time_point RenderScheduler::next_deadline() const {
  if (!render_requested) return Clock::time_point::max();
  if (render_due) return Clock::time_point::min();
  return last_render + min_interval;
}

}  // namespace app
