// Notices clients opening and closing the robot's device, for the log. The kernel merges
// like notifications that follow each other unread and drops them all when too many are
// waiting, so the count of clients is a good guess but never certain: nothing but the log
// relies on it. Whether a client has the device open at all the terminal tells
// (PseudoTerminal::client_present).
#pragma once

#include <functional>
#include <string>

namespace sim {

class ClientWatch {
 public:
  // Told of every open (opened true) and close, with the clients left open after it.
  using Listener = std::function<void(bool opened, int clients)>;

  // Starts watching path. Throws std::system_error.
  explicit ClientWatch(const std::string &path);
  ~ClientWatch();
  ClientWatch(const ClientWatch &) = delete;
  ClientWatch &operator=(const ClientWatch &) = delete;

  // Readable when clients have come or gone, or when notifications were lost.
  int descriptor() const { return descriptor_; }

  void set_listener(Listener listener) { listener_ = std::move(listener); }

  // Reads the notifications waiting and tells the listener of them.
  void take_events();
  // The robot is about to open and close the device itself: that is no client.
  void expect_own_visit() { ++own_visits_; }

 private:
  void notify(bool opened);

  int descriptor_ = -1;
  int clients_ = 0;
  int own_visits_ = 0;
  bool own_open_seen_ = false;
  Listener listener_;
};

}  // namespace sim
