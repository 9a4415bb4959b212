#include "server/http/wire.hpp"

#include <algorithm>

#include <boost/beast/core/string.hpp>
#include <boost/beast/http/field.hpp>
#include <boost/beast/http/status.hpp>

namespace bv::server::http {
namespace {

namespace beast = boost::beast;

constexpr std::string_view PROXY_HEADERS[] = {"forwarded", "x-forwarded-for", "x-forwarded-host",
                                              "x-real-ip", "cf-connecting-ip", "x-original-host"};

}  // namespace

RequestHead request_head(const Request& message) {
  RequestHead head;
  const std::string_view target = message.target();
  head.method = std::string(message.method_string());
  head.path = std::string(target.substr(0, target.find('?')));
  for (const auto& field : message) {
    if (field.name() == beast::http::field::host) {
      if (head.host_count++ == 0) head.host = std::string(field.value());
    } else if (field.name() == beast::http::field::origin) {
      if (head.origin_count++ == 0) head.origin = std::string(field.value());
    } else if (is_proxy_header(field.name_string())) {
      head.proxied = true;
    }
  }
  return head;
}

RequestHead head_from_request_line(std::string_view bytes) {
  RequestHead head;
  const auto line_end = bytes.find_first_of("\r\n");
  const std::string_view line = bytes.substr(0, line_end);
  const auto space = line.find(' ');
  if (space == std::string_view::npos || line_end == std::string_view::npos) return head;
  head.method = std::string(line.substr(0, space));
  const std::string_view target = line.substr(space + 1);
  head.path = std::string(target.substr(0, std::min(target.find(' '), target.find('?'))));
  return head;
}

bool is_proxy_header(std::string_view name) {
  return std::any_of(std::begin(PROXY_HEADERS), std::end(PROXY_HEADERS),
                     [name](std::string_view header) { return beast::iequals(name, header); });
}

std::string serialize(const Answer& answer, bool with_body, bool keep_alive, bool http10) {
  std::string out;
  out.reserve(128 + answer.content_type.size() + (with_body ? answer.body.size() : 0));
  out += "HTTP/1.1 ";
  out += std::to_string(answer.status);
  out += ' ';
  out += beast::http::obsolete_reason(static_cast<beast::http::status>(answer.status));
  out += "\r\n";
  if (!answer.content_type.empty()) {
    out += "Content-Type: ";
    out += answer.content_type;
    out += "\r\n";
  }
  out += "Content-Length: ";
  out += std::to_string(answer.body.size());
  out += "\r\n";
  for (const auto& [name, value] : answer.headers) {
    out += name;
    out += ": ";
    out += value;
    out += "\r\n";
  }
  if (!keep_alive) {
    out += "Connection: close\r\n";
  } else if (http10) {
    out += "Connection: keep-alive\r\n";
  }
  out += "\r\n";
  if (with_body) out += answer.body;
  return out;
}

}  // namespace bv::server::http
