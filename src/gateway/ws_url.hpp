#pragma once
// The parts of a ws:// or wss:// URL that connecting needs.
#include <optional>
#include <string>
#include <string_view>

namespace gateway {

struct WsUrl {
  std::string host;
  std::string port;
  /// "host:port" as written, for the Host header.
  std::string authority;
  /// The path and query, "/" when the URL has none.
  std::string target;
  /// wss://: the link runs over TLS.
  bool tls = false;
};

/// Splits a ws:// or wss:// URL; the port defaults to 80 (443 for wss) and "[v6]" hosts lose
/// their brackets. Nothing for another scheme, an empty host or an empty port.
std::optional<WsUrl> parse_ws_url(std::string_view text);

}  // namespace gateway
