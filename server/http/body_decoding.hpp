// server/http/body_decoding.hpp — a request body's Content-Encoding undone, with the decoded size
// bounded as it grows, so that a small compressed body cannot inflate past the limit. Pure.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace bv::server::http {

// The encodings a body may come in: "", "identity", "gzip", "deflate", "br".
bool is_known_encoding(std::string_view encoding);

struct DecodedBody {
  int status = 200;  // 200; 413 past max_bytes; 400 for a stream that is broken or cut short
  std::string text;  // the decoded body; for a refusal, why
};

// encoding is one is_known_encoding accepts. A gzip or deflate stream must end with its
// trailer and nothing after it.
DecodedBody decode_body(std::string_view encoding, std::string body, std::size_t max_bytes);

}  // namespace bv::server::http
