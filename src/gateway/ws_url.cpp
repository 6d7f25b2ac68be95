#include "gateway/ws_url.hpp"

namespace gateway {
namespace {

// Splits "host:port" or "[v6]:port".
bool split_authority(std::string_view authority, WsUrl& url) {
  std::string_view host = authority;
  std::string_view port = url.tls ? "443" : "80";
  const std::size_t colon = authority.rfind(':');
  const std::size_t bracket = authority.rfind(']');
  // A colon counts as the port separator only after any closing bracket: "[::1]:8080" gives host
  // "[::1]" and port 8080, while "[::1]" keeps the default port.
  if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  url.host = host;
  url.port = port;
  url.authority = authority;
  return !host.empty() && !port.empty();
}

}  // namespace

std::optional<WsUrl> parse_ws_url(std::string_view text) {
  WsUrl url;
  url.tls = text.starts_with("wss://");
  if (!url.tls && !text.starts_with("ws://")) return std::nullopt;
  text.remove_prefix(url.tls ? 6 : 5);
  // The authority ends at the first '/', '?' or '#', or at the end of the text.
  const std::size_t end = text.find_first_of("/?#");
  if (!split_authority(text.substr(0, end), url)) return std::nullopt;
  const std::string_view rest = end == std::string_view::npos ? "" : text.substr(end);
  const std::string_view target = rest.substr(0, rest.find('#'));
  // Built by appending: GCC 12 at -O3 warns falsely (-Wrestrict) about inserting or assigning.
  url.target.reserve(target.size() + 1);
  if (!target.starts_with('/')) url.target.push_back('/');
  url.target.append(target);
  return url;
}

}  // namespace gateway
