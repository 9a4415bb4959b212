/*
 * Makes, checks and stores a 32-character token. ensure_webhook_token keeps the stored one when it
 * can be read and is well formed, unless told to replace it; otherwise it writes a fresh one over
 * the path.
 */
#include "common/webhook_token.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

#include "common/private_file.hpp"

namespace bv {
namespace {

constexpr std::size_t RANDOM_BYTES = 24;  // 192 bits: 32 base64 characters, no padding
constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

bool is_token(const std::string& text) {
  if (text.size() != RANDOM_BYTES / 3 * 4) return false;
  for (const char c : text) {
    // The view stops before the array's terminating zero, so a zero byte in text is refused.
    if (std::string_view(ALPHABET).find(c) == std::string_view::npos) return false;
  }
  return true;
}

}  // namespace

std::string webhook_token_path(const std::string& config_dir) { return config_dir + "/" + WEBHOOK_TOKEN_FILE; }

std::string new_webhook_token() {
  unsigned char bytes[RANDOM_BYTES];
  const int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "cannot read /dev/urandom");
  std::size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = ::read(fd, bytes + got, sizeof bytes - got);
    if (n < 0 && errno == EINTR) continue;
    // A short read continues from got; end of file sets no errno, so it is reported as EIO.
    if (n <= 0) {
      const int error = n < 0 ? errno : EIO;
      ::close(fd);
      throw std::system_error(error, std::generic_category(), "cannot read /dev/urandom");
    }
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  std::string token;
  for (std::size_t i = 0; i < sizeof bytes; i += 3) {
    // Three bytes make 24 bits, taken six at a time from the top: FF 00 00 gives 63, 48, 0, 0,
    // hence "_wAA". RANDOM_BYTES must stay a multiple of 3, or bytes[i + 2] would run past the
    // end.
    const std::uint32_t group = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
    for (int shift = 18; shift >= 0; shift -= 6) token.push_back(ALPHABET[(group >> shift) & 63]);
  }
  return token;
}

std::optional<std::string> read_webhook_token(const std::string& path) {
  std::optional<std::string> text = read_private_file(path, 1024);
  if (!text) return std::nullopt;
  while (!text->empty() && (text->back() == '\n' || text->back() == '\r')) text->pop_back();
  // Malformed text counts as no token, like a missing file, so ensure_webhook_token replaces it.
  if (!is_token(*text)) return std::nullopt;
  return text;
}

std::string ensure_webhook_token(const std::string& path, bool replace) {
  if (!replace) {
    try {
      if (std::optional<std::string> token = read_webhook_token(path)) return *token;
    } catch (const std::exception&) {
      // Something else is there (a link, a pipe, an unreadable file): replaced below, which
      // a rename does without following or opening it.
    }
  }
  const std::string token = new_webhook_token();
  // read_webhook_token strips this newline again before checking the length.
  replace_private_file(path, token + "\n");
  return token;
}

}  // namespace bv
