// What every averaged reading shares, whichever sensor it reads: the sum of its samples.
#include <cstddef>
#include <cstdint>
#include <ostream>

#include <gtest/gtest.h>

#include "QuomC.h"
#include "case_name.h"
#include "scripted_peer.h"

using quomc_test::ScriptedPeer;

namespace {

struct LongSumCase {
  const char *what;
  std::uint8_t command;  // the query for the sensor read
  int (*read)(const char *, int);
  const char *sensor;
};

void PrintTo(const LongSumCase &c, std::ostream *os) { *os << c.what; }

class LongSum : public testing::TestWithParam<LongSumCase> {};

TEST_P(LongSum, NeverOverflowsHoweverManySamples) {
  // 32769 samples of 65535 add up to more than a 32-bit signed sum holds.
  constexpr int kSamples = 32769;
  const LongSumCase &c = GetParam();
  ScriptedPeer peer;
  for (int i = 0; i < kSamples; ++i) {
    peer.reply(c.command, {0xFF, 0xFF});
  }
  EXPECT_EQ(c.read(c.sensor, kSamples), 65535);
  EXPECT_EQ(peer.packets().size(), static_cast<std::size_t>(kSamples));
}

INSTANTIATE_TEST_SUITE_P(Sensors, LongSum,
                         testing::Values(LongSumCase{"light", 0x43, rGetLightTxt, "left"},
                                         LongSumCase{"obstacle", 0x57, rGetObstacleTxt, "right"}),
                         quomc_test::CaseName());

}  // namespace
