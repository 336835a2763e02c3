// The robot's end of the serial line: a pseudo-terminal whose device (the slave side) a
// client opens like a serial port. The robot keeps its own descriptor of the device open,
// so a client closing the device does not end the line and the next client finds it as the
// first one did.
#pragma once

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

  // How many bytes written by the robot the client has not read yet.
  int unread_output() const;
  // Throws those bytes away. Only for when no client has the device open: a client
  // reading at the same time would get some of them.
  void discard_unread_output();

 private:
  int master_ = -1;
  int device_ = -1;
  std::string device_path_;
};

}  // namespace sim
