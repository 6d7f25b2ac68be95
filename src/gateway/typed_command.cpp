// What the operator types as a command: read strictly, so that what goes out is what was typed.
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "gateway/requests.hpp"

namespace gateway {
namespace {

using nlohmann::json;

// Integers past 2^53 lose digits in a Gateway that reads numbers as doubles.
constexpr std::uint64_t kExactInteger = std::uint64_t{1} << 53;
constexpr std::size_t kMaxDepth = 64;

std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

bool is_utf8(std::string_view text) {
  try {
    (void)json(std::string(text)).dump();  // the writer refuses what is not UTF-8
    return true;
  } catch (const json::type_error&) {
    return false;
  }
}

// An integer literal's value past 2^53 either way; a float from one (no '.', no exponent) has
// overflowed 64 bits, so it is past too.
bool inexact_integer(const json& number, std::string_view literal) {
  if (number.is_number_unsigned()) return number.get<std::uint64_t>() > kExactInteger;
  if (number.is_number_integer()) return number.get<std::int64_t>() < -static_cast<std::int64_t>(kExactInteger);
  return number.is_number_float() && literal.find_first_of(".eE") == std::string_view::npos;
}

// Builds the object while refusing, with the reason, what the plain parser would change
// silently: a member given twice (it keeps the last), an integer that loses digits, and nesting
// deeper than kMaxDepth, which no command needs and whose echo an answer may not carry back.
class TypedObjectReader : public nlohmann::detail::json_sax_dom_parser<json> {
  using Base = nlohmann::detail::json_sax_dom_parser<json>;

 public:
  explicit TypedObjectReader(json& root) : Base(root, /*allow_exceptions=*/false) {}

  bool start_object(std::size_t size) {
    keys_.emplace_back();
    return deeper() && Base::start_object(size);
  }
  bool key(string_t& name) {
    if (!keys_.back().insert(name).second) return refuse("\"" + name + "\" is given twice");
    return Base::key(name);
  }
  bool end_object() {
    keys_.pop_back();
    --depth_;
    return Base::end_object();
  }
  bool start_array(std::size_t size) { return deeper() && Base::start_array(size); }
  bool end_array() {
    --depth_;
    return Base::end_array();
  }
  bool number_unsigned(number_unsigned_t value) {
    return exact(json(value), std::to_string(value)) && Base::number_unsigned(value);
  }
  bool number_integer(number_integer_t value) {
    return exact(json(value), std::to_string(value)) && Base::number_integer(value);
  }
  bool number_float(number_float_t value, const string_t& literal) {
    return exact(json(value), literal) && Base::number_float(value, literal);
  }

  const std::string& reason() const { return reason_; }

 private:
  bool refuse(std::string reason) {
    reason_ = std::move(reason);
    return false;
  }
  bool deeper() {
    return ++depth_ <= kMaxDepth || refuse("the data nests deeper than " + std::to_string(kMaxDepth) + " levels");
  }
  bool exact(const json& number, const std::string& literal) {
    return !inexact_integer(number, literal) ||
           refuse(literal + " is past 2^53 and would lose digits: quote it to send it as text");
  }

  std::vector<std::set<std::string>> keys_;
  std::size_t depth_ = 0;
  std::string reason_;
};

std::variant<json, std::string> parse_object(std::string_view text) {
  json object;
  TypedObjectReader reader(object);
  const bool read = json::sax_parse(text, &reader) && !reader.is_errored();
  if (!reader.reason().empty()) return reader.reason();
  if (!read || !object.is_object()) return std::string("the data is not one JSON object");
  return object;
}

// Numbers and true/false as JSON; anything else, an integer that would lose digits among them,
// as the text typed.
json scalar(const std::string& value) {
  if (value == "true") return true;
  if (value == "false") return false;
  const json number = json::parse(value, nullptr, false);
  return number.is_number() && !inexact_integer(number, value) ? number : json(value);
}

std::variant<json, std::string> parse_pairs(std::string_view text) {
  json object = json::object();
  std::istringstream words{std::string(text)};
  for (std::string word; words >> word;) {
    const auto eq = word.find('=');
    if (eq == 0 || eq == std::string::npos) return "'" + word + "' is not key=value";
    const std::string name = word.substr(0, eq);
    if (object.contains(name)) return "'" + name + "' is given twice";
    object[name] = scalar(word.substr(eq + 1));
  }
  return object;
}

}  // namespace

std::variant<Typed, std::string> parse_typed(std::string_view text) {
  if (!is_utf8(text)) return std::string("the text is not valid UTF-8");
  text = trimmed(text);
  const auto space = text.find(' ');
  const std::string_view name = text.substr(0, space);
  if (space == std::string_view::npos || name.find('.') == std::string_view::npos) {
    return Typed{std::string(text), std::nullopt};
  }
  const std::string_view data = trimmed(text.substr(space));
  auto parsed = data.starts_with('{') ? parse_object(data) : parse_pairs(data);
  if (auto* reason = std::get_if<std::string>(&parsed)) return std::move(*reason);
  return Typed{std::string(name), std::move(std::get<json>(parsed))};
}

}  // namespace gateway
