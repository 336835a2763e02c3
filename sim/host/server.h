// The serving loop: reads what the client writes, cuts it into packets by the first byte of
// each, lets the robot answer them, sends the answers (paced when asked) and logs each one.
//
// When the last client closes the device, the robot stops the answer it was sending,
// throws away what that client left unread, and forgets the start of a packet whose rest
// never came: the next client starts on a clean line. A packet read once every client had
// closed the device is carried out but not answered. The line is only cleared while no
// client has the device open (answers to a client that has just come are never thrown
// away), so a client that opens the device a moment after another one went away with an
// answer unread may still see the rest of that answer, and bytes the robot had not read
// before the next client opened the device are answered to that client.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <sys/types.h>

#include "client_watch.h"
#include "observers/command_log.h"
#include "pacing.h"
#include "wire/protocol.h"
#include "wire/robot.h"
#include "signals.h"
#include "terminal.h"

namespace sim {

// Told of every command once the robot has carried it out, with the robot's state after it.
using CommandObserver = std::function<void(const LogEntry &, const RobotState &)>;

class Server {
 public:
  struct Parts {
    PseudoTerminal &terminal;
    ClientWatch &clients;
    SignalWatch &signals;
    Robot &robot;
    CommandLog *log;  // may be null
    Pacer pacer;
    pid_t program;             // the program being run, or -1
    CommandObserver observer;  // may be empty
  };

  explicit Server(Parts parts);
  ~Server();
  Server(const Server &) = delete;
  Server &operator=(const Server &) = delete;

  // Serves until SIGINT, SIGTERM or SIGHUP (giving 0) or, while a program runs, until the
  // program ends (giving its exit status); those signals are passed on to the program.
  // Commands that have arrived by then are still carried out and logged. A log that could
  // not be written turns a status of 0 into 1.
  int run();

 private:
  using Clock = std::chrono::steady_clock;
  enum class Wake { Signal, Clients, Terminal, Timeout };

  static constexpr int kUnwatched = -1;

  Wake wait(int terminal_events, std::optional<Clock::time_point> deadline);
  void react_to_signals();
  void discard_leftovers_of_gone_clients();
  void discard_unread_output();
  void read_input();
  void serve_complete_packets();
  void serve(const CommandFraming &command, std::span<const std::uint8_t> packet);
  void skip_unknown(const Bytes &run);
  void report_unknown_bytes(bool forced);
  void drop_incomplete_packet();
  std::string send(const Bytes &output, Clock::duration busy);
  void record(const LogEntry &entry);
  void record_client(bool opened, int clients);

  Parts parts_;
  Bytes input_;
  bool input_orphaned_ = false;  // the input last read came from clients that had all gone
  UnknownBytes unknown_;
  bool line_used_ = false;  // written to since the line was last cleared
  Clock::time_point last_written_;
  bool finished_ = false;
  int status_ = 0;
};

}  // namespace sim
