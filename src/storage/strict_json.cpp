#include "storage/strict_json.hpp"

#include <set>
#include <string>
#include <vector>

#include "common/depth_limited_sax.hpp"

namespace storage {
namespace {

using json = nlohmann::json;

constexpr std::size_t kMaxDepth = 512;

// Rejects what the DOM parser would let through silently: a member given twice and nesting
// deep enough to exhaust memory.
class StrictnessCheck : public common::DepthLimitedSax {
 public:
  StrictnessCheck() : DepthLimitedSax(kMaxDepth) {}
  bool start_object(std::size_t) override {
    keys_.emplace_back();
    return enter();
  }
  bool key(string_t& name) override { return keys_.back().insert(name).second; }
  bool end_object() override {
    keys_.pop_back();
    return leave();
  }

 private:
  std::vector<std::set<std::string>> keys_;
};

}  // namespace

std::optional<json> parse_strict(std::string_view text) {
  StrictnessCheck check;
  if (!json::sax_parse(text, &check)) return std::nullopt;
  return json::parse(text, nullptr, false);
}

}  // namespace storage
