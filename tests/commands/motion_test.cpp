// Driving: the motor packets byte for byte, the order of the packets of timed motions around
// their sleep, the fast forward in both forwardnesses, and the turn direction check.
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "QuomC.h"
#include "capture.h"
#include "case_name.h"
#include "packet_case.h"
#include "scripted_peer.h"

using quomc_test::Bytes;
using quomc_test::capture_output;
using quomc_test::ScriptedPeer;

namespace {

// NaN compares false with every number, so a check such as time < 0 does not catch it. The cases
// below pin down where it ends up: as full speed for a wheel, and as 0 s for a time.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInfinity = std::numeric_limits<double>::infinity();

// Builds the nine bytes of a motor packet. A wheel byte is 100 at rest, 200 at full forward and 0
// at full reverse, so a speed s from -1 to 1 becomes 100 + 100 * s. A left turn at 0.3 has 130
// first and 70 second, a right turn the other way round.
Bytes motors(std::uint8_t first, std::uint8_t second) {
  return {0x6D, first, second, 0xFF, 0, 0, 0, 0, 0};
}

// A stop is an ordinary motor packet with both wheels at rest. It therefore starts with 0x6D as
// well, unlike the hard stop, which has a command byte of its own.
const Bytes kStop = motors(100, 100);
// Lies above 200, the highest byte that rMotors sends after clamping. Only the fast forward sends
// it, and only when the robot answers kScribbler.
const Bytes kBeyondFullForward = motors(0xFF, 0xFF);
const Bytes kForwardnessQuery = {0x5A, 0, 0, 0, 0};
const Bytes kSetScribblerForward = {0x80, 0x00};
// The answer to kForwardnessQuery is a single byte, and this is the only value that counts as
// scribbler-forward; the case with the answer 0x00 is handled like kVimbo.
constexpr std::uint8_t kScribbler = 0xDF;
constexpr std::uint8_t kVimbo = 0x80;

using MotionCase = quomc_test::PacketCase;

class Motion : public testing::TestWithParam<MotionCase> {};

// The packets are compared inside expect_packets, which hands back what the call printed. Nothing
// may appear on either stream, because these motions have no message of their own.
TEST_P(Motion, SendsThesePackets) {
  const auto printed = quomc_test::expect_packets(GetParam());
  EXPECT_EQ(printed.out, "");
  EXPECT_EQ(printed.err, "");
}

// Speeds are clamped to -1..1 first and then converted with the fraction cut off: 0.999 gives
// 199.9 and so 199, 0.123 gives 112.3 and so 112, and -0.995 gives 0.5 and so 0. 0.57 has no exact
// binary form and lands just under 157, so 156 is right here, and rounding to the nearest number
// would break this case. NaN of either sign comes out of the clamping as full forward.
INSTANTIATE_TEST_SUITE_P(
    Motors, Motion,
    testing::Values(
        MotionCase{"half forward half back", [] { rMotors(0.5, -0.5); }, {motors(150, 50)}},
        MotionCase{"clamped to full", [] { rMotors(3.0, -7.0); }, {motors(200, 0)}},
        MotionCase{"full", [] { rMotors(1.0, -1.0); }, {motors(200, 0)}},
        MotionCase{"infinities", [] { rMotors(kInfinity, -kInfinity); }, {motors(200, 0)}},
        MotionCase{"truncated not rounded", [] { rMotors(0.999, 0.123); }, {motors(199, 112)}},
        MotionCase{"0.57 computes just below 157", [] { rMotors(0.57, 0); }, {motors(156, 100)}},
        MotionCase{"NaN is full forward", [] { rMotors(kNaN, -kNaN); }, {motors(200, 200)}},
        MotionCase{"near full reverse", [] { rMotors(-0.999, -0.995); }, {motors(0, 0)}},
        MotionCase{"stop", [] { rStop(); }, {kStop}},
        MotionCase{"hard stop", [] { rHardStop(); }, {{0x6C, 0xFF, 0, 0, 0, 0, 0, 0, 0}}}),
    quomc_test::CaseName());

// A time below zero means drive and return: one packet, no sleep and no stop. The sign alone
// decides, so -0.001 leaves the motors running too. -0.0 is not below zero and is handled as 0 s,
// with a stop after the drive.
INSTANTIATE_TEST_SUITE_P(
    Untimed, Motion,
    testing::Values(
        MotionCase{"forward negative time leaves the motors running",
                   [] { rForward(0.5, -1); },
                   {motors(150, 150)}},
        MotionCase{"forward minus infinity", [] { rForward(0.5, -kInfinity); }, {motors(150, 150)}},
        MotionCase{"backward negative zero still stops",
                   [] { rBackward(0.5, -0.0); },
                   {motors(50, 50), kStop}},
        MotionCase{"turn left negative", [] { rTurnLeft(0.3, -2); }, {motors(130, 70)}},
        MotionCase{"turn right negative", [] { rTurnRight(0.3, -0.001); }, {motors(70, 130)}},
        MotionCase{
            "turn speed Left negative", [] { rTurnSpeed("Left", 0.3, -1); }, {motors(130, 70)}}),
    quomc_test::CaseName());

// From 0 s upwards a stop always follows the drive, even if the time is too short to sleep, such
// as 1e-7 s. NaN is not below zero and gets its stop as well, so a bad time does not leave the
// robot moving. rBackward negates its speed: 0.5 gives 50, and -0.5 gives 150.
INSTANTIATE_TEST_SUITE_P(
    NoTime, Motion,
    testing::Values(
        MotionCase{"forward 0 s", [] { rForward(0.5, 0); }, {motors(150, 150), kStop}},
        MotionCase{
            "forward NaN counts as 0 s", [] { rForward(0.5, kNaN); }, {motors(150, 150), kStop}},
        MotionCase{
            "forward below a microsecond", [] { rForward(1, 1e-7); }, {motors(200, 200), kStop}},
        MotionCase{"backward", [] { rBackward(0.5, 0); }, {motors(50, 50), kStop}},
        MotionCase{"backward at negative speed goes forward",
                   [] { rBackward(-0.5, 0); },
                   {motors(150, 150), kStop}},
        MotionCase{"turn left", [] { rTurnLeft(0.3, 0); }, {motors(130, 70), kStop}},
        MotionCase{"turn right", [] { rTurnRight(0.3, 0); }, {motors(70, 130), kStop}},
        MotionCase{
            "turn speed RIGHT", [] { rTurnSpeed("RIGHT", 0.3, 0); }, {motors(70, 130), kStop}},
        MotionCase{"turn speed lEfT", [] { rTurnSpeed("lEfT", 1, 0); }, {motors(200, 0), kStop}}),
    quomc_test::CaseName());

// The packets are split at the sleep, so that the test can tell a stop sent at its proper time
// from one sent at once, which the full list alone would not show.
struct TimedCase {
  const char *what;
  std::uint8_t forwardness;          // the robot's answer to a forwardness query
  std::function<void(double)> call;  // called with seconds
  double seconds;
  std::vector<Bytes> before;  // sent before the sleep
  std::vector<Bytes> after;   // sent after it
  std::string out;
};

void PrintTo(const TimedCase &c, std::ostream *os) { *os << c.what; }

class Timed : public testing::TestWithParam<TimedCase> {};

// The motion blocks its caller while it sleeps, so it runs in a thread of its own and this one
// looks at the packets in the middle of the sleep.
TEST_P(Timed, SleepsBetweenTheDriveAndTheStop) {
  const TimedCase &c = GetParam();
  ScriptedPeer peer;
  // Scripted for all cases, although only the fast forward sends this query; the other motions
  // leave the reply unused.
  peer.reply(0x5A, {c.forwardness});
  std::vector<Bytes> halfway;
  std::chrono::duration<double> elapsed{};
  const auto printed = capture_output([&] {
    const auto start = std::chrono::steady_clock::now();
    // Writes elapsed from the second thread. Reading it below needs no lock, because join comes
    // first and makes the write visible.
    std::thread motion([&] {
      c.call(c.seconds);
      elapsed = std::chrono::steady_clock::now() - start;
    });
    // At half time, 0.4 s into a motion of 0.8 s, the drive must have gone out and the stop must
    // not. Shorter times would leave a slow machine less room for either.
    std::this_thread::sleep_for(std::chrono::duration<double>(c.seconds / 2));
    halfway = peer.packets();
    // Joined inside the captured function, so that what the motion prints after its sleep is still
    // caught, and so that the references it holds to c and elapsed stay valid.
    motion.join();
  });
  EXPECT_EQ(halfway, c.before);
  std::vector<Bytes> all = c.before;
  all.insert(all.end(), c.after.begin(), c.after.end());
  EXPECT_EQ(peer.packets(), all);
  // The motion may not end early. It may end late by up to two seconds, which leaves room for
  // starting the thread, the exchange with the peer and a busy machine.
  EXPECT_GE(elapsed.count(), c.seconds);
  EXPECT_LT(elapsed.count(), c.seconds + 2.0);
  EXPECT_EQ(printed.out, c.out);
  EXPECT_EQ(printed.err, "");
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Motion, Timed,
    testing::Values(
        TimedCase{"turn left 1.5 s", kScribbler, [](double t) { rTurnLeft(0.3, t); }, 1.5,
                  {motors(130, 70)}, {kStop}, ""},
        TimedCase{"forward", kScribbler, [](double t) { rForward(1.0, t); }, 0.8,
                  {motors(200, 200)}, {kStop}, ""},
        TimedCase{"backward", kScribbler, [](double t) { rBackward(0.5, t); }, 0.8,
                  {motors(50, 50)}, {kStop}, ""},
        TimedCase{"turn right", kScribbler, [](double t) { rTurnRight(0.3, t); }, 0.8,
                  {motors(70, 130)}, {kStop}, ""},
        TimedCase{"turn speed right", kScribbler, [](double t) { rTurnSpeed("Right", 0.2, t); },
                  0.8, {motors(80, 120)}, {kStop}, ""},
        TimedCase{"fast forward scribbler-forward", kScribbler, rFastForward, 0.8,
                  {kForwardnessQuery, kBeyondFullForward}, {kStop, kSetScribblerForward},
                  "setting scribbler forward\n"},
        TimedCase{"fast forward vimbo-forward drives at full speed", kVimbo, rFastForward, 0.8,
                  {kForwardnessQuery, motors(200, 200)}, {kStop}, ""}),
    quomc_test::CaseName());
// clang-format on

struct FastForwardCase {
  const char *what;
  std::uint8_t forwardness;  // the robot's answer to the forwardness query
  // Negative, zero or NaN in the cases below, so that none of them sleeps; real durations are left
  // to Timed.
  double time;
  // The full list in order of sending, with the forwardness query first.
  std::vector<Bytes> packets;
  std::string out;
};

void PrintTo(const FastForwardCase &c, std::ostream *os) { *os << c.what; }

class FastForward : public testing::TestWithParam<FastForwardCase> {};

// Needs no second thread, because the call returns without sleeping and the complete packet list
// tells the order.
TEST_P(FastForward, QueriesDrivesAndRestores) {
  const FastForwardCase &c = GetParam();
  ScriptedPeer peer;
  peer.reply(0x5A, {c.forwardness});
  const auto printed = capture_output([&] { rFastForward(c.time); });
  EXPECT_EQ(peer.packets(), c.packets);
  EXPECT_EQ(printed.out, c.out);
  EXPECT_EQ(printed.err, "");
}

// After the answer 0xDF the wheels get 0xFF, and kSetScribblerForward with its message follows in
// all three cases, even at a negative time when the motors go on running. The stop comes before it
// and is left out only for the negative time. After another answer the wheels get the normal full
// speed of 200, nothing is set and nothing is printed.
INSTANTIATE_TEST_SUITE_P(
    Motion, FastForward,
    testing::Values(
        FastForwardCase{"scribbler negative time leaves the motors running",
                        kScribbler,
                        -1,
                        {kForwardnessQuery, kBeyondFullForward, kSetScribblerForward},
                        "setting scribbler forward\n"},
        FastForwardCase{"scribbler 0 s",
                        kScribbler,
                        0,
                        {kForwardnessQuery, kBeyondFullForward, kStop, kSetScribblerForward},
                        "setting scribbler forward\n"},
        FastForwardCase{"scribbler NaN counts as 0 s",
                        kScribbler,
                        kNaN,
                        {kForwardnessQuery, kBeyondFullForward, kStop, kSetScribblerForward},
                        "setting scribbler forward\n"},
        FastForwardCase{
            "vimbo negative time", kVimbo, -1, {kForwardnessQuery, motors(200, 200)}, ""},
        FastForwardCase{"any reply but DF is vimbo",
                        0x00,
                        0,
                        {kForwardnessQuery, motors(200, 200), kStop},
                        ""}),
    quomc_test::CaseName());

// The echo of the motor packet is made to come back wrong, and the call must still print no error.
// A time of -1 leaves out the stop, which also starts with 0x6D, so the drive is the only motor
// packet in this test.
TEST(FastForward, WheelBytesBeyondFullForwardAreNotEchoErrors) {
  ScriptedPeer peer;
  peer.reply(0x5A, {kScribbler});
  peer.corrupt_echo(0x6D, 1);
  const auto printed = capture_output([] { rFastForward(-1); });
  EXPECT_EQ(printed.err, "");
}

struct DirectionCase {
  const char *what;
  // A plain C string, so that a null pointer can be a case too.
  const char *direction;
  std::string out;
};

void PrintTo(const DirectionCase &c, std::ostream *os) { *os << c.what; }

class TurnDirection : public testing::TestWithParam<DirectionCase> {};

// The refusal goes to standard output although its text starts with "error:", and standard error
// must stay empty. The time of 0 keeps the test short should a direction be accepted by mistake.
TEST_P(TurnDirection, IsRefusedOnStandardOutputAsGiven) {
  ScriptedPeer peer;
  const auto printed = capture_output([] { rTurnSpeed(GetParam().direction, 0.5, 0); });
  EXPECT_EQ(printed.out, GetParam().out);
  EXPECT_EQ(printed.err, "");
  // The direction is checked before anything is sent, so a refused turn does not even stop motors
  // that are already running.
  EXPECT_TRUE(peer.received().empty());
}

// Pastes its argument between string literals, so it takes only a literal, not a variable. The
// blank before the newline is part of the message.
#define REFUSED(text) \
  "error: rTurnSpeed takes either left or right. Received parameter: " text " \n"

// Left and right are matched in any letter case, yet the message repeats the text unchanged, and a
// trailing blank is enough to refuse "left ". "%s%n" has to be printed as data: used as a format,
// %s would read an argument that was not passed and %n would write through one. A null direction
// is shown as (null).
INSTANTIATE_TEST_SUITE_P(
    Motion, TurnDirection,
    testing::Values(DirectionCase{"up", "up", REFUSED("up")},
                    DirectionCase{"letter case kept", "UpWard", REFUSED("UpWard")},
                    DirectionCase{"trailing blank", "left ", REFUSED("left ")},
                    DirectionCase{"empty", "", REFUSED("")},
                    DirectionCase{"percent sign is not a format", "%s%n", REFUSED("%s%n")},
                    DirectionCase{"null", nullptr, REFUSED("(null)")}),
    quomc_test::CaseName());

}  // namespace
