#include "common/json_reader.hpp"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/key_index.hpp"
#include "common/simdjson_tree.hpp"

namespace bv {
namespace {

// Objects up to this size find a repeated key by scanning; larger ones get a hash index,
// so a body with 100,000 keys costs 100,000 look-ups rather than 5 billion comparisons.
constexpr std::size_t INDEX_FROM_SIZE = 16;
// Scratch space beyond this many members is given back after a parse, so one huge
// document does not keep its memory in a thread that goes on parsing small ones.
constexpr std::size_t KEPT_SCRATCH_MEMBERS = 1024;

// A container being read. Its members gather here and move into the value, in one
// allocation of the right size, when it closes.
using Members = std::vector<std::pair<std::string, JsonValue>>;

// For KeyIndex: the key of the member at a position.
struct MemberKey {
  const Members& members;
  const std::string& operator()(std::size_t position) const { return members[position].first; }
};

struct OpenContainer {
  bool is_object = false;
  Members members;  // elements have empty keys
  // Key to position, built once the object grows past INDEX_FROM_SIZE.
  bool indexed = false;
  KeyIndex index;
  JsonValue* pending = nullptr;  // the member whose key was just read
};

// nlohmann's SAX interface, building the tree as its own DOM parser does (a repeated key
// keeps its first position and its last value) but without the ordered map's linear
// look-up on every insert, and without growing each container step by step.
class TreeBuilder {
 public:
  using number_integer_t = JsonValue::number_integer_t;
  using number_unsigned_t = JsonValue::number_unsigned_t;
  using number_float_t = JsonValue::number_float_t;
  using string_t = JsonValue::string_t;
  using binary_t = JsonValue::binary_t;

  // Ready for a new document, keeping the scratch space of earlier ones.
  void reset() {
    depth_ = 0;
    root_ = JsonValue();
    for (OpenContainer& container : open_) {
      container.members.clear();
      if (container.members.capacity() > KEPT_SCRATCH_MEMBERS) container.members.shrink_to_fit();
      container.indexed = false;
      container.index.release_beyond(KEPT_SCRATCH_MEMBERS);
    }
  }

  JsonValue take_root() { return std::move(root_); }

  bool null() { return place(JsonValue(nullptr)); }
  bool boolean(bool value) { return place(JsonValue(value)); }
  bool number_integer(number_integer_t value) { return place(JsonValue(value)); }
  bool number_unsigned(number_unsigned_t value) { return place(JsonValue(value)); }
  bool number_float(number_float_t value, const string_t&) { return place(JsonValue(value)); }
  // The text is the caller's scratch buffer, free to take.
  bool string(string_t& value) { return place(JsonValue(std::move(value))); }
  bool binary(binary_t& value) { return place(JsonValue(JsonValue::binary_t(value))); }

  bool start_object(std::size_t) { return open(true); }
  bool start_array(std::size_t) { return open(false); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(string_t& key) {
    OpenContainer& top = open_[depth_ - 1];
    auto& members = top.members;
    if (!top.indexed && members.size() >= INDEX_FROM_SIZE) build_index(top);
    if (top.indexed) {
      const std::size_t position = top.index.find_or_add(key, members.size(), MemberKey{members});
      if (position < members.size()) {
        top.pending = &members[position].second;
        return true;
      }
    } else {
      for (auto& member : members) {
        if (member.first == key) {
          top.pending = &member.second;
          return true;
        }
      }
    }
    members.emplace_back(std::move(key), nullptr);
    top.pending = &members.back().second;
    return true;
  }

  template <class Exception>
  bool parse_error(std::size_t, const std::string&, const Exception& error) {
    throw error;
  }

 private:
  static void build_index(OpenContainer& top) {
    top.indexed = true;
    top.index.clear(top.members.size() * 2);
    for (std::size_t position = 0; position < top.members.size(); ++position) {
      top.index.find_or_add(top.members[position].first, position, MemberKey{top.members});
    }
  }

  bool place(JsonValue&& value) {
    if (depth_ == 0) {
      root_ = std::move(value);
      return true;
    }
    OpenContainer& top = open_[depth_ - 1];
    if (top.is_object) {
      *top.pending = std::move(value);
    } else {
      top.members.emplace_back(std::string(), std::move(value));
    }
    return true;
  }

  bool open(bool is_object) {
    if (depth_ >= MAX_JSON_DEPTH) throw JsonDepthError();
    if (depth_ == open_.size()) open_.emplace_back();
    open_[depth_++].is_object = is_object;
    return true;
  }

  bool close() {
    OpenContainer& top = open_[depth_ - 1];
    JsonValue container;
    if (top.is_object) {
      container = JsonValue(JsonValue::value_t::object);
      auto& object = container.get_ref<JsonValue::object_t&>();
      object.reserve(top.members.size());
      for (auto& [name, value] : top.members) object.emplace_back(std::move(name), std::move(value));
    } else {
      container = JsonValue(JsonValue::value_t::array);
      auto& array = container.get_ref<JsonValue::array_t&>();
      array.reserve(top.members.size());
      for (auto& member : top.members) array.push_back(std::move(member.second));
    }
    top.members.clear();
    if (top.members.capacity() > KEPT_SCRATCH_MEMBERS) top.members.shrink_to_fit();
    top.indexed = false;
    --depth_;
    return place(std::move(container));
  }

  JsonValue root_;
  std::vector<OpenContainer> open_;  // open_[0, depth_) are open; the rest is spare
  std::size_t depth_ = 0;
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
  if (std::optional<JsonValue> tree = read_tree_with_simdjson(text)) return std::move(*tree);
  // One builder a thread, so its scratch space is reused from document to document.
  thread_local TreeBuilder builder;
  builder.reset();
  JsonValue::sax_parse(text.begin(), text.end(), &builder);
  return builder.take_root();
}

}  // namespace bv
