// common/webhook_token.hpp — the store of the secret part of the webhook's tunnel address,
// "/webhook/<token>": 192 random bits in URL-safe base64, kept in WEBHOOK_TOKEN_FILE in the
// configuration folder, mode 0600. Made by the launcher on its first start, replaced by
// `brackenvolde --new-webhook-token`, read by the server. Safe from any thread.
#pragma once

#include <optional>
#include <string>

namespace bv {

inline constexpr const char* WEBHOOK_TOKEN_FILE = "webhook_token";

// config_dir/WEBHOOK_TOKEN_FILE.
std::string webhook_token_path(const std::string& config_dir);

// 32 characters of A-Z, a-z, 0-9, "-" and "_" from the system's random source. Throws
// std::system_error when it cannot be read.
std::string new_webhook_token();

// The token in the file, or nothing when there is none or it is not one. Throws as
// read_private_file does (private_file.hpp).
std::optional<std::string> read_webhook_token(const std::string& path);

// The token in the file; when there is none (or replace is true), a new one is made and
// written first. Throws std::system_error when it cannot be written.
std::string ensure_webhook_token(const std::string& path, bool replace = false);

}  // namespace bv
