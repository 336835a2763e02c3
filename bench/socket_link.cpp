/*
 * Both ends of a Unix stream socketpair are handled by one thread, so a benchmark measures the
 * library without a second thread's timing. A batch runs in a fixed order: prefill() queues the
 * answers, the library writes and reads on its end, then drain() or drain_bytes() empties the
 * robot's end through drain_into(). No transfer here waits for buffer space or data, because
 * nobody else could supply it.
 */
#include "socket_link.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quomc_bench {
namespace {

// Every small packet costs a whole buffer of kernel memory, so 200 commands of 9 bytes would
// not fit into the default send buffer: raise it (beyond the usual cap when allowed to).
constexpr int kBufferBytes = 16 << 20;

void raise_buffers(int fd) {
  for (const auto &[forced, plain] :
       {std::pair{SO_SNDBUFFORCE, SO_SNDBUF}, std::pair{SO_RCVBUFFORCE, SO_RCVBUF}}) {
    // The FORCE options need the CAP_NET_ADMIN capability; the plain ones work without it but the
    // kernel caps them.
    if (setsockopt(fd, SOL_SOCKET, forced, &kBufferBytes, sizeof kBufferBytes) != 0) {
      setsockopt(fd, SOL_SOCKET, plain, &kBufferBytes, sizeof kBufferBytes);
    }
  }
}

void fail(const char *what) {
  std::perror(what);
  std::abort();
}

}  // namespace

SocketLink::SocketLink() : scratch_(1 << 16) {
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    fail("socketpair");
  }
  library_end_ = ends[0];
  robot_end_ = ends[1];
  raise_buffers(library_end_);
  raise_buffers(robot_end_);
}

SocketLink::~SocketLink() {
  close(library_end_);
  close(robot_end_);
}

void SocketLink::prefill(const void *answers, std::size_t size) {
  const auto *bytes = static_cast<const std::uint8_t *>(answers);
  std::size_t sent = 0;
  while (sent < size) {
    const ssize_t n = send(robot_end_, bytes + sent, size - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    // A full buffer ends up here too: the answers must fit whole, since nothing reads them until
    // prefill() has returned.
    if (n <= 0) {
      fail("writing the answers into the socketpair");
    }
    sent += static_cast<std::size_t>(n);
  }
}

std::size_t SocketLink::drain() { return drain_into(nullptr); }

std::vector<std::uint8_t> SocketLink::drain_bytes() {
  std::vector<std::uint8_t> bytes;
  drain_into(&bytes);
  return bytes;
}

std::size_t SocketLink::drain_into(std::vector<std::uint8_t> *kept) {
  int unread = 0;
  if (ioctl(library_end_, FIONREAD, &unread) != 0 || unread != 0) {
    std::fprintf(stderr, "%d answer bytes were left unread: the batch is out of step\n", unread);
    std::abort();
  }
  std::size_t total = 0;
  for (;;) {
    const ssize_t n = recv(robot_end_, scratch_.data(), scratch_.size(), MSG_DONTWAIT);
    if (n > 0) {
      total += static_cast<std::size_t>(n);
      if (kept != nullptr) {
        kept->insert(kept->end(), scratch_.begin(), scratch_.begin() + n);
      }
      continue;
    }
    if (n < 0 && errno == EINTR) {
      continue;
    }
    // EAGAIN means that the queue is empty, the normal end of a drain.
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      fail("draining the socketpair");
    }
    return total;
  }
}

int SocketLink::packets_that_fit(std::size_t packet_bytes) {
  SocketLink link;
  const std::vector<std::uint8_t> packet(packet_bytes);
  int count = 0;
  // The fresh link starts with empty buffers; a refused or partial send ends the count, at 100,000
  // at the latest.
  while (count < 100000 &&
         send(link.library_end_, packet.data(), packet.size(), MSG_NOSIGNAL | MSG_DONTWAIT) ==
             static_cast<ssize_t>(packet.size())) {
    ++count;
  }
  return count;
}

}  // namespace quomc_bench
