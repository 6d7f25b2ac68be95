#include "storage/strict_json.hpp"

#include <set>
#include <string>
#include <vector>

namespace storage {
namespace {

using json = nlohmann::json;

constexpr std::size_t kMaxDepth = 512;

// Builds the document in the same pass that rejects what the DOM would let through silently:
// a member given twice, and nesting deep enough to exhaust memory.
class StrictDomParser : public nlohmann::detail::json_sax_dom_parser<json> {
  using Base = nlohmann::detail::json_sax_dom_parser<json>;

 public:
  explicit StrictDomParser(json& root) : Base(root, /*allow_exceptions=*/false) {}

  bool start_object(std::size_t size) {
    keys_.emplace_back();
    return ++depth_ <= kMaxDepth && Base::start_object(size);
  }
  bool key(string_t& name) { return keys_.back().insert(name).second && Base::key(name); }
  bool end_object() {
    keys_.pop_back();
    --depth_;
    return Base::end_object();
  }
  bool start_array(std::size_t size) { return ++depth_ <= kMaxDepth && Base::start_array(size); }
  bool end_array() {
    --depth_;
    return Base::end_array();
  }

 private:
  std::vector<std::set<std::string>> keys_;
  std::size_t depth_ = 0;
};

}  // namespace

std::optional<json> parse_strict(std::string_view text) {
  json root;
  StrictDomParser parser(root);
  if (!json::sax_parse(text, &parser) || parser.is_errored()) return std::nullopt;
  return root;
}

}  // namespace storage
