#include "common/json_reader.hpp"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace bv {
namespace {

using Object = JsonValue::object_t;

// Objects up to this size find a repeated key by scanning; larger ones get a hash index,
// so a body with 100,000 keys costs 100,000 look-ups rather than 5 billion comparisons.
constexpr std::size_t INDEX_FROM_SIZE = 16;

struct OpenContainer {
  JsonValue* value;
  // Key to position, built once the object grows past INDEX_FROM_SIZE; dropped when the
  // object closes.
  std::unique_ptr<std::unordered_map<std::string, std::size_t>> index;
};

// nlohmann's SAX interface, building the tree as its own DOM parser does but without the
// ordered map's linear look-up on every insert.
class TreeBuilder {
 public:
  using number_integer_t = JsonValue::number_integer_t;
  using number_unsigned_t = JsonValue::number_unsigned_t;
  using number_float_t = JsonValue::number_float_t;
  using string_t = JsonValue::string_t;
  using binary_t = JsonValue::binary_t;

  JsonValue take_root() { return std::move(root_); }

  bool null() { return place(JsonValue(nullptr)); }
  bool boolean(bool value) { return place(JsonValue(value)); }
  bool number_integer(number_integer_t value) { return place(JsonValue(value)); }
  bool number_unsigned(number_unsigned_t value) { return place(JsonValue(value)); }
  bool number_float(number_float_t value, const string_t&) { return place(JsonValue(value)); }
  bool string(string_t& value) { return place(JsonValue(value)); }
  bool binary(binary_t& value) { return place(JsonValue(JsonValue::binary_t(value))); }

  bool start_object(std::size_t) { return open(JsonValue::value_t::object); }
  bool start_array(std::size_t) { return open(JsonValue::value_t::array); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(string_t& key) {
    OpenContainer& top = open_.back();
    Object& object = top.value->get_ref<Object&>();
    if (top.index == nullptr && object.size() >= INDEX_FROM_SIZE) build_index(top, object);
    if (top.index != nullptr) {
      const auto [found, inserted] = top.index->try_emplace(key, object.size());
      if (!inserted) {
        member_ = &(object.begin() + static_cast<std::ptrdiff_t>(found->second))->second;
        return true;
      }
    } else {
      for (auto& member : object) {
        if (member.first == key) {
          member_ = &member.second;
          return true;
        }
      }
    }
    object.emplace_back(key, nullptr);
    member_ = &object.back().second;
    return true;
  }

  template <class Exception>
  bool parse_error(std::size_t, const std::string&, const Exception& error) {
    throw error;
  }

 private:
  static void build_index(OpenContainer& top, const Object& object) {
    top.index = std::make_unique<std::unordered_map<std::string, std::size_t>>();
    top.index->reserve(object.size() * 2);
    std::size_t position = 0;
    for (const auto& member : object) top.index->emplace(member.first, position++);
  }

  // Where the next value goes: the root, the end of the open array, or the member whose
  // key was just read.
  JsonValue* put(JsonValue&& value) {
    if (open_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    JsonValue& container = *open_.back().value;
    if (container.is_array()) {
      auto& array = container.get_ref<JsonValue::array_t&>();
      array.push_back(std::move(value));
      return &array.back();
    }
    *member_ = std::move(value);
    return member_;
  }

  bool place(JsonValue&& value) {
    put(std::move(value));
    return true;
  }

  bool open(JsonValue::value_t kind) {
    if (open_.size() >= MAX_JSON_DEPTH) throw JsonDepthError();
    open_.push_back({put(JsonValue(kind)), nullptr});
    return true;
  }

  bool close() {
    open_.pop_back();
    return true;
  }

  JsonValue root_;
  std::vector<OpenContainer> open_;
  JsonValue* member_ = nullptr;
};

// nlohmann's lexer takes a NUL byte outside a string for the end of the input and would
// accept whatever follows it unread.
void refuse_nul_byte(std::string_view text) {
  const void* nul = std::memchr(text.data(), '\0', text.size());
  if (nul == nullptr) return;
  const std::size_t offset = static_cast<std::size_t>(static_cast<const char*>(nul) - text.data());
  const std::string_view before = text.substr(0, offset);
  nlohmann::detail::position_t position;
  position.chars_read_total = offset + 1;
  position.lines_read = static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
  const std::size_t line_start = before.rfind('\n');
  position.chars_read_current_line =
      line_start == std::string_view::npos ? offset + 1 : offset - line_start;
  throw JsonValue::parse_error::create(
      101, position, "syntax error while parsing value - unexpected NUL byte", nullptr);
}

}  // namespace

JsonValue parse_json(std::string_view text) {
  refuse_nul_byte(text);
  TreeBuilder builder;
  JsonValue::sax_parse(text.begin(), text.end(), &builder);
  return builder.take_root();
}

}  // namespace bv
