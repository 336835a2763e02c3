// A process's and a thread's place on the world's clock: the channel to the sim, the thread's
// own reading of world time, and the robots' devices.
#pragma once

#include <atomic>
#include <csignal>
#include <cstdint>
#include <poll.h>
#include <sys/stat.h>
#include <sys/types.h>

#include "preload/clock_protocol.h"

namespace world_clock {

struct Process {
  bool joined = false;  // the sim named a clock and this process checked in
  char address[108] = {};
  int address_length = 0;
  std::uint64_t incarnation = 0;
  dev_t devices[kMostDevices] = {};
  int device_count = 0;
  std::int64_t monotonic_base = 0;
  std::int64_t boottime_base = 0;
  std::int64_t realtime_base = 0;
  std::int64_t tai_offset = 0;
  pid_t pid = 0;  // the process that joined (a vfork child shares this memory, not the pid)
  std::atomic<std::uint64_t> written[kMostDevices] = {};
  std::atomic<std::uint64_t> read[kMostDevices] = {};
  std::atomic<std::int64_t> latest_world{0};  // the latest world time any thread was given
  std::atomic<std::uint32_t> devices_found_empty{0};
  std::uint64_t outside[32] = {};
  int outside_count = 0;
};

// A thread's socket once the thread has ended: it never joins again.
inline constexpr int kThreadEnded = -2;

struct Thread {
  int socket = -1;
  std::int64_t now = 0;     // world ns
  std::int64_t synced = 0;  // the world's time at the last answer of the sim
  std::uint32_t sequence = 0;
  bool pending = false;  // a wait begun by begin_wait that the sim has not answered
  int inside = 0;  // in this library's own messaging: a signal handler's calls go straight through
};

Process &process();
Thread &thread();

// Whether this thread follows the world's clock now (it joins on its first call if it can).
bool following();

// The thread's reading of a clock: its world time, one step later than the last reading.
std::int64_t read_world_now();

// Opens a new connection to the sim, marked close-on-exec; -1 when it cannot.
int open_connection();
bool send_message(int socket, const Message &message);
// Reads one message; false when the connection is gone. Signals are retried.
bool receive_message(int socket, Message &message);
// Makes a message of this process's counts.
Message message_of(Kind kind);
// Says hello on this socket and reads the sim's welcome; false when the sim is not there.
bool check_in(int socket, const char *name);
// Forgets every connection this process inherited (in a new child, before it checks in).
void forget_connections(int keep);
void remember_connection(int socket);
void drop_connection(int socket);

// The device's robot index, or -1 for any other descriptor.
int device_of(int fd);

// What a descriptor is to the world's clock: a robot's device; a timer descriptor of this
// library; a pipe, socket or other object within the run, which the run's own threads write
// to or close; or one that leads out of the run (a terminal, the sim's standard descriptors,
// a network socket), which only the world outside ends a wait on.
enum class Reach { Device, Timer, Inside, Outside };
struct Descriptor {
  Reach reach = Reach::Outside;
  int device = -1;
  std::uint64_t object = 0;
  bool shared = false;  // a pipe, socket or event object, which another may be waiting on
};
Descriptor descriptor_of(int fd);
std::uint64_t object_of_status(const struct stat &status);
// Tells the sim that this process wrote to or closed an object within the run.
void touched(std::uint64_t object);
// What a lock, condition, semaphore or thread is to the sim: a key of it in this process (its
// address, or a thread's id; 0 for none); and the word that a wait on it may end now.
std::uint64_t object_at(std::uintptr_t key);
void released(std::uintptr_t key);
// The objects that threads of this process wait on now, so that releasing one that nobody
// waits on costs no message.
void note_waiting(std::uintptr_t key);
void note_done(std::uintptr_t key);
bool waited_on(std::uintptr_t key);

template <typename Object>
std::uintptr_t key_of(const Object *object) {
  return reinterpret_cast<std::uintptr_t>(object);
}

// A wait in world time: until deadline (world ns), or a robot in devices writes, or an object
// in objects is written to or closed.
struct WaitRequest {
  std::int64_t deadline = kNever;
  std::uint64_t devices = 0;
  WaitOn on = WaitOn::Time;
  pid_t child = 0;
  std::uint64_t objects[kMostObjects] = {};
  int object_count = 0;
  bool many_objects = false;
};

struct Woken {
  bool interrupted = false;  // a signal came first: the wait was cancelled
  bool by_other = false;     // one of the watched descriptors became ready first
  Why why = Why::Deadline;
};

// Blocks this thread in world time until the deadline (world ns) or until a robot in devices
// wrote, or the sim answers a wait of that kind. Meanwhile the descriptors in watch (if any)
// are watched in real time, and end the wait when ready. mask, when given, is the signal mask
// during the wait (as ppoll's).
Woken wait_in_world(const WaitRequest &request, pollfd *watch, int watch_count,
                    const sigset_t *mask);
// A wait on time alone.
Woken wait_until(std::int64_t deadline, const sigset_t *mask);

// A wait that the thread does itself (on a lock, a child, a signal): begin_wait tells the sim,
// end_wait ends it and takes the world's time. Between them, poll_woken() says whether the sim
// has answered (the deadline came).
// object: what the wait is on (a lock, a condition), so that the thread that releases it
// wakes the wait in world time; 0 for none.
void begin_wait(std::int64_t deadline, WaitOn on, pid_t child, std::uint64_t object = 0);
bool poll_woken();
void end_wait();

// Brings the world up to this thread's own time before it acts on a robot (a busy wait's end).
void catch_up();
// Sends request (its sequence is set here) and waits, holding the clock, for the sim's answer;
// false when the sim has gone.
bool ask(Message &request);
void report_counts();

// Clock conversions: the world ns of a clock's value, and a clock's value of world ns.
bool is_world_clock(clockid_t clock);
std::int64_t world_of(clockid_t clock, const timespec &value);
timespec clock_value_of(clockid_t clock, std::int64_t world);
std::int64_t ns_of(const timespec &value);
timespec timespec_of(std::int64_t ns);

}  // namespace world_clock
