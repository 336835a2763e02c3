/*
 * Puts a carried-out command into one line of text, taking settings from the command, sensor
 * values from the reply bytes, and the name and forwardness from the state. The reply is indexed
 * without a length check, so it must be the one Robot::react built for this same command.
 * pose_json stands apart and writes a pose as JSON.
 */
#include "wire/meaning.h"

#include "wire/text.h"

namespace sim {
namespace {

// High byte first: 0x01 0x2C reads as 1 * 256 + 44 = 300.
int value16(const Bytes &reply, std::size_t at) { return reply[at] * 256 + reply[at + 1]; }

const char *forwardness_name(std::uint8_t forwardness) {
  return forwardness == kVimboForward ? "vimbo-forward" : "scribbler-forward";
}

// Wheel byte 0 is full reverse, 100 rest, 200 full forward; above 200 is beyond full speed.
std::string wheel_text(std::uint8_t wheel) {
  if (wheel > 200) {
    return format("%d (beyond full forward)", wheel);
  }
  // 150 gives speed 0.50 and 0 gives -1.00. The divisor is a double because integer division would
  // cut 50 / 100 to 0.
  return format("%d (speed %.2f)", wheel, (wheel - 100) / 100.0);
}

// Formatted rather than concatenated: GCC 12 at -O3 warns falsely (-Wrestrict) inside the
// inlined operator+ of std::string.
std::string quoted_name(const RobotState &state) {
  // A name of 16 characters fills the array and has no NUL; text_until_nul then stops at the
  // array's end, where passing the raw bytes to %s would read on.
  return format("\"%s\"", text_until_nul(state.name).c_str());
}

const char *side_name(Which which) {
  switch (which) {
    case Which::Left:
      return "left";
    case Which::Right:
      return "right";
    case Which::Centre:
      return "centre";
    default:
      return "all";
  }
}

std::string light_text(const Command &command, const Bytes &reply) {
  if (command.which == Which::All) {
    return format("light sensors: left %d, centre %d, right %d", value16(reply, 0),
                  value16(reply, 2), value16(reply, 4));
  }
  return format("%s light %d", side_name(command.which), value16(reply, 0));
}

std::string infrared_text(const Command &command, const Bytes &reply) {
  if (command.which == Which::All) {
    return format("infrared: left %d, right %d", reply[0], reply[1]);
  }
  return format("%s infrared %d", side_name(command.which), reply[0]);
}

std::string obstacle_text(const Command &command, const Bytes &reply) {
  const char *side = command.which == Which::Centre ? "middle" : side_name(command.which);
  // The same two bytes are read in both orders: 0x01 0x2C gives obstacle 300 and brightness 44 *
  // 256 + 1 = 11265.
  return format("%s obstacle %d (as brightness %d)", side, value16(reply, 0),
                reply[1] * 256 + reply[0]);
}

}  // namespace

std::string meaning(const Command &command, const RobotState &state, const Bytes &reply) {
  switch (command.action) {
    case Action::Beep:
      return format("beep for %d ms at %d Hz", command.milliseconds, command.hertz[0]);
    case Action::TwoToneBeep:
      return format("two-tone beep for %d ms at %d Hz and %d Hz", command.milliseconds,
                    command.hertz[0], command.hertz[1]);
    case Action::SetName:
      // The first piece is made a std::string because + cannot join two character pointers.
      return std::string(command.half == 0 ? "name characters 1-8" : "name characters 9-16") +
             " set; the name is now " + quoted_name(state);
    case Action::GetName:
      return std::string(command.half == 0 ? "name characters 1-8" : "name characters 9-16") +
             " of " + quoted_name(state);
    case Action::Motors:
      return "motors: first wheel " + wheel_text(command.first) + ", second wheel " +
             wheel_text(command.second);
    case Action::HardStop:
      return "hard stop";
    case Action::Light:
      return light_text(command, reply);
    case Action::Infrared:
      return infrared_text(command, reply);
    case Action::Line:
      return format("line: left %d, right %d", reply[0], reply[1]);
    case Action::Stall:
      return format("stall %d", reply[0]);
    case Action::SetForwardness:
      // The same test as in react, which left the state alone for such a byte, so the state still
      // names the earlier forwardness.
      if (command.first != kScribblerForward && command.first != kVimboForward) {
        return format("unknown forwardness byte 0x%02x ignored; still %s", command.first,
                      forwardness_name(state.forwardness));
      }
      return format("forwardness set to %s", forwardness_name(state.forwardness));
    case Action::GetForwardness:
      return format("forwardness is %s", forwardness_name(state.forwardness));
    case Action::FrontLed:
      return command.on ? "front LED on" : "front LED off";
    case Action::BackLed:
      return format("back LED level %d", command.first);
    case Action::InfraredPower:
      return format("infrared power %d", command.first);
    case Action::Battery:
      return format("battery raw %d", value16(reply, 0));
    case Action::Obstacle:
      return obstacle_text(command, reply);
    case Action::Info:
      // The reply is padded with NUL bytes, and the text has to end before them.
      return format("board information \"%s\"", text_until_nul(reply).c_str());
    case Action::Camera:
      return "camera picture of what the board faces";
  }
  // Each named action has returned by now. With no default case, a compiler that checks switches
  // over enums can point out a new action left out above.
  return "";
}

std::string pose_json(const world::Pose &pose, bool stalled) {
  // The heading is held in radians: pi / 2 is written as 90.0. The raw string spares escaping the
  // JSON quotes.
  return format(R"({"x":%.4f,"y":%.4f,"heading":%.1f,"stalled":%s})", pose.x, pose.y,
                pose.heading * 180 / world::kPi, stalled ? "true" : "false");
}

}  // namespace sim
