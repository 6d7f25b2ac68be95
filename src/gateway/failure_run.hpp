#pragma once
// Failures that repeat the one reported last, folded into a count.
#include <cstddef>
#include <optional>
#include <variant>

#include "gateway/inbox.hpp"
#include "gateway/websocket_client.hpp"

namespace gateway {

using Failure = std::variant<Disconnected, Error>;

/// The failure reported last and how often it repeated since. A repeat is judged by what the
/// operator reads (code and reason, or text), so one line and a count cover it.
class FailureRun {
 public:
  explicit FailureRun(Inbox& inbox) : inbox_(inbox) {}

  /// Pushes the failure that ended an attempt or a link, quiet when it repeats the failure
  /// reported last. `lost` puts ConnectionLost before it; `after_link` tells that it ended a
  /// link that never proved healthy.
  void report(Failure failure, bool lost, bool after_link);

  /// Pushes Repeated when the failure repeated (or `recovered`), and forgets it.
  void end(bool recovered);

  /// Links keep failing the same way before proving healthy.
  bool links_keep_failing() const { return failure_.has_value() && after_link_ && repeats_ > 0; }
  /// The failure reported last ended a link, not an attempt.
  bool after_link() const { return after_link_; }

 private:
  Inbox& inbox_;
  std::optional<Failure> failure_;
  std::size_t repeats_ = 0;
  bool after_link_ = false;
};

}  // namespace gateway
