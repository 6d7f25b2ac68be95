#pragma once
// Questions to the terminal whose answers come back as input.
#include <chrono>
#include <optional>
#include <vector>

#include "tui/color_depth.hpp"
#include "tui/input.hpp"

namespace tui {

struct BackgroundAnswer {
  std::optional<Rgb> background;  // absent when the terminal did not say in time
  std::vector<Event> events;      // everything else read meanwhile (keys typed early), in order
};

/// Asks the terminal on `out_fd` for its background colour (OSC 11), then for its device
/// attributes (DA1), which every terminal answers: that answer, coming after the first, means
/// the terminal does not know the colour query. Reads `in_fd` into `decoder` until either answer
/// arrives or `limit` has passed, and never longer. A terminal that answers late is still
/// understood by `decoder` later on. Failures to write or read end the wait early.
BackgroundAnswer query_background(int in_fd, int out_fd, InputDecoder& decoder, std::chrono::milliseconds limit);

}  // namespace tui
