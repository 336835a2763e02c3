// What a program's threads and the sim say to each other about world time. Both ends include
// this header: the preload library in every program the sim starts, and the sim's ClockServer.
// Every message is one datagram of a SOCK_SEQPACKET unix socket, one connection per thread.
#pragma once

#include <cstdint>

namespace world_clock {

// The environment that the sim gives its programs.
inline constexpr char kAddressVariable[] = "QUOMC_WORLD_CLOCK";  // "@name" (abstract) or a path
inline constexpr char kDevicesVariable[] =
    "QUOMC_WORLD_DEVICES";  // "major:minor,..." robots' order
// The pipes and sockets that lead out of the run ("device:inode,..."): the sim's own standard
// descriptors. A wait on one of them (or on a terminal) holds the world's clock.
inline constexpr char kOutsideVariable[] = "QUOMC_WORLD_OUTSIDE";

inline constexpr int kMostDevices = 64;  // a bit each in Message::devices
inline constexpr std::int64_t kNever = INT64_MAX;
inline constexpr std::int64_t kStepPerRead = 1000;  // what every reading of a clock costs, in ns

enum class Kind : std::uint32_t {
  Hello = 1,  // a thread joins: pid, ppid, incarnation, name
  Wait,       // the thread blocks until deadline, a device in devices, or (on) its own kind
  Cancel,     // the wait of this sequence ended for another reason: answer it now
  Counts,     // the process's byte counts changed (after a write to a robot's device)
  Exec,       // pid is about to become the program name: expect it to check in again
  Spawned,    // pid was started without passing here (posix_spawn): expect it
  Touched,    // the process wrote to or closed the pipe or socket objects[0]
  Welcome,    // the sim's answer to Hello: now and the clocks' bases
  Wake,       // the sim's answer to Wait: now and why
  Restart,    // the robots in devices start afresh (their world: pose, wheels, noise); a Wake
              // of the same sequence answers once they have
};

// What a wait waits on besides its deadline and devices.
enum class WaitOn : std::uint32_t {
  Time = 0,  // time and the devices only
  Others,    // something that another thread or program of the run ends (a lock, a descriptor)
  Child,     // a child process: child > 0 that one, otherwise any of the process's children
};

enum class Why : std::uint32_t { Deadline = 0, Device, Cancelled, Object };

inline constexpr int kMostObjects = 8;

struct Message {
  Kind kind;
  WaitOn on;
  Why why;
  std::uint32_t sequence;
  std::uint64_t devices;  // a bit per robot, in the robots' order
  std::uint32_t flags;
  std::int32_t pid;
  std::int32_t ppid;
  std::int32_t child;
  std::uint64_t incarnation;    // one process image: a new one after fork and after exec
  std::int64_t now;             // world ns: the thread's own clock (to the sim), the world's (back)
  std::int64_t deadline;        // world ns, kNever for none
  std::int64_t monotonic_base;  // Welcome: the sim's CLOCK_MONOTONIC at world time 0, in ns
  std::int64_t boottime_base;
  std::int64_t realtime_base;
  std::uint64_t written[kMostDevices];  // bytes the process wrote to each device so far
  std::uint64_t read[kMostDevices];     // bytes the process read from each device so far
  // A wait's pipes and sockets within the run (their inodes), which another thread or program
  // of the run may write to or close.
  std::uint64_t objects[kMostObjects];
  std::uint32_t object_count;
  std::uint32_t object_reserved;
  char name[256];
};

// One datagram each way, far below what a SOCK_SEQPACKET socket's buffer holds.
static_assert(sizeof(Message) <= 2048);

// Wait flags: the devices of the last wake held nothing when looked at (their bytes went to
// another reader, or the line discipline holds them): the sim counts them as read.
inline constexpr std::uint32_t kDevicesFoundEmpty = 1;
// The wait is on more objects than a message holds: any object's change wakes it.
inline constexpr std::uint32_t kManyObjects = 2;

}  // namespace world_clock
