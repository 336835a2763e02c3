/*
 * Runs one robot's server on a thread of its own. join() only waits, so the stop flag has to be
 * raised before it or the destructor is called.
 */
#include "host/station.h"

#include <cerrno>
#include <cstdint>
#include <system_error>
#include <unistd.h>

#include "host/setup.h"
#include "wire/meaning.h"

namespace sim {
namespace {

std::optional<std::string> link_of(const Options &options, const std::string &name) {
  if (!options.link_path) {
    return std::nullopt;
  }
  return link_path_for(*options.link_path, name);
}

}  // namespace

// Members are built in their declared order, so terminal_ exists before clients_ and server_ take
// it.
Station::Station(WorldClock &clock, world::RobotIndex index, const Options &options,
                 CommandLog *log, const StopFlag &stop)
    : name_(clock.world().arena().robots.at(index).name),
      clients_(terminal_.device_path()),
      robot_(options.name_given ? options.name : name_, clock.world(), index, clock.now_reader()),
      server_({terminal_, clients_, stop.descriptor(), robot_, log,
               Pacer(line_baud(options), options.fast), clock.line(index), name_,
               [&world = clock.world(), index] {
                 return pose_json(world.pose(index), world.stalled(index));
               }}) {
  if (const auto path = link_of(options, name_)) {
    link_.emplace(*path, terminal_.device_path());
  }
}

// The thread uses server_, and destroying a std::thread that is still joinable would end the
// process.
Station::~Station() { join(); }

void Station::start() {
  thread_ = std::thread([this] { server_.run(); });
}

void Station::join() {
  // False before start() and after an earlier join(), so a second call does nothing.
  if (thread_.joinable()) {
    thread_.join();
  }
}

}  // namespace sim
