#include "app/render_scheduler.hpp"

#include <chrono>

namespace app {
namespace {

constexpr auto LOCAL_INTERVAL = std::chrono::milliseconds(8);
constexpr auto WEB_INTERVAL = std::chrono::milliseconds(50);

}  // namespace

RenderScheduler::RenderScheduler(bool web)
    : last_render(Clock::now()),
      min_interval(web ? Clock::duration(WEB_INTERVAL) : Clock::duration(LOCAL_INTERVAL)),
      is_web(web) {}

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
