// The robot body's light, infrared, line and stall sensors: which query goes out for which
// name, how many times, how the reply bytes are read and how the samples are combined.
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

namespace {

// kLights asks for the three light sensors at once and is answered with six bytes, two for each
// sensor. The other three ask for a single sensor and are answered with two bytes, high byte
// first.
constexpr std::uint8_t kLights = 0x46, kLeft = 0x43, kCenter = 0x44, kRight = 0x45;
// kIR and kLine are answered with two bytes, one for each sensor of the pair. The other three are
// answered with one byte.
constexpr std::uint8_t kIR = 0x49, kIRLeft = 0x47, kIRRight = 0x48, kLine = 0x4C, kStall = 0x4F;

// The two-byte replies whose first bytes are firsts and second bytes seconds.
std::vector<Reply> pairs(std::uint8_t command, const Bytes &firsts, const Bytes &seconds) {
  // Gives one reply for each sample, so a column of firsts is what one sensor reports over time.
  // seconds must be at least as long as firsts, because the loop runs over firsts and uses the
  // same index for both.
  std::vector<Reply> replies;
  replies.reserve(firsts.size());
  for (std::size_t i = 0; i < firsts.size(); ++i) {
    // For firsts {1, 1, 0, 0} and seconds {1, 1, 1, 0} the replies are {1, 1}, {1, 1}, {0, 1} and
    // {0, 0}.
    replies.push_back({command, {firsts[i], seconds[i]}});
  }
  return replies;
}

// Gives both values of one call as a vector, so that a case can list them in the order in which
// the call fills them.
std::vector<int> ir_all(int samples) { return filled<2>(rGetIRAll, samples); }
std::vector<int> line(int samples) { return filled<2>(rGetLine, samples); }

// Shared by the light, infrared, line and stall cases, and by those that take no samples.
class Reading : public testing::TestWithParam<ReadingCase> {};

// Light samples are averaged, while infrared, line and stall samples are summed and compared with
// half the count. The check is the same for both, since a case states only replies and final
// values.
TEST_P(Reading, QueriesEverySampleAndCombines) { quomc_test::check_reading(GetParam()); }

// The averages drop their fraction: (256 + 258 + 260) / 3 is 258, and (1 + 2) / 2 is 1. In the
// last case one reply carries all three sensors, so two samples take two queries and not six. Its
// columns are 10 and 11, giving 10, then 256 and 258, giving 257, then 65535 and 65533, giving
// 65534.
INSTANTIATE_TEST_SUITE_P(
    Light, Reading,
    testing::Values(ReadingCase{"Middle is the center sensor, averaged over three samples",
                                answers(kCenter, {{0x01, 0x00}, {0x01, 0x02}, {0x01, 0x04}}),
                                [] { return std::vector{rGetLightTxt("Middle", 3)}; },
                                {258}},
                    ReadingCase{"CENTER",
                                answers(kCenter, {{0x01, 0x00}, {0x01, 0x02}, {0x01, 0x04}}),
                                [] { return std::vector{rGetLightTxt("CENTER", 3)}; },
                                {258}},
                    ReadingCase{"left truncates the average",
                                answers(kLeft, {{0x00, 0x01}, {0x00, 0x02}}),
                                [] { return std::vector{rGetLightTxt("left", 2)}; },
                                {1}},
                    ReadingCase{"Right reads high byte first, unsigned",
                                answers(kRight, {{0xFF, 0xFE}}),
                                [] { return std::vector{rGetLightTxt("Right", 1)}; },
                                {65534}},
                    ReadingCase{"all three in the order of the reply",
                                answers(kLights, {{0x00, 0x0A, 0x01, 0x00, 0xFF, 0xFF},
                                                  {0x00, 0x0B, 0x01, 0x02, 0xFF, 0xFD}}),
                                [] { return filled<3>(rGetLightsAll, 2); },
                                {10, 257, 65534}}),
    quomc_test::CaseName());

// Half is samples / 2 in whole numbers. Reading both sensors takes unsigned bytes and needs a sum
// above half: with 4 samples half is 2, so a sum of 2 gives 0 and a sum of 3 gives 1. Reading one
// sensor by name takes signed bytes and is content with a sum equal to half: with 3 samples half
// is 1, so 1 + 0 + 0 gives 1. The same byte 0xFF thus counts as 255 in the first form and gives 1,
// but as -1 in the second and gives 0, being below half of one sample, which is 0.
INSTANTIATE_TEST_SUITE_P(
    Infrared, Reading,
    testing::Values(ReadingCase{"all needs a sum above half",
                                pairs(kIR, {1, 1, 0, 0}, {1, 1, 1, 0}),
                                [] { return ir_all(4); },
                                {0, 1}},
                    ReadingCase{"all reads bytes unsigned",
                                pairs(kIR, {0xFF}, {0x00}),
                                [] { return ir_all(1); },
                                {1, 0}},
                    ReadingCase{"all 0x80 is a large positive reading",
                                pairs(kIR, {0x80, 0, 0}, {0, 0, 0x80}),
                                [] { return ir_all(3); },
                                {1, 1}},
                    ReadingCase{"left reads its byte signed",
                                answers(kIRLeft, {{0xFF}}),
                                [] { return std::vector{rGetIRTxt("left", 1)}; },
                                {0}},
                    ReadingCase{"left 0x7F",
                                answers(kIRLeft, {{0x7F}}),
                                [] { return std::vector{rGetIRTxt("LEFT", 1)}; },
                                {1}},
                    ReadingCase{"left a zero reaches half 0",
                                answers(kIRLeft, {{0x00}}),
                                [] { return std::vector{rGetIRTxt("Left", 1)}; },
                                {1}},
                    ReadingCase{"right a sum equal to half is enough",
                                answers(kIRRight, {{1}, {0}, {0}}),
                                [] { return std::vector{rGetIRTxt("right", 3)}; },
                                {1}},
                    ReadingCase{"right below half",
                                answers(kIRRight, {{0}, {0}, {0}}),
                                [] { return std::vector{rGetIRTxt("RIGHT", 3)}; },
                                {0}}),
    quomc_test::CaseName());

// Line and stall bytes are signed, and their tests run in opposite directions. A line value is 1
// when the sum reaches half: of 4 samples, 2 is enough and 1 is not. A stall is 1 when the sum is
// below half, so 1 of 4 is a stall and 2 of 4 is not. With one sample half is 0: a byte of 0 is no
// stall, while 0xFF counts as -1 and is one.
INSTANTIATE_TEST_SUITE_P(LineAndStall, Reading,
                         testing::Values(ReadingCase{"line a sum equal to half is enough",
                                                     pairs(kLine, {1, 1, 0, 0}, {1, 0, 0, 0}),
                                                     [] { return line(4); },
                                                     {1, 0}},
                                         ReadingCase{"line reads bytes signed",
                                                     pairs(kLine, {0xFF}, {0x00}),
                                                     [] { return line(1); },
                                                     {0, 1}},
                                         ReadingCase{"stall below half",
                                                     answers(kStall, {{1}, {0}, {0}, {0}}),
                                                     [] { return std::vector{rGetStall(4)}; },
                                                     {1}},
                                         ReadingCase{"stall at half is not stalled",
                                                     answers(kStall, {{1}, {1}, {0}, {0}}),
                                                     [] { return std::vector{rGetStall(4)}; },
                                                     {0}},
                                         ReadingCase{"stall one zero sample",
                                                     answers(kStall, {{0}}),
                                                     [] { return std::vector{rGetStall(1)}; },
                                                     {0}},
                                         ReadingCase{"stall reads its byte signed",
                                                     answers(kStall, {{0xFF}}),
                                                     [] { return std::vector{rGetStall(1)}; },
                                                     {1}}),
                         quomc_test::CaseName());

// Without samples the thresholds still decide, on sums of 0; nothing is divided.
INSTANTIATE_TEST_SUITE_P(
    NoSamples, Reading,
    testing::Values(
        ReadingCase{"infrared all", {}, [] { return ir_all(0); }, {0, 0}},
        ReadingCase{"infrared left", {}, [] { return std::vector{rGetIRTxt("left", 0)}; }, {1}},
        ReadingCase{"line", {}, [] { return line(0); }, {1, 1}},
        ReadingCase{"stall", {}, [] { return std::vector{rGetStall(0)}; }, {0}},
        // -3 / 2 is -1 (truncated toward zero), which a sum of 0 is above.
        ReadingCase{"infrared all negative", {}, [] { return ir_all(-3); }, {1, 1}},
        ReadingCase{"stall negative", {}, [] { return std::vector{rGetStall(-3)}; }, {0}}),
    quomc_test::CaseName());

// Used for light and infrared calls only. The line and stall calls take no name and answer even
// without samples, so they have no case here.
class Refusal : public testing::TestWithParam<ReadingRefusalCase> {};

// The expected values have one -1 for each value the call would have given, so a reading of all
// three lights must overwrite all three.
TEST_P(Refusal, SendsNothing) { quomc_test::check_refusal(GetParam()); }

// A name is looked at before the count: an unknown name is -1 without a message, whatever
// the count.
INSTANTIATE_TEST_SUITE_P(
    UnknownName, Refusal,
    testing::Values(
        ReadingRefusalCase{
            "light top", [] { return std::vector{rGetLightTxt("top", 3)}; }, {-1}, ""},
        ReadingRefusalCase{
            "light trailing blank", [] { return std::vector{rGetLightTxt("left ", 3)}; }, {-1}, ""},
        ReadingRefusalCase{
            "light empty", [] { return std::vector{rGetLightTxt("", 3)}; }, {-1}, ""},
        ReadingRefusalCase{
            "light null", [] { return std::vector{rGetLightTxt(nullptr, 3)}; }, {-1}, ""},
        ReadingRefusalCase{"light unknown name and no samples",
                           [] { return std::vector{rGetLightTxt("top", 0)}; },
                           {-1},
                           ""},
        ReadingRefusalCase{
            "infrared has no center", [] { return std::vector{rGetIRTxt("center", 3)}; }, {-1}, ""},
        ReadingRefusalCase{
            "infrared has no middle", [] { return std::vector{rGetIRTxt("middle", 0)}; }, {-1}, ""},
        ReadingRefusalCase{
            "infrared null", [] { return std::vector{rGetIRTxt(nullptr, 1)}; }, {-1}, ""}),
    quomc_test::CaseName());

// Only the averaged light readings are refused for their count, since they would divide by it; the
// threshold readings accept 0 and negative counts. "left" and "Middle" are known names, so these
// calls get as far as the count check. The smallest int is written as -2147483647 - 1 because
// 2147483648 does not fit an int, which would give the literal a wider type. The message must show
// that number in full.
INSTANTIATE_TEST_SUITE_P(
    TooFewSamplesToAverage, Refusal,
    testing::Values(
        ReadingRefusalCase{"light none",
                           [] { return std::vector{rGetLightTxt("left", 0)}; },
                           {-1},
                           "rGetLightTxt: the sample count must be at least 1, not 0\n"},
        ReadingRefusalCase{"light negative",
                           [] { return std::vector{rGetLightTxt("Middle", -5)}; },
                           {-1},
                           "rGetLightTxt: the sample count must be at least 1, not -5\n"},
        ReadingRefusalCase{"all none",
                           [] { return filled<3>(rGetLightsAll, 0); },
                           {-1, -1, -1},
                           "rGetLightsAll: the sample count must be at least 1, not 0\n"},
        ReadingRefusalCase{
            "all most negative",
            [] { return filled<3>(rGetLightsAll, -2147483647 - 1); },
            {-1, -1, -1},
            "rGetLightsAll: the sample count must be at least 1, not -2147483648\n"}),
    quomc_test::CaseName());

}  // namespace
