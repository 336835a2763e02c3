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

ClientWatch::Tally ClientWatch::tally() {
  take_events();
  return tally_;
}

void ClientWatch::notify(bool opened) {
  if (listener_) {
    listener_(opened, tally_.clients);
  }
}

void ClientWatch::take_events() {
  alignas(inotify_event) char events[4096];
  ssize_t length = 0;
  while ((length = read(descriptor_, events, sizeof events)) > 0) {
    for (ssize_t at = 0; at < length;) {
      const auto *event = reinterpret_cast<const inotify_event *>(events + at);
      if ((event->mask & IN_OPEN) != 0) {
        ++tally_.arrivals;
        ++tally_.clients;
        notify(true);
      }
      // A close of a client that opened the device before the watch began is not counted.
      if ((event->mask & IN_CLOSE) != 0 && tally_.clients > 0) {
        if (--tally_.clients == 0) {
          ++tally_.departures;
        }
        notify(false);
      }
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
}

}  // namespace sim
