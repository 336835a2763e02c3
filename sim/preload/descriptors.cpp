// Waiting on descriptors in world time: the timeouts of poll, ppoll, select, pselect and the
// epoll waits, and reading and writing a robot's device. A wait with a timeout, or on a
// robot's device, is a wait in world time; the other descriptors in it are watched in real
// time and end it when ready. A wait on nothing but other descriptors and without a timeout
// is left to the kernel: it holds the world's clock until it ends.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/select.h>
#include <sys/uio.h>
#include <unistd.h>

#include "preload/real.h"
#include "preload/state.h"
#include "preload/timers.h"

namespace world_clock {
namespace {

// How long a robot's bytes may take, in real time, to cross the pseudo-terminal once the sim
// has said that it wrote them.
constexpr int kArrivalMilliseconds = 500;

// What one pass over a poll set finds: the request to send to the sim, and what is decided on this
// side, such as the earliest world time at which a timer descriptor in the set falls due.
struct Kinds {
  WaitRequest request;
  bool inside = false;
  bool outside = false;
  bool timers = false;
  std::int64_t timer_due = kNever;
};

// The first eight objects are listed by identity. A ninth is not stored but sets many_objects,
// which trades precision for a wait that any object's change may end.
void add_object(WaitRequest &request, std::uint64_t object) {
  if (request.object_count < kMostObjects) {
    request.objects[request.object_count++] = object;
  } else {
    request.many_objects = true;
  }
}

Kinds kinds_of(const pollfd *fds, nfds_t count) {
  Kinds kinds;
  for (nfds_t i = 0; i < count; ++i) {
    // poll ignores negative descriptors, so they must not be looked up either.
    if (fds[i].fd < 0) {
      continue;
    }
    const Descriptor descriptor = descriptor_of(fds[i].fd);
    switch (descriptor.reach) {
      case Reach::Device:
        // One bit per robot: device 3 sets the value 8. The same device listed twice still sets
        // one bit.
        kinds.request.devices |= std::uint64_t{1} << descriptor.device;
        break;
      case Reach::Timer:
        kinds.timers = true;
        kinds.timer_due = std::min(kinds.timer_due, timer_descriptor_due(fds[i].fd));
        break;
      case Reach::Inside:
        // An end that is not shared adds nothing to the request, so a poll without timeout on such
        // descriptors alone goes to the kernel.
        if (descriptor.shared) {
          kinds.inside = true;
          add_object(kinds.request, descriptor.object);
        }
        break;
      case Reach::Outside:
        kinds.outside = true;
        break;
    }
  }
  return kinds;
}

// What the kernel says now, with the timer descriptors' world readiness added.
int ready_now(pollfd *fds, nfds_t count, const Kinds &kinds) {
  // The zero timeout makes this a look, not a wait. It also rewrites every revents, so the timer
  // bits have to be added after it.
  int ready = REAL(poll)(fds, count, 0);
  if (ready < 0 || !kinds.timers) {
    return ready;
  }
  for (nfds_t i = 0; i < count; ++i) {
    if (fds[i].fd >= 0 && (fds[i].events & POLLIN) != 0 && is_timer_descriptor(fds[i].fd) &&
        timer_descriptor_ready(fds[i].fd, thread().now)) {
      // poll's result counts entries, not events: an entry the kernel has already reported gets
      // the extra bit but is not counted twice.
      if (fds[i].revents == 0) {
        ++ready;
      }
      fds[i].revents |= POLLIN;
    }
  }
  return ready;
}

// poll's work on the world's clock, until deadline (world ns, kNever for none).
int poll_in_world(pollfd *fds, nfds_t count, std::int64_t deadline, const sigset_t *mask) {
  // Looks first and waits only if nothing is ready, then alternates between a wait in world time
  // and a fresh look. The result is poll's own: the count of ready entries, 0 at the deadline, -1
  // with errno set.
  Kinds kinds = kinds_of(fds, count);
  int ready = ready_now(fds, count, kinds);
  Thread &self = thread();
  // A failed look (-1) leaves here too, as does a zero timeout, whose deadline equals the thread's
  // present time.
  if (ready != 0 || deadline <= self.now) {
    return ready;
  }
  // Only the world outside ends this wait: it holds the world's clock, in real time.
  if (kinds.request.devices == 0 && !kinds.timers && !kinds.inside && deadline == kNever) {
    return REAL(ppoll)(fds, count, nullptr, mask);
  }
  for (;;) {
    // The sim is asked for whichever comes first. With the caller's deadline at 9 ms, a timer
    // descriptor due at 5 and a signal due at 7, the thread wakes at 5 and the checks below decide
    // whether it is done.
    kinds.request.deadline = std::min({deadline, kinds.timer_due, next_signal_due()});
    // wait_in_world takes the number of entries as an int, while nfds_t may be wider.
    const int watched = count > INT_MAX - 1 ? INT_MAX - 1 : static_cast<int>(count);
    const Woken woken = wait_in_world(kinds.request, fds, watched, mask);
    // The timers are fired first, so that those now due are dealt with even when the wait was also
    // interrupted. Either way the caller sees what a signal does to poll: -1 with EINTR.
    if (fire_due_timers_under(mask, self.now) || woken.interrupted) {
      errno = EINTR;
      return -1;
    }
    if (woken.why == Why::Device) {
      // The sim's word can arrive before the bytes do, so this waits in real time for them. The
      // limit matters because another reader may have taken them, and then nothing would ever
      // come.
      ready = REAL(poll)(fds, count, kArrivalMilliseconds);
      if (ready == 0) {
        process().devices_found_empty.store(1);
      }
    }
    ready = ready_now(fds, count, kinds);
    // The last case is a process that is no longer joined to the sim: it returns with nothing
    // ready rather than wait again. Any other wake without a result, such as a change on an
    // unrelated object, goes round once more.
    if (ready != 0 || self.now >= deadline || !process().joined) {
      return ready;
    }
    // Taken anew because another thread may have set a timer descriptor again or closed a
    // descriptor during the wait.
    kinds = kinds_of(fds, count);
  }
}

std::int64_t deadline_after_milliseconds(int timeout) {
  // The cast comes before the multiplication: 3000 ms is 3,000,000,000 ns, more than an int holds.
  return timeout < 0 ? kNever : thread().now + static_cast<std::int64_t>(timeout) * 1000000;
}

std::int64_t deadline_after(const timespec *timeout) {
  return timeout == nullptr ? kNever : thread().now + ns_of(*timeout);
}

// select's sets as poll's entries, and back.
struct Selected {
  // From calloc, and freed by select_in_world. Null is normal when no descriptors were asked for;
  // with a positive highest it means that the allocation failed.
  pollfd *entries = nullptr;
  nfds_t count = 0;
};

Selected entries_of(int highest, fd_set *reading, fd_set *writing, fd_set *exceptional) {
  Selected selected;
  if (highest <= 0) {
    return selected;
  }
  // Each descriptor gets at most one entry however many sets name it, so highest entries are
  // enough.
  selected.entries =
      static_cast<pollfd *>(std::calloc(static_cast<std::size_t>(highest), sizeof(pollfd)));
  if (selected.entries == nullptr) {
    return selected;
  }
  // An fd_set has no bits from FD_SETSIZE on, so testing one there would read beyond the set.
  for (int fd = 0; fd < highest && fd < FD_SETSIZE; ++fd) {
    short events = 0;
    if (reading != nullptr && FD_ISSET(fd, reading)) {
      events |= POLLIN;
    }
    if (writing != nullptr && FD_ISSET(fd, writing)) {
      events |= POLLOUT;
    }
    if (exceptional != nullptr && FD_ISSET(fd, exceptional)) {
      events |= POLLPRI;
    }
    if (events != 0) {
      selected.entries[selected.count++] = {fd, events, 0};
    }
  }
  return selected;
}

// Turns poll's answer into select's, overwriting the caller's sets. Every set given is emptied
// first, so after a timeout they are all empty and the result is 0.
int results_of(const Selected &selected, fd_set *reading, fd_set *writing, fd_set *exceptional) {
  if (reading != nullptr) {
    FD_ZERO(reading);
  }
  if (writing != nullptr) {
    FD_ZERO(writing);
  }
  if (exceptional != nullptr) {
    FD_ZERO(exceptional);
  }
  int ready = 0;
  for (nfds_t i = 0; i < selected.count; ++i) {
    const pollfd &entry = selected.entries[i];
    // poll marks a descriptor that is not open in its own entry and carries on; select fails the
    // whole call with EBADF.
    if ((entry.revents & POLLNVAL) != 0) {
      errno = EBADF;
      return -1;
    }
    // A hangup or an error counts as readable, since a read would return at once. poll reports
    // both unasked, hence the test that reading was wanted for this descriptor.
    if (reading != nullptr && (entry.revents & (POLLIN | POLLHUP | POLLERR)) != 0 &&
        (entry.events & POLLIN) != 0) {
      FD_SET(entry.fd, reading);
      // select counts bits over the three sets, not descriptors: one that is both readable and
      // writable adds 2, where poll counted 1.
      ++ready;
    }
    if (writing != nullptr && (entry.revents & (POLLOUT | POLLERR)) != 0 &&
        (entry.events & POLLOUT) != 0) {
      FD_SET(entry.fd, writing);
      ++ready;
    }
    if (exceptional != nullptr && (entry.revents & POLLPRI) != 0) {
      FD_SET(entry.fd, exceptional);
      ++ready;
    }
  }
  return ready;
}

int select_in_world(int highest, fd_set *reading, fd_set *writing, fd_set *exceptional,
                    std::int64_t deadline, const sigset_t *mask) {
  Selected selected = entries_of(highest, reading, writing, exceptional);
  if (highest > 0 && selected.entries == nullptr) {
    errno = ENOMEM;
    return -1;
  }
  int ready = poll_in_world(selected.entries, selected.count, deadline, mask);
  // When the wait fails, after a signal for example, the caller's sets stay as they were given.
  if (ready >= 0) {
    ready = results_of(selected, reading, writing, exceptional);
  }
  // free may change errno, which the caller needs when ready is -1.
  const int error = errno;
  std::free(selected.entries);
  errno = error;
  return ready;
}

int epoll_in_world(int epoll_fd, epoll_event *events, int most, std::int64_t deadline,
                   const sigset_t *mask) {
  // This call cannot block, so the caller's mask is left for the wait below.
  int ready = REAL(epoll_pwait)(epoll_fd, events, most, 0, nullptr);
  Thread &self = thread();
  if (ready != 0 || deadline <= self.now) {
    return ready;
  }
  for (;;) {
    // An epoll descriptor polls as readable while something in its set is ready, so this one entry
    // stands for the whole set.
    pollfd watched{epoll_fd, POLLIN, 0};
    WaitRequest request;
    request.deadline = std::min(deadline, next_signal_due());
    // The members of the epoll set are not listed here, so the request names no objects and asks
    // to be woken by a change of any.
    request.many_objects = true;
    const Woken woken = wait_in_world(request, &watched, 1, mask);
    if (fire_due_timers_under(mask, self.now) || woken.interrupted) {
      errno = EINTR;
      return -1;
    }
    // The wake itself carries no events: they have to be fetched from the kernel, and if there are
    // none before the deadline the wait starts again.
    ready = REAL(epoll_pwait)(epoll_fd, events, most, 0, nullptr);
    if (ready != 0 || self.now >= deadline || !process().joined) {
      return ready;
    }
  }
}

void count_read(int device, ssize_t got) {
  // End of file (0) and failure (-1) move no bytes and must not change the totals.
  if (got > 0) {
    process().read[device].fetch_add(static_cast<std::uint64_t>(got));
  }
}

void count_written(int device, ssize_t put) {
  if (put > 0) {
    // Added before the report, so that the report already covers these bytes.
    process().written[device].fetch_add(static_cast<std::uint64_t>(put));
    report_counts();
  }
}

bool blocking(int fd) {
  const int flags = REAL(fcntl)(fd, F_GETFL);
  // If the flags cannot be read the answer is false, and the real read that follows gives the
  // caller its error.
  return flags >= 0 && (flags & O_NONBLOCK) == 0;
}

// A blocking read of a robot's device waits in world time for the robot's bytes, and one of
// a pipe within the run for the thread or program that writes to it.
ssize_t read_in_world(int fd, const Descriptor &descriptor, void *buffer, std::size_t size) {
  if (size > 0 && blocking(fd)) {
    pollfd entry{fd, POLLIN, 0};
    // Only a failure ends the read here, with errno from the wait. A result of 0, from a process
    // no longer joined, goes on to the real read, which then blocks in real time.
    if (poll_in_world(&entry, 1, kNever, nullptr) < 0) {
      return -1;
    }
  }
  const ssize_t got = REAL(read)(fd, buffer, size);
  if (descriptor.reach == Reach::Device) {
    count_read(descriptor.device, got);
  }
  return got;
}

// The common path of write and writev, which pass their real call as write_now. After a failed
// write nothing is counted or reported, so errno reaches the caller as the write left it.
template <typename Write>
ssize_t write_in_world(int fd, Write write_now) {
  const Descriptor descriptor = descriptor_of(fd);
  if (descriptor.reach == Reach::Device) {
    catch_up();
  }
  const ssize_t put = write_now();
  if (descriptor.reach == Reach::Device) {
    count_written(descriptor.device, put);
  } else if (descriptor.shared && put > 0) {
    // Reported after the bytes are in the pipe, so that a reader woken by it finds them.
    touched(descriptor.object);
  }
  return put;
}

}  // namespace
}  // namespace world_clock

using world_clock::following;

extern "C" {

__attribute__((visibility("default"))) int poll(pollfd *fds, nfds_t count, int timeout) {
  if (!following() || timeout == 0) {
    return REAL(poll)(fds, count, timeout);
  }
  return world_clock::poll_in_world(fds, count, world_clock::deadline_after_milliseconds(timeout),
                                    nullptr);
}

__attribute__((visibility("default"))) int ppoll(pollfd *fds, nfds_t count, const timespec *timeout,
                                                 const sigset_t *mask) {
  if (!following()) {
    return REAL(ppoll)(fds, count, timeout, mask);
  }
  // A zero timeout gives a deadline of now, so this looks once and returns.
  return world_clock::poll_in_world(fds, count, world_clock::deadline_after(timeout), mask);
}

__attribute__((visibility("default"))) int select(int highest, fd_set *reading, fd_set *writing,
                                                  fd_set *exceptional, timeval *timeout) {
  if (!following()) {
    return REAL(select)(highest, reading, writing, exceptional, timeout);
  }
  // Checked before the sum below, where a negative time would pass for a deadline already gone by.
  if (timeout != nullptr && (timeout->tv_sec < 0 || timeout->tv_usec < 0)) {
    errno = EINVAL;
    return -1;
  }
  const std::int64_t deadline =
      timeout == nullptr
          ? world_clock::kNever
          : world_clock::thread().now + timeout->tv_sec * 1000000000LL + timeout->tv_usec * 1000LL;
  const int ready =
      world_clock::select_in_world(highest, reading, writing, exceptional, deadline, nullptr);
  if (timeout != nullptr) {
    // Linux's select writes back the time left, here in world time: 2 s asked and 0.5 s gone
    // leaves 1 s and 500000 us. A clock already past the deadline gives 0, not a negative time.
    const std::int64_t left = std::max<std::int64_t>(deadline - world_clock::thread().now, 0);
    timeout->tv_sec = static_cast<time_t>(left / 1000000000);
    timeout->tv_usec = static_cast<suseconds_t>(left % 1000000000 / 1000);
  }
  return ready;
}

__attribute__((visibility("default"))) int pselect(int highest, fd_set *reading, fd_set *writing,
                                                   fd_set *exceptional, const timespec *timeout,
                                                   const sigset_t *mask) {
  if (!following()) {
    return REAL(pselect)(highest, reading, writing, exceptional, timeout, mask);
  }
  // Unlike select, the timeout is const and is not updated.
  return world_clock::select_in_world(highest, reading, writing, exceptional,
                                      world_clock::deadline_after(timeout), mask);
}

__attribute__((visibility("default"))) int epoll_wait(int epoll_fd, epoll_event *events, int most,
                                                      int timeout) {
  if (!following() || timeout == 0) {
    return REAL(epoll_wait)(epoll_fd, events, most, timeout);
  }
  return world_clock::epoll_in_world(epoll_fd, events, most,
                                     world_clock::deadline_after_milliseconds(timeout), nullptr);
}

__attribute__((visibility("default"))) int epoll_pwait(int epoll_fd, epoll_event *events, int most,
                                                       int timeout, const sigset_t *mask) {
  if (!following() || timeout == 0) {
    return REAL(epoll_pwait)(epoll_fd, events, most, timeout, mask);
  }
  return world_clock::epoll_in_world(epoll_fd, events, most,
                                     world_clock::deadline_after_milliseconds(timeout), mask);
}

__attribute__((visibility("default"))) int epoll_pwait2(int epoll_fd, epoll_event *events, int most,
                                                        const timespec *timeout,
                                                        const sigset_t *mask) {
  if (!following()) {
    return REAL(epoll_pwait2)(epoll_fd, events, most, timeout, mask);
  }
  return world_clock::epoll_in_world(epoll_fd, events, most, world_clock::deadline_after(timeout),
                                     mask);
}

__attribute__((visibility("default"))) ssize_t read(int fd, void *buffer, size_t size) {
  if (!following()) {
    return REAL(read)(fd, buffer, size);
  }
  const world_clock::Descriptor descriptor = world_clock::descriptor_of(fd);
  switch (descriptor.reach) {
    case world_clock::Reach::Device:
      return world_clock::read_in_world(fd, descriptor, buffer, size);
    case world_clock::Reach::Inside:
      // Without a sharer the read goes straight to the kernel.
      if (descriptor.shared) {
        return world_clock::read_in_world(fd, descriptor, buffer, size);
      }
      break;
    case world_clock::Reach::Timer:
      return world_clock::read_timer_descriptor(fd, buffer, size);
    case world_clock::Reach::Outside:
      break;
  }
  return REAL(read)(fd, buffer, size);
}

__attribute__((visibility("default"))) ssize_t write(int fd, const void *data, size_t size) {
  if (!following()) {
    return REAL(write)(fd, data, size);
  }
  // Capturing by reference is fine, as write_in_world calls this before it returns.
  return world_clock::write_in_world(fd, [&] { return REAL(write)(fd, data, size); });
}

__attribute__((visibility("default"))) ssize_t writev(int fd, const iovec *parts, int count) {
  if (!following()) {
    return REAL(writev)(fd, parts, count);
  }
  return world_clock::write_in_world(fd, [&] { return REAL(writev)(fd, parts, count); });
}

__attribute__((visibility("default"))) int close(int fd) {
  // Before the real close: once the number is free, another thread may get it for a new timer
  // descriptor, whose record this would then drop.
  world_clock::forget_timer_descriptor(fd);
  if (!following()) {
    return REAL(close)(fd);
  }
  // Closing a pipe's end may end another's wait on it (at the end of its data).
  const world_clock::Descriptor descriptor = world_clock::descriptor_of(fd);
  // The descriptor had to be looked up before this call, as its number means nothing afterwards or
  // already names another file.
  const int result = REAL(close)(fd);
  if (result == 0 && descriptor.shared) {
    world_clock::touched(descriptor.object);
  }
  return result;
}

}  // extern "C"
