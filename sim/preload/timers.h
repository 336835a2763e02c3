// Alarms, interval timers, POSIX timers and timer descriptors on the world's clock. The kernel's
// own timers are never armed: a timer's expiry is world time, and the thread that finds it due
// (after a wait, or at a clock reading past it) raises its signal.
#pragma once

#include <csignal>
#include <cstdint>
#include <ctime>

namespace world_clock {

// The world time of the earliest timer that raises a signal, or kNever.
std::int64_t next_signal_due();
// Raises the signals of the timers due at now; true when this thread ran a handler for one.
bool fire_due_timers(std::int64_t now);
// The same with the thread's signal mask set to mask (when given) meanwhile, as in a ppoll.
bool fire_due_timers_under(const sigset_t *mask, std::int64_t now);
// In a new child: alarms and POSIX timers are not inherited.
void clear_timers_after_fork();

// Timer descriptors (timerfd).
bool is_timer_descriptor(int fd);
std::int64_t timer_descriptor_due(int fd);              // its next expiry, or kNever
bool timer_descriptor_ready(int fd, std::int64_t now);  // it has expired at least once by now
void forget_timer_descriptor(int fd);
// read() of a timer descriptor: the expirations by now, waiting for one when it is blocking.
long read_timer_descriptor(int fd, void *buffer, unsigned long size);

}  // namespace world_clock
