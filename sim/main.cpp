// quomc-sim: a virtual Scribbler robot with its Vimbo board, on a pseudo-terminal.
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>

#include "client_watch.h"
#include "command_log.h"
#include "device_link.h"
#include "options.h"
#include "pacing.h"
#include "robot.h"
#include "runner.h"
#include "server.h"
#include "signals.h"
#include "terminal.h"

namespace {

constexpr int kUsageError = 2;

// Sets up the parts in the order they need each other and runs the server, whose result becomes
// the exit status. The locals are destroyed in reverse order, so the server goes before the
// terminal, the watch, the robot and the log it was given.
int serve(const sim::Options &options) {
  sim::SignalWatch signals;  // first, so that no signal is missed from here on
  sim::PseudoTerminal terminal;
  sim::ClientWatch clients(terminal.device_path());
  std::optional<sim::DeviceLink> link;
  if (options.link_path) {
    link.emplace(*options.link_path, terminal.device_path());
  }
  std::unique_ptr<sim::CommandLog> log;
  if (options.log_path) {
    log = std::make_unique<sim::CommandLog>(*options.log_path);
  }
  // By now the watch, the link and the log are in place, so a client may open the device as soon
  // as it reads this line. The flush is needed because stdout is buffered when it is a pipe.
  std::printf("%s\n", terminal.device_path().c_str());
  std::fflush(stdout);

  // Stays -1 when no program was asked for.
  pid_t program = -1;
  if (!options.program.empty()) {
    program = sim::start_program(sim::substitute_device(options.program, terminal.device_path()),
                                 signals.previous_mask());
  }
  sim::Robot robot(options.name);
  sim::Server server({terminal, clients, signals, robot, log.get(),
                      sim::Pacer(options.baud, options.fast), program});
  return server.run();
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
  // Failures from here on end with 1, which keeps them apart from wrong usage.
  try {
    return serve(parsed.options);
  } catch (const std::exception &error) {
    std::fprintf(stderr, "quomc-sim: %s\n", error.what());
    return 1;
  }
}
