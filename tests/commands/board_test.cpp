// The Vimbo board: LEDs and infrared power byte for byte, the battery reading, obstacle and
// brightness readings and the information text.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "QuomC.h"
#include "case_name.h"
#include "readings.h"
#include "scripted_peer.h"

using quomc_test::answers;
using quomc_test::Bytes;
using quomc_test::filled;
using quomc_test::ReadingCase;
using quomc_test::ReadingRefusalCase;
using quomc_test::Reply;
using quomc_test::ScriptedPeer;

namespace {

// The obstacle and the brightness cases script their replies under these same three bytes. What
// tells the two kinds of reading apart here is the byte order of the reply: {0x06, 0x40} is 0x0640
// as an obstacle reading, while {0x34, 0x12} is 0x1234 as a brightness.
constexpr std::uint8_t kLeft = 0x55, kMiddle = 0x56, kRight = 0x57;
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInfinity = std::numeric_limits<double>::infinity();

// One call of a setter and the complete packet it must put on the link, command byte included.
struct SettingCase {
  const char *what;
  std::function<void()> call;
  Bytes packet;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// SettingCase. It makes a failure show the case's words instead of a dump of the struct's bytes.
void PrintTo(const SettingCase &c, std::ostream *os) { *os << c.what; }

class Setting : public testing::TestWithParam<SettingCase> {};

// The peer is created before the call, so that the setter has something to talk to. Comparing the
// whole packet list makes an extra packet fail just as a missing or a wrong one does.
TEST_P(Setting, SendsOnePacketWithoutEcho) {
  ScriptedPeer peer;
  GetParam().call();
  EXPECT_EQ(peer.packets(), std::vector<Bytes>{GetParam().packet});
  quomc_test::expect_link_in_step(peer);
}

// On and off are two commands of a single byte, with no argument byte after them. Only the sign of
// the value counts: 1 and 2 both give 0x74, while 0 and -3 both give 0x75.
INSTANTIATE_TEST_SUITE_P(FrontLed, Setting,
                         testing::Values(SettingCase{"on", [] { rSetLEDFront(1); }, {0x74}},
                                         SettingCase{"on above 1", [] { rSetLEDFront(2); }, {0x74}},
                                         SettingCase{"off", [] { rSetLEDFront(0); }, {0x75}},
                                         SettingCase{
                                             "negative is off", [] { rSetLEDFront(-3); }, {0x75}}),
                         quomc_test::CaseName());

// The expected bytes from 0 to 1 fit 140 + 115 * brightness with the fraction cut off: 0.5 gives
// 197.5 and so 197, 0.999 gives 254.885 and so 254. Zero therefore still lights the LED at 0x8C,
// and -0.0 does too because it compares equal to 0. Only values below zero and NaN give the byte
// 0, and anything above 1 is held at 0xFF.
INSTANTIATE_TEST_SUITE_P(
    BackLed, Setting,
    testing::Values(SettingCase{"above full", [] { rSetLEDBack(1.7); }, {0x7E, 0xFF}},
                    SettingCase{"full", [] { rSetLEDBack(1.0); }, {0x7E, 0xFF}},
                    SettingCase{"infinite", [] { rSetLEDBack(kInfinity); }, {0x7E, 0xFF}},
                    SettingCase{"just below full", [] { rSetLEDBack(0.999); }, {0x7E, 254}},
                    SettingCase{"half", [] { rSetLEDBack(0.5); }, {0x7E, 197}},
                    SettingCase{"zero is dim, not off", [] { rSetLEDBack(0.0); }, {0x7E, 0x8C}},
                    SettingCase{"negative zero is dim", [] { rSetLEDBack(-0.0); }, {0x7E, 0x8C}},
                    SettingCase{"negative is off", [] { rSetLEDBack(-0.2); }, {0x7E, 0x00}},
                    SettingCase{
                        "minus infinity is off", [] { rSetLEDBack(-kInfinity); }, {0x7E, 0}},
                    SettingCase{"NaN is off", [] { rSetLEDBack(kNaN); }, {0x7E, 0x00}}),
    quomc_test::CaseName());

// The power has to be clamped to 0..255 before it is narrowed to a byte. Narrowing alone would
// turn 256 into 0, 300 into 44 and -5 into 251, so a request for too much power could switch it
// off and a negative one could come out nearly full.
INSTANTIATE_TEST_SUITE_P(
    InfraredPower, Setting,
    testing::Values(SettingCase{"above 255", [] { rSetIRPower(300); }, {0x78, 0xFF}},
                    SettingCase{"255", [] { rSetIRPower(255); }, {0x78, 0xFF}},
                    SettingCase{"in range", [] { rSetIRPower(135); }, {0x78, 135}},
                    SettingCase{"0", [] { rSetIRPower(0); }, {0x78, 0x00}},
                    SettingCase{"negative", [] { rSetIRPower(-5); }, {0x78, 0x00}},
                    SettingCase{"256 is not 0", [] { rSetIRPower(256); }, {0x78, 0xFF}}),
    quomc_test::CaseName());

// raw is the reply read as an unsigned 16-bit number with its high byte first, so {0x00, 0x92} is
// 146 and {0x01, 0x00} is 256.
struct BatteryCase {
  Bytes reply;
  int raw;
};

class Battery : public testing::TestWithParam<BatteryCase> {};

// The comparison is exact, not within a tolerance, so the expected value has to go through the
// same floating-point steps in the same order as rGetBattery. Multiplying by 100 before dividing
// may round differently in the last bit and fail.
TEST_P(Battery, IsTheRawReadingOver20Point9813Times100) {
  ScriptedPeer peer;
  peer.reply(0x59, GetParam().reply);
  EXPECT_EQ(rGetBattery(), GetParam().raw / 20.9813 * 100);  // divided first, then multiplied
  EXPECT_EQ(peer.packets(), std::vector<Bytes>{{0x59}});
}

// 256 would come out as 1 with the bytes swapped, and 65535 would come out as -1 if the number
// were read as signed. No name generator is given, so GoogleTest numbers these cases.
INSTANTIATE_TEST_SUITE_P(Board, Battery,
                         testing::Values(BatteryCase{{0x00, 0x92}, 146},
                                         BatteryCase{{0x01, 0x00}, 256},
                                         BatteryCase{{0xFF, 0xFF}, 65535},
                                         BatteryCase{{0x00, 0x01}, 1},
                                         BatteryCase{{0x00, 0x00}, 0}));

// Checks the result against a number written out by hand, which the formula repeated in the test
// above cannot do: 146 / 20.9813 is about 6.958577, times 100. The tolerance covers the literal's
// rounding to four decimals. As a plain TEST it runs in the suite Battery, apart from
// Board/Battery.
TEST(Battery, ReplyOf146Gives695Point8577) {
  ScriptedPeer peer;
  peer.reply(0x59, {0x00, 0x92});
  EXPECT_NEAR(rGetBattery(), 695.8577, 0.0001);
}

// Joins the scripted replies of several sensors in the order they are written, for the cases that
// read all three. first is taken by value, so it can be extended and returned without changing the
// caller's list.
std::vector<Reply> operator+(std::vector<Reply> first, const std::vector<Reply> &second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

// Shared by the obstacle and the brightness cases; the instantiation prefix keeps their suites
// apart.
class Reading : public testing::TestWithParam<ReadingCase> {};

// A case holds its name, the replies to script, the call to make and the values expected from it.
// Single readings are wrapped in a vector of one, so that they go through the same check as the
// calls that fill three values.
TEST_P(Reading, QueriesEverySampleAndAverages) { quomc_test::check_reading(GetParam()); }

// The samples are summed as whole numbers and divided once: 0x0640 and 0x0642 average to 0x0641,
// and 1, 1, 0 average to 0 because the fraction is dropped. For all three sensors the results are
// (1 + 3) / 2 = 2, (256 + 258) / 2 = 257 and 65535. The last one needs a sum of 131070, which
// would overflow 16 bits.
INSTANTIATE_TEST_SUITE_P(
    Obstacle, Reading,
    testing::Values(ReadingCase{"Center is the middle sensor",
                                answers(kMiddle, {{0x06, 0x40}, {0x06, 0x42}}),
                                [] { return std::vector{rGetObstacleTxt("Center", 2)}; },
                                {0x0641}},
                    ReadingCase{"middle",
                                answers(kMiddle, {{0x00, 0x05}}),
                                [] { return std::vector{rGetObstacleTxt("middle", 1)}; },
                                {5}},
                    ReadingCase{"LEFT reads high byte first, unsigned",
                                answers(kLeft, {{0xFF, 0xFE}}),
                                [] { return std::vector{rGetObstacleTxt("LEFT", 1)}; },
                                {65534}},
                    ReadingCase{"right truncates the average",
                                answers(kRight, {{0, 1}, {0, 1}, {0, 0}}),
                                [] { return std::vector{rGetObstacleTxt("right", 3)}; },
                                {0}},
                    ReadingCase{"all is left, middle, right",
                                answers(kLeft, {{0, 1}, {0, 3}}) +
                                    answers(kMiddle, {{1, 0}, {1, 2}}) +
                                    answers(kRight, {{0xFF, 0xFF}, {0xFF, 0xFF}}),
                                [] { return filled<3>(rGetObstacleAll, 2); },
                                {2, 257, 65535}}),
    quomc_test::CaseName());

// The board sends a brightness with its low byte first.
INSTANTIATE_TEST_SUITE_P(
    Brightness, Reading,
    testing::Values(ReadingCase{"left",
                                answers(kLeft, {{0x34, 0x12}}),
                                [] { return std::vector{rGetBrightTxt("left", 1)}; },
                                {0x1234}},
                    ReadingCase{"Center averages",
                                answers(kMiddle, {{0x00, 0x01}, {0x02, 0x01}}),
                                [] { return std::vector{rGetBrightTxt("Center", 2)}; },
                                {257}},
                    ReadingCase{"RIGHT first byte is the low one",
                                answers(kRight, {{0xFF, 0x00}}),
                                [] { return std::vector{rGetBrightTxt("RIGHT", 1)}; },
                                {255}},
                    ReadingCase{"all is left, center, right",
                                answers(kLeft, {{1, 0}, {3, 0}, {5, 0}}) +
                                    answers(kMiddle, {{0, 1}, {0, 1}, {3, 1}}) +
                                    answers(kRight, {{0xFF, 0xFF}, {0xFF, 0xFF}, {0xFF, 0xFF}}),
                                [] { return filled<3>(rGetBrightAll, 3); },
                                {3, 257, 65535}}),
    quomc_test::CaseName());

// Used for calls that must give up before anything goes out on the link.
class Refusal : public testing::TestWithParam<ReadingRefusalCase> {};

// A case ends with the text expected as the error message; an empty string there means that the
// call has to stay silent.
TEST_P(Refusal, SendsNothing) { quomc_test::check_refusal(GetParam()); }

// A name is looked at before the count: an unknown name is -1 without a message, whatever
// the count.
INSTANTIATE_TEST_SUITE_P(
    UnknownName, Refusal,
    testing::Values(
        ReadingRefusalCase{
            "obstacle top", [] { return std::vector{rGetObstacleTxt("top", 2)}; }, {-1}, ""},
        ReadingRefusalCase{
            "obstacle null", [] { return std::vector{rGetObstacleTxt(nullptr, 2)}; }, {-1}, ""},
        ReadingRefusalCase{"obstacle unknown name and no samples",
                           [] { return std::vector{rGetObstacleTxt("centre", 0)}; },
                           {-1},
                           ""},
        ReadingRefusalCase{"brightness has no middle",
                           [] { return std::vector{rGetBrightTxt("middle", 2)}; },
                           {-1},
                           ""},
        ReadingRefusalCase{"brightness MIDDLE and no samples",
                           [] { return std::vector{rGetBrightTxt("MIDDLE", 0)}; },
                           {-1},
                           ""}),
    quomc_test::CaseName());

// With a known name, or with no name to check, a count below 1 is refused, as there would be
// nothing to divide by. The message starts with the name of the called function and repeats the
// count as given. The calls that fill three values must set all three to -1, leaving none as it
// was.
INSTANTIATE_TEST_SUITE_P(
    TooFewSamplesToAverage, Refusal,
    testing::Values(
        ReadingRefusalCase{"obstacle none",
                           [] { return std::vector{rGetObstacleTxt("left", 0)}; },
                           {-1},
                           "rGetObstacleTxt: the sample count must be at least 1, not 0\n"},
        ReadingRefusalCase{"obstacle all negative",
                           [] { return filled<3>(rGetObstacleAll, -1); },
                           {-1, -1, -1},
                           "rGetObstacleAll: the sample count must be at least 1, not -1\n"},
        ReadingRefusalCase{"brightness none",
                           [] { return std::vector{rGetBrightTxt("Right", 0)}; },
                           {-1},
                           "rGetBrightTxt: the sample count must be at least 1, not 0\n"},
        ReadingRefusalCase{"brightness all none",
                           [] { return filled<3>(rGetBrightAll, 0); },
                           {-1, -1, -1},
                           "rGetBrightAll: the sample count must be at least 1, not 0\n"}),
    quomc_test::CaseName());

TEST(Info, FillsExactlySixtyBytes) {
  ScriptedPeer peer;
  Bytes text(60);
  // Neighbouring bytes differ, so a copy that is shifted by one place or that repeats a byte does
  // not pass.
  for (std::size_t i = 0; i < text.size(); ++i) {
    text[i] = static_cast<std::uint8_t>('A' + i % 26);
  }
  text[10] = 0;  // a NUL inside the text is copied like any other byte
  peer.reply(0x50, text);
  char buffer[64];
  // Fills the buffer with a known mark, so that the four bytes after the text show whether the
  // call wrote past its 60 bytes or added a terminating NUL.
  std::memset(buffer, '#', sizeof buffer);
  rGetInfo(buffer);
  // memcmp and not a string comparison, which would stop at the NUL at index 10 and miss the 49
  // bytes after it.
  EXPECT_EQ(std::memcmp(buffer, text.data(), 60), 0);
  EXPECT_EQ(std::string(buffer + 60, 4), "####");
  EXPECT_EQ(peer.packets(), std::vector<Bytes>{{0x50}});
  quomc_test::expect_link_in_step(peer);
}

TEST(Info, NeedsNoRoomBeyondSixtyBytes) {
  // Under AddressSanitizer a write past the 60 allocated bytes fails here.
  ScriptedPeer peer;
  // The parentheses matter: with braces this would be a list of two bytes, 60 and 'x', instead of
  // 60 times 'x'.
  peer.reply(0x50, Bytes(60, 'x'));
  // Exactly 60 bytes from the heap, so that the very next byte is outside the allocation. The
  // larger buffer of the test above would take a stray write without a report from the sanitizer.
  char *buffer = static_cast<char *>(std::malloc(60));
  rGetInfo(buffer);
  // The length is passed because the buffer has no terminating NUL; building the string from the
  // pointer alone would read on past the allocation.
  EXPECT_EQ(std::string(buffer, 60), std::string(60, 'x'));
  std::free(buffer);
}

}  // namespace
