/*
 * Turns one complete packet into the bytes that go back and a sentence for the log. answer() lets
 * act() carry out the command, then joins echo, state block and reply as the command's table row
 * asks. act() picks the case by the packet's first byte: set commands change state_, queries fill
 * the reply from state_ or from the constant sensor readings. Neither checks the packet's length,
 * so the caller must pass a whole packet.
 */
#include "robot.h"

#include <algorithm>
#include <cstring>

#include "camera.h"
#include "sensors.h"
#include "text.h"

namespace sim {
namespace {

// Big-endian: bytes 01 F4 give 1 * 256 + 244 = 500. The packet must reach at least to at + 1.
int field16(std::span<const std::uint8_t> packet, int at) {
  return packet[at] * 256 + packet[at + 1];
}

// High byte first, as field16 reads it: 1200 goes out as 04 B0.
void append16(Bytes &reply, std::uint16_t value) {
  reply.push_back(static_cast<std::uint8_t>(value >> 8));
  reply.push_back(static_cast<std::uint8_t>(value & 0xFF));
}

// Any value but kVimboForward reads as scribbler-forward; act() stores no byte other than the two
// it knows.
const char *forwardness_name(std::uint8_t forwardness) {
  return forwardness == kVimboForward ? "vimbo-forward" : "scribbler-forward";
}

// Wheel byte 0 is full reverse, 100 rest, 200 full forward; above 200 is beyond full speed.
std::string wheel_text(std::uint8_t wheel) {
  if (wheel > 200) {
    return format("%d (beyond full forward)", wheel);
  }
  // Rest is 100, so 150 is logged as speed 0.50 and 50 as speed -0.50.
  return format("%d (speed %.2f)", wheel, (wheel - 100) / 100.0);
}

std::string quoted_name(const RobotState &state) {
  return "\"" + text_until_nul(state.name) + "\"";
}

// reply must come in empty: the brightness is read from its bytes 0 and 1, not from wherever the
// two new bytes were appended.
std::string board_reading(const char *side, std::uint16_t obstacle, Bytes &reply) {
  append16(reply, obstacle);
  const int brightness = reply[1] * 256 + reply[0];
  return format("%s obstacle %d (as brightness %d)", side, obstacle, brightness);
}

}  // namespace

Robot::Robot(std::string_view name) { state_.set_name(name); }

Answer Robot::answer(const CommandFraming &command, std::span<const std::uint8_t> packet) {
  Answer answer;
  // This must come before the state block is taken, so that the block shows what the command has
  // just changed.
  answer.meaning = act(packet, answer.reply);
  if (command.echo) {
    answer.output.assign(packet.begin(), packet.end());
  }
  if (command.state_block) {
    answer.state_block = state_.state_block();
    answer.output.insert(answer.output.end(), answer.state_block.begin(), answer.state_block.end());
  }
  answer.output.insert(answer.output.end(), answer.reply.begin(), answer.reply.end());
  return answer;
}

// Carries out the command in packet, fills its reply, and says what it did.
std::string Robot::act(std::span<const std::uint8_t> packet, Bytes &reply) {
  switch (packet[0]) {
    case 0x71:
      // A beep changes no state; its length and pitch go no further than the log text.
      return format("beep for %d ms at %d Hz", field16(packet, 1), field16(packet, 3));
    case 0x72:
      return format("two-tone beep for %d ms at %d Hz and %d Hz", field16(packet, 1),
                    field16(packet, 3), field16(packet, 5));
    case 0x6E:
      // Only this half of the 16-byte name changes. A client that sets both halves sends two
      // commands, and between them the name in the log mixes new and old characters.
      std::copy_n(packet.begin() + 1, 8, state_.name.begin());
      return "name characters 1-8 set; the name is now " + quoted_name(state_);
    case 0x77:
      std::copy_n(packet.begin() + 1, 8, state_.name.begin() + 8);
      return "name characters 9-16 set; the name is now " + quoted_name(state_);
    case 0x4E:
      // All eight bytes go back, padding included, so the reply has the same length for a short
      // name.
      reply.assign(state_.name.begin(), state_.name.begin() + 8);
      return "name characters 1-8 of " + quoted_name(state_);
    case 0x40:
      reply.assign(state_.name.begin() + 8, state_.name.end());
      return "name characters 9-16 of " + quoted_name(state_);
    case 0x6D:
      state_.first_wheel = packet[1];
      state_.second_wheel = packet[2];
      return "motors: first wheel " + wheel_text(packet[1]) + ", second wheel " +
             wheel_text(packet[2]);
    case 0x6C:
      // Rest is not zero: a wheel byte of 0 would mean full reverse.
      state_.first_wheel = kStoppedWheel;
      state_.second_wheel = kStoppedWheel;
      return "hard stop";
    case 0x46:
      append16(reply, sensors::kLightLeft);
      append16(reply, sensors::kLightCentre);
      append16(reply, sensors::kLightRight);
      return format("light sensors: left %d, centre %d, right %d", sensors::kLightLeft,
                    sensors::kLightCentre, sensors::kLightRight);
    case 0x43:
      append16(reply, sensors::kLightLeft);
      return format("left light %d", sensors::kLightLeft);
    case 0x44:
      append16(reply, sensors::kLightCentre);
      return format("centre light %d", sensors::kLightCentre);
    case 0x45:
      append16(reply, sensors::kLightRight);
      return format("right light %d", sensors::kLightRight);
    case 0x49:
      // Infrared, line and stall readings are single bytes, so they fill the reply directly
      // instead of going through append16.
      reply = {sensors::kInfraredLeft, sensors::kInfraredRight};
      return format("infrared: left %d, right %d", sensors::kInfraredLeft, sensors::kInfraredRight);
    case 0x47:
      reply = {sensors::kInfraredLeft};
      return format("left infrared %d", sensors::kInfraredLeft);
    case 0x48:
      reply = {sensors::kInfraredRight};
      return format("right infrared %d", sensors::kInfraredRight);
    case 0x4C:
      reply = {sensors::kLineLeft, sensors::kLineRight};
      return format("line: left %d, right %d", sensors::kLineLeft, sensors::kLineRight);
    case 0x4F:
      reply = {sensors::kStall};
      return format("stall %d", sensors::kStall);
    case 0x80:
      // An unknown byte leaves the setting as it was. The client sees no error: answer() still
      // sends whatever the command's row calls for, and just the log text tells that the byte was
      // ignored.
      if (packet[1] != kScribblerForward && packet[1] != kVimboForward) {
        return format("unknown forwardness byte 0x%02x ignored; still %s", packet[1],
                      forwardness_name(state_.forwardness));
      }
      state_.forwardness = packet[1];
      return format("forwardness set to %s", forwardness_name(state_.forwardness));
    case 0x5A:
      reply = {static_cast<std::uint8_t>(state_.forwardness == kVimboForward ? 0x80 : 0xDF)};
      return format("forwardness is %s", forwardness_name(state_.forwardness));
    case 0x74:
      state_.front_led = true;
      return "front LED on";
    case 0x75:
      state_.front_led = false;
      return "front LED off";
    case 0x7E:
      state_.back_led = packet[1];
      return format("back LED level %d", packet[1]);
    case 0x78:
      // The power is stored and shows up in later state blocks, but the infrared readings are
      // constants and do not follow it.
      state_.infrared_power = packet[1];
      return format("infrared power %d", packet[1]);
    case 0x59:
      append16(reply, sensors::kBatteryRaw);
      return format("battery raw %d", sensors::kBatteryRaw);
    case 0x55:
      return board_reading("left", sensors::kObstacleLeft, reply);
    case 0x56:
      return board_reading("middle", sensors::kObstacleMiddle, reply);
    case 0x57:
      return board_reading("right", sensors::kObstacleRight, reply);
    case 0x50:
      // The reply is zeroed to its full length before the text is copied in without its NUL, so
      // the bytes behind the text are the padding. The static_assert in sensors.h keeps the text
      // from running past the end.
      reply.assign(sensors::kInfoLength, 0);
      std::memcpy(reply.data(), sensors::kInfo, std::strlen(sensors::kInfo));
      return format("board information \"%s\"", sensors::kInfo);
    case 0x53:
      reply = camera_image();
      return std::string("camera picture: ") + kCameraScene;
    default:
      return "";  // not reached: only packets of known commands come here
  }
}

}  // namespace sim
