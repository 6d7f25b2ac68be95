/*
 * Sets up the shared TLS client context, names the expected peer on each stream before its
 * handshake, and turns a failed handshake into operator text taken from OpenSSL's verify result.
 */
#include "gateway/link_tls.hpp"

#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <boost/asio/ip/address.hpp>

namespace gateway {

namespace ssl = boost::asio::ssl;

TlsTrust::TlsTrust(const std::string& ca_file) {
  SSL_CTX_set_min_proto_version(context_.native_handle(), TLS1_2_VERSION);
  context_.set_verify_mode(ssl::verify_peer);
  boost::system::error_code error;
  // Without a system store a private CA may still be enough.
  context_.set_default_verify_paths(error);
  // A failure to load the system store is not recorded; only a CA file that cannot be loaded sets
  // problem_, and then context() gives null.
  if (ca_file.empty()) return;
  context_.load_verify_file(ca_file, error);
  if (error) problem_ = "cannot use CA file " + ca_file + ": " + error.message();
}

void expect_host(LinkTransport::Tls& stream, const std::string& host) {
  SSL* ssl = stream.native_handle();
  X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
  boost::system::error_code not_an_address;
  boost::asio::ip::make_address(host, not_an_address);
  // A host that parses as an IP address is matched against the certificate's IP entries and gets
  // no SNI name.
  if (!not_an_address) {
    X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str());
    return;
  }
  X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  SSL_set1_host(ssl, host.c_str());
  SSL_set_tlsext_host_name(ssl, host.c_str());
}

TlsFailure tls_failure(LinkTransport::Tls& stream, const boost::system::error_code& error) {
  const long result = SSL_get_verify_result(stream.native_handle());
  // X509_V_OK means certificate verification did not fail, so the handshake error itself is
  // reported. For example, a self-signed root in the chain maps to "unknown issuer", and an
  // unlisted code reports OpenSSL's text as both reason and detail.
  if (result == X509_V_OK) return {"TLS handshake failed: " + error.message(), error.message()};
  const std::string detail = X509_verify_cert_error_string(result);
  switch (result) {
    case X509_V_ERR_CERT_HAS_EXPIRED: return {"certificate expired", detail};
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH: return {"host name mismatch", detail};
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE: return {"unknown issuer", detail};
    default: return {detail, detail};
  }
}

}  // namespace gateway
