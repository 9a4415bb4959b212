// common/write_all.hpp — a whole buffer written to a descriptor, for callers that decide
// themselves what a failed write means. Safe from any thread.
#pragma once

#include <cstddef>
#include <string_view>

namespace bv {

// Writes bytes to fd, going on after an interrupted (EINTR) or short write, until all are
// written or a write fails. Returns how many were written; when fewer than bytes.size(),
// errno says why (EAGAIN on a full non-blocking descriptor, ENOSPC on a full disk, EPIPE,
// ...). A write that takes nothing, which POSIX allows only on special files, ends it with
// EIO rather than spin.
std::size_t write_all(int fd, std::string_view bytes);

}  // namespace bv
