// server/http/wire.hpp — the request's head as the handler sees it, and the answer's bytes as
// they go out. Pure functions.
#pragma once

#include <string>
#include <string_view>

#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include "server/http/request_handler.hpp"

namespace bv::server::http {

using Request = boost::beast::http::request<boost::beast::http::string_body>;

// The interim answer to "Expect: 100-continue".
inline const std::string CONTINUE = "HTTP/1.1 100 Continue\r\n\r\n";

// Method, path, the first Host and Origin and how many of each, and whether a proxy's
// header is there; the peer is the connection's to add.
RequestHead request_head(const Request& message);

// Method and path of a request whose headers never arrived whole, for its refusal.
RequestHead head_from_request_line(std::string_view bytes);

// True for a header that a proxy or tunnel adds (Forwarded, X-Forwarded-For,
// X-Forwarded-Host, X-Real-IP, CF-Connecting-IP, X-Original-Host), in any case. A request
// that carries one came from outside this computer, whatever its address says.
bool is_proxy_header(std::string_view name);

// The whole answer in one buffer, so that it goes out in one write. Without with_body (an
// answer to HEAD) the headers still give the body's length.
std::string serialize(const Answer& answer, bool with_body, bool keep_alive, bool http10);

}  // namespace bv::server::http
