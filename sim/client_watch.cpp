/*
 * Keeps a count of a device's clients from inotify's open and close events. The events queue up in
 * a non-blocking descriptor, and both queries drain it before they answer.
 */
#include "client_watch.h"

#include <cerrno>
#include <sys/inotify.h>
#include <system_error>
#include <unistd.h>

namespace sim {

ClientWatch::ClientWatch(const std::string &path) {
  descriptor_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (descriptor_ < 0 || inotify_add_watch(descriptor_, path.c_str(), IN_OPEN | IN_CLOSE) < 0) {
    throw std::system_error(errno, std::generic_category(), "cannot watch " + path);
  }
}

ClientWatch::~ClientWatch() { close(descriptor_); }

unsigned ClientWatch::departures() {
  take_events();
  return departures_;
}

bool ClientWatch::connected() {
  take_events();
  return clients_ > 0;
}

void ClientWatch::take_events() {
  alignas(inotify_event) char events[4096];
  ssize_t length = 0;
  while ((length = read(descriptor_, events, sizeof events)) > 0) {
    for (ssize_t at = 0; at < length;) {
      const auto *event = reinterpret_cast<const inotify_event *>(events + at);
      if ((event->mask & IN_OPEN) != 0) {
        ++clients_;
      }
      // A close with no open counted is ignored, so the count stays at 0 or above. From 2 clients,
      // only the second close adds a departure.
      if ((event->mask & IN_CLOSE) != 0 && clients_ > 0 && --clients_ == 0) {
        ++departures_;
      }
      // Records vary in size: event->len bytes of name follow the fixed part.
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
}

}  // namespace sim
