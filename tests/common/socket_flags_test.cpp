// The socket settings behind their one platform switch. A SIGPIPE would end this whole
// test program, which is the failure the second test looks for.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include <gtest/gtest.h>

#include "common/socket_flags.hpp"

namespace bv {
namespace {

TEST(SocketFlags, NonBlockingAndCloseOnExecAreSetWithFcntl) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
  ASSERT_EQ(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
  EXPECT_TRUE(set_nonblocking_and_cloexec(fd));
  EXPECT_NE(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
  EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
  ::close(fd);
  EXPECT_FALSE(set_nonblocking_and_cloexec(fd));  // closed: an error, not a crash
}

// The tests' own sockets take this one: they must stay blocking.
TEST(SocketFlags, CloseOnExecAloneLeavesTheSocketBlocking) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(set_cloexec(fd));
  EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
  EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
  ::close(fd);
  EXPECT_FALSE(set_cloexec(fd));
}

TEST(SocketFlags, SendToAPeerThatHasGoneFailsWithEpipeInsteadOfASignal) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  ASSERT_TRUE(ignore_sigpipe(pair[0]));
  EXPECT_EQ(send_without_sigpipe(pair[0], "x", 1), 1);
  ::close(pair[1]);
  errno = 0;
  EXPECT_EQ(send_without_sigpipe(pair[0], "answer", 6), -1);
  EXPECT_EQ(errno, EPIPE);
  ::close(pair[0]);
}

}  // namespace
}  // namespace bv
