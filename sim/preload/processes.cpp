// A process's life on the world's clock: it checks in when it starts, each new thread and each
// forked child on a connection of its own made before it runs (so that the sim never finds the
// process waiting while a newcomer is on its way); an exec tells the sim to expect the new
// image; a wait for a child is a wait while that child is on the clock.
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <pthread.h>
#include <spawn.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include "preload/real.h"
#include "preload/state.h"
#include "preload/timers.h"

// The exec forms that take no environment pass this one on, so it goes through the same rewriting
// in world_environment as one given by the caller.
extern char **environ;

namespace world_clock {
namespace {

// Set only in start_thread, so its destructor, thread_ended, runs for threads that came up on a
// connection of their own.
constinit pthread_key_t thread_end_key{};
// Set while this library's own fork runs, which hands the child a connection of its own.
constinit thread_local bool forking __attribute__((tls_model("initial-exec"))) = false;
constinit char library_path[4096] = {};
// Each of these holds a whole "NAME=value" string, filled once at start. They are static because
// world_environment puts pointers to them, not copies, into the new image's environment.
constinit char address_setting[160] = {};
constinit char devices_setting[512] = {};
constinit char outside_setting[1024] = {};
// The time of the thread that starts a new image, which the image's clock starts from (the
// world may not have got there yet: the creator's readings of the clock are its own).
constexpr char kStartVariable[] = "QUOMC_WORLD_START";
constinit char start_setting[64] = {};

// GRND_NONBLOCK makes getrandom fail rather than stall a process that starts before the random
// pool is ready, and the clock reading then stands in. Mixing in the pid from bit 40 up keeps two
// processes with the same reading apart.
std::uint64_t new_incarnation() {
  std::uint64_t value = 0;
  if (getrandom(&value, sizeof value, GRND_NONBLOCK) != sizeof value) {
    timespec now{};
    REAL(clock_gettime)(CLOCK_MONOTONIC, &now);
    value = static_cast<std::uint64_t>(ns_of(now)) * 2654435761U;
  }
  return value ^ (static_cast<std::uint64_t>(getpid()) << 40U);
}

// The length counts the bytes of the setting without a terminating null. A leading '@' becomes a
// null byte, as Linux abstract socket names have it: "@abc" is stored as a null and "abc", with
// length 4. An empty setting, or one that would fill the whole buffer, is refused and the process
// stays off the clock.
bool read_address(const char *setting) {
  Process &self = process();
  const std::size_t length = std::strlen(setting);
  if (length == 0 || length >= sizeof self.address) {
    return false;
  }
  std::memcpy(self.address, setting, length);
  if (setting[0] == '@') {
    self.address[0] = '\0';
  }
  self.address_length = static_cast<int>(length);
  return true;
}

// Reads decimal "major:minor" pairs parted by commas: "8:1,8:17" adds makedev(8, 1) and makedev(8,
// 17). Reading stops at the first malformed pair and keeps those before it; pairs beyond
// kMostDevices are ignored.
void read_devices(const char *setting) {
  Process &self = process();
  const char *at = setting;
  while (at != nullptr && *at != '\0' && self.device_count < kMostDevices) {
    char *end = nullptr;
    const unsigned long major_number = std::strtoul(at, &end, 10);
    if (end == at || *end != ':') {
      return;
    }
    at = end + 1;
    const unsigned long minor_number = std::strtoul(at, &end, 10);
    if (end == at) {
      return;
    }
    self.devices[self.device_count++] = makedev(major_number, minor_number);
    at = *end == ',' ? end + 1 : nullptr;
  }
}

// Reads "device:inode" pairs, at most 32. Unlike in read_devices, the first number is a whole
// st_dev value, not a major number.
void read_outside(const char *setting) {
  Process &self = process();
  const char *at = setting;
  while (at != nullptr && *at != '\0' && self.outside_count < 32) {
    char *end = nullptr;
    const unsigned long long device = std::strtoull(at, &end, 10);
    if (end == at || *end != ':') {
      return;
    }
    at = end + 1;
    const unsigned long long inode = std::strtoull(at, &end, 10);
    if (end == at) {
      return;
    }
    // Only the device and inode are filled in. Going through object_of_status gives the entry the
    // same form as that function gives a real stat result.
    struct stat status {};
    status.st_dev = device;
    status.st_ino = inode;
    self.outside[self.outside_count++] = object_of_status(status);
    at = *end == ',' ? end + 1 : nullptr;
  }
}

// Only whole seconds are compared, because the two clocks are read a moment apart and their
// nanoseconds would differ by that delay. Readings of 1037 s and 1000 s give an offset of
// 37000000000 ns.
void measure_tai_offset() {
  timespec tai{};
  timespec real{};
  REAL(clock_gettime)(CLOCK_TAI, &tai);
  REAL(clock_gettime)(CLOCK_REALTIME, &real);
  process().tai_offset = (tai.tv_sec - real.tv_sec) * 1000000000LL;
}

// Called once, while joining, so changes the program later makes to its own environment don't
// reach the settings handed to new images. A missing list is kept as an empty value.
void remember_settings(const char *address, const char *devices, const char *outside) {
  std::snprintf(outside_setting, sizeof outside_setting, "%s=%s", kOutsideVariable,
                outside == nullptr ? "" : outside);
  std::snprintf(address_setting, sizeof address_setting, "%s=%s", kAddressVariable, address);
  std::snprintf(devices_setting, sizeof devices_setting, "%s=%s", kDevicesVariable,
                devices == nullptr ? "" : devices);
  // Looking up the address of a function in this library yields the file it was loaded from, which
  // world_environment needs for LD_PRELOAD.
  Dl_info info{};
  if (dladdr(reinterpret_cast<void *>(&remember_settings), &info) != 0 &&
      info.dli_fname != nullptr) {
    std::snprintf(library_path, sizeof library_path, "%s", info.dli_fname);
  }
}

void thread_ended(void *) {
  Thread &self = thread();
  if (self.socket >= 0) {
    // A thread that joins this one may go on.
    released(pthread_self());
    // The connection is dropped while its descriptor is still open: once closed, the number may be
    // given to something else.
    drop_connection(self.socket);
    REAL(close)(self.socket);
  }
  // Set even when the thread had no connection, so the mark stands for the thread's end and not
  // for the loss of a socket.
  self.socket = kThreadEnded;
}

// A new thread's start: its connection, made by its creator, and the creator's time.
struct Start {
  void *(*routine)(void *);
  void *argument;
  int socket;
  std::int64_t now;
};

// Takes over the heap block made by pthread_create: it is copied and freed at once, since the
// routine may never return here (pthread_exit). The creator has already sent the Hello, so this
// side only waits for the Welcome.
void *start_thread(void *raw) {
  Start start = *static_cast<Start *>(raw);
  std::free(raw);
  Thread &self = thread();
  self.socket = start.socket;
  self.now = start.now;
  self.synced = start.now;
  ++self.inside;
  Message welcome{};
  // Messages of other kinds that arrive before the Welcome are passed over. A failed receive also
  // ends the loop, so the thread runs even when the connection is lost.
  while (receive_message(self.socket, welcome) && welcome.kind != Kind::Welcome) {
  }
  // The thread starts no earlier than its creator's time, nor than the sim's. With a creator at
  // 500, a Welcome at 450 leaves 500 and one at 520 moves it to 520; synced stays at 500 in both
  // cases.
  self.now = std::max(self.now, welcome.now);
  --self.inside;
  // The value must not be null, or the key's destructor would not run at thread exit; thread_ended
  // itself ignores it.
  pthread_setspecific(thread_end_key, &self);
  return start.routine(start.argument);
}

// Sent by the creator on the newcomer's socket before the thread exists. A name too long for the
// message is cut to fit.
bool send_hello(int socket, const char *name) {
  Message hello = message_of(Kind::Hello);
  std::strncpy(hello.name, name, sizeof hello.name - 1);
  return send_message(socket, hello);
}

// Goes out on the calling thread's own connection, and a failed send is ignored. The pid is passed
// in because it may not be that of the process which owns the connection, as with a spawned child.
void tell_sim(Kind kind, pid_t pid, const char *name) {
  Message notice = message_of(kind);
  notice.pid = pid;
  if (name != nullptr) {
    std::strncpy(notice.name, name, sizeof notice.name - 1);
  }
  send_message(thread().socket, notice);
}

// The environment for a new image, with this library and its settings kept in it (a program
// may start another with an environment of its own). Kept in scratch space: an exec either
// replaces everything or fails at once.
constexpr int kMostVariables = 8192;
// Room for the kept variables, the five settings added after them and the closing null pointer.
constinit char *scratch_environment[kMostVariables + 6] = {};
constinit char preload_setting[8192] = {};

bool starts_with(const char *text, const char *prefix) {
  return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// Gives back the caller's own array when the process is off the clock, when the array is null or
// when it holds more than kMostVariables entries. Otherwise the result points into static space
// and borrows the caller's strings, so it holds only until the next call.
char *const *world_environment(char *const *given) {
  if (!process().joined || given == nullptr) {
    return given;
  }
  int count = 0;
  bool has_preload = false;
  const char *old_preload = nullptr;
  for (; given[count] != nullptr; ++count) {
    if (count >= kMostVariables) {
      return given;
    }
    if (starts_with(given[count], "LD_PRELOAD=")) {
      old_preload = given[count] + std::strlen("LD_PRELOAD=");
      // If the library is already listed, the old value is kept as it is, so the list doesn't grow
      // with each generation of processes.
      has_preload = std::strstr(old_preload, library_path) != nullptr;
    }
  }
  int kept = 0;
  // The old settings are taken out and fresh ones added below, so each appears once. The names
  // spelled out here must match those used by remember_settings and kStartVariable.
  for (int i = 0; i < count; ++i) {
    if (!starts_with(given[i], "LD_PRELOAD=") && !starts_with(given[i], "QUOMC_WORLD_CLOCK=") &&
        !starts_with(given[i], "QUOMC_WORLD_DEVICES=") &&
        !starts_with(given[i], "QUOMC_WORLD_OUTSIDE=") &&
        !starts_with(given[i], "QUOMC_WORLD_START=")) {
      scratch_environment[kept++] = given[i];
    }
  }
  if (has_preload) {
    std::snprintf(preload_setting, sizeof preload_setting, "LD_PRELOAD=%s", old_preload);
  } else if (old_preload != nullptr && *old_preload != '\0') {
    // The program's own libraries stay in front: "a.so" becomes "a.so", a colon and this library's
    // path.
    std::snprintf(preload_setting, sizeof preload_setting, "LD_PRELOAD=%s:%s", old_preload,
                  library_path);
  } else {
    std::snprintf(preload_setting, sizeof preload_setting, "LD_PRELOAD=%s", library_path);
  }
  scratch_environment[kept++] = preload_setting;
  scratch_environment[kept++] = address_setting;
  scratch_environment[kept++] = devices_setting;
  scratch_environment[kept++] = outside_setting;
  // The thread's time is written in decimal and read back by join_world_clock in the new image
  // before it checks in, so the image doesn't start behind its creator.
  std::snprintf(start_setting, sizeof start_setting, "%s=%lld", kStartVariable,
                static_cast<long long>(thread().now));
  scratch_environment[kept++] = start_setting;
  scratch_environment[kept] = nullptr;
  return scratch_environment;
}

// Before an exec: the sim expects the new image. In a child made by vfork, which shares its
// parent's memory and connection, only the notice is sent.
void announce_exec(const char *path) {
  // getpid() is asked afresh because a vfork child sees its parent's Process, whose pid field is
  // the parent's.
  if (following()) {
    tell_sim(Kind::Exec, getpid(), path);
  }
}

// The sim has been told that a new image is coming, so a process whose exec failed checks in
// again. The pid test leaves out a vfork child, which would otherwise check in on its parent's
// connection.
void exec_failed() {
  if (process().joined && getpid() == process().pid && thread().socket >= 0) {
    check_in(thread().socket, program_invocation_short_name);
  }
}

// The notice must go out first, because a successful exec never returns. Reaching the line after
// exec() therefore means failure, and its errno is saved before exec_failed, whose messages could
// change it.
template <typename Exec>
int exec_with_world(const char *path, Exec exec) {
  const int error_before = errno;
  announce_exec(path);
  errno = error_before;
  const int result = exec();
  const int error = errno;
  exec_failed();
  errno = error;
  return result;
}

// The arguments of execl and its kind, up to the null pointer, in scratch space.
constexpr int kMostArguments = 65536;
constinit char *scratch_arguments[kMostArguments + 1] = {};

// The list is taken by reference so that the caller's own va_list moves past the null pointer;
// execle then reads its environment from there. When first is already null nothing is read from
// the list, since the next argument is then not part of the arguments.
char **collect_arguments(const char *first, va_list &list) {
  scratch_arguments[0] = const_cast<char *>(first);
  int count = 1;
  while (first != nullptr && count < kMostArguments &&
         (scratch_arguments[count] = va_arg(list, char *)) != nullptr) {
    ++count;
  }
  // Ends the array also when the loop stopped at kMostArguments, for which the array has one extra
  // slot.
  scratch_arguments[first == nullptr ? 0 : count] = nullptr;
  return scratch_arguments;
}

// A child forked by the C library itself (daemon()) holds its parent's connections: it drops
// them and joins anew when it first reads or waits on time.
void forked_elsewhere() {
  if (forking || !process().joined) {
    return;
  }
  Process &self = process();
  forget_connections(-1);
  clear_timers_after_fork();
  self.pid = getpid();
  // The child is a process of its own, so it takes a new pid, a new incarnation and zeroed device
  // counts, as in fork(). Its joined flag stays true, while the socket of -1 marks that it has yet
  // to connect.
  self.incarnation = new_incarnation();
  for (int device = 0; device < kMostDevices; ++device) {
    self.written[device].store(0);
    self.read[device].store(0);
  }
  Thread &me = thread();
  me.socket = -1;
  me.inside = 0;
  me.pending = false;
}

}  // namespace

// Priority 101 is the earliest open to programs, so this runs before the library's constructors
// with a later priority or none. If any step up to the connection fails, joined stays false and
// new images get their environment unchanged.
__attribute__((constructor(101))) void join_world_clock() {
  const char *address = std::getenv(kAddressVariable);
  Process &self = process();
  if (address == nullptr || !read_address(address)) {
    return;
  }
  const char *devices = std::getenv(kDevicesVariable);
  read_devices(devices == nullptr ? "" : devices);
  const char *outside = std::getenv(kOutsideVariable);
  read_outside(outside == nullptr ? "" : outside);
  measure_tai_offset();
  remember_settings(address, devices, outside);
  pthread_key_create(&thread_end_key, thread_ended);
  pthread_atfork(nullptr, nullptr, forked_elsewhere);
  self.pid = getpid();
  self.incarnation = new_incarnation();
  // Must come before check_in, so that the thread already has its creator's time when it reports.
  if (const char *start = std::getenv(kStartVariable)) {
    thread().now = std::strtoll(start, nullptr, 10);
  }
  const int socket = open_connection();
  if (socket < 0) {
    return;
  }
  // Set before check_in and taken back if that fails.
  self.joined = true;
  thread().socket = socket;
  if (!check_in(socket, program_invocation_short_name)) {
    self.joined = false;
  }
}

// Runs on a return from main or a call to exit(), but not after _exit() or a fatal signal.
__attribute__((destructor)) void leave_world_clock() {
  // A program that computed up to its end reaches it in the world too.
  if (following()) {
    catch_up();
  }
}

}  // namespace world_clock

using world_clock::following;
using world_clock::Kind;
using world_clock::WaitOn;

extern "C" {

// The connection and the Hello come before the real call, so the sim knows of the thread before it
// can run. If either can't be had, the thread is still created, but with the plain routine and no
// connection.
__attribute__((visibility("default"))) int pthread_create(pthread_t *thread,
                                                          const pthread_attr_t *attributes,
                                                          void *(*routine)(void *),
                                                          void *argument) {
  if (!following()) {
    return REAL(pthread_create)(thread, attributes, routine, argument);
  }
  const int socket = world_clock::open_connection();
  auto *start = static_cast<world_clock::Start *>(std::malloc(sizeof(world_clock::Start)));
  if (socket < 0 || start == nullptr ||
      !world_clock::send_hello(socket, program_invocation_short_name)) {
    if (socket >= 0) {
      world_clock::drop_connection(socket);
      REAL(close)(socket);
    }
    std::free(start);
    return REAL(pthread_create)(thread, attributes, routine, argument);
  }
  *start = {routine, argument, socket, world_clock::thread().now};
  const int result = REAL(pthread_create)(thread, attributes, world_clock::start_thread, start);
  // Once the thread exists, the socket and the Start block are its own and may already be gone, so
  // they are released here only on failure.
  if (result != 0) {
    world_clock::drop_connection(socket);
    REAL(close)(socket);
    std::free(start);
  }
  return result;
}

// The connection is opened before the real fork, so both processes hold the descriptor: the child
// keeps it and checks in, and the parent closes its copy, also when the fork fails. A child
// without a connection, or whose check-in fails, runs off the clock.
__attribute__((visibility("default"))) pid_t fork() {
  if (!following()) {
    return REAL(fork)();
  }
  const int socket = world_clock::open_connection();
  world_clock::forking = true;
  const pid_t child = REAL(fork)();
  // Cleared on both sides, since the child has its own copy of the flag and may later be forked by
  // the C library itself.
  world_clock::forking = false;
  if (child == 0) {
    world_clock::Process &self = world_clock::process();
    // The parent's connections are let go; the socket passed is the one the child goes on to use.
    world_clock::forget_connections(socket);
    world_clock::clear_timers_after_fork();
    self.pid = getpid();
    self.incarnation = world_clock::new_incarnation();
    for (int device = 0; device < world_clock::kMostDevices; ++device) {
      self.written[device].store(0);
      self.read[device].store(0);
    }
    world_clock::Thread &me = world_clock::thread();
    me.socket = socket;
    me.inside = 0;
    me.pending = false;
    if (socket < 0 || !world_clock::check_in(socket, program_invocation_short_name)) {
      self.joined = false;
    }
    return 0;
  }
  if (socket >= 0) {
    world_clock::drop_connection(socket);
    REAL(close)(socket);
  }
  return child;
}

__attribute__((visibility("default"))) int execve(const char *path, char *const arguments[],
                                                  char *const environment[]) {
  return world_clock::exec_with_world(path, [&] {
    return REAL(execve)(path, arguments, world_clock::world_environment(environment));
  });
}

// Goes through this library's execve, as the C library's own execv need not, so the notice is sent
// and the settings are kept.
__attribute__((visibility("default"))) int execv(const char *path, char *const arguments[]) {
  return execve(path, arguments, environ);
}

// The notice carries the name as given, before any search of PATH.
__attribute__((visibility("default"))) int execvpe(const char *file, char *const arguments[],
                                                   char *const environment[]) {
  return world_clock::exec_with_world(file, [&] {
    return REAL(execvpe)(file, arguments, world_clock::world_environment(environment));
  });
}

__attribute__((visibility("default"))) int execvp(const char *file, char *const arguments[]) {
  return execvpe(file, arguments, environ);
}

__attribute__((visibility("default"))) int fexecve(int fd, char *const arguments[],
                                                   char *const environment[]) {
  // There is no path to report, so the first argument serves as the name of the image; a null
  // first argument leaves the name unset in tell_sim.
  return world_clock::exec_with_world(arguments != nullptr ? arguments[0] : "", [&] {
    return REAL(fexecve)(fd, arguments, world_clock::world_environment(environment));
  });
}

__attribute__((visibility("default"))) int execl(const char *path, const char *first, ...) {
  va_list list;
  va_start(list, first);
  char **arguments = world_clock::collect_arguments(first, list);
  va_end(list);
  return execve(path, arguments, environ);
}

__attribute__((visibility("default"))) int execlp(const char *file, const char *first, ...) {
  va_list list;
  va_start(list, first);
  char **arguments = world_clock::collect_arguments(first, list);
  va_end(list);
  return execvpe(file, arguments, environ);
}

__attribute__((visibility("default"))) int execle(const char *path, const char *first, ...) {
  va_list list;
  va_start(list, first);
  char **arguments = world_clock::collect_arguments(first, list);
  // The environment follows the null pointer that ends the arguments, which collect_arguments has
  // just read past.
  char *const *environment = va_arg(list, char *const *);
  va_end(list);
  return execve(path, arguments, environment);
}

__attribute__((visibility("default"))) int posix_spawn(pid_t *pid, const char *path,
                                                       const posix_spawn_file_actions_t *actions,
                                                       const posix_spawnattr_t *attributes,
                                                       char *const arguments[],
                                                       char *const environment[]) {
  if (!following()) {
    return REAL(posix_spawn)(pid, path, actions, attributes, arguments, environment);
  }
  world_clock::catch_up();
  // A local pid is used because the caller may pass null for its own, while the notice needs the
  // number either way.
  pid_t child = 0;
  const int result = REAL(posix_spawn)(&child, path, actions, attributes, arguments,
                                       world_clock::world_environment(environment));
  if (result == 0) {
    // Sent after the call because the pid isn't known before. On failure there is no child, and
    // the error number is returned with no notice.
    world_clock::tell_sim(Kind::Spawned, child, path);
    if (pid != nullptr) {
      *pid = child;
    }
  }
  return result;
}

// As posix_spawn, except that the notice carries the name before the search of PATH.
__attribute__((visibility("default"))) int posix_spawnp(pid_t *pid, const char *file,
                                                        const posix_spawn_file_actions_t *actions,
                                                        const posix_spawnattr_t *attributes,
                                                        char *const arguments[],
                                                        char *const environment[]) {
  if (!following()) {
    return REAL(posix_spawnp)(pid, file, actions, attributes, arguments, environment);
  }
  world_clock::catch_up();
  pid_t child = 0;
  const int result = REAL(posix_spawnp)(&child, file, actions, attributes, arguments,
                                        world_clock::world_environment(environment));
  if (result == 0) {
    world_clock::tell_sim(Kind::Spawned, child, file);
    if (pid != nullptr) {
      *pid = child;
    }
  }
  return result;
}

// system() starts its shell without passing here; while it runs, the caller waits on a child.
__attribute__((visibility("default"))) int system(const char *command) {
  if (command == nullptr || !following()) {
    return REAL(system)(command);
  }
  // The new process starts at the world's time: bring it up to this thread's own first.
  world_clock::catch_up();
  // The wait has no deadline and names no particular child, since the shell's pid is not known
  // here.
  world_clock::begin_wait(world_clock::kNever, WaitOn::Child, -1);
  const int result = REAL(system)(command);
  const int error = errno;
  world_clock::end_wait();
  errno = error;
  return result;
}

// With WNOHANG the call can't block, so it is no wait for the clock. Otherwise a first try with
// WNOHANG added returns at once if a child is ready or the call fails; only a 0, meaning that
// children exist but none is ready, leads to a real wait.
__attribute__((visibility("default"))) pid_t wait4(pid_t pid, int *status, int options,
                                                   struct rusage *usage) {
  if (!following() || (options & WNOHANG) != 0) {
    return REAL(wait4)(pid, status, options, usage);
  }
  const pid_t done = REAL(wait4)(pid, status, options | WNOHANG, usage);
  if (done != 0) {
    return done;
  }
  // Only a positive pid names one child. The process group forms are reported as any child: both 0
  // and -42 become -1, while the real call below still gets the pid as given.
  world_clock::begin_wait(world_clock::kNever, WaitOn::Child, pid > 0 ? pid : -1);
  const pid_t result = REAL(wait4)(pid, status, options, usage);
  // Ending the wait may change errno, which callers check for EINTR or ECHILD.
  const int error = errno;
  world_clock::end_wait();
  errno = error;
  return result;
}

__attribute__((visibility("default"))) pid_t wait3(int *status, int options, struct rusage *usage) {
  return wait4(-1, status, options, usage);
}

__attribute__((visibility("default"))) pid_t waitpid(pid_t pid, int *status, int options) {
  return wait4(pid, status, options, nullptr);
}

__attribute__((visibility("default"))) pid_t wait(int *status) {
  return wait4(-1, status, 0, nullptr);
}

__attribute__((visibility("default"))) int waitid(idtype_t type, id_t id, siginfo_t *info,
                                                  int options) {
  if (!following() || (options & WNOHANG) != 0) {
    return REAL(waitid)(type, id, info, options);
  }
  // With WNOHANG, waitid returns 0 both when it finds a child and when none is ready. The pid is
  // cleared first so that a nonzero one afterwards shows that a child was found.
  info->si_pid = 0;
  const int done = REAL(waitid)(type, id, info, options | WNOHANG);
  if (done != 0 || info->si_pid != 0) {
    return done;
  }
  // Only P_PID names a single child; the other types are reported as -1, any child.
  world_clock::begin_wait(world_clock::kNever, WaitOn::Child,
                          type == P_PID ? static_cast<pid_t>(id) : -1);
  const int result = REAL(waitid)(type, id, info, options);
  const int error = errno;
  world_clock::end_wait();
  errno = error;
  return result;
}

}  // extern "C"
