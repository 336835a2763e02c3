/*
 * Drives a robot from single key presses while redrawing a status screen. The loop in teleop
 * alternates between two jobs: drawing when the interval is over or the motion has changed, and
 * otherwise waiting for input until the next drawing is due. Waiting bytes are decoded into keys,
 * and the last motion among them becomes one robot command. The Driving struct carries the current
 * motion and the reasons to quit between the reading and the loop, which stops the wheels once it
 * ends.
 */
#include "teleop.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string_view>

#include "answer.h"
#include "connection.h"
#include "sensor_table.h"
#include "stop_signals.h"
#include "screen.h"

namespace quomc_tool {
namespace {

enum class Key { Other, Forward, Backward, Left, Right, Stop, Quit };

// Must equal the number of lines draw prints above the sensor table, since start_frame is given
// the height of the whole frame.
constexpr int kHeaderLines = 2;
constexpr int kSamples = 1;  // one reading per sensor keeps the keys answered quickly

using Clock = std::chrono::steady_clock;

Key key_of_letter(char letter) {
  switch (letter) {
    case 'w':
    case 'W':
      return Key::Forward;
    case 's':
    case 'S':
      return Key::Backward;
    case 'a':
    case 'A':
      return Key::Left;
    case 'd':
    case 'D':
      return Key::Right;
    case ' ':
      return Key::Stop;
    case 'q':
    case 'Q':
      return Key::Quit;
    default:
      return Key::Other;
  }
}

Key key_of_arrow(char final_byte) {
  switch (final_byte) {
    case 'A':
      return Key::Forward;
    case 'B':
      return Key::Backward;
    case 'C':
      return Key::Right;
    case 'D':
      return Key::Left;
    default:
      return Key::Other;
  }
}

// Takes the next key off the front of bytes: an arrow key (ESC [ X, or ESC O X in a
// terminal's application mode) or a single letter.
Key next_key(std::string_view &bytes) {
  if (bytes.size() >= 3 && bytes[0] == '\033' && (bytes[1] == '[' || bytes[1] == 'O')) {
    const Key arrow = key_of_arrow(bytes[2]);
    bytes.remove_prefix(3);
    return arrow;
  }
  const Key key = key_of_letter(bytes.front());
  bytes.remove_prefix(1);
  return key;
}

const char *motion_name(Key motion) {
  switch (motion) {
    case Key::Forward:
      return "forward";
    case Key::Backward:
      return "backward";
    case Key::Left:
      return "left";
    case Key::Right:
      return "right";
    default:
      return "stopped";
  }
}

void drive(quomc_robot *robot, Key motion, double speed) {
  constexpr double kUntilChanged = -1;  // the wheels keep running until the next key
  switch (motion) {
    case Key::Forward:
      check(quomc_forward(robot, speed, kUntilChanged));
      break;
    case Key::Backward:
      check(quomc_backward(robot, speed, kUntilChanged));
      break;
    case Key::Left:
      check(quomc_turn_left(robot, speed, kUntilChanged));
      break;
    case Key::Right:
      check(quomc_turn_right(robot, speed, kUntilChanged));
      break;
    default:
      check(quomc_stop(robot));
      break;
  }
}

void draw(quomc_robot *robot, bool first, Key motion, double speed) {
  start_frame(first, kHeaderLines + kSensorTableLines);
  std::puts("teleop: arrow keys or w/a/s/d drive, space stops, q quits");
  // The stopped line ends in eight blanks, the width of " at 0.50", so both forms are equally long
  // and no old speed shows when one is written over the other.
  if (motion == Key::Stop) {
    std::printf("wheels: %-8s        \n", motion_name(motion));
  } else {
    std::printf("wheels: %-8s at %.2f\n", motion_name(motion), speed);
  }
  print_sensor_table(robot, kSamples);
}

struct Driving {
  Key motion = Key::Stop;
  bool quitting = false;
  bool keys_ended = false;
};

// Reads the keys waiting on standard input and drives as the last of them says.
void take_keys(quomc_robot *robot, Driving &driving, double speed) {
  char buffer[64];
  const ssize_t count = read(STDIN_FILENO, buffer, sizeof buffer);
  if (count <= 0) {
    // An interrupted read is not the end of the keys: the loop goes round again and checks
    // stop_requested.
    driving.keys_ended = count == 0 || errno != EINTR;
    return;
  }
  std::string_view keys(buffer, static_cast<std::size_t>(count));
  Key chosen = Key::Other;
  while (!keys.empty() && !driving.quitting) {
    const Key key = next_key(keys);
    driving.quitting = key == Key::Quit;
    if (key != Key::Other && key != Key::Quit) {
      chosen = key;
    }
  }
  // Only the last motion of a read is sent: "wd" turns right without going forward first. Unknown
  // keys change nothing, and a quit drops the motions read with it, so "wq" never starts the
  // wheels.
  if (chosen != Key::Other && !driving.quitting) {
    driving.motion = chosen;
    drive(robot, chosen, speed);
  }
}

}  // namespace

int teleop(const Request &request, quomc_robot *robot) {
  watch_stop_signals();
  take_terminal(true);
  const auto interval =
      std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(request.interval));
  Driving driving;
  // Driving never holds Other as its motion, so this start value forces an immediate first drawing
  // and marks it as the first.
  Key drawn = Key::Other;
  bool delivered = true;
  auto next_draw = Clock::now();
  while (delivered && !driving.quitting && !driving.keys_ended && !stop_requested()) {
    if (Clock::now() >= next_draw || drawn != driving.motion) {
      draw(robot, drawn == Key::Other, driving.motion, request.speed);
      drawn = driving.motion;
      delivered = answer_delivered();
      next_draw = Clock::now() + interval;
      // Goes back to the loop's condition before waiting, so a failed write ends the run at once.
      continue;
    }
    const std::chrono::duration<double> left = next_draw - Clock::now();
    if (wait_for_input(STDIN_FILENO, left.count())) {
      take_keys(robot, driving, request.speed);
    }
  }
  // Motions are sent without a time limit, so the wheels would keep running after the loop without
  // this stop.
  check(quomc_stop(robot));
  give_terminal_back();
  return delivered ? 0 : 1;
}

}  // namespace quomc_tool
