// Waits on other threads in world time: locks, condition variables, semaphores, joins and
// signals. The thread tells the sim that it waits (and on what), then waits in the C library
// a few real milliseconds at a time, looking in between whether the sim has answered: at its
// deadline, or because the thread that held the lock or signalled the condition said so
// (released() below), in which case it tells the sim again that it waits, if it still does.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <pthread.h>
#include <semaphore.h>

#include "preload/real.h"
#include "preload/state.h"
#include "preload/timers.h"

namespace world_clock {
namespace {

constexpr std::int64_t kLookEvery = 2000000;  // real ns between looks at the sim's answer

timespec real_soon() {
  timespec now{};
  // Must be the real clock, as the C library measures the attempt's deadline in real time. At
  // 4.999 s this gives 5 s and 1000000 ns.
  REAL(clock_gettime)(CLOCK_MONOTONIC, &now);
  return timespec_of(ns_of(now) + kLookEvery);
}

// The clock a condition variable measures its deadlines on, as the C library keeps it.
clockid_t clock_of(const pthread_cond_t *condition) {
  constexpr unsigned kMonotonic = 2;
  // Reads a flag bit in glibc's internal layout of the condition variable, so it depends on that
  // layout.
  return (condition->__data.__wrefs & kMonotonic) != 0 ? CLOCK_MONOTONIC : CLOCK_REALTIME;
}

// The pthread functions ignore handled signals, as they may not return EINTR; semaphore waits and
// sigtimedwait are interrupted.
enum class Signals { Interrupt, Ignore };

template <typename Attempt>
int timed_wait_noted(Thread &self, std::int64_t deadline, std::uintptr_t on, Attempt attempt,
                     Signals signals);

// Runs attempt (with a real deadline a moment away) until it succeeds, fails otherwise than
// by timing out, or the world reaches deadline: then ETIMEDOUT. A timer's signal handled
// meanwhile ends it with EINTR when signals interrupt it.
template <typename Attempt>
int timed_wait(std::int64_t deadline, std::uintptr_t on, Attempt attempt,
               Signals signals = Signals::Interrupt) {
  Thread &self = thread();
  // Noted around the whole loop and not per round, so a release that falls between two rounds
  // still sees a waiter and tells the sim.
  note_waiting(on);
  const int result = timed_wait_noted(self, deadline, on, attempt, signals);
  note_done(on);
  return result;
}

template <typename Attempt>
int timed_wait_noted(Thread &self, std::int64_t deadline, std::uintptr_t on, Attempt attempt,
                     Signals signals) {
  for (;;) {
    // A deadline already past returns here, before any attempt and without a message to the sim.
    if (self.now >= deadline) {
      return ETIMEDOUT;
    }
    // The earlier of the two, so that a timer of this process falling due in mid-wait is fired on
    // time; the loop then waits on for the rest.
    begin_wait(std::min(deadline, next_signal_due()), WaitOn::Others, 0, object_at(on));
    int result = ETIMEDOUT;
    // The attempt comes first, so it runs at least once per round. Each timeout costs about 2 ms
    // of real time before the sim's answer is looked at again.
    while ((result = attempt(real_soon())) == ETIMEDOUT && !poll_woken()) {
    }
    // Has to come before the timers: it brings self.now up to date and lowers inside, so that
    // calls from a handler follow the world's clock again.
    end_wait();
    const bool handled = fire_due_timers(self.now);
    // Success wins over a signal: a lock or semaphore already obtained must be reported, or the
    // caller would not know that it holds it.
    if (result != ETIMEDOUT) {
      return result;
    }
    if (handled && signals == Signals::Interrupt) {
      return EINTR;
    }
    if (!process().joined) {
      return ETIMEDOUT;  // the sim has gone
    }
  }
}

// The same for the functions that report by errno.
template <typename Attempt>
int timed_wait_errno(std::int64_t deadline, std::uintptr_t on, Attempt attempt) {
  // Turns -1 with errno into an error number, which timed_wait needs to tell a timeout from a real
  // failure, and back again below.
  const int result = timed_wait(
      deadline, on, [&](const timespec &soon) { return attempt(soon) == 0 ? 0 : errno; });
  if (result != 0) {
    errno = result;
    return -1;
  }
  return 0;
}

}  // namespace
}  // namespace world_clock

using world_clock::following;
using world_clock::WaitOn;

extern "C" {

__attribute__((visibility("default"))) int pthread_mutex_clocklock(pthread_mutex_t *mutex,
                                                                   clockid_t clock,
                                                                   const timespec *deadline) {
  if (!world_clock::is_world_clock(clock) || !following()) {
    return REAL(pthread_mutex_clocklock)(mutex, clock, deadline);
  }
  // A free mutex is taken without a message to the sim. Results other than EBUSY, errors included,
  // are final.
  const int tried = REAL(pthread_mutex_trylock)(mutex);
  if (tried != EBUSY) {
    return tried;
  }
  return world_clock::timed_wait(
      world_clock::world_of(clock, *deadline), world_clock::key_of(mutex),
      [&](const timespec &soon) {
        // The short deadline comes from real_soon and so is on CLOCK_MONOTONIC, whichever clock
        // the caller named.
        return REAL(pthread_mutex_clocklock)(mutex, CLOCK_MONOTONIC, &soon);
      },
      world_clock::Signals::Ignore);
}

__attribute__((visibility("default"))) int pthread_mutex_lock(pthread_mutex_t *mutex) {
  if (!following()) {
    return REAL(pthread_mutex_lock)(mutex);
  }
  const int tried = REAL(pthread_mutex_trylock)(mutex);
  // Relocking an error-checking mutex also gives EBUSY here; the attempt below then returns
  // EDEADLK, which ends the wait.
  if (tried != EBUSY) {
    return tried;
  }
  return world_clock::timed_wait(
      world_clock::kNever, world_clock::key_of(mutex),
      [&](const timespec &soon) {
        return REAL(pthread_mutex_clocklock)(mutex, CLOCK_MONOTONIC, &soon);
      },
      world_clock::Signals::Ignore);
}

__attribute__((visibility("default"))) int pthread_mutex_timedlock(pthread_mutex_t *mutex,
                                                                   const timespec *deadline) {
  if (!following()) {
    return REAL(pthread_mutex_timedlock)(mutex, deadline);
  }
  // The deadline of pthread_mutex_timedlock is defined on CLOCK_REALTIME.
  return pthread_mutex_clocklock(mutex, CLOCK_REALTIME, deadline);
}

__attribute__((visibility("default"))) int pthread_mutex_unlock(pthread_mutex_t *mutex) {
  if (!following()) {
    return REAL(pthread_mutex_unlock)(mutex);
  }
  // Unlocks before telling the sim, so that a waiter it wakes can find the mutex free. Afterwards
  // only the address is used, as another thread may already have destroyed the mutex.
  const int result = REAL(pthread_mutex_unlock)(mutex);
  if (result == 0 && world_clock::waited_on(world_clock::key_of(mutex))) {
    world_clock::released(world_clock::key_of(mutex));
  }
  return result;
}

__attribute__((visibility("default"))) int pthread_cond_clockwait(pthread_cond_t *condition,
                                                                  pthread_mutex_t *mutex,
                                                                  clockid_t clock,
                                                                  const timespec *deadline) {
  if (!world_clock::is_world_clock(clock) || !following()) {
    return REAL(pthread_cond_clockwait)(condition, mutex, clock, deadline);
  }
  // There is nothing to try first, as a condition keeps no state. Each attempt gives up the mutex
  // while it waits and holds it again on return, so the caller owns it between rounds too.
  return world_clock::timed_wait(
      world_clock::world_of(clock, *deadline), world_clock::key_of(condition),
      [&](const timespec &soon) {
        return REAL(pthread_cond_clockwait)(condition, mutex, CLOCK_MONOTONIC, &soon);
      },
      world_clock::Signals::Ignore);
}

__attribute__((visibility("default"))) int pthread_cond_timedwait(pthread_cond_t *condition,
                                                                  pthread_mutex_t *mutex,
                                                                  const timespec *deadline) {
  if (!following()) {
    // glibc also keeps an older implementation with another condition layout, which a lookup
    // without a version may find.
    return REAL_VERSION(pthread_cond_timedwait, "GLIBC_2.3.2")(condition, mutex, deadline);
  }
  // The clock is a property of the condition, set by its attributes, and not an argument of this
  // call.
  return pthread_cond_clockwait(condition, mutex, world_clock::clock_of(condition), deadline);
}

__attribute__((visibility("default"))) int pthread_cond_wait(pthread_cond_t *condition,
                                                             pthread_mutex_t *mutex) {
  if (!following()) {
    return REAL_VERSION(pthread_cond_wait, "GLIBC_2.3.2")(condition, mutex);
  }
  const int result = world_clock::timed_wait(
      world_clock::kNever, world_clock::key_of(condition),
      [&](const timespec &soon) {
        return REAL(pthread_cond_clockwait)(condition, mutex, CLOCK_MONOTONIC, &soon);
      },
      world_clock::Signals::Ignore);
  // pthread_cond_wait has no timeout to report. When the sim has gone, the caller sees a spurious
  // wakeup and tests its condition again.
  return result == ETIMEDOUT ? 0 : result;
}

__attribute__((visibility("default"))) int pthread_cond_signal(pthread_cond_t *condition) {
  if (!following()) {
    return REAL_VERSION(pthread_cond_signal, "GLIBC_2.3.2")(condition);
  }
  // Signals first and tells the sim second, as with unlocking; the sim's message wakes the
  // world-time side of the wait, not the C library's.
  const int result = REAL_VERSION(pthread_cond_signal, "GLIBC_2.3.2")(condition);
  if (world_clock::waited_on(world_clock::key_of(condition))) {
    world_clock::released(world_clock::key_of(condition));
  }
  return result;
}

__attribute__((visibility("default"))) int pthread_cond_broadcast(pthread_cond_t *condition) {
  if (!following()) {
    return REAL_VERSION(pthread_cond_broadcast, "GLIBC_2.3.2")(condition);
  }
  const int result = REAL_VERSION(pthread_cond_broadcast, "GLIBC_2.3.2")(condition);
  if (world_clock::waited_on(world_clock::key_of(condition))) {
    // One message is enough for all waiters, as they wait on the same object.
    world_clock::released(world_clock::key_of(condition));
  }
  return result;
}

__attribute__((visibility("default"))) int sem_clockwait(sem_t *semaphore, clockid_t clock,
                                                         const timespec *deadline) {
  if (!world_clock::is_world_clock(clock) || !following()) {
    return REAL(sem_clockwait)(semaphore, clock, deadline);
  }
  // Any failure, not only a count of 0, goes on to the wait, where the attempt reports a real
  // error.
  if (REAL(sem_trywait)(semaphore) == 0) {
    return 0;
  }
  return world_clock::timed_wait_errno(
      world_clock::world_of(clock, *deadline), world_clock::key_of(semaphore),
      [&](const timespec &soon) { return REAL(sem_clockwait)(semaphore, CLOCK_MONOTONIC, &soon); });
}

__attribute__((visibility("default"))) int sem_timedwait(sem_t *semaphore,
                                                         const timespec *deadline) {
  if (!following()) {
    return REAL(sem_timedwait)(semaphore, deadline);
  }
  // Like the mutex's, this deadline is on CLOCK_REALTIME.
  return sem_clockwait(semaphore, CLOCK_REALTIME, deadline);
}

__attribute__((visibility("default"))) int sem_wait(sem_t *semaphore) {
  if (!following()) {
    return REAL(sem_wait)(semaphore);
  }
  if (REAL(sem_trywait)(semaphore) == 0) {
    return 0;
  }
  // Even without a deadline, a handled timer signal ends this with -1 and EINTR.
  return world_clock::timed_wait_errno(
      world_clock::kNever, world_clock::key_of(semaphore),
      [&](const timespec &soon) { return REAL(sem_clockwait)(semaphore, CLOCK_MONOTONIC, &soon); });
}

__attribute__((visibility("default"))) int sem_post(sem_t *semaphore) {
  if (!following()) {
    return REAL(sem_post)(semaphore);
  }
  const int result = REAL(sem_post)(semaphore);
  // A failed post, such as one past the semaphore's maximum, releases nothing and so is not
  // announced.
  if (result == 0 && world_clock::waited_on(world_clock::key_of(semaphore))) {
    world_clock::released(world_clock::key_of(semaphore));
  }
  return result;
}

__attribute__((visibility("default"))) int pthread_join(pthread_t thread, void **result) {
  if (!following()) {
    return REAL(pthread_join)(thread, result);
  }
  // EBUSY means that the thread still runs; a finished one is joined here at once.
  const int tried = REAL(pthread_tryjoin_np)(thread, result);
  if (tried != EBUSY) {
    return tried;
  }
  // A thread that ends says so (as the release of its own pthread_t's object).
  return world_clock::timed_wait(
      world_clock::kNever, thread,
      [&](const timespec &soon) {
        // The key of this wait is the pthread_t value itself, not the address of a variable.
        return REAL(pthread_clockjoin_np)(thread, result, CLOCK_MONOTONIC, &soon);
      },
      world_clock::Signals::Ignore);
}

__attribute__((visibility("default"))) int sigtimedwait(const sigset_t *set, siginfo_t *info,
                                                        const timespec *timeout) {
  if (!following()) {
    return REAL(sigtimedwait)(set, info, timeout);
  }
  const timespec none{0, 0};
  // A zero timeout takes a signal that is already pending without involving the sim. Errors other
  // than EAGAIN go back with errno as set.
  const int taken = REAL(sigtimedwait)(set, info, &none);
  if (taken > 0 || errno != EAGAIN) {
    return taken;
  }
  world_clock::Thread &self = world_clock::thread();
  // The timeout is a duration, so it counts from the thread's own time; a null one waits without
  // limit.
  const std::int64_t deadline =
      timeout == nullptr ? world_clock::kNever : self.now + world_clock::ns_of(*timeout);
  int signal_number = -1;
  // Key 0: no object stands for a signal, so no release announces it and the looks below must find
  // it.
  const int result = world_clock::timed_wait(deadline, 0, [&](const timespec &) {
    // sigtimedwait takes a duration, not a deadline, so the attempt ignores its argument and waits
    // 2 ms.
    const timespec look{0, world_clock::kLookEvery};
    signal_number = REAL(sigtimedwait)(set, info, &look);
    if (signal_number < 0 && errno == EAGAIN) {
      // A timer of this process may be due now: its signal is raised by then.
      world_clock::fire_due_timers(self.now);
      // Looks again without waiting, so that a signal the timer has just raised is taken in this
      // same attempt.
      signal_number = REAL(sigtimedwait)(set, info, &none);
    }
    // Signal numbers are positive, so success becomes 0 and the number is kept aside. EAGAIN
    // becomes ETIMEDOUT, which keeps timed_wait going.
    return signal_number > 0 ? 0 : (errno == EAGAIN ? ETIMEDOUT : errno);
  });
  if (result == 0) {
    return signal_number;
  }
  // sigtimedwait reports an expired timeout as EAGAIN, not ETIMEDOUT.
  errno = result == ETIMEDOUT ? EAGAIN : result;
  return -1;
}

__attribute__((visibility("default"))) int sigwaitinfo(const sigset_t *set, siginfo_t *info) {
  return sigtimedwait(set, info, nullptr);
}

}  // extern "C"
