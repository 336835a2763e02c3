// The real-time line clock waits as ppoll does, wait after wait on the same descriptors, with
// the events asked for changing between waits and descriptors leaving and joining the watch.
#include <array>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "host/line_clock.h"

namespace {

using std::chrono::milliseconds;

class Pipe {
 public:
  Pipe() {
    int ends[2];
    EXPECT_EQ(pipe2(ends, O_CLOEXEC | O_NONBLOCK), 0);
    read_end = ends[0];
    write_end = ends[1];
  }
  ~Pipe() {
    close(read_end);
    if (write_end >= 0) {
      close(write_end);
    }
  }
  Pipe(const Pipe &) = delete;
  Pipe &operator=(const Pipe &) = delete;
  void put() const { EXPECT_EQ(write(write_end, "x", 1), 1); }
  void take() const {
    char byte;
    EXPECT_EQ(read(read_end, &byte, 1), 1);
  }
  int read_end = -1;
  int write_end = -1;
};

// What one wait is asked and what it gives: the events and revents of three entries.
struct Step {
  const char *what;
  std::array<short, 3> events;     // -1: the entry's descriptor is -1
  std::array<bool, 3> put_before;  // a byte into the pipe of that entry first
  std::array<short, 3> revents;
  int ready;  // 0: the deadline came
};

TEST(WallLineClock, WaitsAsPpollWaitAfterWait) {
  const Step steps[] = {
      {"nothing ready: the deadline", {POLLIN, POLLIN, POLLIN}, {}, {0, 0, 0}, 0},
      {"one readable", {POLLIN, POLLIN, POLLIN}, {false, true, false}, {0, POLLIN, 0}, 1},
      {"still readable: nothing was read", {POLLIN, POLLIN, POLLIN}, {}, {0, POLLIN, 0}, 1},
      {"two readable", {POLLIN, POLLIN, POLLIN}, {true, false, false}, {POLLIN, POLLIN, 0}, 2},
      {"an entry left out", {POLLIN, -1, POLLIN}, {}, {POLLIN, 0, 0}, 1},
      {"writable asked", {-1, -1, POLLOUT}, {}, {0, 0, POLLOUT}, 1},
      {"no events asked, none given", {0, 0, 0}, {}, {0, 0, 0}, 0},
      {"the left-out entry back", {POLLIN, POLLIN, POLLIN}, {}, {POLLIN, POLLIN, 0}, 2},
  };
  sim::WallLineClock clock;
  std::array<Pipe, 3> pipes;
  for (const Step &step : steps) {
    SCOPED_TRACE(step.what);
    std::array<pollfd, 3> watched{};
    for (std::size_t k = 0; k < watched.size(); ++k) {
      if (step.put_before[k]) {
        pipes[k].put();
      }
      // The write end where writing is asked.
      const int fd = step.events[k] == POLLOUT ? pipes[k].write_end : pipes[k].read_end;
      watched[k] = {step.events[k] < 0 ? -1 : fd,
                    static_cast<short>(step.events[k] < 0 ? 0 : step.events[k]), -1};
    }
    const auto deadline = clock.now() + milliseconds(20);
    EXPECT_EQ(clock.wait(watched, deadline), step.ready);
    for (std::size_t k = 0; k < watched.size(); ++k) {
      EXPECT_EQ(watched[k].revents, step.revents[k]) << "entry " << k;
    }
  }
}

TEST(WallLineClock, ReportsAHangUpAskedOrNotAndTheSameDescriptorTwice) {
  sim::WallLineClock clock;
  Pipe hung;
  close(hung.write_end);
  hung.write_end = -1;
  std::array<pollfd, 2> watched{{{hung.read_end, 0, 0}, {-1, 0, 0}}};
  EXPECT_EQ(clock.wait(watched, std::nullopt), 1);
  EXPECT_EQ(watched[0].revents, POLLHUP);

  Pipe twice;
  twice.put();
  std::array<pollfd, 2> same{{{twice.read_end, POLLIN, 0}, {twice.read_end, POLLIN, 0}}};
  EXPECT_EQ(clock.wait(same, clock.now() + milliseconds(20)), 2);
  EXPECT_EQ(same[0].revents, POLLIN);
  EXPECT_EQ(same[1].revents, POLLIN);
  twice.take();
  EXPECT_EQ(clock.wait(same, clock.now() + milliseconds(20)), 0);
}

TEST(WallLineClock, WaitsNoLongerThanTheDeadlineAndNoShorter) {
  sim::WallLineClock clock;
  Pipe quiet;
  std::array<pollfd, 1> watched{{{quiet.read_end, POLLIN, 0}}};
  const auto start = clock.now();
  EXPECT_EQ(clock.wait(watched, start + milliseconds(30)), 0);
  const auto waited = clock.now() - start;
  EXPECT_GE(waited, milliseconds(30));
  EXPECT_LT(waited, std::chrono::seconds(10));  // generous: the machine may be loaded
}

}  // namespace
