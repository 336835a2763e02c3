/*
 * Keeps a simulated clock that stands still while any connected thread runs. Threads connect over
 * an abstract seqpacket socket; service() accepts them and reads their messages, receive() acts on
 * each one, and a wait stays open until wake() answers it. Between calls of service() the owner
 * asks all_waiting() and earliest_deadline(), then calls advance_to(), which moves now_ and
 * answers the waits that are due. Byte counters per robot, fed by the programs' messages and the
 * owner's robot_* calls, tell whether data is still under way. The public methods that use this
 * changing state take lock_; the private ones expect it held.
 */
#include "host/clock_server.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <random>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace sim {
namespace {

using world_clock::Kind;
using world_clock::kMostDevices;
using world_clock::kMostObjects;
using world_clock::kNever;
using world_clock::Message;
using world_clock::WaitOn;
using world_clock::Why;

std::int64_t clock_ns(clockid_t clock) {
  timespec value{};
  clock_gettime(clock, &value);
  return static_cast<std::int64_t>(value.tv_sec) * 1000000000 + value.tv_nsec;
}

// errno is read here, so nothing that may change it can come between the failed call and this one;
// the constructor saves and restores it around close().
[[noreturn]] void fail(const char *what) {
  throw std::system_error(errno, std::generic_category(), what);
}

// The leading @ holds the place of the zero byte that marks an abstract socket name, which has no
// file; the constructor puts the zero in. The process id, the count and the random number keep
// several servers apart, within one process and between processes.
std::string unique_address() {
  static std::atomic<unsigned> made{0};
  std::random_device random;
  return "@quomc-clock-" + std::to_string(getpid()) + "-" + std::to_string(made++) + "-" +
         std::to_string(random());
}

dev_t device_number(const std::string &path) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) {
    fail(("cannot find the device " + path).c_str());
  }
  // st_rdev is the number of the device the path stands for; st_dev would be that of the file
  // system it lies on.
  return status.st_rdev;
}

// A device's place in devices_ is also its bit in a message's devices mask, and the setting keeps
// that order. Devices 136:3 and 136:4 give "136:3,136:4".
std::string devices_setting(const std::vector<dev_t> &devices) {
  std::string setting;
  for (const dev_t device : devices) {
    if (!setting.empty()) {
      setting += ',';
    }
    setting += std::to_string(major(device)) + ":" + std::to_string(minor(device));
  }
  return setting;
}

bool is_sanitizer_runtime(const std::string &entry) {
  // Without a slash rfind() gives npos, and npos + 1 wraps to 0, which leaves the whole entry as
  // the name. The rfind(..., 0) calls below look at position 0 alone, so they test for a prefix.
  const std::string name = entry.substr(entry.rfind('/') + 1);
  return name.rfind("libasan", 0) == 0 || name.rfind("libtsan", 0) == 0 ||
         name.rfind("libubsan", 0) == 0 || name.rfind("liblsan", 0) == 0 ||
         name.rfind("libclang_rt.", 0) == 0;
}

// The preload list with the library in front, behind a sanitizer's runtime if one is there
// (a sanitized program insists that its runtime comes first).
std::string preload_with(const std::string &library, const std::string &old) {
  std::vector<std::string> entries;
  std::size_t at = 0;
  // The loader takes both colons and spaces as separators. at may equal old.size(), for an empty
  // list or after a trailing separator; substr() then gives an empty entry, which is dropped. An
  // earlier mention of the library is dropped too, so that nested runs do not repeat it: with
  // library L, "libasan.so x.so:L" becomes "libasan.so:L:x.so".
  while (at <= old.size()) {
    const std::size_t end = old.find_first_of(": ", at);
    const std::string entry = old.substr(at, end == std::string::npos ? end : end - at);
    if (!entry.empty() && entry != library) {
      entries.push_back(entry);
    }
    if (end == std::string::npos) {
      break;
    }
    at = end + 1;
  }
  auto place = entries.begin();
  while (place != entries.end() && is_sanitizer_runtime(*place)) {
    ++place;
  }
  entries.insert(place, library);
  std::string joined;
  for (const std::string &entry : entries) {
    if (!joined.empty()) {
      joined += ':';
    }
    joined += entry;
  }
  return joined;
}

bool process_gone(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(status, line)) {
    return true;
  }
  // The command name stands in parentheses and may hold spaces and parentheses itself, so the last
  // ) is the one to look for; the state letter is two places on. In "7 (a) b) S 1" that ) is at
  // index 7 and the S at 9. Z, ended but not yet reaped, counts as gone.
  const std::size_t close = line.rfind(')');
  return close == std::string::npos || close + 2 >= line.size() || line[close + 2] == 'Z' ||
         line[close + 2] == 'X';
}

}  // namespace

ClockServer::ClockServer(const std::vector<std::string> &devices, std::chrono::milliseconds grace)
    : address_(unique_address()), grace_(grace) {
  // Incarnation keeps its counts in arrays of kMostDevices, which take_counts() indexes up to
  // devices_.size(): this check keeps it in range. No system call has failed here, so errno is set
  // by hand for fail().
  if (devices.size() > static_cast<std::size_t>(kMostDevices)) {
    errno = E2BIG;
    fail("too many robots for the world's clock");
  }
  for (const std::string &device : devices) {
    devices_.push_back(device_number(device));
  }
  programs_wrote_.assign(devices_.size(), 0);
  robot_took_.assign(devices_.size(), 0);
  robot_wrote_.assign(devices_.size(), 0);
  programs_read_.assign(devices_.size(), 0);
  listener_ = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (listener_ < 0) {
    fail("cannot open the world clock's channel");
  }
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // An abstract name is as long as the length given to bind() says and ends at no zero byte. So
  // length counts just the bytes of address_; with sizeof address the padding would become part of
  // the name, and a client that uses the short one would not find it.
  std::memcpy(address.sun_path, address_.data(), address_.size());
  address.sun_path[0] = '\0';
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + address_.size());
  if (bind(listener_, reinterpret_cast<const sockaddr *>(&address), length) != 0 ||
      listen(listener_, SOMAXCONN) != 0) {
    const int error = errno;
    close(listener_);
    errno = error;
    fail("cannot open the world clock's channel");
  }
  epoll_ = epoll_create1(EPOLL_CLOEXEC);
  epoll_event watch{};
  watch.events = EPOLLIN;
  watch.data.fd = listener_;
  // The notice shares the set with the sockets, because ended() may be called when no socket has
  // anything to read and must still make descriptor() readable.
  epoll_event ended_watch{};
  ended_watch.events = EPOLLIN;
  ended_watch.data.fd = program_ended_.descriptor();
  if (epoll_ < 0 || epoll_ctl(epoll_, EPOLL_CTL_ADD, listener_, &watch) != 0 ||
      epoll_ctl(epoll_, EPOLL_CTL_ADD, program_ended_.descriptor(), &ended_watch) != 0) {
    const int error = errno;
    close(listener_);
    errno = error;
    fail("cannot watch the world clock's channel");
  }
  // Whole seconds, so that a program that rounds its readings (to microseconds or milliseconds)
  // or takes their remainders sees the same in every run: the world's time alone decides.
  const auto whole_seconds = [](std::int64_t nanoseconds) {
    // 12'345'678'901 becomes 12'000'000'000.
    return nanoseconds - nanoseconds % 1'000'000'000;
  };
  monotonic_base_ = whole_seconds(clock_ns(CLOCK_MONOTONIC));
  boottime_base_ = whole_seconds(clock_ns(CLOCK_BOOTTIME));
  realtime_base_ = whole_seconds(clock_ns(CLOCK_REALTIME));
}

ClockServer::~ClockServer() {
  for (auto &[fd, connection] : connections_) {
    close(fd);
  }
  close(epoll_);
  close(listener_);
}

std::string ClockServer::preload_library() {
  char own[4096] = {};
  // readlink() writes no final zero but returns the length, from which the string is built. A
  // readable library beside the program wins; if there is none, or the link cannot be read, the
  // installed path is returned without a look at whether it exists.
  const ssize_t length = readlink("/proc/self/exe", own, sizeof own - 1);
  if (length > 0) {
    std::string beside(own, static_cast<std::size_t>(length));
    beside = beside.substr(0, beside.rfind('/') + 1) + QUOMC_PRELOAD_FROM_PROGRAMS;
    if (access(beside.c_str(), R_OK) == 0) {
      return beside;
    }
  }
  return QUOMC_PRELOAD_INSTALLED;
}

std::vector<std::string> ClockServer::environment(char *const *base,
                                                  const std::vector<int> &outside) const {
  std::vector<std::string> result;
  std::string old_preload;
  std::string asan_options;
  for (char *const *entry = base; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string variable(*entry);
    const std::string name = variable.substr(0, variable.find('='));
    const std::string value =
        variable.find('=') == std::string::npos ? "" : variable.substr(variable.find('=') + 1);
    // The old preload list and sanitizer options are held back, to be merged below. The channel
    // and devices of an enclosing run are dropped, so that the program gets those of this server.
    if (name == "LD_PRELOAD") {
      old_preload = value;
    } else if (name == "ASAN_OPTIONS") {
      asan_options = value;
    } else if (name != world_clock::kAddressVariable && name != world_clock::kDevicesVariable) {
      result.push_back(variable);
    }
  }
  result.push_back("LD_PRELOAD=" + preload_with(preload_library(), old_preload));
  // A program built with AddressSanitizer whose runtime was not preloaded finds this library
  // before it; the library replaces no allocator, so the runtime may come second.
  result.push_back("ASAN_OPTIONS=" + asan_options + (asan_options.empty() ? "" : ":") +
                   "verify_asan_link_order=0");
  result.push_back(std::string(world_clock::kAddressVariable) + "=" + address_);
  result.push_back(std::string(world_clock::kDevicesVariable) + "=" + devices_setting(devices_));
  std::string objects;
  for (const int fd : outside) {
    struct stat status {};
    // Pipes and sockets are named by file system and inode, which stay the same across fork and
    // exec whatever number the descriptor gets. One that fstat() cannot look at, such as a closed
    // one, is left out. A pipe with st_dev 14 and inode 5021 gives "14:5021".
    if (fstat(fd, &status) == 0 && (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode))) {
      if (!objects.empty()) {
        objects += ',';
      }
      objects += std::to_string(status.st_dev);
      objects += ':';
      objects += std::to_string(status.st_ino);
    }
  }
  result.push_back(std::string(world_clock::kOutsideVariable) + "=" + objects);
  return result;
}

void ClockServer::expect(pid_t pid, std::string name) {
  const std::lock_guard held(lock_);
  started_.push_back(pid);
  // A quick program may have checked in before the owner gets here. Its Hello, which would strike
  // it off expected_, has then been read already, and an entry made now would hold all_waiting()
  // false.
  if (std::find(seen_.begin(), seen_.end(), pid) == seen_.end()) {
    expected_[pid] = {std::move(name), std::chrono::steady_clock::now()};
  }
}

void ClockServer::ended(pid_t pid) {
  const std::lock_guard held(lock_);
  // A program that ended without a Hello would otherwise stay expected until the grace ran out,
  // and one left in started_ after its threads had gone would keep all_waiting() false for good.
  expected_.erase(pid);
  started_.erase(std::remove(started_.begin(), started_.end(), pid), started_.end());
  program_ended_.give();
}

int ClockServer::descriptor() const { return epoll_; }

void ClockServer::service() {
  const std::lock_guard held(lock_);
  // The owner calls this on every turn of its loop. The epoll set holds the listener, every
  // connection and the notice of a program's end, all level-triggered: when none of them is
  // ready, the pass below would find nothing, and one look here saves its calls.
  epoll_event ready{};
  // The timeout of 0 keeps this from blocking. An error (-1) is not taken for "nothing ready" and
  // goes on to the full pass.
  if (epoll_wait(epoll_, &ready, 1, 0) == 0) {
    return;
  }
  program_ended_.take();
  // Connections first and again after the messages: a thread connects its newcomers (a new
  // thread, a forked child) before it sends its next wait, so a wait read here means that
  // the newcomer's connection is already queued.
  bool more = true;
  while (more) {
    const std::size_t before = connections_.size();
    accept_all();
    // A newcomer without a message is progress too. The sizes are compared only when read_all()
    // returned false, thus when it closed nothing, so one connection gained and one lost cannot
    // cancel out and end the loop early.
    more = read_all() || connections_.size() != before;
  }
}

void ClockServer::accept_all() {
  for (;;) {
    const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    // Any failure ends the turn, not just an empty queue: the listener is level-triggered, so
    // connections still queued make descriptor() readable again.
    if (fd < 0) {
      return;
    }
    epoll_event watch{};
    watch.events = EPOLLIN;
    watch.data.fd = fd;
    epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &watch);
    // This makes a fresh entry even when the kernel reuses a number, because read_all() erases the
    // old one in the same pass in which it closes the descriptor.
    connections_[fd].fd = fd;
  }
}

bool ClockServer::read_all() {
  bool any = false;
  // Erasing an entry inside the loop would invalidate its iterator, so ended connections are
  // gathered and closed after the messages of the pass.
  std::vector<int> closed;
  for (auto &[fd, connection] : connections_) {
    Message message{};
    ssize_t got = 0;
    while ((got = recv(fd, &message, sizeof message, MSG_DONTWAIT)) > 0) {
      any = true;
      // A seqpacket socket keeps packet borders, so one recv() takes one packet. A shorter one is
      // dropped, as part of message would still hold what was there before.
      if (got == static_cast<ssize_t>(sizeof message)) {
        receive(connection, message);
      }
    }
    // 0 means that the peer has closed. EAGAIN is the normal end of what is queued, and after
    // EINTR the connection stays, to be read in a later pass.
    if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
      closed.push_back(fd);
    }
  }
  for (const int fd : closed) {
    close_connection(connections_.at(fd));
    connections_.erase(fd);
    any = true;
  }
  return any;
}

void ClockServer::receive(Connection &connection, const Message &message) {
  switch (message.kind) {
    case Kind::Hello:
      // close_connection() lowers the count of connections once, so a second Hello on the same
      // connection must not raise it again.
      if (!connection.hello) {
        connection.hello = true;
        connection.incarnation = message.incarnation;
        connection.pid = message.pid;
        Incarnation &incarnation = incarnations_[message.incarnation];
        incarnation.pid = message.pid;
        incarnation.parent = message.ppid;
        ++incarnation.connections;
      }
      expected_.erase(message.pid);
      // exec keeps the process id but the new image has its own incarnation. The last one to check
      // in is noted for the Exec case below.
      latest_[message.pid] = message.incarnation;
      if (std::find(seen_.begin(), seen_.end(), message.pid) == seen_.end()) {
        seen_.push_back(message.pid);
      }
      // This has to follow the making of the incarnation's entry: take_counts() ignores counts of
      // an incarnation it does not know.
      take_counts(message);
      welcome(connection);
      break;
    case Kind::Wait:
      take_counts(message);
      begin_waiting(connection, message);
      break;
    case Kind::Cancel:
      // A Cancel may cross the Wake that answers the same wait. The sequence tells an open wait
      // from one already answered, and the late Cancel gets no second answer.
      if (connection.waiting && connection.wait.sequence == message.sequence) {
        wake(connection, Why::Cancelled);
      }
      break;
    case Kind::Counts:
      take_counts(message);
      break;
    case Kind::Touched:
      // A release either wakes the waits on the object or is kept for one later wait, never both.
      if (!wake_object_waiters(&message)) {
        released_now_.push_back(message.objects[0]);
      }
      break;
    case Kind::Exec:
      // Connections are read in no set order: the new image may have checked in already.
      if (const auto latest = latest_.find(message.pid);
          latest == latest_.end() || latest->second == message.incarnation) {
        // The image that execs is still the last one known, so the next is awaited and
        // all_waiting() is false until its Hello. If image 8 has already said Hello when the Exec
        // of image 7 is read, latest_ holds 8 and nothing is expected.
        expected_[message.pid] = {message.name, std::chrono::steady_clock::now()};
      }
      break;
    case Kind::Restart:
      restart(connection, message);
      break;
    case Kind::Spawned:
      // As in expect(), a child whose Hello was read first must not be expected afterwards.
      if (std::find(seen_.begin(), seen_.end(), message.pid) == seen_.end()) {
        expected_[message.pid] = {message.name, std::chrono::steady_clock::now()};
      }
      break;
    default:
      break;
  }
}

void ClockServer::take_counts(const Message &message) {
  const auto found = incarnations_.find(message.incarnation);
  if (found == incarnations_.end()) {
    return;
  }
  Incarnation &incarnation = found->second;
  for (std::size_t device = 0; device < devices_.size(); ++device) {
    // Messages carry running totals, and just the growth over the incarnation's last known total
    // is added, so one read late or twice does no harm. With 100 known, totals of 140, 120 and 140
    // add 40, 0 and 0.
    if (message.written[device] > incarnation.written[device]) {
      programs_wrote_[device] += message.written[device] - incarnation.written[device];
      incarnation.written[device] = message.written[device];
    }
    if (message.read[device] > incarnation.read[device]) {
      programs_read_[device] += message.read[device] - incarnation.read[device];
      incarnation.read[device] = message.read[device];
    }
  }
}

void ClockServer::welcome(Connection &connection) {
  Message answer{};
  answer.kind = Kind::Welcome;
  answer.now = now_;
  answer.monotonic_base = monotonic_base_;
  answer.boottime_base = boottime_base_;
  answer.realtime_base = realtime_base_;
  // lock_ is held, so the send must not block. MSG_NOSIGNAL keeps a peer that has just ended from
  // killing the sim with SIGPIPE; read_all() finds the closed connection.
  send(connection.fd, &answer, sizeof answer, MSG_DONTWAIT | MSG_NOSIGNAL);
}

void ClockServer::begin_waiting(Connection &connection, const Message &message) {
  // The wait is stored before any check, because wake() takes the sequence from it and clears
  // waiting.
  connection.wait = message;
  connection.waiting = true;
  if ((message.flags & world_clock::kDevicesFoundEmpty) != 0) {
    for (std::size_t device = 0; device < devices_.size(); ++device) {
      if ((message.devices & (std::uint64_t{1} << device)) != 0) {
        // The thread found the device empty, so what the robot wrote counts as read, even if no
        // process reported it. Otherwise device_pending() would end each such wait at once and the
        // thread would go round without rest. With 50 bytes written and 30 known as read, the
        // count becomes 50; max() keeps it from falling.
        programs_read_[device] = std::max(programs_read_[device], robot_wrote_[device]);
      }
    }
  }
  // A deadline already reached is answered first, so that this wait does not use up a release kept
  // for another.
  if (message.deadline <= now_) {
    wake(connection, Why::Deadline);
    return;
  }
  // min() keeps the index inside the objects array whatever count the message gives. Each release
  // kept ends one wait: an object released twice has two entries and ends two.
  for (std::uint32_t i = 0; i < std::min<std::uint32_t>(message.object_count, kMostObjects); ++i) {
    const auto released = std::find(released_now_.begin(), released_now_.end(), message.objects[i]);
    if (released != released_now_.end()) {
      released_now_.erase(released);
      wake(connection, Why::Object);
      return;
    }
  }
  // robot_wrote() wakes only waits that are open when it is called, so bytes that came before this
  // wait have to be found here.
  for (std::size_t device = 0; device < devices_.size(); ++device) {
    if ((message.devices & (std::uint64_t{1} << device)) != 0 && device_pending(device)) {
      wake(connection, Why::Device);
      return;
    }
  }
}

void ClockServer::wake(Connection &connection, Why why) {
  Message answer{};
  answer.kind = Kind::Wake;
  answer.sequence = connection.wait.sequence;
  answer.why = why;
  answer.now = now_;
  // From here on the thread counts as running, and all_waiting() is false until its next wait
  // arrives: the world cannot move on before a woken thread has had its turn.
  connection.waiting = false;
  send(connection.fd, &answer, sizeof answer, MSG_DONTWAIT | MSG_NOSIGNAL);
}

void ClockServer::set_restart_action(std::function<void(std::size_t robot)> action) {
  const std::lock_guard held(lock_);
  restart_action_ = std::move(action);
}

// The thread that asks runs, and so holds the clock, until the answer: the robots start
// afresh at the world instant of its request.
void ClockServer::restart(const Connection &connection, const Message &message) {
  for (std::size_t robot = 0; robot < devices_.size(); ++robot) {
    if ((message.devices & (std::uint64_t{1} << robot)) != 0 && restart_action_) {
      // service() holds lock_ during this call and a std::mutex cannot be locked twice by one
      // thread, so an action that called back into a locking method such as robot_line_cleared()
      // would hang.
      restart_action_(robot);
    }
  }
  // A restart request opens no wait, so wake() cannot answer it: the sequence comes from the
  // message itself. The answer is sent even when no action is set, or the thread would wait on.
  Message answer{};
  answer.kind = Kind::Wake;
  answer.sequence = message.sequence;
  answer.why = Why::Object;
  answer.now = now_;
  send(connection.fd, &answer, sizeof answer, MSG_DONTWAIT | MSG_NOSIGNAL);
}

void ClockServer::close_connection(Connection &connection) {
  epoll_ctl(epoll_, EPOLL_CTL_DEL, connection.fd, nullptr);
  close(connection.fd);
  // A connection that never said Hello did not raise the count and must not lower it; && sees to
  // that. At 0 the last thread of that image has gone.
  if (connection.hello && --incarnations_[connection.incarnation].connections == 0) {
    // A process that ends closes its pipes: whoever waits on one looks again.
    wake_object_waiters(nullptr);
  }
}

// Wakes the waits on the object that touch names (on any object when there is none); false
// when none was on it.
bool ClockServer::wake_object_waiters(const Message *touch) {
  bool woke = false;
  for (auto &[fd, connection] : connections_) {
    const Message &wait = connection.wait;
    if (!connection.waiting ||
        (wait.object_count == 0 && (wait.flags & world_clock::kManyObjects) == 0)) {
      continue;
    }
    const auto *end =
        wait.objects + std::min<std::uint32_t>(wait.object_count, world_clock::kMostObjects);
    // A wait flagged kManyObjects matches every touch, even with no object listed, so its thread
    // can be woken for an object that is not its own.
    if (touch == nullptr || (wait.flags & world_clock::kManyObjects) != 0 ||
        std::find(wait.objects, end, touch->objects[0]) != end) {
      wake(connection, Why::Object);
      woke = true;
    }
  }
  return woke;
}

bool ClockServer::device_pending(std::size_t device) const {
  // Both are totals since the start, so the difference is what lies unread: 80 written and 50 read
  // leave 30 pending.
  return robot_wrote_[device] > programs_read_[device];
}

bool ClockServer::on_clock(pid_t pid) const {
  // Entries stay in incarnations_ after their last connection has closed, and one process may have
  // several, one for each image; connections tells which are still there.
  return std::any_of(incarnations_.begin(), incarnations_.end(), [&](const auto &entry) {
    return entry.second.pid == pid && entry.second.connections > 0;
  });
}

bool ClockServer::has_child_on_clock(pid_t parent) const {
  return std::any_of(incarnations_.begin(), incarnations_.end(), [&](const auto &entry) {
    return entry.second.parent == parent && entry.second.connections > 0;
  });
}

bool ClockServer::counts_as_waiting(const Connection &connection) const {
  if (!connection.hello || !connection.waiting) {
    return false;
  }
  // A child on the clock answers for itself through its own connections, so its parent may count
  // as waiting. A child that is not runs in wall time, and the world has to stand still until it
  // ends. A child above 0 names one process; otherwise one child of this process on the clock is
  // enough.
  if (connection.wait.on == WaitOn::Child) {
    return connection.wait.child > 0 ? on_clock(connection.wait.child)
                                     : has_child_on_clock(connection.pid);
  }
  return true;
}

std::int64_t ClockServer::now() const {
  const std::lock_guard held(lock_);
  return now_;
}

bool ClockServer::all_waiting() const {
  const std::lock_guard held(lock_);
  if (!expected_.empty()) {
    return false;
  }
  // A program of the owner's whose threads have all gone is ending: the world waits for it.
  for (const pid_t pid : started_) {
    if (std::find(seen_.begin(), seen_.end(), pid) != seen_.end() && !on_clock(pid)) {
      return false;
    }
  }
  for (std::size_t device = 0; device < devices_.size(); ++device) {
    // Greater, not unequal: the programs' counts arrive with their messages, so the robot may have
    // taken bytes that are not reported yet.
    if (programs_wrote_[device] > robot_took_[device]) {
      return false;
    }
  }
  // With no connections this is true, so once nobody is expected or ending an empty world may move
  // on.
  return std::all_of(connections_.begin(), connections_.end(),
                     [&](const auto &entry) { return counts_as_waiting(entry.second); });
}

std::optional<std::int64_t> ClockServer::earliest_deadline() const {
  const std::lock_guard held(lock_);
  std::optional<std::int64_t> earliest;
  for (const auto &[fd, connection] : connections_) {
    // Waits without a deadline are passed over. If there are no others the result is empty, and
    // only an object, a device or a cancel can end them.
    if (connection.waiting && connection.wait.deadline != kNever &&
        (!earliest || connection.wait.deadline < *earliest)) {
      earliest = connection.wait.deadline;
    }
  }
  return earliest;
}

void ClockServer::advance_to(std::int64_t now) {
  const std::lock_guard held(lock_);
  // A kept release holds for one instant of the world. A call that does not move time forward
  // leaves it in place.
  if (now > now_) {
    released_now_.clear();
  }
  now_ = std::max(now_, now);
  for (auto &[fd, connection] : connections_) {
    if (connection.waiting && connection.wait.deadline <= now_) {
      wake(connection, Why::Deadline);
    }
  }
}

void ClockServer::robot_wrote(std::size_t robot, std::size_t bytes) {
  const std::lock_guard held(lock_);
  if (robot >= devices_.size() || bytes == 0) {
    return;
  }
  // The count rises first and stays ahead until a message reports the read or the device is found
  // empty. A woken thread that waits again without having read is therefore answered at once.
  robot_wrote_[robot] += bytes;
  for (auto &[fd, connection] : connections_) {
    if (connection.waiting && (connection.wait.devices & (std::uint64_t{1} << robot)) != 0) {
      wake(connection, Why::Device);
    }
  }
}

void ClockServer::robot_took(std::size_t robot, std::size_t bytes) {
  const std::lock_guard held(lock_);
  if (robot < devices_.size()) {
    robot_took_[robot] += bytes;
  }
}

void ClockServer::robot_line_cleared(std::size_t robot) {
  const std::lock_guard held(lock_);
  if (robot < devices_.size()) {
    // Bytes thrown away count as read; otherwise device_pending() would go on ending waits for
    // data that nobody can get.
    programs_read_[robot] = robot_wrote_[robot];
  }
}

std::optional<std::string> ClockServer::never_joined() {
  const std::lock_guard held(lock_);
  // Wall time is used because the world's time stands still while a program is expected. A process
  // that is gone is struck off, so that it no longer holds the world. A living one is named but
  // stays on the list, and later calls name it again until it checks in or ended() is called.
  const auto now = std::chrono::steady_clock::now();
  for (auto entry = expected_.begin(); entry != expected_.end();) {
    if (now - entry->second.since < grace_) {
      ++entry;
    } else if (process_gone(entry->first)) {
      entry = expected_.erase(entry);
    } else {
      return entry->second.name;
    }
  }
  return std::nullopt;
}

std::optional<std::chrono::milliseconds> ClockServer::next_check() const {
  const std::lock_guard held(lock_);
  std::optional<std::chrono::milliseconds> soonest;
  const auto now = std::chrono::steady_clock::now();
  for (const auto &[pid, expected] : expected_) {
    // A grace already over gives 0, since poll() would take a negative time as endless. The cast
    // cuts off parts of a millisecond: 0.4 ms left gives 0 as well.
    const auto left = std::max(
        std::chrono::duration_cast<std::chrono::milliseconds>(expected.since + grace_ - now),
        std::chrono::milliseconds(0));
    if (!soonest || left < *soonest) {
      soonest = left;
    }
  }
  return soonest;
}

std::size_t ClockServer::threads() const {
  const std::lock_guard held(lock_);
  return connections_.size();
}

}  // namespace sim
