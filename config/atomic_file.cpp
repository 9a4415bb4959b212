#include "config/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "common/write_all.hpp"

namespace bv::config_loader::detail {
namespace {

[[noreturn]] void fail(const char* what, const std::string& path, int error = errno) {
  throw std::system_error(error, std::generic_category(), std::string(what) + " " + path);
}

// Closes a descriptor on every path out of a function.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  // Closes now so that a late write error (reported by close) is seen.
  int close() {
    const int result = ::close(fd_);
    fd_ = -1;
    return result;
  }

 private:
  int fd_;
};

// A name no other save (in this or another process) is using at the same moment: the
// tail is at most 1 + 10 + 1 + 10 + 4 bytes.
std::filesystem::path temporary_name(const std::filesystem::path& target) {
  static std::atomic<unsigned> counter{0};
  return hidden_sibling(target, "." + std::to_string(::getpid()) + "." +
                                    std::to_string(counter.fetch_add(1)) + ".tmp");
}

// A save takes milliseconds from creating its temporary file to renaming it, so one a
// minute old was left by a save that was killed or lost power on the way.
constexpr auto STALE_TEMPORARY_AGE = std::chrono::minutes(1);

bool is_digits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// A name temporary_name gives for target: hidden_sibling with "." + pid + "." + counter + ".tmp".
bool is_temporary_name_of(std::string_view name, const std::filesystem::path& target) {
  const std::string prefix = hidden_sibling(target, ".").filename().string();
  constexpr std::string_view suffix = ".tmp";
  if (name.size() <= prefix.size() + suffix.size() || !name.starts_with(prefix) || !name.ends_with(suffix)) {
    return false;
  }
  const std::string_view numbers = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  const auto dot = numbers.find('.');
  return dot != std::string_view::npos && is_digits(numbers.substr(0, dot)) && is_digits(numbers.substr(dot + 1));
}

// Unique names let saves of several processes run side by side without a lock, but a save
// killed between creating and renaming leaves its file; the next save removes such files.
// Only regular files of the exact pattern and older than STALE_TEMPORARY_AGE go, so a save
// under way in another process keeps its file. Best effort: a file that cannot be removed
// does not fail the save.
void remove_stale_temporaries(const std::filesystem::path& target) {
  namespace fs = std::filesystem;
  const fs::path directory = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  const auto cutoff = fs::file_time_type::clock::now() - STALE_TEMPORARY_AGE;
  std::error_code ec;
  for (fs::directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code entry_ec;
    if (!is_temporary_name_of(it->path().filename().string(), target) ||
        !it->is_regular_file(entry_ec) || it->is_symlink(entry_ec)) {
      continue;
    }
    const auto written = it->last_write_time(entry_ec);
    if (!entry_ec && written < cutoff) fs::remove(it->path(), entry_ec);
  }
}

// Makes the rename itself durable; a file system that cannot sync a directory still has
// the new content in place.
void sync_directory(const std::filesystem::path& directory) {
  const FileDescriptor dir(::open(directory.empty() ? "." : directory.c_str(),
                                  O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
}

// FNV-1a: stable across runs and platforms, so a later save finds the same names.
std::string name_hash(std::string_view name) {
  std::uint32_t hash = 2166136261u;
  for (const unsigned char c : name) hash = (hash ^ c) * 16777619u;
  char text[9];
  std::snprintf(text, sizeof text, "%08x", hash);
  return text;
}

}  // namespace

std::filesystem::path save_target(const std::string& path) {
  std::filesystem::path target(path);
  std::error_code ec;
  if (std::filesystem::is_symlink(target, ec)) {
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(target, ec);
    if (!ec) return resolved;
  }
  return target;
}

std::filesystem::path hidden_sibling(const std::filesystem::path& target, std::string_view tail) {
  constexpr std::size_t NAME_BYTES = 255;
  constexpr std::size_t KEPT_BYTES = NAME_BYTES - 1 - HIDDEN_TAIL_BYTES;  // after the leading "."
  std::string name = target.filename().string();
  if (name.size() > KEPT_BYTES) {
    const std::string hash = name_hash(name);
    name = name.substr(0, KEPT_BYTES - 1 - hash.size()) + "~" + hash;
  }
  return target.parent_path() / ("." + name + std::string(tail));
}

void replace_file_atomically(const std::string& path, const std::string& text) {
  const std::filesystem::path target = save_target(path);
  struct stat existing {};
  const bool keep_mode = ::stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);
  // First, so that what they take is free again before this save writes.
  remove_stale_temporaries(target);

  std::filesystem::path temporary;
  int raw_fd = -1;
  for (int attempt = 0; attempt < 100 && raw_fd < 0; ++attempt) {
    temporary = temporary_name(target);
    raw_fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (raw_fd < 0 && errno != EEXIST) fail("cannot write", path);
  }
  if (raw_fd < 0) fail("cannot write", path, EEXIST);
  FileDescriptor fd(raw_fd);

  try {
    if (keep_mode && ::fchmod(fd.get(), existing.st_mode & 07777) != 0) fail("cannot write", path);
    if (write_all(fd.get(), text) < text.size()) fail("cannot write", path);
    if (::fsync(fd.get()) != 0) fail("cannot write", path);
    if (fd.close() != 0) fail("cannot write", path);
    if (::rename(temporary.c_str(), target.c_str()) != 0) fail("cannot replace", path);
  } catch (...) {
    ::unlink(temporary.c_str());
    throw;
  }
  sync_directory(target.parent_path());
}

}  // namespace bv::config_loader::detail
