// The system calls of the link, seen from inside: the test binary interposes read() and
// write() to watch the sizes the library asks for, or to make a write fall short.
#include <atomic>
#include <cstddef>
#include <dlfcn.h>
#include <map>
#include <mutex>
#include <unistd.h>

#include <gtest/gtest.h>

#include "QuomC.h"
#include "scripted_peer.h"

namespace {

std::atomic<int> watched_descriptor{-1};
std::mutex sizes_mutex;
std::map<std::size_t, int> requested_sizes;   // size asked for -> how often
std::atomic<int> short_write_descriptor{-1};  // writes here deliver only half their bytes

}  // namespace

extern "C" ssize_t write(int descriptor, const void *buffer, std::size_t count) {
  using Write = ssize_t (*)(int, const void *, std::size_t);
  static const auto real_write = reinterpret_cast<Write>(dlsym(RTLD_NEXT, "write"));
  if (descriptor == short_write_descriptor && count > 1) {
    count /= 2;
  }
  return real_write(descriptor, buffer, count);
}

extern "C" ssize_t read(int descriptor, void *buffer, std::size_t count) {
  using Read = ssize_t (*)(int, void *, std::size_t);
  static const auto real_read = reinterpret_cast<Read>(dlsym(RTLD_NEXT, "read"));
  if (descriptor == watched_descriptor) {
    std::lock_guard lock(sizes_mutex);
    ++requested_sizes[count];
  }
  return real_read(descriptor, buffer, count);
}

namespace {

TEST(SingleByteReads, EveryReplyByteIsReadOnItsOwn) {
  quomc_test::ScriptedPeer peer;
  watched_descriptor = peer.client_descriptor();
  rBeep(0.1, 440);                         // echo and state block
  std::free(rGetName());                   // echo and 8-byte replies
  rGetForwardness();                       // a board reply
  const Picture picture = rTakePicture();  // 49152 bytes
  (void)picture;
  watched_descriptor = -1;

  std::lock_guard lock(sizes_mutex);
  const int expected_reads = (9 + 11) + 2 * (9 + 8) + 1 + 49152;
  EXPECT_EQ(requested_sizes, (std::map<std::size_t, int>{{1, expected_reads}}));
}

TEST(ShortWrite, EndsTheProcessWithTheSendingMessage) {
  EXPECT_EXIT(
      {
        quomc_test::ScriptedPeer peer;
        short_write_descriptor = peer.client_descriptor();
        rBeep(0.1, 440);
      },
      testing::ExitedWithCode(1),
      "^Error in sending command over Bluetooth\n: Input/output error\n$");
}

}  // namespace
