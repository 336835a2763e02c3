// The serving loop: reads what the client writes, cuts it into packets by the first byte of
// each, lets the robot answer them, sends the answers (paced when asked) and logs each one.
//
// A client sends its next command only once it has read the answer to the one before, as
// the library always does. So output that is still unread when a new command arrives was
// left behind by a client that has gone; it is thrown away so that the next client cannot
// mistake it for its own answer. For the same reason an answer that nobody reads for
// kStallTimeout is abandoned, and the first bytes of a packet whose rest does not come
// within kPacketTimeout are dropped.
#pragma once

#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <sys/types.h>

#include "command_log.h"
#include "pacing.h"
#include "protocol.h"
#include "robot.h"
#include "signals.h"
#include "terminal.h"

namespace sim {

inline constexpr std::chrono::seconds kPacketTimeout{1};
inline constexpr std::chrono::seconds kStallTimeout{5};

class Server {
 public:
  // log may be null. program is the process id of the program being run, or -1.
  Server(PseudoTerminal &terminal, Robot &robot, CommandLog *log, Pacer pacer,
         SignalWatch &signals, pid_t program);

  // Serves until SIGINT, SIGTERM or SIGHUP (giving 0) or, while a program runs, until the
  // program ends (giving its exit status); those signals are passed on to the program.
  int run();

 private:
  using Clock = std::chrono::steady_clock;
  enum class Wake { Signal, Ready, Timeout };

  Wake wait(short terminal_events, std::optional<Clock::time_point> deadline);
  void react_to_signals();
  void read_input();
  void serve_complete_packets();
  void serve(const CommandSpec &command, std::span<const std::uint8_t> packet);
  void skip_unknown(std::uint8_t code);
  void drop_incomplete_packet();
  std::string discard_stale_output();
  std::string send(const Bytes &output);
  void record(LogEntry &entry);

  PseudoTerminal &terminal_;
  Robot &robot_;
  CommandLog *log_;
  Pacer pacer_;
  SignalWatch &signals_;
  pid_t program_;
  Bytes input_;
  Clock::time_point last_input_{};
  bool finished_ = false;
  int status_ = 0;
};

}  // namespace sim
