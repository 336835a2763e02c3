/*
 * Runs one request over a fresh connection: run_on_robot() connects, sets the forwardness when
 * asked, hands the request to run(), disconnects and passes the status on. run() picks the library
 * calls by action and returns 0, except that the watched table and teleop return their own status.
 * The library's lines from connecting and from setting the forwardness go to standard error, apart
 * from the answers.
 */
#include "robot_commands.h"

#include <QuomC.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "answer.h"
#include "bluetooth_advice.h"
#include "sensor_table.h"
#include "standard_output.h"
#include "stop_signals.h"
#include "teleop.h"
#include "terminal.h"

namespace quomc {
namespace {

// Redraws the table until SIGINT, SIGTERM, a hang-up or a failed write; 1 after a failed one.
int watch_sensors(const Request &request) {
  // The signals are watched before the terminal is taken, so one that comes in between ends the
  // loop and still reaches give_terminal_back().
  watch_stop_signals();
  take_terminal(false);
  bool delivered = true;
  for (bool first = true; delivered && !stop_requested(); first = false) {
    start_frame(first, kSensorTableLines);
    print_sensor_table(request.samples);
    delivered = answer_delivered();
    // A failed write skips the pause and ends the loop. The interval is counted from the end of a
    // table, so reading the sensors adds to the time between two.
    if (delivered) {
      wait_for_input(-1, request.interval);
    }
  }
  give_terminal_back();
  return delivered ? 0 : 1;
}

std::string robot_name() {
  char *name = rGetName();
  std::string shown = printable(name != nullptr ? name : "");
  std::free(name);
  return shown;
}

void info() {
  // The 61st byte stays zero and ends the string even when the other 60 are filled.
  char board[61] = {};
  rGetInfo(board);  // 60 bytes, no terminator of its own
  std::printf("name:        %s\n", robot_name().c_str());
  std::printf("forwardness: %s\n", rGetForwardness());
  std::printf("battery:     %.2f\n", rGetBattery());
  std::printf("board:       %s\n", printable({board, std::strlen(board)}).c_str());
  std::printf("built with QuomC %d.%d.%d\n", QUOMC_VERSION_MAJOR, QUOMC_VERSION_MINOR,
              QUOMC_VERSION_PATCH);
}

void drive(const Request &request) {
  if (request.text == "forward") {
    rForward(request.speed, request.seconds);
  } else if (request.text == "backward") {
    rBackward(request.speed, request.seconds);
  } else if (request.text == "left") {
    rTurnLeft(request.speed, request.seconds);
  } else {
    // The parser accepts four directions and puts them in lower case, so what is left here is
    // "right".
    rTurnRight(request.speed, request.seconds);
  }
}

void take_picture(const Request &request) {
  static Picture taken;  // about 147 KB: kept off the stack
  taken = rTakePicture();
  rSavePicture(taken, request.file.c_str());
  std::printf("saved %s\n", request.file.c_str());
  if (request.showing) {
    std::fflush(stdout);
    rDisplayPicture(taken, request.seconds, request.file.c_str());
  }
}

// Runs the request; returns the exit status of the commands that decide their own.
int run(const Request &request) {
  switch (request.action) {
    case Action::Info:
      info();
      break;
    case Action::Beep:
      // 0 Hz is within the range of HZ2, so the test is for a negative value and not for zero.
      if (request.second_frequency >= 0) {
        rBeep2(request.seconds, request.frequency, request.second_frequency);
      } else {
        rBeep(request.seconds, request.frequency);
      }
      break;
    case Action::Name:
      // An empty text skips the setting, and the name is then read back in both cases.
      if (!request.text.empty()) {
        rSetName(request.text.c_str());
      }
      std::printf("%s\n", robot_name().c_str());
      break;
    case Action::Forwardness:
      if (!request.text.empty()) {
        onto_standard_error([&] { rSetForwardness(request.text.c_str()); });
      }
      std::printf("%s\n", rGetForwardness());
      break;
    case Action::Drive:
      drive(request);
      break;
    case Action::Stop:
      rStop();
      break;
    case Action::Leds:
      rSetLEDFront(request.front);
      rSetLEDBack(request.back);
      break;
    case Action::Sensors:
      if (request.watching) {
        return watch_sensors(request);
      }
      print_sensor_table(request.samples);
      break;
    case Action::Picture:
      take_picture(request);
      break;
    case Action::Teleop:
      return teleop(request);
    // run() in quomc.cpp sends these two elsewhere before a connection is made.
    case Action::Scan:
    case Action::Show:
      break;
  }
  return 0;
}

}  // namespace

int run_on_robot(const Request &request) {
  advise_on_missing_bluetooth(request.robot, request.command);
  onto_standard_error([&] { return rConnect(request.robot.c_str()); });
  connected();
  // Comes after rConnect, since connecting sets scribbler-forward and would undo an earlier
  // choice.
  if (request.vimbo_forward) {
    onto_standard_error([] { rSetForwardness("vimbo-forward"); });
  }
  const int status = run(request);
  rDisconnect();
  return status;
}

}  // namespace quomc
