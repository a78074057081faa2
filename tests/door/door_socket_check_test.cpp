// The descriptor a DOOR32.SYS names for a telnet caller must be an open
// socket before the door writes to it: not -1, not a closed descriptor, not
// a pipe (a board that hands over its standard I/O but writes comm type 2).
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "door/socket_check.h"

namespace {

TEST(CheckSocket, AcceptsAnOpenSocketOnly) {
  int sockets[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sockets), 0);
  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  int closed[2];
  ASSERT_EQ(::pipe(closed), 0);
  ::close(closed[0]);
  ::close(closed[1]);

  EXPECT_EQ(door::check_socket(sockets[0]), host::Status::success());
  EXPECT_EQ(door::check_socket(pipe_ends[0]),
            host::Status::error("descriptor " + std::to_string(pipe_ends[0]) +
                                " is not a socket (a pipe)"));
  EXPECT_EQ(door::check_socket(closed[0]),
            host::Status::error("descriptor " + std::to_string(closed[0]) + " is not open"));
  EXPECT_EQ(door::check_socket(-1), host::Status::error("descriptor -1 names no socket"));

  for (int fd : {sockets[0], sockets[1], pipe_ends[0], pipe_ends[1]}) ::close(fd);
}

}  // namespace
