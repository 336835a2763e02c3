/*
 * Counts a path's opens and closes from inotify events: take_events() drains the non-blocking
 * descriptor, keeps the running count and passes each counted change to the listener through
 * notify(). The open and close of a visit that expect_own_visit() announced are taken out first,
 * so that call must come before the events of the visit are read.
 */
#include "host/client_watch.h"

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

void ClientWatch::notify(bool opened) {
  if (listener_) {
    listener_(opened, clients_);
  }
}

void ClientWatch::take_events() {
  alignas(inotify_event) char events[4096];
  ssize_t length = 0;
  while ((length = read(descriptor_, events, sizeof events)) > 0) {
    for (ssize_t at = 0; at < length;) {
      const auto *event = reinterpret_cast<const inotify_event *>(events + at);
      // Records vary in length, by the len bytes of name after the header. The step is taken here,
      // before a continue below could skip it.
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      if ((event->mask & IN_OPEN) != 0) {
        if (own_visits_ > 0 && !own_open_seen_) {
          own_open_seen_ = true;
          continue;
        }
        ++clients_;
        notify(true);
      }
      if ((event->mask & IN_CLOSE) != 0) {
        if (own_open_seen_) {
          own_open_seen_ = false;
          --own_visits_;
          continue;
        }
        // A close of a client that opened the device before the watch began is not counted.
        if (clients_ > 0) {
          --clients_;
          notify(false);
        }
      }
    }
  }
}

}  // namespace sim
