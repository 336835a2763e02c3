// The device lock of rConnect where the lock cannot be had for another reason than another
// program: the test binary interposes fcntl() to make the lock fail as a filesystem without lock
// support does, and connects to the virtual robot.
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <dlfcn.h>
#include <fcntl.h>
#include <string>

#include <gtest/gtest.h>

#include "QuomC.h"
#include "capture.h"
#include "virtual_robot.h"

namespace {

std::atomic<int> lock_errno{0};  // when not 0, taking the lock fails with it

}  // namespace

extern "C" int fcntl(int descriptor, int command, ...) {
  using Fcntl = int(int, int, ...);
  static auto *const real = reinterpret_cast<Fcntl *>(dlsym(RTLD_NEXT, "fcntl"));
  va_list arguments;
  va_start(arguments, command);
  void *argument = va_arg(arguments, void *);
  va_end(arguments);
  if ((command == F_SETLK || command == F_OFD_SETLK) && lock_errno != 0) {
    errno = lock_errno;
    return -1;
  }
  return real(descriptor, command, argument);
}

namespace {

TEST(DeviceLock, ALockThatCannotBeHadGetsOneWarningAndTheConnectionGoesOn) {
  quomc_test::VirtualRobot robot;
  const std::string &path = robot.device_path();
  lock_errno = ENOLCK;
  const auto printed = quomc_test::capture_output([&] { rConnect(path.c_str()); });
  lock_errno = 0;
  EXPECT_EQ(printed.err, path +
                             " cannot be locked (No locks available): another program could use "
                             "it at the same time\n");
  EXPECT_EQ(printed.out, "Hello, I'm Scribbler Sim\n     Connection established to " + path +
                             "\nsetting scribbler forward\n")
      << "connected and greeted";
  rDisconnect();
}

}  // namespace
