/*
 * Turns a file of account names into user ids and tests a peer's uid against them. The file is
 * opened first and then checked through its descriptor, so the checks and the read concern the
 * same file even if the path is replaced meanwhile. Trouble with the file leaves the list empty,
 * while an unknown name costs only its own line.
 */
#include "server/peer_rule.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sstream>

#include "common/file_text.hpp"

namespace bv::server {
namespace {

// A list of names is short; more is not a list.
constexpr std::size_t MAX_FILE_BYTES = 64 * 1024;

std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

}  // namespace

AllowedAccounts read_allowed_accounts(const std::string& path) {
  AllowedAccounts allowed;
  const auto ignored = [&](const std::string& why) {
    allowed.problems.push_back("⚠️ Ignoring " + path + ": " + why);
    return allowed;
  };
  // O_NOFOLLOW makes a symlink fail with ELOOP, and O_NONBLOCK keeps the open from waiting for a
  // writer when the path is a FIFO.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    if (errno == ENOENT) return allowed;
    return ignored(errno == ELOOP ? "it is a symlink" : std::strerror(errno));
  }
  struct stat found {};
  std::string text;
  // Refusals are collected instead of returned at once, so every outcome passes the single close
  // below.
  std::string refused;
  if (::fstat(fd, &found) != 0) {
    refused = std::strerror(errno);
  } else if (!S_ISREG(found.st_mode)) {
    refused = "not a regular file";
  } else if (found.st_uid != ::geteuid()) {
    refused = "owned by another account";
  } else if ((found.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    refused = "other accounts may write it (chmod 600 it)";
  } else {
    try {
      text = read_descriptor(fd, path, MAX_FILE_BYTES);
    } catch (const std::exception& error) {
      refused = error.what();
    }
  }
  ::close(fd);
  if (!refused.empty()) return ignored(refused);

  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    // Without a "#", find gives npos and substr keeps the whole line; "agent # tunnel" becomes
    // "agent".
    line = trimmed(line.substr(0, line.find('#')));
    if (line.empty()) continue;
    passwd entry{};
    passwd* result = nullptr;
    std::string buffer(16 * 1024, '\0');
    // An unknown name can return 0 with a null result, so both must be tested.
    if (::getpwnam_r(line.c_str(), &entry, buffer.data(), buffer.size(), &result) != 0 || result == nullptr) {
      allowed.problems.push_back("⚠️ " + path + ": no account named " + line);
      continue;
    }
    allowed.uids.push_back(result->pw_uid);
  }
  return allowed;
}

bool is_allowed_peer(uid_t peer, const std::vector<uid_t>& listed) {
  // Asked for every request: the process's own account does not change, so it is asked once.
  static const uid_t self = ::geteuid();
  return peer == self || peer == 0 || std::find(listed.begin(), listed.end(), peer) != listed.end();
}

}  // namespace bv::server
