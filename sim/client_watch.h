// Notices clients opening and closing the robot's device. When the last client has closed
// it, whatever the robot still had to say to that client is of no use to anyone: the next
// client must not mistake it for the answer to its own first command.
#pragma once

#include <string>

namespace sim {

class ClientWatch {
 public:
  // Starts watching path. Throws std::system_error.
  explicit ClientWatch(const std::string &path);
  ~ClientWatch();
  ClientWatch(const ClientWatch &) = delete;
  ClientWatch &operator=(const ClientWatch &) = delete;

  // Readable when clients have come or gone.
  int descriptor() const { return descriptor_; }

  // How many times so far every client had gone.
  unsigned departures();
  // True when a client has the device open now.
  bool connected();

 private:
  void take_events();

  int descriptor_ = -1;
  int clients_ = 0;
  unsigned departures_ = 0;
};

}  // namespace sim
