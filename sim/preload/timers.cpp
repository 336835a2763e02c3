/*
 * Keeps a fixed table of emulated timers in world time and answers the timer calls of the C
 * library from it; calls on an id or descriptor that is not in the table go to the real function.
 * Arming a timer only writes its expiry into a slot. Nothing happens at that moment: a later call
 * that brings a newer time works out how many expiries have passed. Timers with a signal are
 * pushed out by fire_due_timers, while descriptor timers add up expirations until a read takes
 * them. One spin lock guards the table, and a change to a signal timer's expiry must be followed
 * by refresh_signal_due before the lock is released.
 */
#include "preload/timers.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <sys/time.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include "preload/real.h"
#include "preload/state.h"

namespace world_clock {
namespace {

enum class TimerKind { Unused, Alarm, Posix, Descriptor };

// One slot of the table. A due of kNever means disarmed, whatever interval holds; an interval of 0
// means the timer expires once.
struct Timer {
  TimerKind kind = TimerKind::Unused;
  clockid_t clock = CLOCK_MONOTONIC;
  // The id the kernel gave in timer_create, used here as the key for find_posix.
  timer_t id = nullptr;
  int fd = -1;
  int signal_number = 0;  // 0: none (SIGEV_NONE, a descriptor)
  sigval value{};
  std::int64_t due = kNever;  // world ns
  std::int64_t interval = 0;
  // Expiries beyond the first at the last firing, which raised a single signal for all of them.
  std::uint64_t overrun = 0;
  std::uint64_t expirations = 0;  // a descriptor's, not yet read
};

constexpr int kMostTimers = 128;
// Constant initialisation makes the table and its lock usable even when a timer call arrives
// before dynamic initialisers have run.
constinit Timer timers[kMostTimers];
constinit std::atomic_flag timers_lock = ATOMIC_FLAG_INIT;
// The smallest due among the timers that raise a signal, cached so that next_signal_due need not
// take the lock or scan the table.
constinit std::atomic<std::int64_t> signal_due{kNever};

// Holds the table's lock for a scope. The lock is not recursive: a thread that takes it twice
// spins forever, so functions called under it must not create another Held.
class Held {
 public:
  Held() {
    while (timers_lock.test_and_set(std::memory_order_acquire)) {
    }
  }
  ~Held() { timers_lock.clear(std::memory_order_release); }
  Held(const Held &) = delete;
  Held &operator=(const Held &) = delete;
};

// The caller must hold the lock. Descriptors and SIGEV_NONE timers have signal number 0 and are
// left out, since nothing has to be raised for them.
void refresh_signal_due() {
  std::int64_t earliest = kNever;
  for (const Timer &timer : timers) {
    if (timer.kind != TimerKind::Unused && timer.signal_number != 0) {
      earliest = std::min(earliest, timer.due);
    }
  }
  signal_due.store(earliest);
}

Timer *find_alarm() {
  for (Timer &timer : timers) {
    if (timer.kind == TimerKind::Alarm) {
      return &timer;
    }
  }
  return nullptr;
}

// Returns null when all slots are taken. The slot is reset first because freeing one changes only
// its kind, so the old expiry, signal and counts are still in it. As with the find functions, the
// pointer is to be used only under the lock.
Timer *new_timer(TimerKind kind) {
  for (Timer &timer : timers) {
    if (timer.kind == TimerKind::Unused) {
      timer = Timer{};
      timer.kind = kind;
      return &timer;
    }
  }
  return nullptr;
}

Timer *find_posix(timer_t id) {
  for (Timer &timer : timers) {
    if (timer.kind == TimerKind::Posix && timer.id == id) {
      return &timer;
    }
  }
  return nullptr;
}

Timer *find_descriptor(int fd) {
  for (Timer &timer : timers) {
    if (timer.kind == TimerKind::Descriptor && timer.fd == fd) {
      return &timer;
    }
  }
  return nullptr;
}

void forget_descriptor_locked(int fd) {
  if (Timer *timer = find_descriptor(fd)) {
    timer->kind = TimerKind::Unused;
  }
}

// The expirations of a timer by now; moves it on to its next expiry.
std::uint64_t expire(Timer &timer, std::int64_t now) {
  if (timer.due > now) {
    return 0;
  }
  std::uint64_t count = 1;
  if (timer.interval > 0) {
    // Whole intervals missed since due are counted at once instead of step by step. With due 100,
    // interval 30 and now 170, count is 1 + 70 / 30 = 3 and due becomes 190, the first expiry
    // after now.
    count += static_cast<std::uint64_t>((now - timer.due) / timer.interval);
    timer.due += static_cast<std::int64_t>(count) * timer.interval;
  } else {
    // A one-shot timer disarms itself, so a second call with the same now returns 0.
    timer.due = kNever;
  }
  return count;
}

itimerspec setting_of(const Timer &timer, std::int64_t now) {
  itimerspec setting{};
  if (timer.due != kNever) {
    // The time left is at least 1 ns, because an it_value of zero would tell the caller that the
    // timer is disarmed.
    setting.it_value = timespec_of(std::max<std::int64_t>(timer.due - now, 1));
  }
  setting.it_interval = timespec_of(timer.interval);
  return setting;
}

// Expects a setting that has already been checked. Both counts restart at zero, so expirations not
// yet read are dropped when a descriptor is set again.
void arm(Timer &timer, const itimerspec &setting, bool absolute, std::int64_t now) {
  const std::int64_t value = ns_of(setting.it_value);
  timer.interval = ns_of(setting.it_interval);
  timer.overrun = 0;
  timer.expirations = 0;
  if (value == 0) {
    timer.due = kNever;
  } else {
    // An absolute time is a reading of the timer's own clock and has to be converted to world
    // time; a relative one needs only now added.
    timer.due = absolute ? world_of(timer.clock, setting.it_value) : now + value;
  }
}

bool valid(const itimerspec &setting) {
  return setting.it_value.tv_nsec >= 0 && setting.it_value.tv_nsec < 1000000000 &&
         setting.it_interval.tv_nsec >= 0 && setting.it_interval.tv_nsec < 1000000000 &&
         setting.it_value.tv_sec >= 0 && setting.it_interval.tv_sec >= 0;
}

// Whether a signal sent to this thread now runs a handler here.
bool runs_handler_here(int signal_number) {
  sigset_t blocked;
  // With a null set the first argument is ignored and the current mask is only read.
  pthread_sigmask(SIG_BLOCK, nullptr, &blocked);
  if (sigismember(&blocked, signal_number) == 1) {
    return false;
  }
  struct sigaction action {};
  sigaction(signal_number, nullptr, &action);
  return action.sa_handler != SIG_IGN && action.sa_handler != SIG_DFL;
}

bool world_timer_clock(clockid_t clock) { return is_world_clock(clock); }

}  // namespace

std::int64_t next_signal_due() { return signal_due.load(std::memory_order_relaxed); }

// Works in two steps: collects the due signals under the lock, then raises them after releasing
// it. A handler may itself call timer_settime or alarm, which would spin forever if this thread
// still held the lock.
bool fire_due_timers(std::int64_t now) {
  struct Due {
    int signal_number;
    sigval value;
  };
  // One entry per slot is enough, as a timer adds at most one signal however many expiries it
  // missed.
  Due due[kMostTimers];
  int count = 0;
  {
    const Held held;
    for (Timer &timer : timers) {
      if (timer.kind != TimerKind::Unused && timer.kind != TimerKind::Descriptor &&
          timer.signal_number != 0 && timer.due <= now) {
        // Three expiries found at once give one signal and an overrun of 2.
        timer.overrun = expire(timer, now) - 1;
        due[count++] = {timer.signal_number, timer.value};
      }
    }
    refresh_signal_due();
  }
  bool handled = false;
  for (int i = 0; i < count; ++i) {
    if (runs_handler_here(due[i].signal_number)) {
      handled = true;
      // Sent to this thread, so that the handler runs here and the true result holds for the
      // caller.
      pthread_sigqueue(pthread_self(), due[i].signal_number, due[i].value);
    } else {
      // Sent to the whole process: another thread that does not block the signal may take it, or
      // it stays pending, or its default action applies.
      sigqueue(getpid(), due[i].signal_number, due[i].value);
    }
  }
  return handled;
}

bool fire_due_timers_under(const sigset_t *mask, std::int64_t now) {
  if (mask == nullptr) {
    return fire_due_timers(now);
  }
  // Avoids two changes of the signal mask when nothing is due.
  if (next_signal_due() > now) {
    return false;
  }
  sigset_t old;
  // The mask must be in place before firing, since runs_handler_here looks at the current mask to
  // decide where a signal goes.
  pthread_sigmask(SIG_SETMASK, mask, &old);
  const bool handled = fire_due_timers(now);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return handled;
}

void clear_timers_after_fork() {
  const Held held;
  for (Timer &timer : timers) {
    // Descriptor timers stay, because a child does inherit open descriptors.
    if (timer.kind == TimerKind::Alarm || timer.kind == TimerKind::Posix) {
      timer.kind = TimerKind::Unused;
    }
  }
  refresh_signal_due();
}

bool is_timer_descriptor(int fd) {
  const Held held;
  return find_descriptor(fd) != nullptr;
}

std::int64_t timer_descriptor_due(int fd) {
  const Held held;
  const Timer *timer = find_descriptor(fd);
  return timer == nullptr ? kNever : timer->due;
}

// Moves the timer on but keeps the count, so asking repeatedly loses nothing; only a read or a new
// setting resets it.
bool timer_descriptor_ready(int fd, std::int64_t now) {
  const Held held;
  Timer *timer = find_descriptor(fd);
  if (timer == nullptr) {
    return false;
  }
  timer->expirations += expire(*timer, now);
  return timer->expirations > 0;
}

void forget_timer_descriptor(int fd) {
  const Held held;
  forget_descriptor_locked(fd);
}

long read_timer_descriptor(int fd, void *buffer, unsigned long size) {
  if (size < sizeof(std::uint64_t)) {
    errno = EINVAL;
    return -1;
  }
  // Each pass takes the time afresh, collects expirations under the lock and waits without it, so
  // other threads can use the table meanwhile.
  for (;;) {
    const std::int64_t now = thread().now;
    std::uint64_t expirations = 0;
    std::int64_t due = kNever;
    {
      const Held held;
      Timer *timer = find_descriptor(fd);
      if (timer == nullptr) {
        errno = EBADF;
        return -1;
      }
      timer->expirations += expire(*timer, now);
      expirations = timer->expirations;
      timer->expirations = 0;
      due = timer->due;
    }
    if (expirations > 0) {
      // Copied bytewise because the caller's buffer need not be aligned for a 64-bit value.
      std::memcpy(buffer, &expirations, sizeof expirations);
      return sizeof expirations;
    }
    // The kernel's descriptor carries the blocking mode, so O_NONBLOCK counts whether it was given
    // at creation or set later.
    const int flags = REAL(fcntl)(fd, F_GETFL);
    if (flags >= 0 && (flags & O_NONBLOCK) != 0) {
      errno = EAGAIN;
      return -1;
    }
    // Waits no longer than the next signal timer, whose handler has to interrupt the read even if
    // this descriptor expires later.
    const Woken woken = wait_until(std::min(due, next_signal_due()), nullptr);
    // Firing comes first in the condition so that due signals are raised even when the wait was
    // interrupted.
    if (fire_due_timers(thread().now) || woken.interrupted) {
      errno = EINTR;
      return -1;
    }
  }
}

}  // namespace world_clock

using world_clock::following;
using world_clock::Held;
using world_clock::kNever;
using world_clock::thread;
using world_clock::Timer;
using world_clock::TimerKind;

extern "C" {

__attribute__((visibility("default"))) int setitimer(int which, const itimerval *setting,
                                                     itimerval *old) {
  if (which != ITIMER_REAL || !following()) {
    return REAL(setitimer)(static_cast<__itimer_which_t>(which), setting, old);
  }
  const std::int64_t now = thread().now;
  const Held held;
  Timer *timer = world_clock::find_alarm();
  if (old != nullptr) {
    *old = {};
    if (timer != nullptr && timer->due != kNever) {
      // At least 1000 ns, since anything less would divide down to 0 microseconds and look like a
      // disarmed timer.
      const std::int64_t left = std::max<std::int64_t>(timer->due - now, 1000);
      old->it_value = {static_cast<time_t>(left / 1000000000),
                       static_cast<suseconds_t>(left % 1000000000 / 1000)};
      old->it_interval = {static_cast<time_t>(timer->interval / 1000000000),
                          static_cast<suseconds_t>(timer->interval % 1000000000 / 1000)};
    }
  }
  // getitimer passes null here to read the alarm without changing it.
  if (setting == nullptr) {
    return 0;
  }
  if (setting->it_value.tv_usec < 0 || setting->it_value.tv_usec >= 1000000 ||
      setting->it_interval.tv_usec < 0 || setting->it_interval.tv_usec >= 1000000) {
    errno = EINVAL;
    return -1;
  }
  // The one Alarm slot is reused once created, so setitimer and alarm replace each other's
  // setting.
  if (timer == nullptr && (timer = world_clock::new_timer(TimerKind::Alarm)) == nullptr) {
    errno = EAGAIN;
    return -1;
  }
  timer->signal_number = SIGALRM;
  // itimerspec has the interval before the value; microseconds times 1000 give nanoseconds.
  const itimerspec as_spec{{setting->it_interval.tv_sec, setting->it_interval.tv_usec * 1000},
                           {setting->it_value.tv_sec, setting->it_value.tv_usec * 1000}};
  world_clock::arm(*timer, as_spec, false, now);
  world_clock::refresh_signal_due();
  return 0;
}

__attribute__((visibility("default"))) int getitimer(int which, itimerval *value) {
  if (which != ITIMER_REAL || !following()) {
    return REAL(getitimer)(static_cast<__itimer_which_t>(which), value);
  }
  return setitimer(which, nullptr, value);
}

__attribute__((visibility("default"))) unsigned int alarm(unsigned int seconds) {
  if (!following()) {
    return REAL(alarm)(seconds);
  }
  itimerval setting{};
  setting.it_value.tv_sec = seconds;
  itimerval old{};
  setitimer(ITIMER_REAL, &setting, &old);
  // Rounded to the nearest second, but never 0 while an alarm was set.
  auto left = static_cast<unsigned int>(old.it_value.tv_sec);
  // 2.5 s left gives 3, 2.4 s gives 2 and 0.2 s gives 1.
  if ((left == 0 && old.it_value.tv_usec != 0) || old.it_value.tv_usec >= 500000) {
    ++left;
  }
  return left;
}

__attribute__((visibility("default"))) int timer_create(clockid_t clock, sigevent *event,
                                                        timer_t *id) {
  const bool signals =
      event == nullptr || event->sigev_notify == SIGEV_SIGNAL || event->sigev_notify == SIGEV_NONE;
  if (!world_clock::world_timer_clock(clock) || !signals || !following()) {
    return REAL(timer_create)(clock, event, id);
  }
  // The kernel timer serves only to obtain a unique id, so it is created without a signal.
  sigevent silent{};
  silent.sigev_notify = SIGEV_NONE;
  if (REAL(timer_create)(CLOCK_MONOTONIC, &silent, id) != 0) {
    return -1;
  }
  const Held held;
  Timer *timer = world_clock::new_timer(TimerKind::Posix);
  if (timer == nullptr) {
    REAL(timer_delete)(*id);
    // Set after timer_delete, which could change errno itself.
    errno = EAGAIN;
    return -1;
  }
  timer->clock = clock;
  timer->id = *id;
  if (event == nullptr) {
    timer->signal_number = SIGALRM;
    timer->value.sival_ptr = *id;
  } else if (event->sigev_notify == SIGEV_SIGNAL) {
    timer->signal_number = event->sigev_signo;
    timer->value = event->sigev_value;
  }
  return 0;
}

__attribute__((visibility("default"))) int timer_settime(timer_t id, int flags,
                                                         const itimerspec *setting,
                                                         itimerspec *old) {
  const std::int64_t now = thread().now;
  const Held held;
  Timer *timer = world_clock::find_posix(id);
  if (timer == nullptr) {
    return REAL(timer_settime)(id, flags, setting, old);
  }
  if (setting == nullptr || !world_clock::valid(*setting)) {
    errno = EINVAL;
    return -1;
  }
  if (old != nullptr) {
    *old = world_clock::setting_of(*timer, now);
  }
  world_clock::arm(*timer, *setting, (flags & TIMER_ABSTIME) != 0, now);
  world_clock::refresh_signal_due();
  return 0;
}

// Does not move the timer on: an expiry whose signal is yet to be raised must be left for
// fire_due_timers to find.
__attribute__((visibility("default"))) int timer_gettime(timer_t id, itimerspec *value) {
  const std::int64_t now = thread().now;
  const Held held;
  Timer *timer = world_clock::find_posix(id);
  if (timer == nullptr) {
    return REAL(timer_gettime)(id, value);
  }
  *value = world_clock::setting_of(*timer, now);
  return 0;
}

__attribute__((visibility("default"))) int timer_getoverrun(timer_t id) {
  const Held held;
  Timer *timer = world_clock::find_posix(id);
  if (timer == nullptr) {
    return REAL(timer_getoverrun)(id);
  }
  // The count is 64 bits wide, the result an int, so it stops at the largest int.
  return static_cast<int>(std::min<std::uint64_t>(timer->overrun, 2147483647));
}

__attribute__((visibility("default"))) int timer_delete(timer_t id) {
  {
    const Held held;
    if (Timer *timer = world_clock::find_posix(id)) {
      // The slot is freed before the real deletion, after which the kernel may give the same id to
      // a new timer.
      timer->kind = TimerKind::Unused;
      world_clock::refresh_signal_due();
    }
  }
  return REAL(timer_delete)(id);
}

__attribute__((visibility("default"))) int timerfd_create(clockid_t clock, int flags) {
  if (!world_clock::world_timer_clock(clock) || !following()) {
    return REAL(timerfd_create)(clock, flags);
  }
  const int fd = REAL(timerfd_create)(CLOCK_MONOTONIC, flags);
  if (fd < 0) {
    return fd;
  }
  const Held held;
  // A slot may still carry this number from a descriptor closed earlier; left in place,
  // find_descriptor could return it instead of the new one.
  world_clock::forget_descriptor_locked(fd);
  Timer *timer = world_clock::new_timer(TimerKind::Descriptor);
  if (timer == nullptr) {
    REAL(close)(fd);
    errno = EMFILE;
    return -1;
  }
  timer->clock = clock;
  timer->fd = fd;
  return fd;
}

__attribute__((visibility("default"))) int timerfd_settime(int fd, int flags,
                                                           const itimerspec *setting,
                                                           itimerspec *old) {
  const std::int64_t now = thread().now;
  const Held held;
  Timer *timer = world_clock::find_descriptor(fd);
  if (timer == nullptr) {
    return REAL(timerfd_settime)(fd, flags, setting, old);
  }
  if (setting == nullptr || !world_clock::valid(*setting)) {
    errno = EINVAL;
    return -1;
  }
  if (old != nullptr) {
    *old = world_clock::setting_of(*timer, now);
  }
  // No refresh_signal_due is needed afterwards, as descriptor timers raise no signal.
  world_clock::arm(*timer, *setting, (flags & TFD_TIMER_ABSTIME) != 0, now);
  return 0;
}

__attribute__((visibility("default"))) int timerfd_gettime(int fd, itimerspec *value) {
  const std::int64_t now = thread().now;
  const Held held;
  Timer *timer = world_clock::find_descriptor(fd);
  if (timer == nullptr) {
    return REAL(timerfd_gettime)(fd, value);
  }
  // Passed expiries are saved for the next read first, so the time reported is that to the next
  // expiry.
  timer->expirations += world_clock::expire(*timer, now);
  *value = world_clock::setting_of(*timer, now);
  return 0;
}

}  // extern "C"
