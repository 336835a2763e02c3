// One robot of the arena on a pseudo-terminal of its own, served on a thread of its own, so
// that a slow answer to one robot's client never holds up another's.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "host/client_watch.h"
#include "host/notice.h"
#include "host/device_link.h"
#include "host/options.h"
#include "host/server.h"
#include "host/pseudo_terminal.h"
#include "wire/firmware.h"
#include "host/world_clock.h"
#include "world/world.h"

namespace sim {

// Readable for every robot at once when they are to end.
class StopFlag {
 public:
  int descriptor() const { return notice_.descriptor(); }
  void raise() { notice_.give(); }

 private:
  Notice notice_;
};

class Station {
 public:
  // The device and its link (with {name} replaced) are made at once; serving starts with
  // start(). Throws std::system_error, std::runtime_error.
  Station(WorldClock &clock, world::RobotIndex index, const Options &options, CommandLog *log,
          const StopFlag &stop);
  ~Station();
  Station(const Station &) = delete;
  Station &operator=(const Station &) = delete;

  const std::string &name() const { return name_; }
  const std::string &device() const { return terminal_.device_path(); }
  // Read only once the robot has ended.
  const Robot &robot() const { return robot_; }

  const RobotState &state() const { return robot_.state(); }
  // Before start(): who is told of every command the robot carries out.
  void set_observer(CommandObserver observer) { server_.set_observer(std::move(observer)); }

  void start();
  // Waits until the robot has ended, after the stop flag was raised.
  void join();

 private:
  std::string name_;
  PseudoTerminal terminal_;
  ClientWatch clients_;
  std::optional<DeviceLink> link_;
  Robot robot_;
  Server server_;
  std::thread thread_;
};

}  // namespace sim
