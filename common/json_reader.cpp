#include "common/json_reader.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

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
struct OpenContainer {
  bool is_object = false;
  std::vector<std::pair<std::string, JsonValue>> members;  // elements have empty keys
  // Key to position, built once the object grows past INDEX_FROM_SIZE.
  std::unique_ptr<std::unordered_map<std::string, std::size_t>> index;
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
      container.index.reset();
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
    if (top.index == nullptr && members.size() >= INDEX_FROM_SIZE) build_index(top);
    if (top.index != nullptr) {
      const auto [found, inserted] = top.index->try_emplace(key, members.size());
      if (!inserted) {
        top.pending = &members[found->second].second;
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
    top.index = std::make_unique<std::unordered_map<std::string, std::size_t>>();
    top.index->reserve(top.members.size() * 2);
    std::size_t position = 0;
    for (const auto& member : top.members) top.index->emplace(member.first, position++);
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
    top.index.reset();
    --depth_;
    return place(std::move(container));
  }

  JsonValue root_;
  std::vector<OpenContainer> open_;  // open_[0, depth_) are open; the rest is spare
  std::size_t depth_ = 0;
};

// Bytes a string copies as they are: printable ASCII other than '"' and '\\'.
constexpr std::array<bool, 256> PLAIN_STRING_BYTES = [] {
  std::array<bool, 256> plain{};
  for (int c = 0x20; c < 0x80; ++c) plain[static_cast<std::size_t>(c)] = c != '"' && c != '\\';
  return plain;
}();

bool is_json_space(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A strict reader for the common case, well-formed JSON, feeding the same TreeBuilder as
// nlohmann's parser, so the trees are the same. It is faster because it reads from the
// buffer directly and keeps no token text for error messages. Whatever it does not accept
// (any error, a byte-order mark, a number strtod would read but from_chars refuses) makes
// run() return false, and nlohmann's parser reads the text again from the start: every
// error, with its message and position, stays nlohmann's.
class FastScanner {
 public:
  FastScanner(std::string_view text, TreeBuilder& builder)
      : p_(text.data()), end_(text.data() + text.size()), builder_(builder) {}

  bool run() {
    std::vector<char> open;  // '{' or '[' for each container not yet closed
    skip_spaces();
    while (true) {
      if (!value(open)) return false;
      // After a value: close containers, or find the comma before the next value.
      while (true) {
        skip_spaces();
        if (open.empty()) return p_ == end_;
        if (p_ == end_) return false;
        const char c = *p_++;
        if (c == ',') {
          skip_spaces();
          if (open.back() == '{' && !member_key()) return false;
          break;
        }
        if (c != (open.back() == '{' ? '}' : ']')) return false;
        open.pop_back();
        if (c == '}') {
          builder_.end_object();
        } else {
          builder_.end_array();
        }
      }
    }
  }

 private:
  // One value; an opened container leaves its first member or element for the caller.
  bool value(std::vector<char>& open) {
    while (true) {
      if (p_ == end_) return false;
      const char c = *p_;
      if (c == '{') {
        ++p_;
        builder_.start_object(static_cast<std::size_t>(-1));
        skip_spaces();
        if (p_ != end_ && *p_ == '}') {
          ++p_;
          builder_.end_object();
          return true;
        }
        open.push_back('{');
        if (!member_key()) return false;
        continue;
      }
      if (c == '[') {
        ++p_;
        builder_.start_array(static_cast<std::size_t>(-1));
        skip_spaces();
        if (p_ != end_ && *p_ == ']') {
          ++p_;
          builder_.end_array();
          return true;
        }
        open.push_back('[');
        continue;
      }
      return scalar();
    }
  }

  // A key, its colon and the spaces before the value.
  bool member_key() {
    if (p_ == end_ || *p_ != '"' || !string_text()) return false;
    builder_.key(buffer_);
    skip_spaces();
    if (p_ == end_ || *p_ != ':') return false;
    ++p_;
    skip_spaces();
    return true;
  }

  bool scalar() {
    switch (*p_) {
      case '"':
        if (!string_text()) return false;
        builder_.string(buffer_);
        return true;
      case 't': return literal("true") && builder_.boolean(true);
      case 'f': return literal("false") && builder_.boolean(false);
      case 'n': return literal("null") && builder_.null();
      default: return number();
    }
  }

  bool literal(std::string_view word) {
    if (static_cast<std::size_t>(end_ - p_) < word.size() ||
        std::string_view(p_, word.size()) != word) {
      return false;
    }
    p_ += word.size();
    return true;
  }

  // As nlohmann reads numbers: integers without fraction or exponent are unsigned when not
  // negative, signed when negative, and doubles when out of their range.
  bool number() {
    const char* start = p_;
    const bool negative = *p_ == '-';
    if (negative) ++p_;
    if (p_ == end_ || !is_digit(*p_)) return false;
    if (*p_ == '0') {
      ++p_;
      if (p_ != end_ && is_digit(*p_)) return false;
    } else {
      while (p_ != end_ && is_digit(*p_)) ++p_;
    }
    bool integer = true;
    if (p_ != end_ && *p_ == '.') {
      integer = false;
      ++p_;
      if (p_ == end_ || !is_digit(*p_)) return false;
      while (p_ != end_ && is_digit(*p_)) ++p_;
    }
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
      integer = false;
      ++p_;
      if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (p_ == end_ || !is_digit(*p_)) return false;
      while (p_ != end_ && is_digit(*p_)) ++p_;
    }
    if (integer) {
      const char* digits = negative ? start + 1 : start;
      std::uint64_t magnitude = 0;
      const auto [end, error] = std::from_chars(digits, p_, magnitude);
      if (error == std::errc{} && end == p_) {
        if (!negative) return builder_.number_unsigned(magnitude);
        constexpr std::uint64_t MIN_MAGNITUDE = std::uint64_t{1} << 63;
        if (magnitude < MIN_MAGNITUDE) {
          return builder_.number_integer(-static_cast<std::int64_t>(magnitude));
        }
        if (magnitude == MIN_MAGNITUDE) {
          return builder_.number_integer(std::numeric_limits<std::int64_t>::min());
        }
      }
    }
    double value = 0.0;
    const auto [end, error] = std::from_chars(start, p_, value);
    if (error != std::errc{} || end != p_ || !std::isfinite(value)) return false;
    return builder_.number_float(value, buffer_);
  }

  // The string at p_ (its opening quote) into buffer_, escapes decoded, UTF-8 checked.
  bool string_text() {
    ++p_;
    buffer_.clear();
    while (true) {
      const char* run = p_;
      while (p_ != end_ && PLAIN_STRING_BYTES[static_cast<unsigned char>(*p_)]) ++p_;
      buffer_.append(run, p_);
      if (p_ == end_) return false;
      const auto c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        ++p_;
        return true;
      }
      if (c == '\\') {
        if (!escape()) return false;
      } else if (c < 0x20 || !utf8_sequence()) {
        return false;
      }
    }
  }

  bool escape() {
    if (end_ - p_ < 2) return false;
    const char kind = p_[1];
    p_ += 2;
    switch (kind) {
      case '"': buffer_ += '"'; return true;
      case '\\': buffer_ += '\\'; return true;
      case '/': buffer_ += '/'; return true;
      case 'b': buffer_ += '\b'; return true;
      case 'f': buffer_ += '\f'; return true;
      case 'n': buffer_ += '\n'; return true;
      case 'r': buffer_ += '\r'; return true;
      case 't': buffer_ += '\t'; return true;
      case 'u': break;
      default: return false;
    }
    std::uint32_t code_point = 0;
    if (!hex_unit(code_point)) return false;
    if (code_point >= 0xDC00 && code_point <= 0xDFFF) return false;
    if (code_point >= 0xD800 && code_point <= 0xDBFF) {
      std::uint32_t low = 0;
      if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return false;
      p_ += 2;
      if (!hex_unit(low) || low < 0xDC00 || low > 0xDFFF) return false;
      code_point = 0x10000 + ((code_point - 0xD800) << 10) + (low - 0xDC00);
    }
    append_utf8(code_point);
    return true;
  }

  bool hex_unit(std::uint32_t& unit) {
    if (end_ - p_ < 4) return false;
    const auto [end, error] = std::from_chars(p_, p_ + 4, unit, 16);
    if (error != std::errc{} || end != p_ + 4) return false;
    p_ += 4;
    return true;
  }

  void append_utf8(std::uint32_t code_point) {
    const auto byte = [](std::uint32_t bits) { return static_cast<char>(bits); };
    if (code_point < 0x80) {
      buffer_ += byte(code_point);
    } else if (code_point < 0x800) {
      buffer_ += byte(0xC0 | (code_point >> 6));
      buffer_ += byte(0x80 | (code_point & 0x3F));
    } else if (code_point < 0x10000) {
      buffer_ += byte(0xE0 | (code_point >> 12));
      buffer_ += byte(0x80 | ((code_point >> 6) & 0x3F));
      buffer_ += byte(0x80 | (code_point & 0x3F));
    } else {
      buffer_ += byte(0xF0 | (code_point >> 18));
      buffer_ += byte(0x80 | ((code_point >> 12) & 0x3F));
      buffer_ += byte(0x80 | ((code_point >> 6) & 0x3F));
      buffer_ += byte(0x80 | (code_point & 0x3F));
    }
  }

  // One well-formed UTF-8 sequence of two to four bytes, the ranges nlohmann accepts.
  bool utf8_sequence() {
    const auto lead = static_cast<unsigned char>(*p_);
    std::size_t length = 0;
    unsigned char second_min = 0x80;
    unsigned char second_max = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) second_min = 0xA0;
      if (lead == 0xED) second_max = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) second_min = 0x90;
      if (lead == 0xF4) second_max = 0x8F;
    } else {
      return false;
    }
    if (static_cast<std::size_t>(end_ - p_) < length) return false;
    const auto second = static_cast<unsigned char>(p_[1]);
    if (second < second_min || second > second_max) return false;
    for (std::size_t k = 2; k < length; ++k) {
      if ((static_cast<unsigned char>(p_[k]) & 0xC0) != 0x80) return false;
    }
    buffer_.append(p_, length);
    p_ += length;
    return true;
  }

  void skip_spaces() {
    while (p_ != end_ && is_json_space(*p_)) ++p_;
  }

  const char* p_;
  const char* end_;
  TreeBuilder& builder_;
  std::string buffer_;  // the string or key being read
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
  // One builder a thread, so its scratch space is reused from document to document.
  thread_local TreeBuilder builder;
  builder.reset();
  // A NUL byte is never part of well-formed JSON, so this needs no check of its own.
  if (FastScanner(text, builder).run()) return builder.take_root();
  refuse_nul_byte(text);
  builder.reset();
  JsonValue::sax_parse(text.begin(), text.end(), &builder);
  return builder.take_root();
}

}  // namespace bv
