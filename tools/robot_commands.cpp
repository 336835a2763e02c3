/*
 * Carries out one checked request over one connection. run_on_robot() opens the link, greets and
 * dispatches on the action; the work is done by library calls wrapped in check(), which turns a
 * bad status into a RobotFailure. That exception skips the rest of the command and is caught in
 * one place, where the terminal is restored and the exit status becomes 1. Answers go to standard
 * output and messages to standard error.
 */
#include "robot_commands.h"

#include <QuomC.h>  // the version macros
#include <quomc/robot.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "answer.h"
#include "bluetooth_advice.h"
#include "connection.h"
#include "sensor_table.h"
#include "stop_signals.h"
#include "teleop.h"
#include "screen.h"

namespace quomc_tool {
namespace {

// Redraws the table until SIGINT, SIGTERM, a hang-up or a failed write; 1 after a failed one.
int watch_sensors(const Request &request, quomc_robot *robot) {
  // Signals are caught before the terminal is changed, so that a Ctrl-C in between leads to the
  // normal way out below.
  watch_stop_signals();
  take_terminal(false);
  bool delivered = true;
  for (bool first = true; delivered && !stop_requested(); first = false) {
    start_frame(first, kSensorTableLines);
    print_sensor_table(robot, request.samples);
    // A failed write, for example to a closed pipe, ends the loop without waiting out another
    // interval.
    delivered = answer_delivered();
    if (delivered) {
      // With no descriptor to watch this is a plain pause of interval seconds, which a stop signal
      // cuts short.
      wait_for_input(-1, request.interval);
    }
  }
  give_terminal_back();
  return delivered ? 0 : 1;
}

// Everything is read before the first line is printed, so a reading that fails leaves no half
// answer on standard output.
void info(Connection &robot) {
  // The extra byte, zeroed with the rest, ends the text for strlen even when the information fills
  // all QUOMC_INFO_LENGTH characters.
  char board[QUOMC_INFO_LENGTH + 1] = {};
  const char *forwardness = nullptr;
  double battery = 0;
  check(quomc_get_info(robot.handle(), board));
  const std::string name = robot.name();
  check(quomc_get_forwardness(robot.handle(), &forwardness));
  check(quomc_get_battery(robot.handle(), &battery));
  std::printf("name:        %s\n", name.c_str());
  std::printf("forwardness: %s\n", forwardness);
  std::printf("battery:     %.2f\n", battery);
  std::printf("board:       %s\n", printable({board, std::strlen(board)}).c_str());
  std::printf("built with QuomC %d.%d.%d\n", QUOMC_VERSION_MAJOR, QUOMC_VERSION_MINOR,
              QUOMC_VERSION_PATCH);
}

// The direction has been limited to four words and put in lower case by the parser, so the last
// branch can only mean right. A fifth direction would need its own branch, or it would turn the
// robot right.
void drive(const Request &request, quomc_robot *robot) {
  if (request.text == "forward") {
    check(quomc_forward(robot, request.speed, request.seconds));
  } else if (request.text == "backward") {
    check(quomc_backward(robot, request.speed, request.seconds));
  } else if (request.text == "left") {
    check(quomc_turn_left(robot, request.speed, request.seconds));
  } else {
    check(quomc_turn_right(robot, request.speed, request.seconds));
  }
}

void take_picture(const Request &request, quomc_robot *robot) {
  static Picture taken;  // about 147 KB: kept off the stack
  check(quomc_take_picture(robot, &taken));
  check(quomc_save_picture(&taken, request.file.c_str()));
  std::printf("saved %s\n", request.file.c_str());
  if (request.showing) {
    // The viewer may keep the tool busy for as long as the window is open; flushing first lets the
    // "saved" line appear before that.
    std::fflush(stdout);
    const int shown = quomc_show_picture(&taken, request.seconds, request.file.c_str());
    if (shown != QUOMC_OK) {  // the picture is saved: the viewer's trouble is only reported
      std::fprintf(stderr, "%s\n", quomc_last_error());
    }
  }
}

void beep(const Request &request, quomc_robot *robot) {
  // The default of -1 stands for no second tone; 0 is a valid frequency and still takes the
  // two-tone call.
  if (request.second_frequency >= 0) {
    check(quomc_beep2(robot, request.seconds, request.frequency, request.second_frequency));
  } else {
    check(quomc_beep(robot, request.seconds, request.frequency));
  }
}

// Runs the request; returns the exit status of the commands that decide their own.
int run(const Request &request, Connection &robot) {
  quomc_robot *handle = robot.handle();
  switch (request.action) {
    case Action::Info:
      info(robot);
      break;
    case Action::Beep:
      beep(request, handle);
      break;
    case Action::Name:
      if (!request.text.empty()) {
        check(quomc_set_name(handle, request.text.c_str()));
      }
      // The name is asked from the robot even just after setting it, so the answer shows what the
      // robot kept and not what was typed.
      std::printf("%s\n", robot.name().c_str());
      break;
    case Action::Forwardness: {
      if (!request.text.empty()) {
        robot.set_forwardness(request.text);
      }
      const char *forwardness = nullptr;
      check(quomc_get_forwardness(handle, &forwardness));
      std::printf("%s\n", forwardness);
      break;
    }
    case Action::Drive:
      drive(request, handle);
      break;
    case Action::Stop:
      check(quomc_stop(handle));
      break;
    case Action::Leds:
      check(quomc_set_led_front(handle, request.front));
      check(quomc_set_led_back(handle, request.back));
      break;
    case Action::Sensors:
      if (request.watching) {
        return watch_sensors(request, handle);
      }
      print_sensor_table(handle, request.samples);
      break;
    case Action::Picture:
      take_picture(request, handle);
      break;
    case Action::Teleop:
      return teleop(request, handle);
    // main sends these two elsewhere before a connection is made; they are listed so that the
    // switch covers every Action.
    case Action::Scan:
    case Action::Show:
      break;
  }
  return 0;
}

int run_connected(const Request &request) {
  Connection robot(request.robot);
  robot.greet(request.robot);
  // This has to follow greet(), which ends by setting scribbler-forward and would undo an earlier
  // choice.
  if (request.vimbo_forward) {
    robot.set_forwardness("vimbo-forward");
  }
  return run(request, robot);
}

}  // namespace

// By the time the handler runs, unwinding has destroyed the Connection and closed its handle. The
// terminal is given back first so that the message appears on a normal screen, and standard output
// is flushed so that earlier answers come before it.
int run_on_robot(const Request &request) {
  try {
    return run_connected(request);
  } catch (const RobotFailure &failure) {
    give_terminal_back();
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", failure.what());
    advise_on_missing_bluetooth(request.robot, request.command);
    return 1;
  }
}

}  // namespace quomc_tool
