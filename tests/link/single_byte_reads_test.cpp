// Every byte from the robot arrives through a read call of its own: the echo, the state block
// and every reply, the camera image included. The test binary interposes read() to see the
// sizes the library asks for on the link.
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
std::map<std::size_t, int> requested_sizes;  // size asked for -> how often

}  // namespace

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

}  // namespace
