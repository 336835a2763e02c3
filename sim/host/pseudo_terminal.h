// The robot's end of the serial line: a pseudo-terminal whose device (the slave side) a
// client opens like a serial port. The robot holds only the master side, so the kernel
// tells it when no client has the device open: the master side then shows a hang-up. The
// pair, with its line settings and any bytes not yet read, lasts as long as the master side,
// so the next client finds the line as the first one did.
#pragma once

#include <chrono>
#include <string>

namespace sim {

class PseudoTerminal {
 public:
  // Opens the pair, sets the line raw (8 bits, no echo, no line editing, no translation of
  // any byte) and makes the robot's side non-blocking. Throws std::system_error.
  PseudoTerminal();
  ~PseudoTerminal();
  PseudoTerminal(const PseudoTerminal &) = delete;
  PseudoTerminal &operator=(const PseudoTerminal &) = delete;

  // The device a client opens, for example /dev/pts/3.
  const std::string &device_path() const { return device_path_; }
  // The robot's side: what the client writes is read here and what is written here the
  // client reads.
  int descriptor() const { return master_; }

  // True while some process has the device open. False is certain: nobody has it open at
  // this moment.
  bool client_present() const;
  // Throws away what the robot wrote and no client has read, waiting for bytes still on their
  // way through the line for as long as settle. Only for when no client has the device open: a
  // client reading at the same time would get some of them. It opens the device itself for
  // this, for a moment; false when it could not.
  bool discard_unread_output(std::chrono::milliseconds settle);
  // What a client wrote just before it closed the device may reach this side a moment after
  // the hang-up shows, and a read before then fails: waits up to settle for such bytes; true
  // once some are there to read.
  bool input_in_flight(std::chrono::milliseconds settle) const;

 private:
  int master_ = -1;
  std::string device_path_;
};

}  // namespace sim
