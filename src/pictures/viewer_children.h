// The processes rDisplayPicture starts: how they are signalled, and the record of those left
// running after a call, each reaped by its own pid once it has ended. The record may be used
// from several threads at once.
//
// A viewer is signalled through a pidfd where the kernel has them (Linux 5.3 and later), so
// that a viewer which has been reaped, by the library or by the client, can never stand for
// another process that got its pid. Where pidfds are missing, it is signalled by its pid; the
// library then relies on never reaping a viewer while its timer may still signal it.
#pragma once

#include <optional>
#include <sys/types.h>

namespace quomc {

struct Child {
  pid_t pid = -1;
  int pidfd = -1;  // -1 where the kernel has no pidfds, or none could be opened
};

// The child of pid with a pidfd for it, opened at once after its fork.
Child with_pidfd(pid_t pid);

// Sends signal to child, through its pidfd where it has one.
void signal_child(const Child &child, int signal);

// The wait status of child once it has ended within milliseconds; it is reaped then.
std::optional<int> reap_if_ended_within(const Child &child, int milliseconds);

// Waits for pid to end and reaps it; gives its wait status.
int wait_for(pid_t pid);

// Kills child with SIGKILL and reaps it; gives its wait status.
int kill_and_reap(const Child &child);

// Remembers a viewer left running, and its timer (-1 for none).
void leave_running(pid_t viewer, pid_t timer);

// Reaps every remembered child that has ended. A viewer is reaped only once its timer has
// been, so that its pid stays its own for as long as the timer may signal it.
void reap_ended_children();

}  // namespace quomc
