#pragma once
// What guards the WebSocket port when asked: TLS with the server's certificate, and the bearer
// token every upgrade must carry.
#include <boost/asio/ssl/context.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <string>
#include <string_view>

namespace demo {

/// Loads the certificate chain and its key into a server context, TLS 1.2 at least. Throws with
/// a line naming the file that could not be used.
void load_certificate(boost::asio::ssl::context& context, const std::string& cert_file,
                      const std::string& key_file);

/// The first line of the file at `path`: the token clients must send. Throws when the file
/// cannot be read or its first line is empty.
std::string read_token_file(const std::string& path);

/// Whether an Authorization header carries `token` as its Bearer token. Compared in constant
/// time, so that the time of a refusal tells nothing of the token.
bool bearer_matches(std::string_view authorization, std::string_view token);

/// The answer to an upgrade without the right token: 401, and the connection closes after it.
boost::beast::http::response<boost::beast::http::string_body> unauthorized(unsigned version);

}  // namespace demo
