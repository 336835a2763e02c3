// The sim's end of the world's clock, spoken to over its channel as the preload library does.
#include <gtest/gtest.h>

#include <cstring>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

#include "host/clock_server.h"

extern char **environ;

namespace {

using world_clock::Kind;
using world_clock::Message;

std::string address_of(const sim::ClockServer &server) {
  for (const std::string &variable : server.environment(environ)) {
    const std::string prefix = std::string(world_clock::kAddressVariable) + "=";
    if (variable.rfind(prefix, 0) == 0) {
      return variable.substr(prefix.size());
    }
  }
  return "";
}

// One thread's connection, as the library makes it.
class Client {
 public:
  Client(const sim::ClockServer &server, std::uint64_t incarnation)
      : incarnation_(incarnation), fd_(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0)) {
    const std::string name = address_of(server);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, name.data(), name.size());
    address.sun_path[0] = '\0';
    EXPECT_EQ(connect(fd_, reinterpret_cast<const sockaddr *>(&address),
                      static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size())),
              0);
  }
  ~Client() { close(fd_); }
  Client(const Client &) = delete;
  Client &operator=(const Client &) = delete;

  void send_message(Message message) {
    message.pid = getpid();
    message.ppid = getppid();
    message.incarnation = incarnation_;
    ASSERT_EQ(send(fd_, &message, sizeof message, 0), static_cast<ssize_t>(sizeof message));
  }
  void say(Kind kind, const std::string &name = "") {
    Message message{};
    message.kind = kind;
    message.deadline = world_clock::kNever;
    std::strncpy(message.name, name.c_str(), sizeof message.name - 1);
    send_message(message);
  }
  void wait_on(std::uint64_t devices, std::int64_t deadline, std::uint64_t written = 0,
               std::uint64_t read = 0) {
    Message message{};
    message.kind = Kind::Wait;
    message.sequence = ++sequence_;
    message.devices = devices;
    message.deadline = deadline;
    message.written[0] = written;
    message.read[0] = read;
    send_message(message);
  }
  // The next answer, if one has come.
  std::optional<Message> answer() {
    Message message{};
    if (recv(fd_, &message, sizeof message, MSG_DONTWAIT) != sizeof message) {
      return std::nullopt;
    }
    return message;
  }

 private:
  std::uint64_t incarnation_;
  int fd_;
  std::uint32_t sequence_ = 0;
};

TEST(ClockServer, ANewImageThatCheckedInBeforeItsOldImagesExecNoticeIsNotExpectedAgain) {
  sim::ClockServer server({}, std::chrono::milliseconds(0));
  Client old_image(server, 1);
  old_image.say(Kind::Hello, "shell");
  server.service();
  // The exec'd image's connection is read before the old one's last message.
  Client new_image(server, 2);
  new_image.say(Kind::Hello, "python3");
  server.service();
  old_image.say(Kind::Exec, "python3");
  server.service();
  EXPECT_FALSE(server.never_joined().has_value());
}

TEST(ClockServer, AnExecNoticeExpectsTheNewImageUntilItChecksIn) {
  sim::ClockServer server({}, std::chrono::milliseconds(0));
  Client old_image(server, 1);
  old_image.say(Kind::Hello, "shell");
  server.service();
  old_image.say(Kind::Exec, "static-program");
  server.service();
  EXPECT_EQ(server.never_joined(), "static-program");
  EXPECT_FALSE(server.all_waiting());
  Client new_image(server, 2);
  new_image.say(Kind::Hello, "static-program");
  server.service();
  EXPECT_FALSE(server.never_joined().has_value());
}

TEST(ClockServer, TheWorldWaitsForTheRobotToTakeWhatItsProgramWrote) {
  int master = -1;
  int slave = -1;
  char device[128];
  ASSERT_EQ(openpty(&master, &slave, device, nullptr, nullptr), 0);
  sim::ClockServer server({device});
  Client thread(server, 1);
  thread.say(Kind::Hello);
  server.service();
  ASSERT_TRUE(thread.answer().has_value());  // the welcome
  thread.wait_on(1, 1000, 3);
  server.service();
  EXPECT_FALSE(server.all_waiting());
  server.robot_took(0, 2);
  EXPECT_FALSE(server.all_waiting());
  server.robot_took(0, 1);
  EXPECT_TRUE(server.all_waiting());
  EXPECT_EQ(server.earliest_deadline(), 1000);
  // The robot answers two bytes: the waiter wakes, and a wait of the same process before it
  // read them ends at once.
  server.robot_wrote(0, 2);
  const auto woken = thread.answer();
  ASSERT_TRUE(woken.has_value());
  EXPECT_EQ(woken->kind, Kind::Wake);
  EXPECT_EQ(woken->why, world_clock::Why::Device);
  thread.wait_on(1, 1000, 3, 1);
  server.service();
  ASSERT_TRUE(thread.answer().has_value());
  thread.wait_on(1, 1000, 3, 2);
  server.service();
  EXPECT_FALSE(thread.answer().has_value());
  EXPECT_TRUE(server.all_waiting());
  server.advance_to(1000);
  const auto due = thread.answer();
  ASSERT_TRUE(due.has_value());
  EXPECT_EQ(due->why, world_clock::Why::Deadline);
  EXPECT_EQ(due->now, 1000);
  close(master);
  close(slave);
}

// Pseudo-terminals for the devices of many robots, closed with the object.
class Devices {
 public:
  explicit Devices(int count) {
    for (int i = 0; i < count; ++i) {
      int master = -1;
      int slave = -1;
      char device[128];
      EXPECT_EQ(openpty(&master, &slave, device, nullptr, nullptr), 0);
      fds_.push_back(master);
      fds_.push_back(slave);
      paths_.emplace_back(device);
    }
  }
  ~Devices() {
    for (const int fd : fds_) {
      close(fd);
    }
  }
  Devices(const Devices &) = delete;
  Devices &operator=(const Devices &) = delete;
  const std::vector<std::string> &paths() const { return paths_; }

 private:
  std::vector<int> fds_;
  std::vector<std::string> paths_;
};

// The most robots an arena holds each have a bit of their own: a wait on the last ones wakes
// for them alone, and a restart starts afresh exactly the robots asked for.
TEST(ClockServer, EveryOneOfSixtyFourRobotsHasABitOfItsOwn) {
  const Devices devices(world_clock::kMostDevices);
  sim::ClockServer server(devices.paths());
  std::vector<std::size_t> restarted;
  server.set_restart_action([&](std::size_t robot) { restarted.push_back(robot); });
  Client thread(server, 1);
  thread.say(Kind::Hello);
  server.service();
  ASSERT_TRUE(thread.answer().has_value());  // the welcome
  thread.wait_on(std::uint64_t{1} << 40, 1000);
  server.service();
  server.robot_wrote(8, 1);  // 40 modulo 32
  server.robot_wrote(41, 1);
  EXPECT_FALSE(thread.answer().has_value()) << "woken by another robot";
  server.robot_wrote(40, 1);
  const auto woken = thread.answer();
  ASSERT_TRUE(woken.has_value());
  EXPECT_EQ(woken->why, world_clock::Why::Device);
  Message restart{};
  restart.kind = Kind::Restart;
  restart.sequence = 7;
  restart.deadline = world_clock::kNever;
  restart.devices = (std::uint64_t{1} << 0) | (std::uint64_t{1} << 33) | (std::uint64_t{1} << 63);
  thread.send_message(restart);
  server.service();
  EXPECT_EQ(restarted, (std::vector<std::size_t>{0, 33, 63}));
}

TEST(ClockServer, AProgramWhoseThreadsHaveGoneHoldsTheWorldUntilItsEndWakesTheOwner) {
  sim::ClockServer server({});
  server.expect(getpid(), "program");
  {
    Client thread(server, 1);
    thread.say(Kind::Hello, "program");
    server.service();
    thread.wait_on(0, 1000);
    server.service();
    EXPECT_TRUE(server.all_waiting());
  }
  server.service();
  EXPECT_FALSE(server.all_waiting());  // gone from the clock, not yet reaped
  // The owner polls the descriptor, and it alone, for news that may let the world move on.
  pollfd watched{server.descriptor(), POLLIN, 0};
  EXPECT_EQ(poll(&watched, 1, 0), 0);
  server.ended(getpid());
  EXPECT_EQ(poll(&watched, 1, 0), 1);
  server.service();
  EXPECT_TRUE(server.all_waiting());
  EXPECT_EQ(poll(&watched, 1, 0), 0);
}

}  // namespace
