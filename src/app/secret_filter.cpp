#include "app/secret_filter.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <utility>
#include <vector>

namespace app {
namespace {

// Names of secrets that rarely sit inside an ordinary word, found anywhere in a name part.
constexpr std::array<std::string_view, 11> SECRET_STEMS = {"secret",   "token",      "passw",  "passphrase",
                                                           "passcode", "credential", "cookie", "bearer",
                                                           "session",  "authoriz",   "authent"};
// Short names, matched as a whole name part only ("pin" but not "ping", "key" but not "monkey").
constexpr std::array<std::string_view, 18> SECRET_NAMES = {"key",       "keys", "apikey", "privkey", "privatekey",
                                                           "accesskey", "pass", "pwd",    "pw",      "auth",
                                                           "oauth",     "pin",  "pins",   "pincode", "creds",
                                                           "cred",      "sid",  "otp"};
// Secret names that also stand alone as words, so that a name ending in one, with its value in
// the next word, is a secret ("set password x", "--apitoken x"). Other stems ("session",
// "tokenizer") are too common in prose for that.
constexpr std::array<std::string_view, 12> SECRET_WORDS = {"secret",      "secrets",    "token",         "password",
                                                           "passwd",      "passphrase", "passcode",      "credential",
                                                           "credentials", "bearer",     "authorization", "cookie"};
// Parts that hold a stem but count model tokens ("maxTokens", "tokens_used"), never a secret.
constexpr std::string_view TOKEN_COUNT = "tokens";
// Prefixes of well-known issued tokens, with the least length that follows in a real one.
struct TokenPrefix {
  std::string_view prefix;
  std::size_t rest;
};
constexpr std::array<TokenPrefix, 16> TOKEN_PREFIXES = {{
    {"sk-", 16},
    {"sk_live_", 16},
    {"rk_live_", 16},
    {"ghp_", 20},
    {"gho_", 20},
    {"ghu_", 20},
    {"ghs_", 20},
    {"ghr_", 20},
    {"github_pat_", 20},
    {"glpat-", 16},
    {"xoxb-", 10},
    {"xoxp-", 10},
    {"AIza", 30},
    {"ya29.", 20},
    {"hf_", 20},
    {"npm_", 30},
}};
constexpr std::size_t LONG_WORD = 20;
constexpr std::size_t MANY_DISTINCT = 12;  // a random 20-character key has about 17

bool is_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }
bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
char to_lower(char c) { return is_upper(c) ? static_cast<char>(c - 'A' + 'a') : c; }

std::vector<std::string_view> split_words(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t start = 0;
  while (start < line.size()) {
    const auto end = std::min(line.find_first_of(" \t", start), line.size());
    if (end > start) words.push_back(line.substr(start, end - start));
    start = end + 1;
  }
  return words;
}

// A name part: a run of letters and digits, cut where a lower-case letter meets an upper-case
// one ("apiKey" is "api", "Key").
struct Part {
  std::string lowered;
  std::size_t end;  // offset just past the part in its word
};

std::vector<Part> name_parts(std::string_view word) {
  std::vector<Part> parts;
  for (std::size_t i = 0; i < word.size();) {
    if (!is_alnum(word[i])) {
      ++i;
      continue;
    }
    std::string lowered;
    do {
      lowered.push_back(to_lower(word[i]));
      ++i;
    } while (i < word.size() && is_alnum(word[i]) &&
             !(is_upper(word[i]) && !is_upper(word[i - 1]) && !is_digit(word[i - 1])));
    parts.push_back({std::move(lowered), i});
  }
  return parts;
}

template <std::size_t N>
bool is_one_of(const std::array<std::string_view, N>& names, const std::string& part) {
  return std::find(names.begin(), names.end(), part) != names.end();
}

// A name whose value is given right after it: "apiKey=", "refresh_token:".
bool names_a_secret(const std::string& part) {
  return is_one_of(SECRET_NAMES, part) ||
         (part != TOKEN_COUNT && std::any_of(SECRET_STEMS.begin(), SECRET_STEMS.end(), [&](std::string_view stem) {
            return part.find(stem) != std::string::npos;
          }));
}

// A name whose value is the next word: "--passwd x", "set secretKey x", "bearer x".
bool names_a_secret_word(const std::string& part) {
  return is_one_of(SECRET_NAMES, part) || std::any_of(SECRET_WORDS.begin(), SECRET_WORDS.end(),
                                                      [&](std::string_view word) { return part.ends_with(word); });
}

// "pwd=x", "token:x", a JSON key ("\"apiKey\":", "'pw':"), or a word ending in the name with a
// value in the next word. Only the part right before the value counts: "tokens_used=5" and
// "secret_name=db" name no secret.
bool names_a_value(std::string_view word, bool value_follows) {
  const auto parts = name_parts(word);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::size_t end = word.find_first_not_of("\"'\\", parts[i].end);
    const bool assigned = end < word.size() && (word[end] == '=' || word[end] == ':');
    if (assigned && names_a_secret(parts[i].lowered)) return true;
    if (i + 1 == parts.size() && value_follows && names_a_secret_word(parts[i].lowered)) return true;
  }
  return false;
}

// "password = x" and the JSON '"token" : "x"' name their value as "password=x" does.
std::string joined_to_values(std::string_view line) {
  std::string out;
  for (const char c : line) {
    if (c == '=' || c == ':') {
      while (!out.empty() && (out.back() == ' ' || out.back() == '\t')) out.pop_back();
    }
    out.push_back(c);
  }
  return out;
}

// scheme://user:password@host
bool has_user_info(std::string_view word) {
  const auto scheme = word.find("://");
  if (scheme == std::string_view::npos) return false;
  const auto rest = word.substr(scheme + 3);
  const auto at = rest.find('@');
  return at != std::string_view::npos && at > 0 && rest.substr(0, at).find('/') == std::string_view::npos;
}

// A long run of letters and digits mixed as random keys are, not as words and numbers are. Many
// distinct characters stand in for high entropy, which would need log2 from libm.
bool random_looking(std::string_view run) {
  if (run.size() < LONG_WORD || std::none_of(run.begin(), run.end(), is_digit) ||
      std::all_of(run.begin(), run.end(), is_digit)) {
    return false;
  }
  std::array<bool, 256> seen{};
  std::size_t distinct = 0;
  for (const char c : run) distinct += !std::exchange(seen[static_cast<unsigned char>(c)], true);
  return distinct >= MANY_DISTINCT;
}

bool has_issued_token(std::string_view word) {
  // The token may follow "key=" or sit in quotes.
  for (std::size_t start = 0; start < word.size(); ++start) {
    if (start > 0 && is_alnum(word[start - 1])) continue;
    const auto rest = word.substr(start);
    for (const auto& [prefix, least] : TOKEN_PREFIXES) {
      if (rest.starts_with(prefix) && rest.size() >= prefix.size() + least) return true;
    }
    // AWS access key ids: AKIA or ASIA and sixteen upper-case letters or digits.
    if ((rest.starts_with("AKIA") || rest.starts_with("ASIA")) && rest.size() >= 20 &&
        std::all_of(rest.begin() + 4, rest.begin() + 20, [](char c) { return is_upper(c) || is_digit(c); })) {
      return true;
    }
  }
  std::size_t start = 0;
  while (start < word.size()) {
    const auto end = std::find_if(word.begin() + static_cast<std::ptrdiff_t>(start), word.end(),
                                  [](char c) { return !is_alnum(c); }) -
                     word.begin();
    if (random_looking(word.substr(start, static_cast<std::size_t>(end) - start))) return true;
    start = static_cast<std::size_t>(end) + 1;
  }
  return false;
}

}  // namespace

bool looks_secret(std::string_view line) {
  const std::string joined = joined_to_values(line);
  const auto words = split_words(joined);
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (names_a_value(words[i], i + 1 < words.size()) || has_user_info(words[i]) || has_issued_token(words[i])) {
      return true;
    }
  }
  return false;
}

}  // namespace app
