#include "gateway/protocol.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <utility>


namespace gateway {
namespace {

using nlohmann::json;

std::atomic<std::uint64_t> uuid_counter{0};

// Containers nested deeper than this are rejected: copying, comparing and writing
// a json value recurse once per level.
constexpr std::size_t kMaxDepth = 512;

// 9999-12-31T23:59:59Z, the last second with a four-digit year.
constexpr std::int64_t kLastFourDigitYearSecond = 253402300799;

std::int64_t unix_seconds() {
  using namespace std::chrono;
  const auto now = duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
  return std::max<std::int64_t>(now, 0);
}

std::string quoted(const std::string& text) { return json(text).dump(); }

// Members that some record lists: each may occur once in its object. Unlisted members
// may repeat freely.
constexpr std::array<std::string_view, 9> kListedMembers{
    "type", "id", "timestamp", "payload", "command", "data", "success", "error", "event"};

class MemberCounts {
 public:
  void add(std::string_view key) {
    const auto* it = std::find(kListedMembers.begin(), kListedMembers.end(), key);
    if (it != kListedMembers.end()) ++counts_[static_cast<std::size_t>(it - kListedMembers.begin())];
  }

  bool repeated(std::string_view key) const {
    const auto* it = std::find(kListedMembers.begin(), kListedMembers.end(), key);
    return it != kListedMembers.end() && counts_[static_cast<std::size_t>(it - kListedMembers.begin())] > 1;
  }

 private:
  std::array<int, kListedMembers.size()> counts_{};
};

// Builds the document in the same pass that rejects nesting past kMaxDepth and counts the
// listed members of the top level and of "payload", which the DOM would merge silently (it
// keeps the last). Linear: a parse callback would rescan the parent after every element.
class CheckedDomParser : public nlohmann::detail::json_sax_dom_parser<json> {
  using Base = nlohmann::detail::json_sax_dom_parser<json>;

 public:
  explicit CheckedDomParser(json& root) : Base(root, /*allow_exceptions=*/false) {}

  bool start_object(std::size_t size) {
    if (depth_ == 1) in_payload_ = last_top_key_ == "payload";
    return ++depth_ <= kMaxDepth && Base::start_object(size);
  }
  bool key(string_t& name) {
    if (depth_ == 1) {
      top_.add(name);
      last_top_key_ = name;
    } else if (depth_ == 2 && in_payload_) {
      payload_.add(name);
    }
    return Base::key(name);
  }
  bool end_object() {
    if (--depth_ == 1) in_payload_ = false;
    return Base::end_object();
  }
  bool start_array(std::size_t size) { return ++depth_ <= kMaxDepth && Base::start_array(size); }
  bool end_array() {
    --depth_;
    return Base::end_array();
  }

  const MemberCounts& top() const { return top_; }
  const MemberCounts& payload() const { return payload_; }

 private:
  std::size_t depth_ = 0;
  bool in_payload_ = false;
  std::string last_top_key_;
  MemberCounts top_;
  MemberCounts payload_;
};

// Reads the members of one object; any fault makes ok() false. Values are moved out.
class Members {
 public:
  Members(json& object, const MemberCounts& counts) : object_(object), counts_(counts) {}

  bool ok() const { return ok_; }

  std::string text(std::string_view key) {
    json* value = find(key);
    if (value == nullptr || !value->is_string()) return fail<std::string>();
    return std::move(value->get_ref<std::string&>());
  }

  std::optional<std::string> optional_text(std::string_view key) {
    json* value = find(key);
    if (value == nullptr || value->is_null()) return std::nullopt;
    if (!value->is_string()) return fail<std::optional<std::string>>();
    return std::move(value->get_ref<std::string&>());
  }

  bool boolean(std::string_view key) {
    json* value = find(key);
    if (value == nullptr || !value->is_boolean()) return fail<bool>();
    return value->get<bool>();
  }

  json any(std::string_view key) {
    json* value = find(key);
    if (value == nullptr) return fail<json>();
    return std::move(*value);
  }

  std::optional<json> optional_any(std::string_view key) {
    json* value = find(key);
    if (value == nullptr || value->is_null()) return std::nullopt;
    return std::move(*value);
  }

  json* object(std::string_view key) {
    json* value = find(key);
    if (value == nullptr || !value->is_object()) return fail<json*>();
    return value;
  }

 private:
  template <typename T>
  T fail() {
    ok_ = false;
    return T{};
  }

  json* find(std::string_view key) {
    if (counts_.repeated(key)) ok_ = false;
    const auto it = object_.find(key);
    return it == object_.end() ? nullptr : &*it;
  }

  json& object_;
  const MemberCounts& counts_;
  bool ok_ = true;
};

std::optional<Message> read_command(Members& top, const MemberCounts& payload_counts) {
  CommandMessage message{top.text("id"), top.text("timestamp"), {}};
  json* payload_object = top.object("payload");
  if (payload_object == nullptr) return std::nullopt;
  Members payload(*payload_object, payload_counts);
  message.payload = {payload.text("command"), payload.optional_any("data")};
  if (!top.ok() || !payload.ok()) return std::nullopt;
  return message;
}

std::optional<Message> read_response(Members& top, const MemberCounts& payload_counts) {
  ResponseMessage message{top.text("id"), top.text("timestamp"), {}};
  json* payload_object = top.object("payload");
  if (payload_object == nullptr) return std::nullopt;
  Members payload(*payload_object, payload_counts);
  message.payload.success = payload.boolean("success");
  message.payload.data = payload.optional_any("data");
  message.payload.error = payload.optional_text("error");
  if (!top.ok() || !payload.ok()) return std::nullopt;
  return message;
}

std::optional<Message> read_event(Members& top, const MemberCounts& payload_counts) {
  EventMessage message{top.text("timestamp"), {}};
  json* payload_object = top.object("payload");
  if (payload_object == nullptr) return std::nullopt;
  Members payload(*payload_object, payload_counts);
  message.payload.event = payload.text("event");
  message.payload.data = payload.any("data");
  if (!top.ok() || !payload.ok()) return std::nullopt;
  return message;
}

std::optional<Message> read_message(json& root, const CheckedDomParser& check) {
  Members top(root, check.top());
  const std::string type = top.text("type");
  if (!top.ok()) return std::nullopt;
  if (type == "command") return read_command(top, check.payload());
  if (type == "response") return read_response(top, check.payload());
  if (type == "event") return read_event(top, check.payload());
  return std::nullopt;
}

}  // namespace

std::string new_uuid_v4() {
  const std::uint64_t count = uuid_counter.fetch_add(1);
  const auto seconds = static_cast<std::uint64_t>(unix_seconds());
  std::array<char, 33> text{};
  std::snprintf(text.data(), text.size(), "%016" PRIx64 "%016" PRIx64, seconds, count);
  return text.data();
}

std::string new_request_id() { return "req-" + new_uuid_v4(); }

std::string to_rfc3339() { return to_rfc3339(unix_seconds()); }

std::string to_rfc3339(std::int64_t unix_seconds) {
  using namespace std::chrono;
  const sys_seconds time{seconds{std::clamp<std::int64_t>(unix_seconds, 0, kLastFourDigitYearSecond)}};
  const sys_days day = floor<days>(time);
  const year_month_day date{day};
  const hh_mm_ss clock{time - day};
  std::array<char, 32> text{};
  std::snprintf(text.data(), text.size(), "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                static_cast<int>(clock.seconds().count()));
  return text.data();
}

CommandMessage make_command(std::string command, std::optional<nlohmann::json> data) {
  return {new_request_id(), to_rfc3339(), {std::move(command), std::move(data)}};
}

std::string encode_command(const CommandMessage& message) {
  std::string text = R"({"type":"command","id":)" + quoted(message.id);
  text += R"(,"timestamp":)" + quoted(message.timestamp);
  text += R"(,"payload":{"command":)" + quoted(message.payload.command);
  if (message.payload.data) text += R"(,"data":)" + message.payload.data->dump();
  text += "}}";
  return text;
}

DecodeResult decode_message(std::string_view text) {
  json root;
  CheckedDomParser parser(root);
  if (!json::sax_parse(text, &parser) || parser.is_errored() || !root.is_object()) return std::string(kParseError);
  std::optional<Message> message = read_message(root, parser);
  if (!message) return std::string(kParseError);
  return std::move(*message);
}

}  // namespace gateway
