/*
 * Decompresses a request body in steps and gives up as soon as the output passes the limit, so the
 * size is judged by what really comes out. decode_body picks the decoder by name; each one returns
 * 200 with the text, 413 for too much output or 400 for a bad stream. The calls share no state.
 */
#include "server/http/body_decoding.hpp"

#include <brotli/decode.h>
#include <zlib.h>

#include <algorithm>
#include <memory>
#include <utility>

#include "common/file_text.hpp"

namespace bv::server::http {
namespace {

constexpr std::size_t OUTPUT_STEP = 64 * 1024;
const char* const BROKEN = "body framing or compression is broken";

DecodedBody too_large(std::size_t max_bytes) { return {413, "body is larger than " + size_text(max_bytes)}; }

// window_bits: 16 + 15 reads gzip, 15 the zlib form HTTP calls deflate, -15 raw deflate.
DecodedBody inflate_body(const std::string& body, int window_bits, std::size_t max_bytes) {
  // Zeroed because inflateInit2 reads the allocator fields, where null selects zlib's own.
  z_stream stream{};
  if (inflateInit2(&stream, window_bits) != Z_OK) return {400, BROKEN};
  // Frees zlib's internal state on every return below.
  const std::unique_ptr<z_stream, int (*)(z_stream*)> end(&stream, inflateEnd);
  std::string out;
  // zlib's input pointer is not const by default, but inflate only reads through it.
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data()));
  stream.avail_in = static_cast<uInt>(body.size());
  for (;;) {
    const std::size_t used = out.size();
    // One byte past the limit tells a body at the limit from one over it.
    const std::size_t room = std::min(OUTPUT_STEP, max_bytes + 1 - used);
    // With max_bytes 100000 the first pass gets 65536 bytes of room and the second at most 34465,
    // together 100001 and thus over the limit. Room is never 0, since a longer output has already
    // returned. Resizing can move the string, so next_out is set anew each pass.
    out.resize(used + room);
    stream.next_out = reinterpret_cast<Bytef*>(out.data() + used);
    stream.avail_out = static_cast<uInt>(room);
    const int result = ::inflate(&stream, Z_NO_FLUSH);
    // Cuts off the part that inflate left unfilled.
    out.resize(used + room - stream.avail_out);
    if (out.size() > max_bytes) return too_large(max_bytes);
    if (result == Z_STREAM_END) {
      if (stream.avail_in != 0) return {400, BROKEN};  // bytes after the stream's end
      return {200, std::move(out)};
    }
    // Z_BUF_ERROR with all input taken: the stream stops before its end (or its trailer).
    if (result != Z_OK) return {400, BROKEN};
    // Spare room with no input left means no more output can come. A full step may still have
    // output pending, so it goes round again.
    if (stream.avail_in == 0 && stream.avail_out != 0) return {400, BROKEN};
  }
}

DecodedBody unbrotli_body(const std::string& body, std::size_t max_bytes) {
  const std::unique_ptr<BrotliDecoderState, void (*)(BrotliDecoderState*)> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), BrotliDecoderDestroyInstance);
  if (!state) return {400, BROKEN};
  std::string out;
  std::size_t available_in = body.size();
  auto next_in = reinterpret_cast<const uint8_t*>(body.data());
  for (;;) {
    const std::size_t used = out.size();
    // In and out: the decoder lowers it to the room left unused, which is then cut off.
    std::size_t room = std::min(OUTPUT_STEP, max_bytes + 1 - used);
    out.resize(used + room);
    auto next_out = reinterpret_cast<uint8_t*>(out.data() + used);
    const BrotliDecoderResult result =
        BrotliDecoderDecompressStream(state.get(), &available_in, &next_in, &room, &next_out, nullptr);
    out.resize(out.size() - room);
    if (out.size() > max_bytes) return too_large(max_bytes);
    if (result == BROTLI_DECODER_RESULT_SUCCESS) {
      if (available_in != 0) return {400, BROKEN};
      return {200, std::move(out)};
    }
    // The decoder was given the whole body at once, so a request for more input means the stream
    // is cut short.
    if (result != BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) return {400, BROKEN};
  }
}

}  // namespace

bool is_known_encoding(std::string_view encoding) {
  return encoding.empty() || encoding == "identity" || encoding == "gzip" || encoding == "deflate" ||
         encoding == "br";
}

DecodedBody decode_body(std::string_view encoding, std::string body, std::size_t max_bytes) {
  if (encoding == "gzip") return inflate_body(body, 16 + MAX_WBITS, max_bytes);
  if (encoding == "deflate") {
    // HTTP's deflate is the zlib form; some senders write raw deflate under that name.
    DecodedBody decoded = inflate_body(body, MAX_WBITS, max_bytes);
    // Only a 400 is tried again: a 413 shows that the zlib form was readable. When both fail, the
    // raw attempt's refusal is returned.
    if (decoded.status == 400) decoded = inflate_body(body, -MAX_WBITS, max_bytes);
    return decoded;
  }
  if (encoding == "br") return unbrotli_body(body, max_bytes);
  // Any name not matched above ends here and its body passes undecoded, which is why the encoding
  // must be checked beforehand.
  if (body.size() > max_bytes) return too_large(max_bytes);
  return {200, std::move(body)};
}

}  // namespace bv::server::http
