/*
 * Turns arbitrary bytes into one printable line and writes it to a descriptor. Escaping walks the
 * text one decoded character at a time; where the decoder reports a size of 0, the loop escapes a
 * single byte and tries again at the next. Shortening is a separate step that works on the raw
 * bytes and escapes nothing.
 */
#include "server/log_line.hpp"

#include <cstdio>

#include "common/line_writer.hpp"

namespace bv::server {
namespace {

// Bytes of the UTF-8 sequence starting at text[at] and its code point, or 0 bytes when
// the sequence is not valid UTF-8 (overlong forms and surrogates included).
struct Decoded {
  std::size_t size = 0;
  char32_t code = 0;
};

Decoded decode_utf8(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
  const unsigned char lead = byte(0);
  std::size_t size = 0;
  char32_t code = 0;
  char32_t minimum = 0;
  if (lead < 0x80) return {1, lead};
  if ((lead & 0xE0) == 0xC0) {
    size = 2, code = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    size = 3, code = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    size = 4, code = lead & 0x07, minimum = 0x10000;
  } else {
    return {};
  }
  // Tested before any continuation byte is read, so byte(i) stays inside text. The caller must
  // pass an at below text.size().
  if (text.size() - at < size) return {};
  for (std::size_t i = 1; i < size; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return {};
    code = (code << 6) | (byte(i) & 0x3F);
  }
  // The minimum catches overlong forms: C0 AF decodes to 0x2F, which is below the 0x80 that two
  // bytes must reach.
  if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return {};
  return {size, code};
}

bool needs_escape(char32_t code) {
  return code < 0x20 || (code >= 0x7F && code <= 0x9F) || code == 0x2028 || code == 0x2029;
}

void append_escape(std::string& out, char32_t code) {
  char text[16];
  switch (code) {
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    default: break;
  }
  if (code < 0x80) {
    std::snprintf(text, sizeof text, "\\x%02X", static_cast<unsigned>(code));
  } else {
    std::snprintf(text, sizeof text, "\\u{%04X}", static_cast<unsigned>(code));
  }
  out += text;
}

}  // namespace

std::string escape_control_characters(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const Decoded character = decode_utf8(text, at);
    if (character.size == 0) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned char>(text[at]));
      out += escaped;
      // Skipping one byte only keeps what follows a broken lead: the bytes E2 41 come out as \xE2
      // and then A.
      ++at;
      continue;
    }
    if (character.code == '\\') {
      out += "\\\\";
    } else if (needs_escape(character.code)) {
      append_escape(out, character.code);
    } else {
      out.append(text.substr(at, character.size));
    }
    at += character.size;
  }
  return out;
}

std::string shortened(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return std::string(text);
  // text[cut] is in range here because text is longer than max_bytes. With "aé" and a limit of 2,
  // text[2] is the second byte of é, so cut drops to 1 and the result is "a…". The mark comes on
  // top of max_bytes.
  std::size_t cut = max_bytes;
  // Back up over continuation bytes so that no character is split.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return std::string(text.substr(0, cut)) + "…";
}

void write_line(int fd, std::string_view line) {
  static LineWriter lines;
  lines.write(fd, escape_control_characters(line));
}

}  // namespace bv::server
