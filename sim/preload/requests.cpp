// What a program in world time may ask of the sim besides the time. A program finds these
// functions through the dynamic linker (dlsym, or Python's ctypes), as the library is there
// only in programs that the sim starts on its clock.
#include "preload/state.h"

// The robots in robots (a bit per robot, in the robots' order) start afresh, as at the start
// of the run: at their start pose, their wheels still and their noise from its beginning; the
// world's time goes on. What a program set on a robot (its name, its forwardness) stays.
// 0 once they have; -1 in a program that is not on the world's clock.
extern "C" __attribute__((visibility("default"))) int quomc_world_restart_robots(
    unsigned long long robots) {
  if (!world_clock::following()) {
    return -1;
  }
  world_clock::catch_up();  // the robots start afresh at this thread's own time
  world_clock::Message request = world_clock::message_of(world_clock::Kind::Restart);
  request.devices = robots;
  return world_clock::ask(request) ? 0 : -1;
}
