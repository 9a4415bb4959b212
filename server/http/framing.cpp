#include "server/http/framing.hpp"

#include <cstdint>

#include <boost/beast/core/string.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/field.hpp>

#include "common/file_text.hpp"
#include "server/http/body_decoding.hpp"

namespace bv::server::http {
namespace {

namespace beast = boost::beast;
namespace beast_http = beast::http;

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

bool parse_position(std::string_view text, std::uint64_t& value) {
  if (text.empty() || text.size() > 18) return false;
  value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return true;
}

// "bytes=0-5", "bytes=100-", "bytes=-20", several separated by commas. Ranges are not
// served (a server may ignore them), but one that cannot be read is refused, before
// anything acts on its request.
bool is_readable_range(std::string_view range) {
  if (!range.starts_with("bytes=")) return false;
  range.remove_prefix(6);
  while (true) {
    const auto comma = range.find(',');
    const std::string_view piece = trimmed(range.substr(0, comma));
    const auto dash = piece.find('-');
    if (dash == std::string_view::npos) return false;
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    const std::string_view first_text = piece.substr(0, dash);
    const std::string_view last_text = piece.substr(dash + 1);
    if (first_text.empty() && !parse_position(last_text, last)) return false;
    if (!first_text.empty()) {
      if (!parse_position(first_text, first)) return false;
      if (!last_text.empty() && (!parse_position(last_text, last) || last < first)) return false;
    }
    if (comma == std::string_view::npos) return true;
    range.remove_prefix(comma + 1);
  }
}

// Whether the raw header names field at the start of one of its lines.
bool header_has_field(std::string_view head, std::string_view field) {
  for (auto at = head.find('\n'); at != std::string_view::npos; at = head.find('\n', at + 1)) {
    const std::string_view line = head.substr(at + 1);
    if (line.size() > field.size() && line[field.size()] == ':' && beast::iequals(line.substr(0, field.size()), field)) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::optional<Refused> check_head(const Parser& parser, const HttpLimits& limits) {
  const auto& message = parser.get();
  if (message.target().size() > limits.max_target_bytes) return Refused{414, "request line is too long"};
  if (const auto range = message.find(beast_http::field::range);
      range != message.end() && !is_readable_range(range->value())) {
    return Refused{416, "range not satisfiable"};
  }
  return std::nullopt;
}

std::optional<Refused> check_body_framing(const Parser& parser, const HttpLimits& limits) {
  const auto& message = parser.get();
  if (message.count(beast_http::field::content_length) > 1) return Refused{400, "more than one Content-Length"};
  if (const auto te = message.find(beast_http::field::transfer_encoding);
      te != message.end() && !beast::iequals(trimmed(te->value()), "chunked")) {
    return Refused{501, "Transfer-Encoding " + std::string(te->value()) + " is not supported"};
  }
  const std::string encoding(message[beast_http::field::content_encoding]);
  if (!is_known_encoding(encoding)) return Refused{415, "Content-Encoding " + encoding + " is not supported"};
  if (parser.content_length().value_or(0) > limits.max_body_bytes) {
    return Refused{413, "body is larger than " + size_text(limits.max_body_bytes)};
  }
  return std::nullopt;
}

Refused unreadable(beast::error_code error, std::string_view head, bool in_body, const HttpLimits& limits) {
  if (error == beast_http::error::header_limit) {
    // What was read may run past the limit, and past the line's end with it.
    if (head.substr(0, limits.max_header_bytes).find('\n') == std::string_view::npos) {
      return {414, "request line takes more than " + size_text(limits.max_header_bytes)};
    }
    return {431, "request headers take more than " + size_text(limits.max_header_bytes)};
  }
  if (error == beast_http::error::body_limit) return {413, "body is larger than " + size_text(limits.max_body_bytes)};
  if ((error == beast_http::error::bad_transfer_encoding || error == beast_http::error::bad_content_length) &&
      header_has_field(head, "content-length") && header_has_field(head, "transfer-encoding")) {
    // RFC 9112, 6.3: which one frames the body cannot be trusted, so neither does.
    return {400, "request has both Content-Length and Transfer-Encoding"};
  }
  if (error == beast_http::error::multiple_content_length) return {400, "more than one Content-Length"};
  if (error == beast_http::error::bad_content_length) return {400, "Content-Length is not a number"};
  if (in_body) return {400, "body framing or compression is broken"};
  return {400, "request cannot be read"};
}

}  // namespace bv::server::http
