// Notices clients opening and closing the robot's device. When the last client has closed
// it, whatever the robot still had to say to that client is of no use to anyone: the next
// client must not mistake it for the answer to its own first command.
#pragma once

#include <functional>
#include <string>

namespace sim {

class ClientWatch {
 public:
  // What the watch has seen so far.
  struct Tally {
    unsigned arrivals = 0;    // opens of the device
    unsigned departures = 0;  // times every client had gone
    int clients = 0;          // clients with the device open now
  };
  // Told of every open (opened true) and close, with the clients left open after it.
  using Listener = std::function<void(bool opened, int clients)>;

  // Starts watching path. Throws std::system_error.
  explicit ClientWatch(const std::string &path);
  ~ClientWatch();
  ClientWatch(const ClientWatch &) = delete;
  ClientWatch &operator=(const ClientWatch &) = delete;

  // Readable when clients have come or gone.
  int descriptor() const { return descriptor_; }

  void set_listener(Listener listener) { listener_ = std::move(listener); }

  Tally tally();
  // How many times so far every client had gone.
  unsigned departures() { return tally().departures; }
  // True when a client has the device open now.
  bool connected() { return tally().clients > 0; }

 private:
  void take_events();
  void notify(bool opened);

  int descriptor_ = -1;
  Tally tally_;
  Listener listener_;
};

}  // namespace sim
