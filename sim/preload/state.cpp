/*
 * Keeps each thread's world time and trades messages with the sim, one local socket per thread.
 * following() connects a thread on its first call, and check_in swaps a Hello for a Welcome that
 * brings the clock bases. A wait carries a fresh sequence number and lasts until the Wake with
 * that number, whose time take_world_time merges into the thread and the process. begin_wait,
 * poll_woken and end_wait split this exchange for callers that block elsewhere, and must be paired
 * because they hold the inside count raised. When the channel fails, leave_world clears joined and
 * following() turns false for the whole process.
 */
#include "preload/state.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "preload/real.h"
#include "preload/timers.h"

namespace world_clock {
namespace {

constinit Process the_process;
// The initial-exec model reaches the variable at a fixed offset from the thread pointer, without a
// call into the dynamic linker that might allocate. That matters to calls made from signal
// handlers or early in a thread's life.
constinit thread_local Thread the_thread __attribute__((tls_model("initial-exec")));

// The connections this process holds, so that a new child can drop its parent's.
constexpr int kMostConnections = 512;
constinit std::atomic<int> connections[kMostConnections] = {};
constinit std::atomic<bool> connections_ready{false};

// The table starts out zeroed, and 0 is a valid descriptor, so the first caller marks every slot
// free with -1.
void prepare_connections() {
  if (!connections_ready.exchange(true)) {
    for (std::atomic<int> &slot : connections) {
      slot.store(-1);
    }
  }
}

void take_world_time(const Message &answer) {
  Thread &self = the_thread;
  // Takes the later of the two, as clock readings may have moved the thread ahead of the sim's
  // answer and its time must not run backwards.
  self.now = std::max(self.now, answer.now);
  self.synced = std::max(self.synced, answer.now);
  // Raises the shared maximum without a lock. If latest is 50 and the answer 70 while another
  // thread stores 80, the exchange fails, reloads latest as 80 and the loop ends.
  std::int64_t latest = the_process.latest_world.load();
  while (latest < answer.now &&
         !the_process.latest_world.compare_exchange_weak(latest, answer.now)) {
  }
}

// Reads messages until the wake of this sequence (a welcome or an older wake is left behind).
bool receive_wake(int socket, std::uint32_t sequence, Message &wake) {
  while (receive_message(socket, wake)) {
    if (wake.kind == Kind::Wake && wake.sequence == sequence) {
      take_world_time(wake);
      return true;
    }
  }
  return false;
}

void leave_world() { the_process.joined = false; }

// Ends a wait that something other than the sim's answer ended. The sim answers a wait on a
// robot's device as the robot writes to it, so the answer is mostly there by the time the
// thread sees the bytes: taken then, the wait needs no cancel (which the sim would ignore).
bool cancel_and_receive(std::uint32_t sequence) {
  Thread &self = the_thread;
  Message answered{};
  // Empties the channel without blocking; older wakes found on the way are dropped.
  while (recv(self.socket, &answered, sizeof answered, MSG_DONTWAIT) ==
         static_cast<ssize_t>(sizeof answered)) {
    if (answered.kind == Kind::Wake && answered.sequence == sequence) {
      take_world_time(answered);
      return true;
    }
  }
  Message cancel = message_of(Kind::Cancel);
  cancel.sequence = sequence;
  Message wake{};
  // A Wake of this sequence is awaited even after a cancel. Reading it brings the world's time and
  // keeps it from being left in the channel for the next wait.
  if (!send_message(self.socket, cancel) || !receive_wake(self.socket, sequence, wake)) {
    leave_world();
    return false;
  }
  return true;
}

}  // namespace

Process &process() { return the_process; }
Thread &thread() { return the_thread; }

bool following() {
  Thread &self = the_thread;
  // Must come before the test for a negative socket: kThreadEnded is negative too and would
  // otherwise open a new connection.
  if (!the_process.joined || self.inside != 0 || self.socket == kThreadEnded) {
    return false;
  }
  if (self.socket < 0) {
    const int socket = open_connection();
    // The socket stays at -1 here, so the thread's next call tries to connect again; a failed
    // check-in below is final for the thread.
    if (socket < 0) {
      return false;
    }
    self.socket = socket;
    // A new thread starts from the latest time the process knows, not from 0, and its Hello
    // carries that time.
    self.now = std::max(self.now, the_process.latest_world.load());
    if (!check_in(socket, program_invocation_short_name)) {
      drop_connection(socket);
      REAL(close)(socket);
      self.socket = kThreadEnded;
      return false;
    }
  }
  return true;
}

std::int64_t read_world_now() {
  Thread &self = the_thread;
  // Each reading moves the thread's time on, so a loop that only polls the clock still reaches its
  // deadline, and passes due timers on the way.
  self.now += kStepPerRead;
  if (self.now >= next_signal_due()) {
    fire_due_timers(self.now);
  }
  return self.now;
}

int open_connection() {
  prepare_connections();
  // SOCK_SEQPACKET keeps message boundaries: one recv yields one whole Message, never part of one
  // or two joined.
  const int socket = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (socket < 0) {
    return -1;
  }
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, the_process.address, the_process.address_length);
  // The length counts the address bytes in use instead of relying on a terminating null.
  const auto length =
      static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + the_process.address_length);
  int connected = 0;
  while ((connected = connect(socket, reinterpret_cast<const sockaddr *>(&address), length)) != 0 &&
         errno == EINTR) {
  }
  if (connected != 0) {
    REAL(close)(socket);
    return -1;
  }
  // Recorded so that forget_connections can close it in a child.
  remember_connection(socket);
  return socket;
}

// MSG_NOSIGNAL turns a closed peer into a false result instead of a SIGPIPE that could kill the
// program.
bool send_message(int socket, const Message &message) {
  ssize_t sent = 0;
  while ((sent = send(socket, &message, sizeof message, MSG_NOSIGNAL)) < 0 && errno == EINTR) {
  }
  return sent == static_cast<ssize_t>(sizeof message);
}

bool receive_message(int socket, Message &message) {
  ssize_t got = 0;
  while ((got = recv(socket, &message, sizeof message, 0)) < 0 && errno == EINTR) {
  }
  // A closed connection gives 0 and an error -1, so both fail this test, as does a message of
  // another size.
  return got == static_cast<ssize_t>(sizeof message);
}

Message message_of(Kind kind) {
  Message message{};
  message.kind = kind;
  // The sim knows a thread by its connection and reads who it is from its Hello alone: the
  // waits, many to a robot's command, spare the two calls.
  if (kind == Kind::Hello) {
    message.pid = getpid();
    message.ppid = getppid();
  }
  message.incarnation = the_process.incarnation;
  message.now = the_thread.now;
  // Without a deadline of its own a message carries kNever; the wait functions overwrite it.
  message.deadline = kNever;
  for (int device = 0; device < the_process.device_count; ++device) {
    message.written[device] = the_process.written[device].load();
    message.read[device] = the_process.read[device].load();
  }
  return message;
}

bool check_in(int socket, const char *name) {
  Thread &self = the_thread;
  // While inside is raised, following() is false, so intercepted calls made from a signal handler
  // during the exchange do not use this socket.
  ++self.inside;
  Message hello = message_of(Kind::Hello);
  if (name != nullptr) {
    // The message starts zeroed and its last byte is never written, so a name cut short is still
    // terminated.
    std::strncpy(hello.name, name, sizeof hello.name - 1);
  }
  Message welcome{};
  bool welcomed = send_message(socket, hello);
  while (welcomed && (welcomed = receive_message(socket, welcome)) &&
         welcome.kind != Kind::Welcome) {
  }
  // Only the first welcome sets the bases, with 0 meaning not yet set. Later threads keep them, so
  // all threads convert clock values alike.
  if (welcomed && the_process.monotonic_base == 0) {
    the_process.monotonic_base = welcome.monotonic_base;
    the_process.boottime_base = welcome.boottime_base;
    the_process.realtime_base = welcome.realtime_base;
  }
  if (welcomed) {
    take_world_time(welcome);
  }
  --self.inside;
  return welcomed;
}

void remember_connection(int socket) {
  prepare_connections();
  for (std::atomic<int> &slot : connections) {
    // Set anew for each slot, as a failed exchange overwrites it with the slot's value.
    int empty = -1;
    if (slot.compare_exchange_strong(empty, socket)) {
      return;
    }
  }
}

void drop_connection(int socket) {
  for (std::atomic<int> &slot : connections) {
    int held = socket;
    if (slot.compare_exchange_strong(held, -1)) {
      return;
    }
  }
}

// Closes the recorded sockets except keep; a negative keep spares none. The parent's own
// descriptors stay open, as a child closes only its copies.
void forget_connections(int keep) {
  prepare_connections();
  for (std::atomic<int> &slot : connections) {
    const int socket = slot.load();
    if (socket >= 0 && socket != keep) {
      REAL(close)(socket);
      slot.store(-1);
    }
  }
}

int device_of(int fd) {
  if (the_process.device_count == 0 || fd < 0) {
    return -1;
  }
  struct stat status {};
  if (fstat(fd, &status) != 0 || !S_ISCHR(status.st_mode)) {
    return -1;
  }
  for (int device = 0; device < the_process.device_count; ++device) {
    // Compares the device number, not a path, so a duplicated descriptor or a second name for the
    // device is recognised too.
    if (the_process.devices[device] == status.st_rdev) {
      return device;
    }
  }
  return -1;
}

namespace {

// Mixes the device number in above bit 40 so that equal inode numbers on two file systems differ:
// inode 5 on device 2 gives 2^41 + 5.
std::uint64_t object_of(const struct stat &status) {
  return static_cast<std::uint64_t>(status.st_ino) ^
         (static_cast<std::uint64_t>(status.st_dev) << 40U);
}

bool outside_run(std::uint64_t object) {
  for (int i = 0; i < the_process.outside_count; ++i) {
    if (the_process.outside[i] == object) {
      return true;
    }
  }
  return false;
}

bool local_socket(int fd) {
  int domain = 0;
  socklen_t length = sizeof domain;
  // A descriptor whose domain cannot be read counts as not local, so descriptor_of leaves that
  // socket Outside.
  return getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &length) == 0 && domain == AF_UNIX;
}

}  // namespace

std::uint64_t object_of_status(const struct stat &status) { return object_of(status); }

// Starts from Outside and narrows it down, so a failed fstat or an unrecognised object stays
// Outside. The order matters: timer descriptors are picked out before the general test that would
// make them Inside.
Descriptor descriptor_of(int fd) {
  Descriptor descriptor;
  struct stat status {};
  if (fd < 0 || fstat(fd, &status) != 0) {
    return descriptor;
  }
  descriptor.object = object_of(status);
  if (S_ISCHR(status.st_mode)) {
    for (int device = 0; device < the_process.device_count; ++device) {
      if (the_process.devices[device] == status.st_rdev) {
        descriptor.reach = Reach::Device;
        descriptor.device = device;
      }
    }
    // A character device that is no robot's, such as a terminal, leaves here as Outside but with
    // its object filled in.
    return descriptor;
  }
  if (is_timer_descriptor(fd)) {
    descriptor.reach = Reach::Timer;
    return descriptor;
  }
  if (outside_run(descriptor.object) || (S_ISSOCK(status.st_mode) && !local_socket(fd))) {
    return descriptor;
  }
  descriptor.reach = Reach::Inside;
  // Regular files, directories and block devices are not shared; pipes, sockets and the like are.
  descriptor.shared =
      !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode) && !S_ISBLK(status.st_mode);
  return descriptor;
}

// Sends and goes on: no answer is read, so the caller does not block for the sim.
void touched(std::uint64_t object) {
  Message touch = message_of(Kind::Touched);
  touch.objects[0] = object;
  touch.object_count = 1;
  send_message(the_thread.socket, touch);
}

// An address means something only within one process, so the incarnation is mixed in to tell equal
// addresses under different incarnations apart. Key 0 stays 0, for no object.
std::uint64_t object_at(std::uintptr_t key) { return key == 0 ? 0 : key ^ the_process.incarnation; }

void released(std::uintptr_t key) { touched(object_at(key)); }

namespace {

constexpr int kMostWaited = 256;
constinit std::atomic<std::uintptr_t> waited[kMostWaited] = {};
constinit std::atomic<int> waiting_threads{0};

}  // namespace

void note_waiting(std::uintptr_t key) {
  // Counted before a slot is sought, so a wait that finds the table full still shows in
  // waiting_threads, which waited_on relies on. Key 0 takes no slot, since 0 marks a free one, but
  // is counted.
  waiting_threads.fetch_add(1);
  for (std::atomic<std::uintptr_t> &slot : waited) {
    std::uintptr_t empty = 0;
    if (slot.compare_exchange_strong(empty, key)) {
      return;
    }
  }
}

void note_done(std::uintptr_t key) {
  for (std::atomic<std::uintptr_t> &slot : waited) {
    std::uintptr_t held = key;
    if (slot.compare_exchange_strong(held, 0)) {
      // Clears one slot only: other threads waiting on the same key have slots of their own.
      break;
    }
  }
  waiting_threads.fetch_sub(1);
}

bool waited_on(std::uintptr_t key) {
  if (waiting_threads.load() == 0) {
    return false;
  }
  for (const std::atomic<std::uintptr_t> &slot : waited) {
    if (slot.load() == key) {
      return true;
    }
  }
  // More waits than the table holds: say so anyway.
  return waiting_threads.load() > kMostWaited;
}

Woken wait_until(std::int64_t deadline, const sigset_t *mask) {
  WaitRequest request;
  request.deadline = deadline;
  return wait_in_world(request, nullptr, 0, mask);
}

Woken wait_in_world(const WaitRequest &request, pollfd *watch, int watch_count,
                    const sigset_t *mask) {
  Woken woken;
  Thread &self = the_thread;
  ++self.inside;
  Message wait = message_of(Kind::Wait);
  // A new number for each wait lets receive_wake tell this wait's answer from a late one to an
  // earlier wait.
  wait.sequence = ++self.sequence;
  wait.deadline = request.deadline;
  wait.devices = request.devices;
  wait.on = request.on;
  wait.child = request.child;
  wait.object_count = static_cast<std::uint32_t>(request.object_count);
  for (int i = 0; i < request.object_count; ++i) {
    wait.objects[i] = request.objects[i];
  }
  if (request.many_objects) {
    wait.flags |= kManyObjects;
  }
  // Reads and clears the mark in one step, so only one wait reports it.
  if (the_process.devices_found_empty.exchange(0) != 0) {
    wait.flags |= kDevicesFoundEmpty;
  }
  if (!send_message(self.socket, wait)) {
    leave_world();
    --self.inside;
    return woken;
  }
  constexpr int kOnStack = 64;
  pollfd on_stack[kOnStack + 1];
  pollfd *entries = on_stack;
  // One more entry is needed for the sim's socket: 63 descriptors make 64 entries on the stack,
  // while 64 descriptors go to the heap as 65.
  if (watch_count >= kOnStack) {
    entries = static_cast<pollfd *>(std::malloc(sizeof(pollfd) * (watch_count + 1)));
    if (entries == nullptr) {
      entries = on_stack;
      // Without memory only the sim's socket is watched, so the wait still ends in world time.
      watch_count = 0;
    }
  }
  entries[0] = {self.socket, POLLIN, 0};
  for (int i = 0; i < watch_count; ++i) {
    // Works on a copy: the caller's revents are not filled in, and it learns only through by_other
    // that something is ready.
    entries[i + 1] = watch[i];
    entries[i + 1].revents = 0;
  }
  for (;;) {
    // No real timeout: a deadline arrives as the sim's answer. ppoll sets the mask and waits in
    // one step, so no signal slips in between.
    const int ready = REAL(ppoll)(entries, static_cast<nfds_t>(watch_count) + 1, nullptr, mask);
    if (ready < 0 && errno != EINTR) {
      // The channel cannot be watched: wait for the answer alone.
      Message wake{};
      if (!receive_wake(self.socket, wait.sequence, wake)) {
        leave_world();
      }
      woken.why = wake.why;
      break;
    }
    // If the sim's answer and a watched descriptor are ready together, the answer wins and
    // by_other stays false.
    if (ready < 0 || (ready > 0 && (entries[0].revents & POLLIN) == 0)) {
      woken.interrupted = ready < 0;
      woken.by_other = ready > 0;
      // why stays Cancelled even if cancel_and_receive finds that the sim had already answered.
      woken.why = Why::Cancelled;
      cancel_and_receive(wait.sequence);
      break;
    }
    if (ready > 0) {
      Message wake{};
      if (!receive_wake(self.socket, wait.sequence, wake)) {
        leave_world();
      }
      woken.why = wake.why;
      break;
    }
  }
  if (entries != on_stack) {
    std::free(entries);
  }
  --self.inside;
  return woken;
}

void begin_wait(std::int64_t deadline, WaitOn on, pid_t child, std::uint64_t object) {
  Thread &self = the_thread;
  // Stays raised until end_wait, so intercepted calls that this thread makes in between go to the
  // real functions.
  ++self.inside;
  Message wait = message_of(Kind::Wait);
  wait.sequence = ++self.sequence;
  wait.deadline = deadline;
  wait.on = on;
  wait.child = child;
  if (object != 0) {
    wait.objects[0] = object;
    wait.object_count = 1;
  }
  self.pending = send_message(self.socket, wait);
  // With pending false, poll_woken reports true at once and the caller's loop ends instead of
  // waiting for an answer that cannot come.
  if (!self.pending) {
    leave_world();
  }
}

bool poll_woken() {
  Thread &self = the_thread;
  if (!self.pending) {
    return true;
  }
  Message wake{};
  while (recv(self.socket, &wake, sizeof wake, MSG_DONTWAIT) == sizeof wake) {
    if (wake.kind == Kind::Wake && wake.sequence == self.sequence) {
      take_world_time(wake);
      self.pending = false;
      return true;
    }
  }
  return false;
}

void end_wait() {
  Thread &self = the_thread;
  if (self.pending) {
    // Ending early, as when a lock was obtained, still reads the Wake, so the thread takes on the
    // world's time.
    cancel_and_receive(self.sequence);
    self.pending = false;
  }
  --self.inside;
}

void catch_up() {
  Thread &self = the_thread;
  // Clock readings move now past synced without telling the sim. A wait until now itself closes
  // that gap; with no gap no message is sent.
  if (self.now > self.synced) {
    wait_until(self.now, nullptr);
  }
}

bool ask(Message &request) {
  Thread &self = the_thread;
  ++self.inside;
  request.sequence = ++self.sequence;
  Message answer{};
  const bool answered =
      send_message(self.socket, request) && receive_wake(self.socket, request.sequence, answer);
  if (!answered) {
    leave_world();
  }
  --self.inside;
  return answered;
}

void report_counts() {
  Thread &self = the_thread;
  send_message(self.socket, message_of(Kind::Counts));
}

// Clocks not listed, such as CPU time, keep running in real time.
bool is_world_clock(clockid_t clock) {
  switch (clock) {
    case CLOCK_REALTIME:
    case CLOCK_REALTIME_COARSE:
    case CLOCK_TAI:
    case CLOCK_MONOTONIC:
    case CLOCK_MONOTONIC_COARSE:
    case CLOCK_MONOTONIC_RAW:
    case CLOCK_BOOTTIME:
      return true;
    default:
      return false;
  }
}

namespace {

std::int64_t base_of(clockid_t clock) {
  switch (clock) {
    case CLOCK_REALTIME:
    case CLOCK_REALTIME_COARSE:
      return the_process.realtime_base;
    case CLOCK_TAI:
      return the_process.realtime_base + the_process.tai_offset;
    case CLOCK_BOOTTIME:
      return the_process.boottime_base;
    default:
      return the_process.monotonic_base;
  }
}

}  // namespace

std::int64_t ns_of(const timespec &value) {
  return static_cast<std::int64_t>(value.tv_sec) * 1000000000 + value.tv_nsec;
}

timespec timespec_of(std::int64_t ns) {
  timespec value{};
  value.tv_sec = static_cast<time_t>(ns / 1000000000);
  value.tv_nsec = static_cast<long>(ns % 1000000000);
  // Division truncates towards zero, so a negative time needs a carry: -1 ns gives 0 s and -1 ns,
  // which becomes -1 s and 999999999 ns.
  if (value.tv_nsec < 0) {
    value.tv_nsec += 1000000000;
    --value.tv_sec;
  }
  return value;
}

// With a base of 5 s, a clock value of 7 s is world time 2000000000 ns; clock_value_of does the
// reverse.
std::int64_t world_of(clockid_t clock, const timespec &value) {
  return ns_of(value) - base_of(clock);
}

timespec clock_value_of(clockid_t clock, std::int64_t world) {
  return timespec_of(base_of(clock) + world);
}

}  // namespace world_clock
