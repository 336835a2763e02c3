// The serving loop of one robot: reads what the client writes, cuts it into packets by the
// first byte of each, lets the robot answer them, sends the answers and logs each one. Paced,
// each byte of a packet reaches the robot only when a serial line of that speed would have
// delivered it, and the answer goes out at that speed too.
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
#include <vector>

#include "host/client_watch.h"
#include "host/line_clock.h"
#include "host/line_lead.h"
#include "observers/command_log.h"
#include "host/pacing.h"
#include "wire/protocol.h"
#include "wire/firmware.h"
#include "host/pseudo_terminal.h"

namespace sim {

// Told of every command once the robot has carried it out, with the robot's state after it.
using CommandObserver = std::function<void(const LogEntry &, const RobotState &)>;

class Server {
 public:
  struct Parts {
    PseudoTerminal &terminal;
    ClientWatch &clients;
    int stop;  // readable once the robot is to end
    Robot &robot;
    CommandLog *log;  // may be null
    Pacer pacer;
    LineClock &clock;                   // the line's times: the wall clock, or the world's
    std::string robot_name;             // for the log's lines
    std::function<std::string()> pose;  // the robot's pose for the log, as JSON
  };

  explicit Server(Parts parts);
  // Before run(): who is told of every command from then on.
  void set_observer(CommandObserver observer) { observer_ = std::move(observer); }
  ~Server();
  Server(const Server &) = delete;
  Server &operator=(const Server &) = delete;

  // Serves until the stop descriptor becomes readable. Commands that have arrived by then
  // are still carried out and logged.
  void run();

 private:
  using Clock = std::chrono::steady_clock;  // on the line clock's time
  enum class Wake { Stop, Clients, Terminal, Timeout };

  static constexpr int kUnwatched = -1;
  // How long the bytes that a client wrote just before it closed the device may still be on
  // their way, inside the kernel, once its close has been seen.
  static constexpr std::chrono::milliseconds kLastBytesInFlight{10};

  Wake wait(int terminal_events, std::optional<Clock::time_point> deadline);
  void look_at_clients();
  std::optional<Clock::time_point> next_deadline() const;
  void compact_input();
  void discard_leftovers_of_gone_clients();
  void discard_unread_output();
  void read_input();
  void serve_complete_packets();
  void serve(const CommandFraming &command, std::span<const std::uint8_t> packet,
             Clock::time_point complete, Clock::time_point seen);
  void skip_unknown(const Bytes &run);
  void report_unknown_bytes(bool forced);
  void drop_incomplete_packet();
  std::string send(const Bytes &output, Clock::time_point start, Clock::time_point seen);
  // Whether anyone reads the commands in words: building them costs more than the exchange.
  bool words_wanted() const { return parts_.log != nullptr || observer_ != nullptr; }
  void record(LogEntry &entry);
  void record_client(bool opened, int clients);

  Parts parts_;
  CommandObserver observer_;
  Bytes input_;  // from input_start_ on not served yet
  std::size_t input_start_ = 0;
  std::vector<Clock::time_point> arrivals_;      // paced: when each byte of input_ is on the line
  Clock::time_point line_free_;                  // paced: when the last byte read is on the line
  std::optional<Clock::time_point> packet_due_;  // paced: when the next packet is complete
  Clock::time_point output_free_;                // when the last answer's last byte went out
  LineLead lead_;                                // paced in real time: what the machine adds
  bool input_orphaned_ = false;  // the input last read came from clients that had all gone
  bool client_left_ = false;     // a client closed the device since the line was last read
  UnknownBytes unknown_;
  bool line_used_ = false;          // written to since the line was last cleared
  Clock::time_point last_written_;  // on the wall clock
  bool finished_ = false;
  bool client_present_ = false;  // as last looked at, after the notifications before it
};

}  // namespace sim
