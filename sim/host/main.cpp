// quomc-sim: virtual Scribbler robots with their Vimbo boards, each on a pseudo-terminal.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <poll.h>
#include <unistd.h>
#include <vector>

#include "host/goal_deadlines.h"
#include "host/grading_outputs.h"
#include "observers/command_log.h"
#include "host/interruptible.h"
#include "observers/live_view.h"
#include "observers/top_view.h"
#include "observers/web/web_view.h"
#include "host/options.h"
#include "host/output_paths.h"
#include "host/program_waits.h"
#include "host/owner_watch.h"
#include "host/run_scope.h"
#include "host/runner.h"
#include "host/setup.h"
#include "host/signals.h"
#include "host/standard_descriptors.h"
#include "host/station.h"
#include "host/time_limit.h"
#include "host/world_clock.h"
#include "world/world.h"
#include "host/world_library.h"

namespace {

constexpr int kUsageError = 2;

// With one robot its device is the first line, as a script expects; with several, a line
// each that names it.
void announce(const std::vector<std::unique_ptr<sim::Station>> &stations) {
  for (const auto &station : stations) {
    if (stations.size() == 1) {
      std::printf("%s\n", station->device().c_str());
    } else {
      std::printf("robot %s on %s\n", station->name().c_str(), station->device().c_str());
    }
  }
  std::fflush(stdout);
}

// Until SIGINT, SIGTERM or SIGHUP, or until every program has ended; those signals are passed
// on to the programs while they run. An owner that has gone counts as SIGTERM. What a program
// leaves in its session is ended with it.
void wait_for_the_end(sim::SignalWatch &signals, sim::OwnerWatch &owner, sim::Programs &programs,
                      sim::RunScope &scope) {
  const auto ended = [&](pid_t id, int status) {
    if (programs.ended(id, status)) {
      scope.end_session(id);
    }
  };
  while (!programs.any() || programs.running()) {
    pollfd watched[] = {{signals.descriptor(), POLLIN, 0}, {owner.descriptor(), POLLIN, 0}};
    poll(watched, 2, scope.milliseconds_to_next_kill());
    scope.kill_due();
    if (owner.gone(watched[1].revents)) {
      if (!programs.any()) {
        return;
      }
      programs.pass_on(SIGTERM);
    }
    while (const int signal_number = signals.take()) {
      if (signal_number == SIGCHLD) {
        scope.reap(ended);
      } else if (sim::is_termination(signal_number)) {
        if (!programs.any()) {
          return;
        }
        programs.pass_on(signal_number);
      }
    }
  }
}

// Every robot's commands are told to the web view; its URL goes to standard output as the
// line after the device lines, for scripts to read.
std::optional<sim::web::WebView> start_web_view(
    const sim::Options &options, sim::WorldClock &clock,
    const std::vector<std::unique_ptr<sim::Station>> &stations) {
  std::optional<sim::web::WebView> web;
  if (options.web) {
    std::vector<sim::web::WatchedRobot> robots;
    robots.reserve(stations.size());
    for (sim::world::RobotIndex index = 0; index < stations.size(); ++index) {
      robots.push_back({index, stations[index]->state()});
    }
    web.emplace(*options.web, clock.world(), robots, clock.now_reader(), clock.time_reader());
    for (sim::world::RobotIndex index = 0; index < stations.size(); ++index) {
      stations[index]->set_observer(web->observer(index));
    }
    if (web->exposed()) {
      std::fprintf(stderr,
                   "quomc-sim: warning: --web %s:%u can be reached from other machines; "
                   "only requests with the token in its URL are served\n",
                   sim::web::url_host(*options.web).c_str(), options.web->port);
    }
  }
  return web;
}

std::string never_joined(const std::string &program) {
  return program +
         " never joined the world's clock (a statically linked program, or one that makes its "
         "own system calls?); run it with --speed 1";
}

// What ends a run before its programs end: --max-seconds (on the wall clock in real time, on
// the world's clock otherwise), --wall-limit, and a program that never joins the world's clock.
struct RunLimits {
  std::optional<sim::TimeLimit> time;
  std::optional<sim::TimeLimit> wall;
  std::optional<sim::TimeLimit> unjoined;

  explicit RunLimits(const sim::Options &options) {
    const bool world = sim::world_time(options);
    if (options.max_seconds > 0) {
      limit_time(options, options.max_seconds, sim::TimeLimit::time_is_up(options.max_seconds));
    }
    if (const double seconds = sim::wall_limit(options); seconds > 0) {
      wall.emplace(seconds, sim::TimeLimit::wall_time_is_up(seconds));
    }
    if (world) {
      unjoined.emplace(std::nullopt, "");
    }
  }
  // The world file's own "max_seconds", when the command line gives none.
  void limit_by_world(const sim::Options &options, const sim::world::Arena &arena) {
    if (options.max_seconds > 0 || !arena.max_seconds) {
      return;
    }
    char why[96];
    std::snprintf(why, sizeof why, "time is up after %g s (the world's \"max_seconds\")",
                  *arena.max_seconds);
    limit_time(options, *arena.max_seconds, why);
  }
  void limit_time(const sim::Options &options, double seconds, const std::string &why) {
    time.emplace(sim::world_time(options) ? std::nullopt : std::optional(seconds), why);
  }
  // The world's clock ends the run at --max-seconds, or for a program that never joined it.
  void hand_to(sim::WorldClock &clock, double max_seconds) {
    if (time && clock.world_time()) {
      clock.at(max_seconds, [this, &clock] {
        time->expire();
        clock.freeze();
      });
    }
    if (unjoined) {
      clock.set_failure_action(
          [this](const std::string &program) { unjoined->expire(never_joined(program)); });
    }
  }
  void set_programs(const std::vector<pid_t> &programs) {
    for (auto *limit : {&time, &wall, &unjoined}) {
      if (*limit) {
        (*limit)->set_programs(programs);
      }
    }
  }
  bool time_up() const { return (time && time->expired()) || (wall && wall->expired()); }
  bool clock_failed() const { return unjoined && unjoined->expired(); }
  void reset() {
    time.reset();
    wall.reset();
    unjoined.reset();
  }
};

// In world time: the programs' channel to the clock, which the owner watches, and what the
// runner needs to start the programs on it.
struct ProgramsOnTheClock {
  std::optional<sim::ClockServer> server;
  std::optional<sim::ClockServerWaits> waits;

  ProgramsOnTheClock(sim::WorldClock &clock,
                     const std::vector<std::unique_ptr<sim::Station>> &stations) {
    if (!clock.world_time()) {
      return;
    }
    std::vector<std::string> devices;
    devices.reserve(stations.size());
    for (const auto &station : stations) {
      devices.push_back(station->device());
    }
    server.emplace(devices);
    server->set_restart_action(
        [&world = clock.world()](std::size_t robot) { world.restart(robot); });
    waits.emplace(*server);
    clock.set_programs(&*waits);
  }
  sim::ProgramClock program_clock(sim::WorldClock &clock) {
    if (!server) {
      return {};
    }
    return {server->environment(environ),
            [this](pid_t program, const std::string &name) { server->expect(program, name); },
            [this, &clock](pid_t program, bool last) {
              if (last) {
                clock.freeze();  // the world's time ends with the programs
              }
              server->ended(program);
            }};
  }
};

sim::ClockPace pace_of(const sim::Options &options) {
  return {sim::world_time(options), options.speed};
}

int serve(const sim::Options &options) {
  sim::check_outputs(options);
  if (options.trace_path) {
    sim::check_trace_writable(*options.trace_path);
  }
  sim::SignalWatch signals;  // first, so that no signal is missed from here on
  sim::OwnerWatch owner(options.owner_fd);
  RunLimits limits(options);
  std::unique_ptr<sim::world::World> made;
  // A bad world file is refused here, before anything else is made.
  if (!sim::run_unless_interrupted(signals, [&] {
        made = std::make_unique<sim::world::World>(
            sim::make_arena(options),
            sim::world::Noise{options.noise.has_value(), options.seed, options.noise.value_or(1)});
      })) {
    std::fflush(stderr);
    std::_Exit(limits.time_up() ? sim::kTimeUpStatus : 0);
  }
  sim::world::World &world = *made;
  limits.limit_by_world(options, world.arena());
  const double max_seconds =
      options.max_seconds > 0 ? options.max_seconds : world.arena().max_seconds.value_or(0);
  sim::WorldClock clock(world, pace_of(options));  // the world's clock starts now
  std::optional<sim::LiveView> view;  // its thread, as every thread, keeps the signals blocked
  if (options.view) {
    view.emplace(world, clock.now_reader());
  }
  std::unique_ptr<sim::CommandLog> log;
  if (options.log_path) {
    log = std::make_unique<sim::CommandLog>(*options.log_path);
  }
  sim::GradingOutputs outputs(options, clock);
  sim::StopFlag stop;
  std::vector<std::unique_ptr<sim::Station>> stations;
  std::vector<sim::RobotDevice> devices;
  for (sim::world::RobotIndex robot = 0; robot < world.robot_count(); ++robot) {
    stations.push_back(std::make_unique<sim::Station>(clock, robot, options, log.get(), stop));
    devices.push_back({stations.back()->name(), stations.back()->device()});
  }
  std::optional<sim::web::WebView> web = start_web_view(options, clock, stations);
  announce(stations);
  if (web) {
    std::printf("%s\n", web->url().c_str());
    std::fflush(stdout);
  }

  sim::RunScope scope;
  ProgramsOnTheClock on_the_clock(clock, stations);
  sim::Programs programs(sim::launches(options, devices), signals.previous_mask(),
                         on_the_clock.program_clock(clock));
  limits.set_programs(programs.running_ids());
  limits.hand_to(clock, max_seconds);
  sim::time_goal_deadlines(clock);
  for (const auto &station : stations) {
    station->start();
  }
  outputs.start();
  clock.start();
  wait_for_the_end(signals, owner, programs, scope);
  clock.freeze();           // the world's time ends with the programs
  limits.set_programs({});  // from here on the time limit ends the robot itself
  scope.end_everything(signals, [&](pid_t id, int status) { programs.ended(id, status); });
  stop.raise();
  for (const auto &station : stations) {
    station->join();
  }
  clock.stop();
  const bool time_up = limits.time_up();
  const bool clock_failed = limits.clock_failed();
  view.reset();
  web.reset();
  clock.settle();
  if (options.trace_path) {
    sim::write_trace(*options.trace_path, world);
  }
  if (options.trace_path || options.view) {
    sim::release_drawing_caches();
  }
  // Standard output may be a pipe that nobody reads: a signal or the time limit still ends
  // the robot while it writes.
  int status = 0;
  if (!sim::run_unless_interrupted(signals, [&] {
        status =
            outputs.finish({time_up, programs.status(), false, log && log->failed(), clock_failed},
                           programs, stations);
      })) {
    std::fprintf(stderr, "quomc-sim: ended before the report was written\n");
    std::fflush(stderr);
    std::_Exit(limits.time_up() ? sim::kTimeUpStatus : 1);
  }
  limits.reset();
  return status;
}

// --list-worlds and --print-world.
int show_worlds(const sim::Options &options) {
  const std::string text =
      options.list_worlds
          ? sim::world_list()
          : sim::world_text(options.print_world_name ? &*options.print_world_name : nullptr);
  std::fputs(text.c_str(), stdout);
  return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv) {
  sim::fill_standard_descriptors();
  const sim::ParsedOptions parsed = sim::parse_options(argc, argv);
  if (parsed.options.version) {
    std::printf("quomc-sim (QuomC) %s\n", QUOMC_SIM_VERSION);
    return 0;
  }
  if (!parsed.error.empty()) {
    std::fprintf(stderr, "quomc-sim: %s\nTry 'quomc-sim --help'.\n", parsed.error.c_str());
    return kUsageError;
  }
  if (!parsed.hint.empty()) {
    std::fprintf(stderr, "quomc-sim: %s\n", parsed.hint.c_str());
  }
  if (parsed.options.help) {
    std::fputs(sim::help_text().c_str(), stdout);
    return 0;
  }
  try {
    if (parsed.options.list_worlds || parsed.options.print_world) {
      return show_worlds(parsed.options);
    }
    return serve(parsed.options);
  } catch (const sim::UsageError &error) {
    std::fprintf(stderr, "quomc-sim: %s\nTry 'quomc-sim --help'.\n", error.what());
    return kUsageError;
  } catch (const std::exception &error) {
    std::fprintf(stderr, "quomc-sim: %s\n", error.what());
    return 1;
  }
}
