#pragma once
// A SAX pass that accepts every value and limits nesting, for checks the DOM parser cannot
// make (it keeps the last of repeated members silently). Linear in the text, unlike a parse
// callback, which rescans the parent container after every element.
#include <cstddef>
#include <string>

#include <nlohmann/json.hpp>

namespace common {

class DepthLimitedSax : public nlohmann::json_sax<nlohmann::json> {
 public:
  explicit DepthLimitedSax(std::size_t max_depth) : max_depth_(max_depth) {}

  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return enter(); }
  bool key(string_t&) override { return true; }
  bool end_object() override { return leave(); }
  bool start_array(std::size_t) override { return enter(); }
  bool end_array() override { return leave(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception&) override { return false; }

 protected:
  /// Containers open around the current token.
  std::size_t depth() const { return depth_; }
  bool enter() { return ++depth_ <= max_depth_; }
  bool leave() {
    --depth_;
    return true;
  }

 private:
  std::size_t max_depth_;
  std::size_t depth_ = 0;
};

}  // namespace common
