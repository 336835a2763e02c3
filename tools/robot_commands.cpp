#include "robot_commands.h"

#include <QuomC.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <unistd.h>

#include "standard_output.h"

namespace quomc {
namespace {

volatile std::sig_atomic_t interrupted = 0;

void note_interrupt(int) { interrupted = 1; }

void print_triple(const char *label, const int values[3]) {
  std::printf("%-11s %7d %7d %7d\n", label, values[0], values[1], values[2]);
}

void print_pair(const char *label, const int values[2]) {
  std::printf("%-11s %7d %7s %7d\n", label, values[0], "", values[1]);
}

constexpr int kSensorTableLines = 7;

void print_sensor_table(int samples) {
  int lights[3], obstacles[3], brightness[3], infrared[2], line[2];
  rGetLightsAll(lights, samples);
  rGetObstacleAll(obstacles, samples);
  rGetBrightAll(brightness, samples);
  rGetIRAll(infrared, samples);
  rGetLine(line, samples);
  const int stalled = rGetStall(samples);
  std::printf("%-11s %7s %7s %7s\n", "sensor", "left", "middle", "right");
  print_triple("light", lights);
  print_triple("obstacle", obstacles);
  print_triple("brightness", brightness);
  print_pair("infrared", infrared);
  print_pair("line", line);
  std::printf("%-11s %7d\n", "stalled", stalled);
  std::fflush(stdout);
}

// Sleeps for seconds, or less when Ctrl-C comes.
void pause_for(double seconds) {
  timespec wait{static_cast<time_t>(seconds),
                static_cast<long>((seconds - static_cast<time_t>(seconds)) * 1e9)};
  nanosleep(&wait, nullptr);
}

// Redraws the table until SIGINT (or SIGTERM). On a terminal the table is drawn over the last
// one with the cursor hidden, and the cursor comes back at the end.
void watch_sensors(const Request &request) {
  struct sigaction action = {};
  action.sa_handler = note_interrupt;
  // Writes to the terminal resume after Ctrl-C instead of losing what stdio held, while the
  // pause between tables (nanosleep is never restarted) still ends at once.
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  const bool terminal = isatty(STDOUT_FILENO) != 0;
  if (terminal) {
    std::fputs("\033[?25l", stdout);
  }
  for (bool first = true; !interrupted; first = false) {
    if (terminal && !first) {
      std::printf("\033[%dA", kSensorTableLines);
    } else if (!first) {
      std::putchar('\n');
    }
    print_sensor_table(request.samples);
    pause_for(request.interval);
  }
  if (terminal) {
    std::fputs("\033[?25h", stdout);
    std::fflush(stdout);
  }
}

void info() {
  char board[61] = {};
  rGetInfo(board);  // 60 bytes, no terminator of its own
  char *robot_name = rGetName();
  std::printf("name:        %s\n", robot_name != nullptr ? robot_name : "");
  std::free(robot_name);
  std::printf("forwardness: %s\n", rGetForwardness());
  std::printf("battery:     %.2f\n", rGetBattery());
  std::fputs("board:       ", stdout);
  std::fwrite(board, 1, std::strlen(board), stdout);
  std::printf("\nbuilt with QuomC %d.%d.%d\n", QUOMC_VERSION_MAJOR, QUOMC_VERSION_MINOR,
              QUOMC_VERSION_PATCH);
}

void print_name() {
  char *current = rGetName();
  std::printf("%s\n", current != nullptr ? current : "");
  std::free(current);
}

void drive(const Request &request) {
  if (request.text == "forward") {
    rForward(request.speed, request.seconds);
  } else if (request.text == "backward") {
    rBackward(request.speed, request.seconds);
  } else if (request.text == "left") {
    rTurnLeft(request.speed, request.seconds);
  } else {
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

void run(const Request &request) {
  switch (request.action) {
    case Action::Info:
      info();
      break;
    case Action::Beep:
      if (request.second_frequency >= 0) {
        rBeep2(request.seconds, request.frequency, request.second_frequency);
      } else {
        rBeep(request.seconds, request.frequency);
      }
      break;
    case Action::Name:
      if (!request.text.empty()) {
        rSetName(request.text.c_str());
      }
      print_name();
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
        watch_sensors(request);
      } else {
        print_sensor_table(request.samples);
      }
      break;
    case Action::Picture:
      take_picture(request);
      break;
    case Action::Scan:
    case Action::Show:
      break;
  }
}

}  // namespace

int run_on_robot(const Request &request) {
  onto_standard_error([&] { return rConnect(request.robot.c_str()); });
  run(request);
  std::fflush(stdout);
  rDisconnect();
  return 0;
}

}  // namespace quomc
