#pragma once
// The Error records of failed attempts and failed links.
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include <boost/system/error_code.hpp>

#include "gateway/websocket_client.hpp"

namespace gateway {

/// The longest message the client reads; a longer one is read past and dropped.
inline constexpr std::size_t kMaxMessageBytes = 16 * 1024 * 1024;
/// The longest message the link survives: reading past a longer one is not worth the wait.
inline constexpr std::size_t kMaxLinkMessageBytes = std::size_t{1} << 30;

/// An attempt that failed at `step`: "Failed to connect to WebSocket server", then ": " and
/// `reason` when there is one.
Error attempt_error(std::string step, std::string detail, std::string_view reason = {});

/// A link that failed at `step`: "Connection error: " and the operator's wording of `error`.
Error link_error(std::string step, const boost::system::error_code& error);

/// The operator's wording of a read or write failure.
std::string describe(const boost::system::error_code& error);

/// "10 s", or "250 ms" for the short waits of tests.
std::string duration_text(std::chrono::milliseconds wait);

}  // namespace gateway
