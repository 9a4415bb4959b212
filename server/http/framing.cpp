#include "server/http/framing.hpp"

#include <algorithm>
#include <cstdint>
#include <vector>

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

// The values of every line of the raw header that names field, in order; head may run on
// past the header's end.
std::vector<std::string_view> header_values(std::string_view head, std::string_view field) {
  std::vector<std::string_view> values;
  head = head.substr(0, head.find("\r\n\r\n"));
  for (auto at = head.find('\n'); at != std::string_view::npos; at = head.find('\n', at + 1)) {
    std::string_view line = head.substr(at + 1);
    if (line.size() > field.size() && line[field.size()] == ':' && beast::iequals(line.substr(0, field.size()), field)) {
      line = line.substr(field.size() + 1, line.find('\n') - field.size() - 1);
      if (line.ends_with('\r')) line.remove_suffix(1);
      values.push_back(trimmed(line));
    }
  }
  return values;
}

// RFC 9112, 6.1 and 6.3: the body of a request with Transfer-Encoding ends where its last
// coding, chunked, says; applied twice, or not last, nobody can tell where the body ends,
// and a proxy in front may have read it another way. Such a request is refused and its
// connection closed, whatever its method, before anything answers it. values: the
// field's lines, in order, read as one list.
std::optional<Refused> check_transfer_codings(const std::vector<std::string_view>& values, unsigned version) {
  if (values.empty()) return std::nullopt;
  std::string all;
  std::vector<std::string_view> codings;
  for (const std::string_view value : values) {
    all += (all.empty() ? "" : ", ") + std::string(value);
    std::string_view rest = value;
    while (true) {
      const auto comma = rest.find(',');
      const std::string_view coding = trimmed(rest.substr(0, comma));
      if (!coding.empty()) codings.push_back(coding);  // a list may hold empty elements
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  if (version < 11) return Refused{400, "Transfer-Encoding in an HTTP/1.0 request"};
  if (codings.empty()) return Refused{400, "Transfer-Encoding names no coding"};
  const auto is_chunked = [](std::string_view coding) { return beast::iequals(coding, "chunked"); };
  if (std::count_if(codings.begin(), codings.end(), is_chunked) > 1) {
    return Refused{400, "Transfer-Encoding " + all + " applies chunked more than once"};
  }
  if (!is_chunked(codings.back())) {
    return Refused{400, "Transfer-Encoding " + all + " does not end in chunked"};
  }
  if (codings.size() > 1) return Refused{501, "Transfer-Encoding " + all + " is not supported"};
  return std::nullopt;
}

}  // namespace

std::optional<Refused> check_head(const Parser& parser, const HttpLimits& limits) {
  const auto& message = parser.get();
  std::vector<std::string_view> codings;
  const auto [first, last] = message.equal_range(beast_http::field::transfer_encoding);
  for (auto field = first; field != last; ++field) codings.push_back(field->value());
  if (std::optional<Refused> refused = check_transfer_codings(codings, message.version())) return refused;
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
  if (error == beast_http::error::bad_transfer_encoding) {
    // The parser stops at a second chunked; what is wrong with the field is said first.
    if (std::optional<Refused> refused = check_transfer_codings(header_values(head, "transfer-encoding"), 11)) {
      return *refused;
    }
  }
  if ((error == beast_http::error::bad_transfer_encoding || error == beast_http::error::bad_content_length) &&
      !header_values(head, "content-length").empty() && !header_values(head, "transfer-encoding").empty()) {
    // RFC 9112, 6.3: which one frames the body cannot be trusted, so neither does.
    return {400, "request has both Content-Length and Transfer-Encoding"};
  }
  if (error == beast_http::error::multiple_content_length) return {400, "more than one Content-Length"};
  if (error == beast_http::error::bad_content_length) return {400, "Content-Length is not a number"};
  if (in_body) return {400, "body framing or compression is broken"};
  return {400, "request cannot be read"};
}

}  // namespace bv::server::http
