/*
 * Answers packets by changing the robot's remembered state and the world, then building the bytes
 * that go back. Robot::answer runs the sequence: world time first, then decoding and the reaction,
 * and last the wording and the state block, which both show the state the reaction left. Wheel and
 * forwardness changes go through drive_world, so that the world drives by the values state_ holds.
 */
#include "wire/firmware.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "wire/camera.h"
#include "wire/meaning.h"
#include "wire/sensors.h"

namespace sim {
namespace {

// High byte first, the order in which value16 in meaning.cpp reads it back: 300 goes out as 0x01
// 0x2C.
void append16(Bytes &reply, std::uint16_t value) {
  reply.push_back(static_cast<std::uint8_t>(value >> 8));
  reply.push_back(static_cast<std::uint8_t>(value & 0xFF));
}

// Where the half of the name that a name command carries starts: 8 characters a half.
std::ptrdiff_t name_half_start(const Command &command) { return std::ptrdiff_t{8} * command.half; }

std::uint8_t near_byte(bool near) { return near ? sensors::kNear : sensors::kFar; }
std::uint8_t dark_byte(bool dark) { return dark ? sensors::kDark : sensors::kLight; }

// Position among readings ordered left, centre, right. Which::All falls to the centre, so the
// light query handles All before it calls this.
int side_index(Which which) {
  switch (which) {
    case Which::Left:
      return 0;
    case Which::Right:
      return 2;
    default:
      return 1;
  }
}

}  // namespace

Robot::Robot(std::string_view name, world::World &world, world::RobotIndex index, WorldNow now)
    : world_(world), index_(index), camera_(world), now_(std::move(now)) {
  state_.set_name(name);
  // The world needs the starting power as well, since react passes it on only when a command sets
  // it.
  world_.set_infrared_power(index_, state_.infrared_power);
}

Answer Robot::answer(const CommandFraming &framing, std::span<const std::uint8_t> packet,
                     bool described) {
  // Brings the world up to the present before the command reads or drives it, so that new wheel
  // speeds apply from now and not from the time of an earlier packet.
  now_();
  const Command command = decode(framing, packet);
  ++command_counts_[static_cast<std::size_t>(family_of(command.action))];
  Answer answer;
  // Must come before the wording and the state block: after a motors command with 150 and 150, the
  // block already starts with 150 150.
  answer.reply = react(command);
  if (described) {
    answer.meaning = meaning(command, state_, answer.reply);
  }
  if (framing.state_block) {
    answer.state_block = state_.state_block(sensor_bytes());
  }
  // The whole answer in one allocation.
  answer.output.reserve((framing.echo ? packet.size() : 0) + answer.state_block.size() +
                        answer.reply.size());
  if (framing.echo) {
    answer.output.assign(packet.begin(), packet.end());
  }
  answer.output.insert(answer.output.end(), answer.state_block.begin(), answer.state_block.end());
  answer.output.insert(answer.output.end(), answer.reply.begin(), answer.reply.end());
  return answer;
}

std::array<std::uint8_t, 5> Robot::sensor_bytes() const {
  const auto infrared = world_.infrared(index_);
  const auto line = world_.line(index_);
  return {near_byte(infrared[0]), near_byte(infrared[1]), dark_byte(line[0]), dark_byte(line[1]),
          world_.stalled(index_) ? sensors::kBlocked : sensors::kFree};
}

void Robot::drive_world() {
  world_.set_drive(index_,
                   {state_.first_wheel, state_.second_wheel, state_.forwardness == kVimboForward});
}

// Carries out the command and gives its reply.
Bytes Robot::react(const Command &command) {
  Bytes reply;
  switch (command.action) {
    case Action::Beep:
    case Action::TwoToneBeep:
      break;
    case Action::SetName:
      // Half 1 starts at 8 * 1 = 8, so the two commands fill bytes 0-7 and 8-15, and each leaves
      // the other half alone.
      std::copy(command.characters.begin(), command.characters.end(),
                state_.name.begin() + name_half_start(command));
      break;
    case Action::GetName:
      reply.assign(state_.name.begin() + name_half_start(command),
                   state_.name.begin() + name_half_start(command) + 8);
      break;
    case Action::Motors:
      state_.first_wheel = command.first;
      state_.second_wheel = command.second;
      drive_world();
      break;
    case Action::HardStop:
      state_.first_wheel = kStoppedWheel;
      state_.second_wheel = kStoppedWheel;
      drive_world();
      break;
    case Action::Light: {
      const auto light = world_.light(index_);
      if (command.which == Which::All) {
        for (std::uint16_t value : light) {
          append16(reply, value);
        }
      } else {
        append16(reply, light[static_cast<std::size_t>(side_index(command.which))]);
      }
      break;
    }
    case Action::Infrared: {
      const auto infrared = world_.infrared(index_);
      // All passes both tests and gives left, then right; Right fails this one and Left the next,
      // which leaves one byte each.
      if (command.which != Which::Right) {
        reply.push_back(near_byte(infrared[0]));
      }
      if (command.which != Which::Left) {
        reply.push_back(near_byte(infrared[1]));
      }
      break;
    }
    case Action::Line: {
      const auto line = world_.line(index_);
      reply = {dark_byte(line[0]), dark_byte(line[1])};
      break;
    }
    case Action::Stall:
      reply = {world_.stalled(index_) ? sensors::kBlocked : sensors::kFree};
      break;
    case Action::SetForwardness:
      if (command.first == kScribblerForward || command.first == kVimboForward) {
        state_.forwardness = command.first;
        // The world got the old forwardness with the last drive call; without this one, it would
        // keep that until the next motors or hard stop command.
        drive_world();
      }
      break;
    case Action::GetForwardness:
      // Scribbler-forward is answered with 0xDF here, though the set command and the state block
      // carry it as 0x00.
      reply = {static_cast<std::uint8_t>(state_.forwardness == kVimboForward ? 0x80 : 0xDF)};
      break;
    case Action::FrontLed:
      state_.front_led = command.on;
      break;
    case Action::BackLed:
      state_.back_led = command.first;
      break;
    case Action::InfraredPower:
      state_.infrared_power = command.first;
      world_.set_infrared_power(index_, command.first);
      break;
    case Action::Battery:
      append16(reply, world_.battery(index_));
      break;
    case Action::Obstacle:
      append16(reply, world_.obstacle(index_, side_index(command.which)));
      break;
    case Action::Info:
      // Zeros first, so that the bytes after the text are already its padding and strlen may leave
      // out the closing NUL.
      reply.assign(sensors::kInfoLength, 0);
      std::memcpy(reply.data(), sensors::kInfo, std::strlen(sensors::kInfo));
      break;
    case Action::Camera:
      camera_.render(world_.take_picture(index_), world_.others(index_), view_);
      reply = camera_bytes(view_);
      break;
  }
  return reply;
}

}  // namespace sim
