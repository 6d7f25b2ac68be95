#include "config/token.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace config {
namespace {

// Tokens are short; a larger file is not one.
constexpr std::size_t MAX_TOKEN_BYTES = 16 * 1024;

std::string trimmed(std::string text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// Prints only the permission bits as four octal digits, so a st_mode of 0100644 prints 0644.
std::string mode_text(mode_t mode) {
  char octal[8];
  std::snprintf(octal, sizeof octal, "%04o", static_cast<unsigned>(mode & 07777));
  return octal;
}

// The mode is judged on the open descriptor, so a file swapped in after the check is never read.
TokenRead read_open(int fd, const std::string& path) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return {{}, path + ": " + std::strerror(errno)};
  if (!S_ISREG(info.st_mode)) return {{}, path + ": not a regular file"};
  // Any group or other read bit refuses the file, and "others" is named when both bits are set.
  // Write or execute bits alone are allowed.
  if (info.st_mode & (S_IRGRP | S_IROTH)) {
    const char* who = (info.st_mode & S_IROTH) ? "others" : "group";
    return {{}, path + ": mode " + mode_text(info.st_mode) + " is readable by " + who + "; chmod 600 it"};
  }
  // One byte past the limit is read so that an oversized file can be told apart; a read
  // interrupted by a signal (EINTR) is retried.
  std::string text(MAX_TOKEN_BYTES + 1, '\0');
  std::size_t got = 0;
  while (got < text.size()) {
    const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return {{}, path + ": " + std::strerror(errno)};
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got > MAX_TOKEN_BYTES) return {{}, path + ": larger than a token"};
  text.resize(got);
  std::string token = trimmed(std::move(text));
  if (token.empty()) return {{}, path + ": holds no token"};
  return {std::move(token), std::nullopt};
}

TokenRead read_file(const std::string& path) {
  // O_NONBLOCK keeps open from blocking on a FIFO, which fstat then refuses as not a regular file.
  // O_NOCTTY keeps a terminal path from becoming the controlling terminal.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return {{}, path + ": " + std::strerror(errno)};
  TokenRead read = read_open(fd, path);
  ::close(fd);
  return read;
}

// Over ws:// a bearer token crosses the network readable by anyone on the path.
bool sent_in_clear(const Context& context) {
  if (!context.url.starts_with("ws://")) return false;
  const std::string host = url_host(context.url);
  return host != "localhost" && !host.starts_with("127.") && host != "::1";
}

}  // namespace

TokenRead read_token(const Context& context, const std::function<std::optional<std::string>(const char*)>& env) {
  const bool has_token = context.token_file || context.token_env;
  if (has_token && sent_in_clear(context)) return {{}, context.name + ": a token is sent only over wss:// or to this machine"};
  if (context.token_file) return read_file(*context.token_file);
  // A context with neither token_file nor token_env yields an empty token and no problem.
  if (!context.token_env) return {};
  const auto value = env(context.token_env->c_str());
  const std::string token = value ? trimmed(*value) : std::string();
  if (token.empty()) return {{}, "token_env " + *context.token_env + " is not set"};
  return {token, std::nullopt};
}

}  // namespace config
