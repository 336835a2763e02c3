// rConnect with a serial number on a machine without Bluetooth, through the real libbluetooth.
#include <gtest/gtest.h>

#include "QuomC.h"
#include "run_to_exit.h"

namespace quomc_test {
namespace {

TEST(NoAdapter, SerialNumberAnnouncesDiscoveryThenFindsNoAdapter) {
  const Ended ended = run_to_exit([] { rConnect("123456"); });
  EXPECT_EQ(ended.status, 1);
  EXPECT_EQ(ended.out, "Using Bluetooth to find connection address for 123456\n");
  EXPECT_TRUE(ended.err.starts_with("error opening socket: ")) << ended.err;
  EXPECT_TRUE(ended.err.ends_with("\n")) << ended.err;
  EXPECT_EQ(ended.err.find('\n'), ended.err.size() - 1) << ended.err;
}

}  // namespace
}  // namespace quomc_test
