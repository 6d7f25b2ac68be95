/*
 * Sends the background-colour and device-attributes questions in one write, then polls and reads
 * the input descriptor until the deadline, feeding every byte to the caller's decoder. The colour
 * answer fills the result, a device-attributes answer ends the wait, and all other decoded events
 * are kept in order for the caller.
 */
#include "tui/terminal_query.hpp"

#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string_view>

#include "tui/terminal.hpp"

namespace tui {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kBackgroundQuery = "\x1b]11;?\x1b\\";
constexpr std::string_view kAttributesQuery = "\x1b[c";

// Waits for input until `deadline`; false when none came or the descriptor failed.
bool wait_readable(int fd, Clock::time_point deadline) {
  for (;;) {
    const auto now = Clock::now();
    if (now >= deadline) return false;
    pollfd p{fd, POLLIN, 0};
    // Rounded up so that a remainder under a millisecond still waits 1 ms instead of polling with
    // 0 and spinning.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
    const int ready = ::poll(&p, 1, static_cast<int>(ms));
    // Ready without POLLIN, such as a hang-up or error alone, ends the wait.
    if (ready > 0) return (p.revents & POLLIN) != 0;
    if (ready == 0 || errno != EINTR) return false;
  }
}

// Sorts decoded events into the answer; true once the wait is over.
bool take(std::vector<Event>&& events, BackgroundAnswer& answer) {
  bool done = false;
  for (auto& e : events) {
    // Only the first colour answer is taken; a repeat falls through to events.
    if (const auto* c = std::get_if<BackgroundColorEvent>(&e); c && !answer.background) {
      answer.background = Rgb{c->r, c->g, c->b};
      done = true;
    } else if (std::holds_alternative<DeviceAttributesEvent>(e)) {
      done = true;
    } else {
      answer.events.push_back(std::move(e));
    }
  }
  return done;
}

}  // namespace

BackgroundAnswer query_background(int in_fd, int out_fd, InputDecoder& decoder, std::chrono::milliseconds limit) {
  BackgroundAnswer answer;
  const auto deadline = Clock::now() + limit;
  std::string query(kBackgroundQuery);
  query += kAttributesQuery;
  // Both questions go in one write so the attributes answer follows the colour one; a failed write
  // returns an empty answer.
  if (!write_all(out_fd, query)) return answer;
  std::array<char, 4096> buf{};
  bool done = false;
  while (!done && wait_readable(in_fd, deadline)) {
    const ssize_t n = ::read(in_fd, buf.data(), buf.size());
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) break;
    done = take(decoder.feed(std::string_view(buf.data(), static_cast<std::size_t>(n))), answer);
  }
  return answer;
}

}  // namespace tui
