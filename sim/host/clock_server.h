// The sim's end of the world's clock: the programs' threads check in here over a channel named
// in their environment, tell when they wait (until when, on which robot) and are woken when
// the world gets there. The owner of the world's clock asks it whether every program waits
// and what the earliest deadline is, moves the world on and says when a robot wrote or read.
//
// A thread counts as waiting while it is in a wait the sim has not answered: on time, on a
// robot's device (unless the robot wrote bytes that the thread's process has not read), on
// another thread, or on a child that is itself on the clock. The world may move on only when
// every program started has checked in, every thread waits, and each robot has taken every
// byte its programs wrote to it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "host/notice.h"
#include "preload/clock_protocol.h"

namespace sim {

class ClockServer {
 public:
  // devices: the robots' devices (the pseudo-terminals' slave paths) in the robots' order.
  // grace: the wall time a started program has to check in. Throws std::system_error.
  explicit ClockServer(const std::vector<std::string> &devices,
                       std::chrono::milliseconds grace = std::chrono::seconds(10));
  ~ClockServer();
  ClockServer(const ClockServer &) = delete;
  ClockServer &operator=(const ClockServer &) = delete;

  // The environment of a program: base (such as environ) with the channel, the devices and
  // the preload library set. outside: the descriptors (of this process) that the program is
  // given as its standard ones, which lead out of the run: a wait on them holds the clock.
  // Build it before fork and exec with it.
  std::vector<std::string> environment(char *const *base,
                                       const std::vector<int> &outside = {0, 1, 2}) const;
  // The preload library's path, found beside the sim's own program (build tree or installed).
  static std::string preload_library();

  // A program the owner started, which must check in within the grace; and its end, once
  // reaped. Between the end of its last thread and ended(), all_waiting() is false, so that the
  // world stops with its programs; ended() makes descriptor() readable, for the owner to look
  // again.
  void expect(pid_t pid, std::string name);
  void ended(pid_t pid);

  // A descriptor to poll for input; service() then takes what arrived, without blocking.
  int descriptor() const;
  void service();

  std::int64_t now() const;
  bool all_waiting() const;
  // The earliest deadline (world ns) of a thread that waits, if any waits with one.
  std::optional<std::int64_t> earliest_deadline() const;
  // Moves world time to now (never back) and wakes the threads whose deadline has come.
  void advance_to(std::int64_t now);
  // The robot wrote bytes to its device at now(): its waiters wake.
  void robot_wrote(std::size_t robot, std::size_t bytes);
  // The robot read (and acted on) bytes of what its programs wrote.
  void robot_took(std::size_t robot, std::size_t bytes);
  // The robot threw away what no client read (nobody has the device open).
  void robot_line_cleared(std::size_t robot);

  // The name of a program that has not checked in within the grace (it cannot follow the
  // world's clock), if there is one.
  std::optional<std::string> never_joined();
  // How long until never_joined() may have something to say.
  std::optional<std::chrono::milliseconds> next_check() const;
  // The threads on the clock now (for the owner's messages and the tests).
  std::size_t threads() const;
  // What a program's request that a robot start afresh does (on the owner's thread, within
  // service(), while the program waits for the answer and so holds the clock).
  void set_restart_action(std::function<void(std::size_t robot)> action);

 private:
  struct Connection {
    int fd = -1;
    bool hello = false;
    std::uint64_t incarnation = 0;
    pid_t pid = 0;
    bool waiting = false;
    world_clock::Message wait{};
  };
  struct Incarnation {
    pid_t pid = 0;
    pid_t parent = 0;
    int connections = 0;
    std::uint64_t written[world_clock::kMostDevices] = {};
    std::uint64_t read[world_clock::kMostDevices] = {};
  };
  struct Expected {
    std::string name;
    std::chrono::steady_clock::time_point since;
  };

  void accept_all();
  bool read_all();
  void receive(Connection &connection, const world_clock::Message &message);
  void take_counts(const world_clock::Message &message);
  void welcome(Connection &connection);
  void begin_waiting(Connection &connection, const world_clock::Message &message);
  void wake(Connection &connection, world_clock::Why why);
  void restart(const Connection &connection, const world_clock::Message &message);
  void close_connection(Connection &connection);
  bool wake_object_waiters(const world_clock::Message *touch);
  bool device_pending(std::size_t device) const;
  bool counts_as_waiting(const Connection &connection) const;
  bool on_clock(pid_t pid) const;
  bool has_child_on_clock(pid_t parent) const;

  mutable std::mutex lock_;
  int listener_ = -1;
  int epoll_ = -1;
  Notice program_ended_;
  std::string address_;
  std::vector<dev_t> devices_;
  std::chrono::milliseconds grace_;
  std::int64_t now_ = 0;
  std::int64_t monotonic_base_ = 0;
  std::int64_t boottime_base_ = 0;
  std::int64_t realtime_base_ = 0;
  std::map<int, Connection> connections_;
  std::map<std::uint64_t, Incarnation> incarnations_;
  std::map<pid_t, Expected> expected_;
  std::vector<pid_t> seen_;
  std::map<pid_t, std::uint64_t> latest_;
  // Objects released at this instant that no wait was on yet: the first wait on one that
  // comes before the world moves on ends at once (its thread was on its way to it).
  std::vector<std::uint64_t> released_now_;  // the image that checked in last, of each process
  std::vector<pid_t> started_;               // the owner's programs, until ended()
  // Per robot: the bytes the programs wrote (as counted by their processes, of the ones gone
  // too), the robot took, the robot wrote, and the programs read.
  std::vector<std::uint64_t> programs_wrote_;
  std::vector<std::uint64_t> robot_took_;
  std::vector<std::uint64_t> robot_wrote_;
  std::vector<std::uint64_t> programs_read_;
  std::function<void(std::size_t robot)> restart_action_;
};

}  // namespace sim
