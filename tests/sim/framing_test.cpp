// The virtual robot's framing, checked with raw bytes on its device: what comes back for each
// command of the robot and the board, and what the set commands change.
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "case_name.h"
#include "virtual_robot.h"

using quomc_test::Bytes;
using quomc_test::RawLine;
using quomc_test::VirtualRobot;

namespace {

constexpr int kStateBlock = 11;
constexpr int kCameraBytes = 49152;

Bytes body(std::uint8_t code, Bytes payload = {}) {
  payload.resize(8, 0);
  payload.insert(payload.begin(), code);
  return payload;
}

const Bytes kStallQuery = body(0x4F);
constexpr std::uint8_t kMovingFreely = 0x01;  // the stall byte of a robot that is not blocked

// A robot that never moves, with the things around it that its sensors and camera see
// (tests/sim/worlds/fixed.json): a red box a little way before the board, a small blue box
// in the body's right infrared cone, a line under the left line sensor only, a lamp.
const std::vector<std::string> kFixedWorld{"--world", quomc_test::world_file("fixed.json")};

// After any answer the line must be in step: the stall query gets exactly its echo and its
// one reply byte, and nothing that was left over from before.
void expect_in_step(RawLine &line) {
  Bytes expected = kStallQuery;
  expected.push_back(kMovingFreely);
  EXPECT_EQ(line.exchange(kStallQuery, expected.size()), expected);
}

struct FramingCase {
  const char *what;
  Bytes packet;
  bool echo;
  bool state_block;
  Bytes reply;            // checked whole unless reply_length is set
  int reply_length = -1;  // only the length is checked
};

class Framing : public testing::TestWithParam<FramingCase> {};

TEST_P(Framing, AnswersWithEchoStateBlockAndReplyAndNothingElse) {
  const FramingCase &c = GetParam();
  VirtualRobot robot(kFixedWorld);
  RawLine line(robot.device_path());
  const std::size_t reply_length =
      c.reply_length >= 0 ? static_cast<std::size_t>(c.reply_length) : c.reply.size();
  const std::size_t echo_length = c.echo ? c.packet.size() : 0;
  const std::size_t state_length = c.state_block ? kStateBlock : 0;

  const Bytes answer = line.exchange(c.packet, echo_length + state_length + reply_length);
  ASSERT_EQ(answer.size(), echo_length + state_length + reply_length);
  EXPECT_EQ(Bytes(answer.begin(), answer.begin() + echo_length), c.echo ? c.packet : Bytes{});
  if (c.reply_length < 0) {
    EXPECT_EQ(Bytes(answer.end() - reply_length, answer.end()), c.reply);
  }
  expect_in_step(line);
}

INSTANTIATE_TEST_SUITE_P(
    EveryCommand, Framing,
    testing::Values(
        FramingCase{"beep", {0x71, 0x01, 0xF4, 0x03, 0x70, 0xFF, 0, 0, 0}, true, true, {}},
        FramingCase{
            "two-tone beep", {0x72, 0x03, 0xE8, 0x01, 0xB8, 0x02, 0x94, 0xFF, 0}, true, true, {}},
        FramingCase{"set name 1-8", body(0x6E, {'A', 'd', 'a'}), true, true, {}},
        FramingCase{"set name 9-16", body(0x77), true, true, {}},
        FramingCase{
            "get name 1-8", body(0x4E), true, false, {'S', 'c', 'r', 'i', 'b', 'b', 'l', 'e'}},
        FramingCase{"get name 9-16", body(0x40), true, false, {'r', ' ', 'S', 'i', 'm', 0, 0, 0}},
        FramingCase{"set forwardness", {0x80, 0x80}, false, false, {}},
        FramingCase{"get forwardness", {0x5A, 0, 0, 0, 0}, false, false, {0xDF}},
        FramingCase{"motors", {0x6D, 150, 50, 0xFF, 0, 0, 0, 0, 0}, true, true, {}},
        FramingCase{"hard stop", body(0x6C, {0xFF}), true, true, {}},
        FramingCase{"three lights", body(0x46), true, false, {}, 6},
        FramingCase{"left light", body(0x43), true, false, {}, 2},
        FramingCase{"centre light", body(0x44), true, false, {}, 2},
        FramingCase{"right light", body(0x45), true, false, {}, 2},
        FramingCase{"both infrared", body(0x49), true, false, {0, 1}},
        FramingCase{"left infrared", body(0x47), true, false, {0}},
        FramingCase{"right infrared", body(0x48), true, false, {1}},
        FramingCase{"line", body(0x4C), true, false, {1, 0}},
        FramingCase{"stall", body(0x4F), true, false, {kMovingFreely}},
        FramingCase{"front LED on", {0x74}, false, false, {}},
        FramingCase{"front LED off", {0x75}, false, false, {}},
        FramingCase{"back LED", {0x7E, 0xC5}, false, false, {}},
        FramingCase{"infrared power", {0x78, 0x40}, false, false, {}},
        FramingCase{"battery", {0x59}, false, false, {0x00, 0x9A}},
        FramingCase{"left obstacle", {0x55}, false, false, {}, 2},
        FramingCase{"middle obstacle", {0x56}, false, false, {}, 2},
        FramingCase{"right obstacle", {0x57}, false, false, {}, 2},
        FramingCase{"board information", {0x50}, false, false, {}, 60},
        FramingCase{"camera", {0x53}, false, false, {}, kCameraBytes}),
    quomc_test::CaseName());

// Each test sends packets and looks at the state block the robot sends after a set command.
class RobotState : public testing::Test {
 protected:
  Bytes set(const Bytes &packet) {
    const Bytes answer = line_.exchange(packet, packet.size() + kStateBlock);
    EXPECT_EQ(answer.size(), packet.size() + kStateBlock);
    return Bytes(answer.begin() + static_cast<std::ptrdiff_t>(packet.size()), answer.end());
  }
  Bytes query(const Bytes &packet, std::size_t reply_length) {
    const Bytes answer = line_.exchange(packet, packet.size() + reply_length);
    return Bytes(answer.begin() + static_cast<std::ptrdiff_t>(packet.size()), answer.end());
  }
  std::uint8_t forwardness() { return line_.exchange({0x5A, 0, 0, 0, 0}, 1).at(0); }

  VirtualRobot robot_{kFixedWorld};
  RawLine line_{robot_.device_path()};
};

TEST_F(RobotState, KeepsTheNameSetInTwoHalves) {
  set(body(0x6E, {'S', 'i', 'x', 't', 'e', 'e', 'n', ' '}));
  set(body(0x77, {'c', 'h', 'a', 'r', 's', '!', '!', '!'}));
  EXPECT_EQ(query(body(0x4E), 8), (Bytes{'S', 'i', 'x', 't', 'e', 'e', 'n', ' '}));
  EXPECT_EQ(query(body(0x40), 8), (Bytes{'c', 'h', 'a', 'r', 's', '!', '!', '!'}));

  set(body(0x6E, {'A', 'd', 'a'}));  // the second half stays as it was
  EXPECT_EQ(query(body(0x4E), 8), (Bytes{'A', 'd', 'a', 0, 0, 0, 0, 0}));
  EXPECT_EQ(query(body(0x40), 8), (Bytes{'c', 'h', 'a', 'r', 's', '!', '!', '!'}));
}

struct ForwardnessCase {
  const char *what;
  std::uint8_t payload;
  std::uint8_t reply;
};

class Forwardness : public testing::TestWithParam<ForwardnessCase> {};

TEST_P(Forwardness, GetForwardnessAnswersWhatWasSet) {
  const ForwardnessCase &c = GetParam();
  VirtualRobot robot;
  RawLine line(robot.device_path());
  line.send({0x80, 0x80});  // start from vimbo-forward, away from the robot's default
  line.send({0x80, c.payload});
  EXPECT_EQ(line.exchange({0x5A, 0, 0, 0, 0}, 1), Bytes{c.reply});
  expect_in_step(line);
}

INSTANTIATE_TEST_SUITE_P(EveryPayload, Forwardness,
                         testing::Values(ForwardnessCase{"scribbler forward", 0x00, 0xDF},
                                         ForwardnessCase{"vimbo forward", 0x80, 0x80},
                                         ForwardnessCase{"unknown byte keeps vimbo", 0x12, 0x80}),
                         quomc_test::CaseName());

TEST_F(RobotState, StartsScribblerForward) { EXPECT_EQ(forwardness(), 0xDF); }

TEST_F(RobotState, StateBlockShowsWheelsLightsInfraredPowerAndForwardness) {
  // Wheels, front LED, back LED, infrared power, forwardness, then the infrared, line and
  // stall readings.
  EXPECT_EQ(set(body(0x71, {0, 30, 3, 16, 0xFF})),
            (Bytes{100, 100, 0, 0, 255, 0x00, 0, 1, 1, 0, kMovingFreely}));
  line_.send({0x74});
  line_.send({0x7E, 0xC5});
  line_.send({0x78, 0x40});
  line_.send({0x80, 0x80});
  EXPECT_EQ(set(body(0x6D, {150, 50, 0xFF})),
            (Bytes{150, 50, 1, 0xC5, 0x40, 0x80, 0, 1, 1, 0, kMovingFreely}));
  line_.send({0x75});
  EXPECT_EQ(set(body(0x6D, {0xFF, 0xFF, 0xFF})),
            (Bytes{255, 255, 0, 0xC5, 0x40, 0x80, 0, 1, 1, 0, kMovingFreely}));
  EXPECT_EQ(set(body(0x6C, {0xFF})),
            (Bytes{100, 100, 0, 0xC5, 0x40, 0x80, 0, 1, 1, 0, kMovingFreely}));
}

TEST_F(RobotState, BoardInformationIsSixtyBytesOfTextPaddedWithNul) {
  const Bytes info = line_.exchange({0x50}, 60);  // the board does not echo
  ASSERT_EQ(info.size(), 60u);
  const std::string text(info.begin(), info.end());
  const std::string printed = text.substr(0, text.find('\0'));
  EXPECT_NE(printed.find("Vimbo"), std::string::npos) << printed;
  EXPECT_EQ(text.find_first_not_of('\0', printed.size()), std::string::npos);
}

TEST_F(RobotState, AnUnknownCommandByteIsSkipped) {
  line_.send({0x99, 0x00});
  expect_in_step(line_);
  Bytes unknown_then_query = kStallQuery;
  unknown_then_query.insert(unknown_then_query.begin(), 0x01);
  line_.send(unknown_then_query);  // in one write
  EXPECT_EQ(line_.receive(10), (Bytes{0x4F, 0, 0, 0, 0, 0, 0, 0, 0, kMovingFreely}));
}

TEST_F(RobotState, ThePacketBytesMayArriveOneByOne) {
  for (std::uint8_t byte : body(0x43)) {
    line_.send({byte});
  }
  const Bytes answer = line_.receive(body(0x43).size() + 2);
  ASSERT_EQ(answer.size(), body(0x43).size() + 2);
  EXPECT_EQ(Bytes(answer.begin(), answer.begin() + 9), body(0x43));
  EXPECT_TRUE(line_.quiet_for(100));
}

// The robot clears the line when the last client has gone. Where the next client's answer
// depends on that, the test waits for the robot's log line of what the first client sent.
class ClientsComeAndGo : public testing::Test {
 protected:
  ~ClientsComeAndGo() override { unlink(log_.c_str()); }

  const std::string log_ = testing::TempDir() + "quomc-sim-clients-" + std::to_string(getpid());
  VirtualRobot robot_{{"--log", log_}};
};

TEST_F(ClientsComeAndGo, AnAnswerLeftUnreadIsNotHandedToTheNextClient) {
  {
    RawLine first(robot_.device_path());
    first.send({0x53});  // the camera: far more than the line holds
    first.receive(100);
  }
  const auto lines = quomc_test::wait_for_command_lines(log_, 1);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("\"note\":\"the client went away"), std::string::npos) << lines[0];
  RawLine second(robot_.device_path());
  expect_in_step(second);
}

TEST_F(ClientsComeAndGo, ThePartOfAPacketLeftByAClientThatWentAwayIsDropped) {
  RawLine(robot_.device_path()).send({0x71, 0x00, 0x1E});
  const auto lines = quomc_test::wait_for_command_lines(log_, 1);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("incomplete packet: 3 of 9 bytes, dropped"), std::string::npos)
      << lines[0];
  RawLine second(robot_.device_path());
  expect_in_step(second);
}

struct LastWords {
  const char *what;
  std::vector<Bytes> writes;  // the back LED command, then the client closes at once
};

class ClientClosingAtOnce : public ClientsComeAndGo,
                            public testing::WithParamInterface<LastWords> {};

TEST_P(ClientClosingAtOnce, HasItsLastCommandCarriedOut) {
  {
    RawLine first(robot_.device_path());
    for (std::size_t i = 0; i < GetParam().writes.size(); ++i) {
      if (i > 0) {
        usleep(50 * 1000);  // time for the robot to take in the part before on its own
      }
      first.send(GetParam().writes[i]);
    }
  }
  const auto lines = quomc_test::wait_for_command_lines(log_, 1);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("\"meaning\":\"back LED level 197\""), std::string::npos) << lines[0];

  RawLine second(robot_.device_path());
  const Bytes beep = body(0x71, {0, 30, 3, 16, 0xFF});
  const Bytes answer = second.exchange(beep, beep.size() + kStateBlock);
  ASSERT_EQ(answer.size(), beep.size() + kStateBlock);
  EXPECT_EQ(answer[beep.size() + 3], 0xC5) << "the back LED level in the state block";
}

INSTANTIATE_TEST_SUITE_P(Writes, ClientClosingAtOnce,
                         testing::Values(LastWords{"one write", {{0x7E, 0xC5}}},
                                         LastWords{"two writes", {{0x7E}, {0xC5}}}),
                         quomc_test::CaseName());

TEST_F(ClientsComeAndGo, TheDeviceStaysUsableAfterEveryClientHasClosedIt) {
  for (int client = 0; client < 3; ++client) {
    RawLine line(robot_.device_path());
    expect_in_step(line);
  }
}

// The camera picture of the fixed world, decoded here from the raw bytes by the board's
// layout: in each group of four columns byte 0 is V, bytes 1 and 3 are Y, byte 2 is U; U and
// V centred on 128. The red box stands before the board, across the middle of the view.
struct CameraPoint {
  const char *what;
  int column;
  int row;
  bool (*looks_right)(int red, int green, int blue);
};

class CameraPicture : public testing::TestWithParam<CameraPoint> {
 protected:
  static void SetUpTestSuite() {
    VirtualRobot robot(kFixedWorld);
    RawLine line(robot.device_path());
    image_ = new Bytes(line.exchange({0x53}, kCameraBytes));
  }
  static void TearDownTestSuite() { delete image_; }
  static Bytes *image_;
};

Bytes *CameraPicture::image_ = nullptr;

TEST_P(CameraPicture, ShowsTheWorldInTheBoardsLayout) {
  const CameraPoint &c = GetParam();
  ASSERT_EQ(image_->size(), static_cast<std::size_t>(kCameraBytes));
  const int group = c.row * 256 + c.column / 4 * 4;
  const double v = (*image_)[group] - 128.0;
  const double y = (*image_)[group + 1];
  const double u = (*image_)[group + 2] - 128.0;
  EXPECT_NEAR((*image_)[group + 3], y, 1.0) << "both lumas of a plain area agree";
  const int red = static_cast<int>(y + 1.13983 * v);
  const int green = static_cast<int>(y - 0.39466 * u - 0.7169 * v);
  const int blue = static_cast<int>(y + 2.03211 * u);
  EXPECT_TRUE(c.looks_right(red, green, blue)) << red << ", " << green << ", " << blue;
}

INSTANTIATE_TEST_SUITE_P(
    FixedWorld, CameraPicture,
    testing::Values(CameraPoint{"red box in the middle", 128, 96,
                                [](int r, int g, int b) { return r > 140 && g < 80 && b < 80; }},
                    CameraPoint{"light floor below", 20, 191,
                                [](int r, int g, int b) { return r > 150 && g > 150 && b > 140; }},
                    CameraPoint{"grey room above", 128, 2,
                                [](int r, int g, int b) {
                                  return r < 130 && std::abs(r - g) < 30 && b >= r;
                                }}),
    quomc_test::CaseName());

}  // namespace
