#pragma once
// A server's close frame whose reason is not UTF-8, rewritten before the WebSocket stream reads it.
#include <cstddef>
#include <cstdint>

namespace gateway {

/// Watches the bytes from the server (the handshake reply, then frames) for a close frame whose
/// reason is not UTF-8. RFC 6455 asks for the answer 1007, but Beast's stream answers such a
/// frame with 1002 and has no option to say otherwise; it echoes the code of a close frame it
/// accepts, though. So such a frame is passed on with code 1007 and its reason masked by '?'.
class CloseReasonCheck {
 public:
  /// Checks `data` from `from` on, rewriting in place; returns how much of it may be passed on.
  /// A close frame is passed on whole or not at all, so the end of one may wait for the next read.
  std::size_t check(unsigned char* data, std::size_t size, std::size_t from);

  /// Whether a close frame was rewritten.
  bool masked_a_reason() const { return masked_a_reason_; }

 private:
  void skip_header_byte(unsigned char byte);
  std::size_t check_frame(unsigned char* frame, std::size_t available);

  int blank_line_ = 0;
  std::uint64_t payload_left_ = 0;
  bool masked_a_reason_ = false;
};

}  // namespace gateway
