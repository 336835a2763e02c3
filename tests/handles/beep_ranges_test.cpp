// What the speaker takes, through both C interfaces: QuomC.h sends every duration and frequency
// cut to its 16 bits, as the robot has always received them; quomc/robot.h refuses what lies
// outside 0 to QUOMC_BEEP_SECONDS_MAX and 0 to QUOMC_FREQUENCY_MAX, sending nothing.
#include <cstdint>
#include <functional>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "QuomC.h"
#include "capture.h"
#include "case_name.h"
#include "quomc/robot.h"
#include "robot_handle.h"
#include "scripted_peer.h"

namespace quomc_test {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct BeepCase {
  const char *what;
  double seconds;
  int hz1;
  int hz2;                // -2: a single-tone beep
  int sent_milliseconds;  // the 16-bit field QuomC.h sends
  int sent_hz1;
  int sent_hz2;
  std::string refusal;  // quomc/robot.h's message; empty where it sends what QuomC.h sends
};

// googletest finds this by the argument's type and prints the case's name instead of its raw
// bytes.
void PrintTo(const BeepCase &c, std::ostream *os) { *os << c.what; }

// Lies outside the range of frequencies, so it cannot be confused with a second tone that the
// robot could be sent.
constexpr int kSingle = -2;

// Builds the nine bytes expected for a case, each field with its high byte first: 1000 ms is
// 0x03E8 and becomes 0x03, 0xE8. The 0xFF follows the last field and zeros fill the rest, so it
// moves two bytes along when there is a second tone. The fields must already be within 0 to 65535.
Bytes packet(const BeepCase &c) {
  const auto hi = [](int v) { return static_cast<std::uint8_t>(v >> 8); };
  const auto lo = [](int v) { return static_cast<std::uint8_t>(v & 0xFF); };
  const int ms = c.sent_milliseconds;
  if (c.hz2 == kSingle) {
    return {0x71, hi(ms), lo(ms), hi(c.sent_hz1), lo(c.sent_hz1), 0xFF, 0, 0, 0};
  }
  return {0x72,           hi(ms), lo(ms), hi(c.sent_hz1), lo(c.sent_hz1), hi(c.sent_hz2),
          lo(c.sent_hz2), 0xFF,   0};
}

class BeepRange : public testing::TestWithParam<BeepCase> {};

TEST_P(BeepRange, QuomCHSendsTheLow16BitsOfEachField) {
  const BeepCase &c = GetParam();
  ScriptedPeer peer;
  const Printed printed = capture_output([&] {
    if (c.hz2 == kSingle) {
      rBeep(c.seconds, c.hz1);
    } else {
      rBeep2(c.seconds, c.hz1, c.hz2);
    }
  });
  // Compares the whole list, so a second packet fails the test as surely as a wrong one.
  EXPECT_EQ(peer.packets(), std::vector<Bytes>{packet(c)});
  // Even a value that was cut draws no warning on standard error.
  EXPECT_EQ(printed.err, "");
}

TEST_P(BeepRange, TheRobotHandleRefusesWhatTheRobotCannotTake) {
  const BeepCase &c = GetParam();
  PeerWithHandle link;
  const int status = c.hz2 == kSingle ? quomc_beep(link.get(), c.seconds, c.hz1)
                                      : quomc_beep2(link.get(), c.seconds, c.hz1, c.hz2);
  if (c.refusal.empty()) {
    EXPECT_EQ(status, QUOMC_OK) << quomc_last_error();
    EXPECT_EQ(link.peer.packets(), std::vector<Bytes>{packet(c)});
  } else {
    EXPECT_EQ(status, QUOMC_ERR_ARGUMENT) << quomc_status_name(status);
    // Read straight after the refused call, before any other library call that might replace the
    // message.
    EXPECT_EQ(quomc_last_error(), c.refusal);
    EXPECT_TRUE(link.peer.packets().empty());
  }
}

// The duration is first cut to whole milliseconds, then to 16 bits: 70 s is 70000 ms, and 70000 -
// 65536 = 4464; -1 s is -1000 ms, and 65536 - 1000 = 64536. Frequencies wrap alike, so -440
// becomes 65096. quomc/robot.h accepts 65.5359 s although it is above 65.535, since it still cuts
// to 65535 ms, and refuses 65.536 s.
INSTANTIATE_TEST_SUITE_P(
    Speaker, BeepRange,
    testing::Values(
        BeepCase{"nothing_long", 0.0, 440, kSingle, 0, 440, 0, ""},
        BeepCase{"the_longest", QUOMC_BEEP_SECONDS_MAX, 880, kSingle, 65535, 880, 0, ""},
        BeepCase{"just_under_a_millisecond_more", 65.5359, 880, kSingle, 65535, 880, 0, ""},
        BeepCase{"a_millisecond_more", 65.536, 880, kSingle, 0, 880, 0,
                 "a beep of 65.536 s: give 0 to 65.535 seconds"},
        BeepCase{"seventy_seconds", 70.0, 880, kSingle, 4464, 880, 0,
                 "a beep of 70 s: give 0 to 65.535 seconds"},
        BeepCase{"minus_one_second", -1.0, 880, kSingle, 64536, 880, 0,
                 "a beep of -1 s: give 0 to 65.535 seconds"},
        BeepCase{"minus_a_millisecond", -0.001, 440, kSingle, 65535, 440, 0,
                 "a beep of -0.001 s: give 0 to 65.535 seconds"},
        BeepCase{"not_a_number", kNaN, 440, kSingle, 0, 440, 0,
                 "a beep of nan s: give 0 to 65.535 seconds"},
        BeepCase{"the_lowest_tone", 0.5, 0, kSingle, 500, 0, 0, ""},
        BeepCase{"the_highest_tone", 0.5, QUOMC_FREQUENCY_MAX, kSingle, 500, 65535, 0, ""},
        BeepCase{"one_hertz_higher", 0.5, 65536, kSingle, 500, 0, 0,
                 "a frequency of 65536 Hz: give 0 to 65535 Hz"},
        BeepCase{"a_negative_tone", 0.5, -1, kSingle, 500, 65535, 0,
                 "a frequency of -1 Hz: give 0 to 65535 Hz"},
        BeepCase{"two_tones", 1.0, 440, 660, 1000, 440, 660, ""},
        BeepCase{"two_tones_too_long", 66.0, 440, 660, 464, 440, 660,
                 "a beep of 66 s: give 0 to 65.535 seconds"},
        BeepCase{"a_second_tone_too_high", 1.0, 440, 70000, 1000, 440, 4464,
                 "a frequency of 70000 Hz: give 0 to 65535 Hz"},
        BeepCase{"a_first_tone_below_0", 1.0, -440, 660, 1000, 65096, 660,
                 "a frequency of -440 Hz: give 0 to 65535 Hz"}),
    CaseName());

}  // namespace
}  // namespace quomc_test
