#include "common/json_text.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "common/json_depth.hpp"

namespace bv {
namespace {

constexpr char HEX_DIGITS[] = "0123456789abcdef";

void append_u_escape(std::string& out, std::uint32_t unit) {
  const char escape[6] = {'\\', 'u', HEX_DIGITS[(unit >> 12) & 0xF], HEX_DIGITS[(unit >> 8) & 0xF],
                          HEX_DIGITS[(unit >> 4) & 0xF], HEX_DIGITS[unit & 0xF]};
  out.append(escape, sizeof escape);
}

// Decodes one UTF-8 sequence at text[i]; returns its length, or 0 when it is malformed.
std::size_t decode_utf8(std::string_view text, std::size_t i, std::uint32_t& code_point) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  std::size_t length;
  std::uint32_t min_value;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, code_point = lead & 0x1F, min_value = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, code_point = lead & 0x0F, min_value = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, code_point = lead & 0x07, min_value = 0x10000;
  } else {
    return 0;
  }
  if (i + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    code_point = (code_point << 6) | (byte(i + k) & 0x3F);
  }
  const bool surrogate = code_point >= 0xD800 && code_point <= 0xDFFF;
  if (code_point < min_value || code_point > 0x10FFFF || surrogate) return 0;
  return length;
}

// Bytes written as they are: printable ASCII other than '"' and '\\'.
constexpr std::array<bool, 256> PLAIN_BYTES = [] {
  std::array<bool, 256> plain{};
  for (int c = 0x20; c < 0x7F; ++c) plain[static_cast<std::size_t>(c)] = c != '"' && c != '\\';
  return plain;
}();

constexpr std::uint64_t ONES = 0x0101010101010101;
constexpr std::uint64_t HIGHS = 0x8080808080808080;

// No bit at all when every byte of word is plain; else some high bits.
constexpr std::uint64_t not_plain_bytes(std::uint64_t word) {
  const auto zero_bytes = [](std::uint64_t x) { return (x - ONES) & ~x & HIGHS; };
  // Below 0x20, from 0x7F up, '"' and '\\'.
  return ((word - ONES * 0x20) | word | (word + ONES) | zero_bytes(word ^ (ONES * '"')) |
          zero_bytes(word ^ (ONES * '\\'))) &
         HIGHS;
}

// Length of the run of plain bytes at the start of [data, data + size), tested eight bytes
// at a time: most text is plain ASCII. The last few bytes are tested one by one, which
// costs fewer instructions than gathering them into a word.
std::size_t plain_run(const char* data, std::size_t size) {
  std::size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, data + i, sizeof word);
    if (not_plain_bytes(word) != 0) break;
  }
  while (i < size && PLAIN_BYTES[static_cast<unsigned char>(data[i])]) ++i;
  return i;
}

// Strings from the parser are valid UTF-8; a malformed byte built in code is written
// as U+FFFD rather than failing the whole write.
void append_string(std::string& out, std::string_view text) {
  out += '"';
  const char* const data = text.data();
  const std::size_t size = text.size();
  for (std::size_t i = 0; i < size;) {
    // Most text is plain ASCII: copy each run of it in one append.
    const std::size_t run = plain_run(data + i, size - i);
    out.append(data + i, run);
    i += run;
    if (i == size) break;
    const unsigned char c = static_cast<unsigned char>(data[i]);
    if (c < 0x80) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default: append_u_escape(out, c);
      }
      ++i;
      continue;
    }
    std::uint32_t code_point = 0;
    const std::size_t length = decode_utf8(text, i, code_point);
    if (length == 0) {
      append_u_escape(out, 0xFFFD);
      ++i;
    } else if (code_point < 0x10000) {
      append_u_escape(out, code_point);
      i += length;
    } else {
      code_point -= 0x10000;
      append_u_escape(out, 0xD800 + (code_point >> 10));
      append_u_escape(out, 0xDC00 + (code_point & 0x3FF));
      i += length;
    }
  }
  out += '"';
}

template <typename Integer>
void append_integer(std::string& out, Integer value) {
  char buf[24];
  const auto result = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, result.ptr);
}

void append_newline_indent(std::string& out, std::size_t level) {
  out += '\n';
  out.append(level * 2, ' ');
}

void append_value(std::string& out, const JsonValue& value, JsonStyle style, std::size_t level) {
  if (level > MAX_JSON_DEPTH) throw JsonDepthError();
  const std::string_view item_separator = style == JsonStyle::spaced ? ", " : ",";
  const std::string_view key_separator = style == JsonStyle::compact ? ":" : ": ";
  const bool indented = style == JsonStyle::indented;

  switch (value.type()) {
    case JsonValue::value_t::null:
    case JsonValue::value_t::discarded:
    case JsonValue::value_t::binary:
      out += "null";
      return;
    case JsonValue::value_t::boolean:
      out += value.get_ref<const JsonValue::boolean_t&>() ? "true" : "false";
      return;
    case JsonValue::value_t::number_integer:
      append_integer(out, value.get_ref<const JsonValue::number_integer_t&>());
      return;
    case JsonValue::value_t::number_unsigned:
      append_integer(out, value.get_ref<const JsonValue::number_unsigned_t&>());
      return;
    case JsonValue::value_t::number_float: {
      const double number = value.get_ref<const JsonValue::number_float_t&>();
      // JSON has no spelling for nan or infinity; the parser never produces them.
      out += std::isfinite(number) ? double_text(number) : "null";
      return;
    }
    case JsonValue::value_t::string:
      append_string(out, value.get_ref<const JsonValue::string_t&>());
      return;
    case JsonValue::value_t::array: {
      if (value.empty()) {
        out += "[]";
        return;
      }
      out += '[';
      bool first = true;
      for (const JsonValue& element : value) {
        if (!first) out += item_separator;
        first = false;
        if (indented) append_newline_indent(out, level + 1);
        append_value(out, element, style, level + 1);
      }
      if (indented) append_newline_indent(out, level);
      out += ']';
      return;
    }
    case JsonValue::value_t::object: {
      if (value.empty()) {
        out += "{}";
        return;
      }
      out += '{';
      bool first = true;
      for (const auto& [key, member] : value.get_ref<const JsonValue::object_t&>()) {
        if (!first) out += item_separator;
        first = false;
        if (indented) append_newline_indent(out, level + 1);
        append_string(out, key);
        out += key_separator;
        append_value(out, member, style, level + 1);
      }
      if (indented) append_newline_indent(out, level);
      out += '}';
      return;
    }
  }
}

}  // namespace

void append_json_text(std::string& out, const JsonValue& value, JsonStyle style,
                      std::size_t depth) {
  append_value(out, value, style, depth);
}

void append_json_string(std::string& out, std::string_view text) { append_string(out, text); }

std::string to_json_text(const JsonValue& value, JsonStyle style) {
  std::string out;
  append_value(out, value, style, 0);
  return out;
}

}  // namespace bv
