#include "storage/strict_json.hpp"

#include <set>
#include <string>
#include <vector>

namespace storage {
namespace {

using json = nlohmann::json;

constexpr std::size_t kMaxDepth = 512;

// Rejects what the DOM parser would let through silently: a member given twice and nesting
// deep enough to exhaust memory.
class StrictnessCheck : public nlohmann::json_sax<json> {
 public:
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override {
    keys_.emplace_back();
    return enter();
  }
  bool key(string_t& name) override { return keys_.back().insert(name).second; }
  bool end_object() override {
    keys_.pop_back();
    return leave();
  }
  bool start_array(std::size_t) override { return enter(); }
  bool end_array() override { return leave(); }
  bool parse_error(std::size_t, const std::string&, const json::exception&) override { return false; }

 private:
  bool enter() { return ++depth_ <= kMaxDepth; }
  bool leave() {
    --depth_;
    return true;
  }

  std::vector<std::set<std::string>> keys_;
  std::size_t depth_ = 0;
};

}  // namespace

std::optional<json> parse_strict(std::string_view text) {
  StrictnessCheck check;
  if (!json::sax_parse(text, &check)) return std::nullopt;
  return json::parse(text, nullptr, false);
}

}  // namespace storage
