/*
 * Finds out which system calls the library makes on a socket link, so that the floors can make the
 * same ones. The wrappers at the end take the place of libc's functions, count calls on one
 * watched descriptor and pass them on. library_link_calls() sends a single beep with that watch on
 * and keeps the result, from which floor_write() and floor_read_byte() choose their call. The
 * probe and the wrappers share the watched descriptor and the counts, and the probe should run
 * before any timed section.
 */
#include "link_calls.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include "QuomC.h"
#include "silent_stderr.h"
#include "socket_link.h"

namespace quomc_bench {
namespace {

// No open descriptor has the number -1, so traffic on open descriptors goes uncounted outside the
// probe. Only this number is atomic; the counts are plain, so the watched link must be used by one
// thread at a time.
std::atomic<int> watched_descriptor{-1};
CallCounts watched_counts;

template <typename Function>
Function next_definition(const char *name) {
  // RTLD_NEXT searches the objects after this one and so skips the wrapper; a default lookup could
  // find the wrapper itself, which would then call itself without end.
  void *found = dlsym(RTLD_NEXT, name);
  if (found == nullptr) {
    std::fprintf(stderr, "cannot find %s in libc\n", name);
    std::abort();
  }
  return reinterpret_cast<Function>(found);
}

// Counts add up, but only the flags of the latest watched call are kept: a send with flags
// followed by a plain write leaves 0.
void note_write(int fd, WriteCall kind, int flags = 0) {
  if (fd == watched_descriptor.load(std::memory_order_relaxed)) {
    ++watched_counts.writes_by_kind[static_cast<int>(kind)];
    watched_counts.write_flags = flags;
  }
}

void note_read(int fd, ReadCall kind, int flags = 0) {
  if (fd == watched_descriptor.load(std::memory_order_relaxed)) {
    ++watched_counts.reads_by_kind[static_cast<int>(kind)];
    watched_counts.read_flags = flags;
  }
}

using Write = ssize_t (*)(int, const void *, std::size_t);
using Send = ssize_t (*)(int, const void *, std::size_t, int);
using SendTo = ssize_t (*)(int, const void *, std::size_t, int, const sockaddr *, socklen_t);
using SendMsg = ssize_t (*)(int, const msghdr *, int);
using WriteV = ssize_t (*)(int, const iovec *, int);
using Read = ssize_t (*)(int, void *, std::size_t);
using Recv = ssize_t (*)(int, void *, std::size_t, int);
using RecvFrom = ssize_t (*)(int, void *, std::size_t, int, sockaddr *, socklen_t *);
using RecvMsg = ssize_t (*)(int, msghdr *, int);
using ReadV = ssize_t (*)(int, const iovec *, int);

// A tie goes to the lower index, and all zeros give 0: {1, 0, 1, 0, 0} yields 0, and {0, 0, 3, 0,
// 1} yields 2.
int index_of_most_used(const int (&counts)[5]) {
  int most = 0;
  for (int k = 1; k < 5; ++k) {
    if (counts[k] > counts[most]) {
      most = k;
    }
  }
  return most;
}

// Both name tables are indexed by the enum values that also index the counts, so the three must
// keep the same order.
constexpr const char *kWriteNames[] = {"write", "send", "sendto", "sendmsg", "writev"};
constexpr const char *kReadNames[] = {"read", "recv", "recvfrom", "recvmsg", "readv"};

// Flags other than MSG_NOSIGNAL appear as one decimal number: with 64 added the text is
// "(MSG_NOSIGNAL|64)", and for 0 it is empty.
std::string flag_text(int flags) {
  std::string text;
  if (flags & MSG_NOSIGNAL) {
    text += "MSG_NOSIGNAL";
    flags &= ~MSG_NOSIGNAL;
  }
  if (flags != 0) {
    if (!text.empty()) {
      text += '|';
    }
    text += std::to_string(flags);
  }
  return text.empty() ? "" : "(" + text + ")";
}

LinkCalls watch_one_beep() {
  SocketLink link;
  // Twenty bytes cover the 9-byte echo and the 11-byte state block, so the beep finds its whole
  // answer waiting. The echo is blank and does not match the packet, hence the silenced standard
  // error.
  const std::uint8_t beep_answer[20] = {};
  link.prefill(beep_answer, sizeof beep_answer);
  watched_counts = {};
  watched_descriptor = link.library_end();
  rSetConnection(link.library_end());
  {
    const SilentStandardError silent;
    rBeep(0.001, 440);
  }
  // The watch must end before link goes away, because the system can give the same descriptor
  // number to a later link, whose traffic would then be counted.
  watched_descriptor = -1;
  link.drain();

  LinkCalls calls;
  calls.per_beep = watched_counts;
  calls.write = static_cast<WriteCall>(index_of_most_used(watched_counts.writes_by_kind));
  calls.read = static_cast<ReadCall>(index_of_most_used(watched_counts.reads_by_kind));
  calls.write_flags = watched_counts.write_flags;
  calls.read_flags = watched_counts.read_flags;
  return calls;
}

}  // namespace

// The first call runs the probe, which also points the library at the probe's own short-lived
// link. Call this before rSetConnection() on a link of your own, or the library is left on the
// wrong descriptor.
const LinkCalls &library_link_calls() {
  static const LinkCalls calls = watch_one_beep();
  return calls;
}

const char *write_call_name(WriteCall call) { return kWriteNames[static_cast<int>(call)]; }

const char *read_call_name(ReadCall call) { return kReadNames[static_cast<int>(call)]; }

// One send and twenty single reads give "send(MSG_NOSIGNAL) x1, read x20 per rBeep". Flags stand
// only beside the most used kind of each direction.
std::string describe(const LinkCalls &calls) {
  std::string text;
  for (int k = 0; k < 5; ++k) {
    if (const int n = calls.per_beep.writes_by_kind[k]; n > 0) {
      text += std::string(text.empty() ? "" : ", ") + kWriteNames[k] +
              (static_cast<WriteCall>(k) == calls.write ? flag_text(calls.write_flags) : "") +
              " x" + std::to_string(n);
    }
  }
  for (int k = 0; k < 5; ++k) {
    if (const int n = calls.per_beep.reads_by_kind[k]; n > 0) {
      text += std::string(text.empty() ? "" : ", ") + kReadNames[k] +
              (static_cast<ReadCall>(k) == calls.read ? flag_text(calls.read_flags) : "") + " x" +
              std::to_string(n);
    }
  }
  return (text.empty() ? std::string("no calls seen") : text) + " per rBeep";
}

void floor_write(int fd, const void *data, std::size_t size) {
  const LinkCalls &calls = library_link_calls();
  // Starting at -1 means that a value matching no case ends in the abort below, as a failed or
  // partial write does.
  ssize_t written = -1;
  switch (calls.write) {
    case WriteCall::Write:
      written = write(fd, data, size);
      break;
    case WriteCall::Send:
      written = send(fd, data, size, calls.write_flags);
      break;
    case WriteCall::SendTo:
      written = sendto(fd, data, size, calls.write_flags, nullptr, 0);
      break;
    case WriteCall::SendMsg: {
      // iovec has no const form; sendmsg only reads from the buffer, so casting the const away
      // changes nothing for the caller.
      iovec part{const_cast<void *>(data), size};
      msghdr message{};
      message.msg_iov = &part;
      message.msg_iovlen = 1;
      written = sendmsg(fd, &message, calls.write_flags);
      break;
    }
    case WriteCall::WriteV: {
      iovec part{const_cast<void *>(data), size};
      written = writev(fd, &part, 1);
      break;
    }
  }
  if (written != static_cast<ssize_t>(size)) {
    std::perror("floor write");
    std::abort();
  }
}

// Takes exactly one byte per system call. End of stream returns 0 and aborts like an error, so the
// answers must have been filled in beforehand.
std::uint8_t floor_read_byte(int fd) {
  const LinkCalls &calls = library_link_calls();
  std::uint8_t byte = 0;
  ssize_t got = -1;
  switch (calls.read) {
    case ReadCall::Read:
      got = read(fd, &byte, 1);
      break;
    case ReadCall::Recv:
      got = recv(fd, &byte, 1, calls.read_flags);
      break;
    case ReadCall::RecvFrom:
      got = recvfrom(fd, &byte, 1, calls.read_flags, nullptr, nullptr);
      break;
    case ReadCall::RecvMsg: {
      iovec part{&byte, 1};
      msghdr message{};
      message.msg_iov = &part;
      message.msg_iovlen = 1;
      got = recvmsg(fd, &message, calls.read_flags);
      break;
    }
    case ReadCall::ReadV: {
      iovec part{&byte, 1};
      got = readv(fd, &part, 1);
      break;
    }
  }
  if (got != 1) {
    std::perror("floor read");
    std::abort();
  }
  return byte;
}

}  // namespace quomc_bench

// The interposed calls: the library reaches these first (the binary exports its symbols) and
// each one passes straight on to libc after counting a call on the watched descriptor. The
// floors go through the same wrappers, so both sides pay the same small toll.
using namespace quomc_bench;

// C linkage gives the wrapper the plain symbol name that callers of libc look for; under a C++
// name they would pass it by.
extern "C" ssize_t write(int fd, const void *data, std::size_t size) {
  static const auto real = next_definition<Write>("write");
  // Counting comes before the real call, so failed and partial attempts count too, and nothing
  // runs afterwards that could disturb errno.
  note_write(fd, WriteCall::Write);
  return real(fd, data, size);
}

extern "C" ssize_t send(int fd, const void *data, std::size_t size, int flags) {
  static const auto real = next_definition<Send>("send");
  note_write(fd, WriteCall::Send, flags);
  return real(fd, data, size, flags);
}

extern "C" ssize_t sendto(int fd, const void *data, std::size_t size, int flags, const sockaddr *to,
                          socklen_t to_size) {
  static const auto real = next_definition<SendTo>("sendto");
  note_write(fd, WriteCall::SendTo, flags);
  return real(fd, data, size, flags, to, to_size);
}

extern "C" ssize_t sendmsg(int fd, const msghdr *message, int flags) {
  static const auto real = next_definition<SendMsg>("sendmsg");
  note_write(fd, WriteCall::SendMsg, flags);
  return real(fd, message, flags);
}

// Gathering several parts still counts as one call, and with no flags argument it records 0.
extern "C" ssize_t writev(int fd, const iovec *parts, int count) {
  static const auto real = next_definition<WriteV>("writev");
  note_write(fd, WriteCall::WriteV);
  return real(fd, parts, count);
}

extern "C" ssize_t read(int fd, void *buffer, std::size_t size) {
  static const auto real = next_definition<Read>("read");
  note_read(fd, ReadCall::Read);
  return real(fd, buffer, size);
}

extern "C" ssize_t recv(int fd, void *buffer, std::size_t size, int flags) {
  static const auto real = next_definition<Recv>("recv");
  note_read(fd, ReadCall::Recv, flags);
  return real(fd, buffer, size, flags);
}

// The address pointers go on untouched, so the nulls from floor_read_byte() reach libc as they
// are.
extern "C" ssize_t recvfrom(int fd, void *buffer, std::size_t size, int flags, sockaddr *from,
                            socklen_t *from_size) {
  static const auto real = next_definition<RecvFrom>("recvfrom");
  note_read(fd, ReadCall::RecvFrom, flags);
  return real(fd, buffer, size, flags, from, from_size);
}

extern "C" ssize_t recvmsg(int fd, msghdr *message, int flags) {
  static const auto real = next_definition<RecvMsg>("recvmsg");
  note_read(fd, ReadCall::RecvMsg, flags);
  return real(fd, message, flags);
}

// Counts one call however many buffers it fills, since the tally is of system calls and not of
// bytes.
extern "C" ssize_t readv(int fd, const iovec *parts, int count) {
  static const auto real = next_definition<ReadV>("readv");
  note_read(fd, ReadCall::ReadV);
  return real(fd, parts, count);
}
