#pragma once
// What a wss:// link trusts and checks, and the operator's words when the check fails.
#include <memory>
#include <string>

#include <boost/asio/ssl/context.hpp>
#include <boost/system/error_code.hpp>

#include "gateway/link_transport.hpp"

namespace gateway {

/// The TLS settings every wss:// attempt of one client shares: TLS 1.2 or later, the peer's
/// certificate verified against the system's store and `ca_file`.
class TlsTrust {
 public:
  /// `ca_file` empty: the system's store alone.
  explicit TlsTrust(const std::string& ca_file);

  /// Nothing when the trust could not be set up; then problem() says why.
  boost::asio::ssl::context* context() { return problem_.empty() ? &context_ : nullptr; }
  const std::string& problem() const { return problem_; }

 private:
  boost::asio::ssl::context context_{boost::asio::ssl::context::tls_client};
  std::string problem_;
};

/// Before the handshake: the certificate must name `host`, which SNI sends when it is a name.
void expect_host(LinkTransport::Tls& stream, const std::string& host);

/// Why a TLS handshake failed, as the operator reads it ("certificate expired", "host name
/// mismatch", "unknown issuer", ...), and in OpenSSL's words.
struct TlsFailure {
  std::string reason;
  std::string detail;
};
TlsFailure tls_failure(LinkTransport::Tls& stream, const boost::system::error_code& error);

}  // namespace gateway
