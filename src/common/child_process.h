// What a process that the library forks lets go of: no robot link, of any handle or of
// socket_num, may stay open in it, or the robot would not see a link closed. The child keeps
// standard input, output and error only.
#pragma once

#include <climits>
#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace quomc {

namespace detail {

// close_range(2) itself, as glibc may predate it; without it, each descriptor is closed in turn
// (async-signal-safe either way, for a child of a threaded process).
inline void close_from_three(unsigned flags) {
  if (syscall(SYS_close_range, 3U, ~0U, flags) == 0) {
    return;
  }
  const long most = sysconf(_SC_OPEN_MAX);
  for (int fd = 3; fd < (most > 0 && most < INT_MAX ? most : 1024); ++fd) {
    if ((flags & CLOSE_RANGE_CLOEXEC) != 0) {
      const int descriptor_flags = fcntl(fd, F_GETFD);
      if (descriptor_flags >= 0) {
        fcntl(fd, F_SETFD, descriptor_flags | FD_CLOEXEC);
      }
    } else {
      close(fd);
    }
  }
}

}  // namespace detail

// Closes every descriptor above standard error now.
inline void close_links() { detail::close_from_three(0); }

// Makes every descriptor above standard error close when the process execs another program.
inline void close_links_on_exec() { detail::close_from_three(CLOSE_RANGE_CLOEXEC); }

}  // namespace quomc
