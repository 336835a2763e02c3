// The one owner of the world's clock: nothing else moves the world. The robots' serving loops,
// the views, the track and the report read the world at the time the owner gives.
//
// In real time (speed 1) the world's time is the steady clock, counted from the owner's
// making, and the world is moved on to it whenever someone asks for it.
//
// In world time the clock moves from one event to the next, on the owner's own thread, and
// only when nothing can happen before it: every robot's serving loop is blocked with nothing
// to do, and every program of the run waits (ProgramWaits). The events are the programs'
// deadlines, the robots' line events (a byte's arrival, the next part of an answer, the end of
// a beep), the timed actions (the track's rows, --max-seconds) and a tick every 1/30 s, so
// that the world is the same at every speed. Events of one instant are taken in a fixed order:
// the timed actions, then the programs are told the time, then the robots' serving loops run
// one after the other in the robots' order. A speed factor keeps world time from running ahead
// of factor times the wall clock; without one (max) it jumps.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/line_clock.h"
#include "host/notice.h"
#include "wire/firmware.h"
#include "world/world.h"

namespace sim {

// World time: nanoseconds since the start of the run.
using WorldNanoseconds = std::int64_t;

// The programs' side of the world's clock: their threads' waits (host/clock_server.h).
class ProgramWaits {
 public:
  virtual ~ProgramWaits() = default;
  virtual int descriptor() const = 0;  // readable when service() has something to do
  virtual void service() = 0;          // never blocks
  // Every program has joined and every thread of theirs waits, on time or on its robot, and
  // every robot has taken what its programs wrote to it.
  virtual bool all_waiting() const = 0;
  virtual std::optional<WorldNanoseconds> earliest_deadline() const = 0;
  // The world's time is now; wakes the waits that are due.
  virtual void advance_to(WorldNanoseconds now) = 0;
  // Called from a robot's serving loop: it has read count bytes of its line, or written them.
  virtual void robot_took(world::RobotIndex robot, std::size_t count) = 0;
  virtual void robot_wrote(world::RobotIndex robot, std::size_t count) = 0;
  // What the robot wrote and no client read has been thrown away.
  virtual void robot_line_cleared(world::RobotIndex robot) = 0;
  // A program that has not joined the clock in time: the message that ends the run.
  virtual std::optional<std::string> never_joined() = 0;
  // Wall time until never_joined() may change, or none.
  virtual std::optional<std::chrono::milliseconds> next_check() const = 0;
};

struct ClockPace {
  bool world = false;  // false: real time
  double factor = 0;   // world time: at most this many world seconds a wall second; 0: no cap
};

class WorldClock {
 public:
  // The world's clock starts now. In world time the robots' lines are robots of the world's
  // count, each with a serving loop that waits by line(robot).
  explicit WorldClock(world::World &world, ClockPace pace = {});
  ~WorldClock();
  WorldClock(const WorldClock &) = delete;
  WorldClock &operator=(const WorldClock &) = delete;

  world::World &world() const { return world_; }
  bool world_time() const { return pace_.world; }
  // The world's time now, without moving the world.
  double time() const;
  // Wall seconds since the clock started.
  double wall_time() const;
  // Moves the world on to the time now (in real time) and gives that time.
  double settle();
  // The same, but while another thread is moving the world, waits only for that one to end:
  // the world is then at a moment at most one move before now.
  double catch_up();
  // Real time: moves the world on to time, a moment that has come (a track row that was due).
  void settle_at(double time);

  // For the robots' serving loops and the views.
  WorldNow now_reader() {
    return [this] { return catch_up(); };
  }
  SecondsClock time_reader() const {
    return [this] { return time(); };
  }

  // The clock robot's serving loop keeps its line on.
  LineClock &line(world::RobotIndex robot);

  // World time only, before start(): the programs' waits; none means that no program joins.
  void set_programs(ProgramWaits *programs) { programs_ = programs; }
  // World time only, before start(): runs action at the world time of seconds, and, with a
  // period, again every period after it. Actions run on the owner's thread with the world at
  // their time, in the order they were given.
  void at(double seconds, std::function<void()> action, double period = 0);
  // Called from any thread, once: the message of why the run ends now (a program never joined
  // the clock); the clock moves no more.
  void set_failure_action(std::function<void(const std::string &)> action) {
    failure_action_ = std::move(action);
  }
  // The clock moves no more from now on (the time is up).
  void freeze();
  // World time: starts and ends the owner's thread.
  void start();
  void stop();

 private:
  class WorldLine;
  struct Timed {
    double first;
    double period;
    std::function<void()> action;
    long count = 0;  // runs so far
    WorldNanoseconds due() const;
  };

  void run();
  bool may_move() const;  // with mutex_ held
  std::optional<WorldNanoseconds> next_event() const;
  void move_to(WorldNanoseconds time, std::unique_lock<std::mutex> &lock);
  static void look_a_moment_for(const WorldLine &line);
  std::optional<std::chrono::steady_clock::time_point> wall_due(WorldNanoseconds time) const;
  void notify();

  world::World &world_;
  const ClockPace pace_;
  std::mutex settling_;  // real time: one robot's thread moves the world on for all waiting
  const std::chrono::steady_clock::time_point start_;
  std::atomic<WorldNanoseconds> now_{0};
  ProgramWaits *programs_ = nullptr;
  std::vector<Timed> timed_;
  std::function<void(const std::string &)> failure_action_;
  std::vector<std::unique_ptr<LineClock>> lines_;

  mutable std::mutex mutex_;
  std::condition_variable line_blocked_;
  bool frozen_ = false;
  bool stopping_ = false;
  std::optional<Notice> notice_;        // a line blocked, or the owner is to look again
  const WorldLine *awaited_ = nullptr;  // the line the owner woke and waits for, in move_to
  std::thread owner_;
};

}  // namespace sim
