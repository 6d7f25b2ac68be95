#include "gateway/close_reason_check.hpp"

#include <algorithm>

#include <boost/beast/websocket/detail/utf8_checker.hpp>

namespace gateway {

std::size_t CloseReasonCheck::check(unsigned char* data, std::size_t size, std::size_t from) {
  std::size_t at = from;
  while (at < size) {
    if (blank_line_ < 4) {
      skip_header_byte(data[at++]);
    } else if (payload_left_ > 0) {
      const std::size_t skipped = std::min<std::uint64_t>(payload_left_, size - at);
      at += skipped;
      payload_left_ -= skipped;
    } else if (const std::size_t frame = check_frame(data + at, size - at)) {
      at += frame;
    } else {
      break;
    }
  }
  return at;
}

// The handshake reply ends with an empty line; frames follow it.
void CloseReasonCheck::skip_header_byte(unsigned char byte) {
  static constexpr char end[] = "\r\n\r\n";
  if (byte == static_cast<unsigned char>(end[blank_line_])) {
    ++blank_line_;
  } else {
    blank_line_ = byte == '\r' ? 1 : 0;
  }
}

// The bytes of the frame's head that were checked (and of a close frame, all of it), or 0
// when more must be read first.
std::size_t CloseReasonCheck::check_frame(unsigned char* frame, std::size_t available) {
  if (available < 2) return 0;
  const bool masked = (frame[1] & 0x80) != 0;
  const unsigned short short_size = frame[1] & 0x7F;
  const std::size_t extended = short_size == 126 ? 2 : short_size == 127 ? 8 : 0;
  const std::size_t head = 2 + extended + (masked ? 4 : 0);
  if (available < head) return 0;
  std::uint64_t size = short_size;
  if (extended > 0) {
    size = 0;
    for (std::size_t i = 0; i < extended; ++i) size = size << 8 | frame[2 + i];
  }
  // Anything else malformed is the stream's to refuse.
  const bool close = (frame[0] & 0x0F) == 0x8 && !masked && size <= 125;
  if (!close) {
    payload_left_ = size;
    return head;
  }
  if (available < head + size) return 0;
  unsigned char* payload = frame + head;
  if (size > 2 && !boost::beast::websocket::detail::check_utf8(reinterpret_cast<const char*>(payload + 2), size - 2)) {
    payload[0] = 0x03;  // 1007: invalid frame payload data
    payload[1] = 0xEF;
    std::fill(payload + 2, payload + size, '?');
    masked_a_reason_ = true;
  }
  return head + size;
}

}  // namespace gateway
