/*
 * Table-driven tests for parse_ws_url. Accepted ws and wss URLs must split into the host, port,
 * authority and request target needed to connect, plus a TLS flag. Other schemes, and URLs whose
 * host, port or bracketed address is empty, must give no result.
 */
#include "gateway/ws_url.hpp"

#include <gtest/gtest.h>

#include <string>

namespace gateway {
namespace {

TEST(WsUrl, SplitsWhatConnectingNeeds) {
  struct Case {
    const char* url;
    const char* host;
    const char* port;
    const char* authority;
    const char* target;
    bool tls = false;
  };
  // In these cases the fragment is dropped and the query stays in the target. Brackets stay in the
  // authority but not in the host. A missing port becomes 80 for ws and 443 for wss, and an absent
  // path becomes "/".
  const Case cases[] = {
      {"ws://127.0.0.1:3001/gateway?x=1#top", "127.0.0.1", "3001", "127.0.0.1:3001", "/gateway?x=1"},
      {"ws://gateway.local", "gateway.local", "80", "gateway.local", "/"},
      {"ws://[::1]:3001", "::1", "3001", "[::1]:3001", "/"},
      {"ws://[::1]/", "::1", "80", "[::1]", "/"},
      {"ws://host:1?q", "host", "1", "host:1", "/?q"},
      {"wss://gateway.example/fleet", "gateway.example", "443", "gateway.example", "/fleet", true},
      {"wss://[::1]:8443", "::1", "8443", "[::1]:8443", "/", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    const auto url = parse_ws_url(c.url);
    ASSERT_TRUE(url);
    EXPECT_EQ(url->host, c.host);
    EXPECT_EQ(url->port, c.port);
    EXPECT_EQ(url->authority, c.authority);
    EXPECT_EQ(url->target, c.target);
    EXPECT_EQ(url->tls, c.tls);
  }
}

TEST(WsUrl, RefusesOtherSchemesAndEmptyParts) {
  for (const char* text : {"http://host/", "https://host/", "wss:/host/", "ws://", "wss://", "ws://:3001/", "ws://host:/", "ws://[]:1"}) {
    EXPECT_FALSE(parse_ws_url(text)) << text;
  }
}

}  // namespace
}  // namespace gateway
