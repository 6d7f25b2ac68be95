/*
 * Sets up the TLS context, reads the bearer token from its file, checks Authorization headers
 * against it and builds the 401 reply; the check hashes both sides with SHA-256 and compares them
 * in constant time.
 */
#include "secure_gate.hpp"

#include <openssl/crypto.h>
#include <openssl/sha.h>
#include <openssl/ssl.h>

#include <array>
#include <boost/beast/http/field.hpp>
#include <boost/beast/http/status.hpp>
#include <fstream>
#include <stdexcept>

namespace demo {
namespace {

namespace http = boost::beast::http;
namespace ssl = boost::asio::ssl;

using Digest = std::array<unsigned char, SHA256_DIGEST_LENGTH>;

Digest digest(std::string_view text) {
  Digest out{};
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), out.data());
  return out;
}

bool is_bearer_scheme(std::string_view scheme) {
  constexpr std::string_view kBearer = "bearer";
  if (scheme.size() != kBearer.size()) return false;
  for (std::size_t i = 0; i < scheme.size(); ++i) {
    // OR-ing 0x20 lowers an ASCII capital, and for each letter of "bearer" only its two cases map
    // onto it, so "BEARER" passes and "Bearer1" fails on length.
    if ((scheme[i] | 0x20) != kBearer[i]) return false;
  }
  return true;
}

}  // namespace

void load_certificate(ssl::context& context, const std::string& cert_file,
                      const std::string& key_file) {
  // Set on the native handle so that the floor holds for every handshake on this context.
  SSL_CTX_set_min_proto_version(context.native_handle(), TLS1_2_VERSION);
  boost::system::error_code error;
  context.use_certificate_chain_file(cert_file, error);
  if (error)
    throw std::runtime_error("cannot use --tls-cert " + cert_file + ": " + error.message());
  context.use_private_key_file(key_file, ssl::context::pem, error);
  if (error) throw std::runtime_error("cannot use --tls-key " + key_file + ": " + error.message());
}

std::string read_token_file(const std::string& path) {
  std::ifstream file(path);
  std::string token;
  if (!file || !std::getline(file, token))
    throw std::runtime_error("cannot read token file " + path);
  // getline already took the '\n'; this drops the '\r' of a CRLF file, so "abc\r\n" gives "abc".
  if (token.ends_with('\r')) token.pop_back();
  if (token.empty()) throw std::runtime_error("token file " + path + " has an empty first line");
  return token;
}

// The digests have one length whatever was sent, so their comparison takes one time.
bool bearer_matches(std::string_view authorization, std::string_view token) {
  const std::size_t space = authorization.find(' ');
  if (space == std::string_view::npos || !is_bearer_scheme(authorization.substr(0, space)))
    return false;
  // Everything after the first space is the token, so "Bearer  abc" with two spaces sends " abc"
  // and fails.
  const Digest sent = digest(authorization.substr(space + 1));
  const Digest wanted = digest(token);
  return CRYPTO_memcmp(sent.data(), wanted.data(), sent.size()) == 0;
}

http::response<http::string_body> unauthorized(unsigned version) {
  http::response<http::string_body> reply{http::status::unauthorized, version};
  reply.set(http::field::www_authenticate, "Bearer");
  reply.set(http::field::content_type, "application/json");
  reply.keep_alive(false);
  reply.body() = R"({"error":"Unauthorized"})";
  // Sets Content-Length from the body.
  reply.prepare_payload();
  return reply;
}

}  // namespace demo
