// server/http/framing.hpp — the rules a request's framing must keep before anything reads its
// body, and the refusal for one the parser could not read. Each names the status and the
// reason the client gets. Pure functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <boost/beast/core/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include "server/http/limits.hpp"

namespace bv::server::http {

using Parser = boost::beast::http::request_parser<boost::beast::http::string_body>;

struct Refused {
  int status;
  std::string reason;
};

// Before the handler sees the head, whatever the method: a Transfer-Encoding that does not
// end in one chunked (400), or has other codings before it (501); a target past the limit
// (414); a Range that cannot be read (416; a readable one is ignored, as a server may).
std::optional<Refused> check_head(const Parser& parser, const HttpLimits& limits);

// Once the handler wants the body, before it is read: more than one Content-Length (400), a
// Content-Encoding body_decoding does not know (415), a declared length past the limit (413).
std::optional<Refused> check_body_framing(const Parser& parser, const HttpLimits& limits);

// Why a request the parser stopped at with error is refused. head holds the bytes of the
// request line and headers read so far; in_body: the headers were whole.
Refused unreadable(boost::beast::error_code error, std::string_view head, bool in_body, const HttpLimits& limits);

}  // namespace bv::server::http
