// The system calls of the link, seen from inside: the test binary interposes the calls that
// move bytes (write and send, read and recv), wait on a descriptor or change the signal mask, to
// count them and the sizes the library asks for, or to make a write fall short.
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <poll.h>
#include <csignal>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "QuomC.h"
#include "scripted_peer.h"

namespace {

std::atomic<int> watched_descriptor{-1};
std::mutex calls_mutex;
std::map<std::size_t, int> requested_sizes;  // size asked for by a read that got bytes -> how often
std::map<std::string, int> calls;            // system call -> how often, on the watched link
std::atomic<int> short_write_descriptor{-1};  // writes here deliver only half their bytes

void count(const char *call, int descriptor) {
  if (descriptor != watched_descriptor) {
    return;
  }
  std::lock_guard lock(calls_mutex);
  ++calls[call];
}

ssize_t count_read(int descriptor, std::size_t size, ssize_t got) {
  if (descriptor == watched_descriptor && got > 0) {
    std::lock_guard lock(calls_mutex);
    ++requested_sizes[size];
  }
  return got;
}

template <typename Function>
Function *next_definition(const char *name) {
  return reinterpret_cast<Function *>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" ssize_t write(int descriptor, const void *buffer, std::size_t size) {
  static const auto real = next_definition<ssize_t(int, const void *, std::size_t)>("write");
  count("write", descriptor);
  if (descriptor == short_write_descriptor && size > 1) {
    size /= 2;
  }
  return real(descriptor, buffer, size);
}

extern "C" ssize_t send(int descriptor, const void *buffer, std::size_t size, int flags) {
  static const auto real = next_definition<ssize_t(int, const void *, std::size_t, int)>("send");
  count("send", descriptor);
  if (descriptor == short_write_descriptor && size > 1) {
    size /= 2;
  }
  return real(descriptor, buffer, size, flags);
}

extern "C" ssize_t read(int descriptor, void *buffer, std::size_t size) {
  static const auto real = next_definition<ssize_t(int, void *, std::size_t)>("read");
  count("read", descriptor);
  return count_read(descriptor, size, real(descriptor, buffer, size));
}

extern "C" ssize_t recv(int descriptor, void *buffer, std::size_t size, int flags) {
  static const auto real = next_definition<ssize_t(int, void *, std::size_t, int)>("recv");
  count("recv", descriptor);
  return count_read(descriptor, size, real(descriptor, buffer, size, flags));
}

// The signal-mask work a write may need around it; counted while a descriptor is watched.
extern "C" int pthread_sigmask(int how, const sigset_t *set, sigset_t *old) {
  static const auto real =
      next_definition<int(int, const sigset_t *, sigset_t *)>("pthread_sigmask");
  count("signal mask", watched_descriptor);
  return real(how, set, old);
}

extern "C" int sigprocmask(int how, const sigset_t *set, sigset_t *old) {
  static const auto real = next_definition<int(int, const sigset_t *, sigset_t *)>("sigprocmask");
  count("signal mask", watched_descriptor);
  return real(how, set, old);
}

extern "C" int sigpending(sigset_t *set) {
  static const auto real = next_definition<int(sigset_t *)>("sigpending");
  count("signal mask", watched_descriptor);
  return real(set);
}

extern "C" int poll(pollfd *entries, nfds_t count_of_entries, int timeout) {
  static const auto real = next_definition<int(pollfd *, nfds_t, int)>("poll");
  for (nfds_t i = 0; i < count_of_entries; ++i) {
    count("poll", entries[i].fd);
  }
  return real(entries, count_of_entries, timeout);
}

namespace {

void start_watching(int descriptor) {
  std::lock_guard lock(calls_mutex);
  calls.clear();
  requested_sizes.clear();
  watched_descriptor = descriptor;
}

std::map<std::string, int> stop_watching() {
  watched_descriptor = -1;
  std::lock_guard lock(calls_mutex);
  return calls;
}

TEST(SingleByteReads, EveryReplyByteIsReadOnItsOwn) {
  quomc_test::ScriptedPeer peer;
  start_watching(peer.client_descriptor());
  rBeep(0.1, 440);                         // echo and state block
  std::free(rGetName());                   // echo and 8-byte replies
  rGetForwardness();                       // a board reply
  const Picture picture = rTakePicture();  // 49152 bytes
  (void)picture;
  stop_watching();

  std::lock_guard lock(calls_mutex);
  const int expected_reads = (9 + 11) + 2 * (9 + 8) + 1 + 49152;
  EXPECT_EQ(requested_sizes, (std::map<std::size_t, int>{{1, expected_reads}}));
}

// At full speed every answer is already waiting when the library asks for it: then each byte
// costs one call and the packet one, with no wait on top.
struct FullSpeedCase {
  const char *what;
  void (*call)();
  quomc_test::Bytes answer;
};

class FullSpeed : public testing::TestWithParam<FullSpeedCase> {};

TEST_P(FullSpeed, CostsOneCallPerByteAndOneForThePacket) {
  const FullSpeedCase &c = GetParam();
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
  const int buffer_room = 1 << 20;
  setsockopt(ends[1], SOL_SOCKET, SO_SNDBUF, &buffer_room, sizeof buffer_room);
  setsockopt(ends[0], SOL_SOCKET, SO_RCVBUF, &buffer_room, sizeof buffer_room);
  ASSERT_EQ(::send(ends[1], c.answer.data(), c.answer.size(), 0),
            static_cast<ssize_t>(c.answer.size()));
  rSetConnection(ends[0]);

  start_watching(ends[0]);
  c.call();
  const std::map<std::string, int> made = stop_watching();
  int total = 0;
  for (const auto &[name, times] : made) {
    total += times;
  }
  EXPECT_EQ(total, static_cast<int>(1 + c.answer.size())) << testing::PrintToString(made);
  EXPECT_EQ(made.count("poll"), 0u);
  // A socket is written with send() and read with recv(): one call writes the packet.
  EXPECT_EQ(made,
            (std::map<std::string, int>{{"send", 1}, {"recv", static_cast<int>(c.answer.size())}}));
  close(ends[0]);
  close(ends[1]);
}

INSTANTIATE_TEST_SUITE_P(Link, FullSpeed,
                         testing::Values(FullSpeedCase{"beep",
                                                       [] { rBeep(0, 440); },
                                                       {0x71, 0, 0, 0x01, 0xB8, 0xFF, 0, 0, 0, 0,
                                                        0,    0, 0, 0,    0,    0,    0, 0, 0, 0}},
                                         FullSpeedCase{"picture", [] { (void)rTakePicture(); },
                                                       quomc_test::Bytes(49152, 0x80)}),
                         [](const auto &info) { return std::string(info.param.what); });

// One write-side call per command, of the kind the descriptor needs: SIGPIPE is kept away by
// the call itself on a socket, cannot come from a terminal, and only a pipe pays for holding it
// back (mask it, look for one pending before and after, restore the mask).
struct WriteSideCase {
  const char *what;
  bool (*make)(int ends[2]);  // ends[0] the library's, ends[1] the robot's
  const char *write_call;
  int mask_calls_per_command;
};

bool make_socketpair(int ends[2]) { return socketpair(AF_UNIX, SOCK_STREAM, 0, ends) == 0; }

bool make_pipe(int ends[2]) {
  int fds[2];
  if (pipe(fds) != 0) {
    return false;
  }
  ends[0] = fds[1];
  ends[1] = fds[0];
  return true;
}

bool make_terminal(int ends[2]) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    return false;
  }
  ends[0] = open(ptsname(master), O_RDWR | O_NOCTTY);
  ends[1] = master;
  return ends[0] >= 0;
}

class WriteSide : public testing::TestWithParam<WriteSideCase> {};

TEST_P(WriteSide, OneCallPerCommand) {
  const WriteSideCase &c = GetParam();
  int ends[2];
  ASSERT_TRUE(c.make(ends));
  rSetConnection(ends[0]);
  constexpr int kCommands = 30;  // board commands: no answer to wait for
  start_watching(ends[0]);
  for (int k = 0; k < kCommands / 3; ++k) {
    rSetLEDFront(1);
    rSetLEDBack(0.5);
    rSetIRPower(100);
  }
  const std::map<std::string, int> made = stop_watching();
  std::map<std::string, int> expected{{c.write_call, kCommands}};
  if (c.mask_calls_per_command > 0) {
    expected["signal mask"] = kCommands * c.mask_calls_per_command;
  }
  EXPECT_EQ(made, expected);
  close(ends[0]);
  close(ends[1]);
}

INSTANTIATE_TEST_SUITE_P(Link, WriteSide,
                         testing::Values(WriteSideCase{"socket", make_socketpair, "send", 0},
                                         WriteSideCase{"pty", make_terminal, "write", 0},
                                         WriteSideCase{"pipe", make_pipe, "write", 4}),
                         [](const auto &info) { return std::string(info.param.what); });

TEST(ShortWrite, OnABlockingDescriptorEndsTheProcessWithTheSendingMessage) {
  EXPECT_EXIT(
      {
        int ends[2];
        if (pipe(ends) != 0) {
          std::_Exit(3);
        }
        rSetConnection(ends[1]);
        short_write_descriptor = ends[1];
        rBeep(0.1, 440);
      },
      testing::ExitedWithCode(1),
      "^Error in sending command over Bluetooth\n: Input/output error\n$");
}

TEST(ShortWrite, OnASocketIsContinuedWithTheRestOfThePacket) {
  quomc_test::ScriptedPeer peer;
  short_write_descriptor = peer.client_descriptor();
  rBeep(0.5, 880);
  short_write_descriptor = -1;
  EXPECT_EQ(peer.packets(),
            (std::vector<quomc_test::Bytes>{{0x71, 0x01, 0xF4, 0x03, 0x70, 0xFF, 0, 0, 0}}));
}

TEST(ShortWrite, OnANonBlockingDescriptorIsContinued) {
  int ends[2];
  ASSERT_EQ(pipe2(ends, O_NONBLOCK), 0);
  rSetConnection(ends[1]);
  short_write_descriptor = ends[1];
  rSetLEDBack(1.0);  // two bytes, no answer
  short_write_descriptor = -1;
  std::uint8_t sent[4] = {};
  EXPECT_EQ(::read(ends[0], sent, sizeof sent), 2);
  EXPECT_EQ(sent[0], 0x7E);
  EXPECT_EQ(sent[1], 0xFF);
  close(ends[0]);
  close(ends[1]);
}

}  // namespace
