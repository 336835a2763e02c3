// The programs' waits as the owner of the world's clock sees them, from the sim's end of the
// programs' channel (clock_server.h).
#pragma once

#include "host/clock_server.h"
#include "host/world_clock.h"

namespace sim {

// Presents a ClockServer through the ProgramWaits interface, so that the owner of the world's
// clock depends on the interface alone. Each override hands its call and arguments straight on and
// keeps no state, so the results, and any order the calls need, are the server's.
class ClockServerWaits final : public ProgramWaits {
 public:
  // The server is borrowed, not owned, and must outlive this object.
  explicit ClockServerWaits(ClockServer &server) : server_(server) {}

  int descriptor() const override { return server_.descriptor(); }
  void service() override { server_.service(); }
  bool all_waiting() const override { return server_.all_waiting(); }
  std::optional<WorldNanoseconds> earliest_deadline() const override {
    return server_.earliest_deadline();
  }
  void advance_to(WorldNanoseconds now) override { server_.advance_to(now); }
  void robot_took(world::RobotIndex robot, std::size_t count) override {
    server_.robot_took(robot, count);
  }
  void robot_wrote(world::RobotIndex robot, std::size_t count) override {
    server_.robot_wrote(robot, count);
  }
  void robot_line_cleared(world::RobotIndex robot) override { server_.robot_line_cleared(robot); }
  std::optional<std::string> never_joined() override { return server_.never_joined(); }
  std::optional<std::chrono::milliseconds> next_check() const override {
    return server_.next_check();
  }

 private:
  // Being a reference, it also rules out assignment: an adapter stays with one server.
  ClockServer &server_;
};

}  // namespace sim
