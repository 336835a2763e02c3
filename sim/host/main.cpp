// quomc-sim: a virtual Scribbler robot with its Vimbo board, on a pseudo-terminal.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>

#include "client_watch.h"
#include "observers/command_log.h"
#include "device_link.h"
#include "interruptible.h"
#include "options.h"
#include "pacing.h"
#include "wire/robot.h"
#include "observers/live_view.h"
#include "wire/meaning.h"
#include "runner.h"
#include "server.h"
#include "signals.h"
#include "terminal.h"
#include "time_limit.h"
#include "observers/top_view.h"
#include "observers/web/web_view.h"
#include "world/world.h"
#include "world/world_file.h"

namespace {

constexpr int kUsageError = 2;

sim::world::World make_world(const sim::Options &options) {
  sim::world::Arena arena = options.world_path ? sim::world::load_world_file(*options.world_path)
                                               : sim::world::default_world();
  return sim::world::World(std::move(arena), {options.noise, options.seed});
}

// The world and the robot in it, with its camera's floor map: made before the device is
// offered, so that no client waits for them.
struct Scene {
  explicit Scene(const sim::Options &options)
      : world(make_world(options)), robot(options.name, world) {}
  sim::world::World world;
  sim::Robot robot;
};

// The URL goes to standard output as the line after the device path, for scripts to read.
std::optional<sim::web::WebView> start_web_view(const sim::Options &options,
                                                sim::world::World &world, const sim::Robot &robot) {
  std::optional<sim::web::WebView> web;
  if (options.web) {
    web.emplace(*options.web, std::vector{sim::web::WatchedRobot{world, robot.state()}},
                sim::seconds_since_start);
    if (web->exposed()) {
      std::fprintf(stderr,
                   "quomc-sim: warning: --web %s:%u can be reached from other machines; "
                   "only requests with the token in its URL are served\n",
                   sim::web::url_host(*options.web).c_str(), options.web->port);
    }
  }
  return web;
}

int serve(const sim::Options &options) {
  if (options.trace_path) {
    sim::check_trace_writable(*options.trace_path);
  }
  sim::SignalWatch signals;  // first, so that no signal is missed from here on
  std::optional<sim::TimeLimit> limit;
  if (options.max_seconds > 0) {
    limit.emplace(options.max_seconds);
  }
  std::unique_ptr<Scene> scene;
  // A bad world file is refused here, before anything else is made.
  if (!sim::run_unless_interrupted(signals, [&] { scene = std::make_unique<Scene>(options); })) {
    std::fflush(stderr);
    std::_Exit(limit && limit->expired() ? sim::kTimeUpStatus : 0);
  }
  sim::world::World &world = scene->world;
  sim::seconds_since_start();         // the world's clock starts now
  std::optional<sim::LiveView> view;  // its thread, as every thread, keeps the signals blocked
  if (options.view) {
    view.emplace(world, sim::seconds_since_start);
  }
  sim::PseudoTerminal terminal;
  sim::ClientWatch clients(terminal.device_path());
  std::optional<sim::DeviceLink> link;
  if (options.link_path) {
    link.emplace(*options.link_path, terminal.device_path());
  }
  std::unique_ptr<sim::CommandLog> log;
  if (options.log_path) {
    log = std::make_unique<sim::CommandLog>(*options.log_path);
    log->set_pose_source([&world] { return sim::pose_json(world.pose(), world.stalled()); });
  }
  std::optional<sim::web::WebView> web = start_web_view(options, world, scene->robot);
  std::printf("%s\n", terminal.device_path().c_str());
  if (web) {
    std::printf("%s\n", web->url().c_str());
  }
  std::fflush(stdout);

  pid_t program = -1;
  if (!options.program.empty()) {
    program = sim::start_program(sim::substitute_device(options.program, terminal.device_path()),
                                 signals.previous_mask());
  }
  if (limit) {
    limit->set_program(program);
  }
  sim::Server server({terminal, clients, signals, scene->robot, log.get(),
                      sim::Pacer(options.baud, options.fast), program,
                      web ? web->observer(0) : sim::CommandObserver{}});
  const int status = server.run();
  const bool time_up = limit && limit->expired();
  limit.reset();
  view.reset();
  web.reset();
  world.advance(sim::seconds_since_start());
  if (options.trace_path) {
    sim::write_trace(*options.trace_path, world);
  }
  if (options.trace_path || options.view) {
    sim::release_drawing_caches();
  }
  return time_up ? sim::kTimeUpStatus : status;
}

}  // namespace

int main(int argc, char **argv) {
  const sim::ParsedOptions parsed = sim::parse_options(argc, argv);
  if (!parsed.error.empty()) {
    std::fprintf(stderr, "quomc-sim: %s\nTry 'quomc-sim --help'.\n", parsed.error.c_str());
    return kUsageError;
  }
  if (!parsed.hint.empty()) {
    std::fprintf(stderr, "quomc-sim: %s\n", parsed.hint.c_str());
  }
  if (parsed.options.help) {
    std::fputs(sim::usage_text(), stdout);
    return 0;
  }
  try {
    return serve(parsed.options);
  } catch (const std::exception &error) {
    std::fprintf(stderr, "quomc-sim: %s\n", error.what());
    return 1;
  }
}
