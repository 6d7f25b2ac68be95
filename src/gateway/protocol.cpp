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

// The members that records read: four of the top level, then five of "payload". Each may
// occur once in its object; others are ignored and may repeat freely.
enum class Field : std::uint8_t { type, id, timestamp, payload, command, data, success, error, event };
constexpr std::array<std::string_view, 9> kFields{"type", "id",      "timestamp", "payload", "command",
                                                  "data", "success", "error",     "event"};
constexpr std::size_t kTopFields = 4;

struct Member {
  json value;
  int count = 0;
};
using FrameMembers = std::array<Member, kFields.size()>;

// Reads a frame in one pass: rejects a frame that is not an object or nests past kMaxDepth,
// counts each field, and builds a value only for the first occurrence of a field other than
// "payload" (whose members are fields themselves). What nothing reads is parsed, never built.
class FrameReader {
 public:
  using number_integer_t = json::number_integer_t;
  using number_unsigned_t = json::number_unsigned_t;
  using number_float_t = json::number_float_t;
  using string_t = json::string_t;
  using binary_t = json::binary_t;

  bool null() { return scalar([&] { return builder_.null(); }); }
  bool boolean(bool value) { return scalar([&] { return builder_.boolean(value); }); }
  bool number_integer(number_integer_t value) { return scalar([&] { return builder_.number_integer(value); }); }
  bool number_unsigned(number_unsigned_t value) { return scalar([&] { return builder_.number_unsigned(value); }); }
  bool number_float(number_float_t value, const string_t& text) {
    return scalar([&] { return builder_.number_float(value, text); });
  }
  bool string(string_t& value) { return scalar([&] { return builder_.string(value); }); }
  bool binary(binary_t& value) { return scalar([&] { return builder_.binary(value); }); }

  bool start_object(std::size_t size) {
    if (depth_ == 0) {  // the frame itself
      depth_ = 1;
      return true;
    }
    if (depth_ == 1 && payload_next_) in_payload_ = true;
    return open([&] { return builder_.start_object(size); });
  }
  bool end_object() {
    if (depth_ == 2) in_payload_ = false;
    return close([&] { return builder_.end_object(); });
  }
  bool start_array(std::size_t size) { return open([&] { return builder_.start_array(size); }); }
  bool end_array() { return close([&] { return builder_.end_array(); }); }

  bool key(string_t& name) {
    if (capture_ != nullptr) return builder_.key(name);
    if (depth_ == 1) {
      target(name, 0, kTopFields);
    } else if (depth_ == 2 && in_payload_) {
      target(name, kTopFields, kFields.size());
    }
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

  FrameMembers& members() { return members_; }
  bool payload_is_object() const { return payload_is_object_; }

 private:
  using Builder = nlohmann::detail::json_sax_dom_parser<json>;

  // Aims the next value at a field's member, or at nothing.
  void target(std::string_view name, std::size_t first, std::size_t last) {
    target_ = nullptr;
    const auto* end = kFields.begin() + last;
    const auto* it = std::find(kFields.begin() + first, end, name);
    if (it == end) return;
    Member& member = members_[static_cast<std::size_t>(it - kFields.begin())];
    const bool first_time = ++member.count == 1;
    if (&member == &members_[static_cast<std::size_t>(Field::payload)]) {
      payload_next_ = first_time;
    } else if (first_time) {
      target_ = &member;
    }
  }

  // A value starts: the member aimed at, if any, collects it.
  bool begin_value() {
    if (depth_ == 0) return false;
    if (capture_ == nullptr) {
      capture_ = std::exchange(target_, nullptr);
      capture_depth_ = depth_;
    }
    if (depth_ == 1) {
      payload_is_object_ = payload_is_object_ || in_payload_;
      payload_next_ = false;
    }
    return true;
  }

  // A value ends when the depth is back where it started.
  void end_value() {
    if (capture_ == nullptr || depth_ != capture_depth_) return;
    capture_->value = std::move(built_);
    capture_ = nullptr;
  }

  template <typename Build>
  bool scalar(Build build) {
    if (!begin_value()) return false;
    if (capture_ == nullptr) return true;
    if (!build()) return false;
    end_value();
    return true;
  }

  template <typename Build>
  bool open(Build build) {
    if (!begin_value() || ++depth_ > kMaxDepth) return false;
    return capture_ == nullptr || build();
  }

  template <typename Build>
  bool close(Build build) {
    if (capture_ != nullptr && !build()) return false;
    --depth_;
    end_value();
    return true;
  }

  json built_;
  Builder builder_{built_, /*allow_exceptions=*/false};
  FrameMembers members_;
  Member* target_ = nullptr;
  Member* capture_ = nullptr;
  std::size_t capture_depth_ = 0;
  std::size_t depth_ = 0;
  bool payload_next_ = false;
  bool in_payload_ = false;
  bool payload_is_object_ = false;
};

// Reads the fields of a frame; any fault makes ok() false. Values are moved out.
class Members {
 public:
  Members(FrameMembers& members, bool payload_is_object) : members_(members), payload_is_object_(payload_is_object) {}

  bool ok() const { return ok_; }

  std::string text(Field field) {
    json* value = find(field);
    if (value == nullptr || !value->is_string()) return fail<std::string>();
    return std::move(value->get_ref<std::string&>());
  }

  std::optional<std::string> optional_text(Field field) {
    json* value = find(field);
    if (value == nullptr || value->is_null()) return std::nullopt;
    if (!value->is_string()) return fail<std::optional<std::string>>();
    return std::move(value->get_ref<std::string&>());
  }

  bool boolean(Field field) {
    json* value = find(field);
    if (value == nullptr || !value->is_boolean()) return fail<bool>();
    return value->get<bool>();
  }

  json any(Field field) {
    json* value = find(field);
    if (value == nullptr) return fail<json>();
    return std::move(*value);
  }

  std::optional<json> optional_any(Field field) {
    json* value = find(field);
    if (value == nullptr || value->is_null()) return std::nullopt;
    return std::move(*value);
  }

  // False when "payload" is missing, repeated or not an object.
  bool payload() {
    if (members_[static_cast<std::size_t>(Field::payload)].count != 1 || !payload_is_object_) ok_ = false;
    return ok_;
  }

 private:
  template <typename T>
  T fail() {
    ok_ = false;
    return T{};
  }

  json* find(Field field) {
    Member& member = members_[static_cast<std::size_t>(field)];
    if (member.count > 1) ok_ = false;
    return member.count == 0 ? nullptr : &member.value;
  }

  FrameMembers& members_;
  bool payload_is_object_;
  bool ok_ = true;
};

std::optional<Message> read_command(Members& m) {
  CommandMessage message{m.text(Field::id), m.text(Field::timestamp), {}};
  if (!m.payload()) return std::nullopt;
  message.payload = {m.text(Field::command), m.optional_any(Field::data)};
  if (!m.ok()) return std::nullopt;
  return message;
}

std::optional<Message> read_response(Members& m) {
  ResponseMessage message{m.text(Field::id), m.text(Field::timestamp), {}};
  if (!m.payload()) return std::nullopt;
  message.payload.success = m.boolean(Field::success);
  message.payload.data = m.optional_any(Field::data);
  message.payload.error = m.optional_text(Field::error);
  if (!m.ok()) return std::nullopt;
  return message;
}

std::optional<Message> read_event(Members& m) {
  EventMessage message{m.text(Field::timestamp), {}};
  if (!m.payload()) return std::nullopt;
  message.payload.event = m.text(Field::event);
  message.payload.data = m.any(Field::data);
  if (!m.ok()) return std::nullopt;
  return message;
}

std::optional<Message> read_message(FrameReader& frame) {
  Members m(frame.members(), frame.payload_is_object());
  const std::string type = m.text(Field::type);
  if (!m.ok()) return std::nullopt;
  if (type == "command") return read_command(m);
  if (type == "response") return read_response(m);
  if (type == "event") return read_event(m);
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
  FrameReader frame;
  if (!json::sax_parse(text, &frame)) return std::string(kParseError);
  std::optional<Message> message = read_message(frame);
  if (!message) return std::string(kParseError);
  return std::move(*message);
}

}  // namespace gateway
