// Signals and failing peers as a robot handle meets them: an interruptible wait ends at once, a
// timed motion that a signal cuts short still stops the robot, and a robot gone in the middle of
// a picture leaves the program free to open another handle.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <pthread.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "quomc/robot.h"
#include "robot_handle.h"
#include "scripted_peer.h"

namespace quomc_test {
namespace {

using Clock = std::chrono::steady_clock;

void on_signal(int /*number*/) {}

// SIGUSR1 with a handler that returns, as a program that catches Ctrl-C has; restored at the
// end of the scope.
class CaughtSignal {
 public:
  CaughtSignal() {
    struct sigaction caught {};
    caught.sa_handler = on_signal;
    sigemptyset(&caught.sa_mask);
    caught.sa_flags = SA_RESTART;  // a restarting handler still ends an interruptible wait
    sigaction(SIGUSR1, &caught, &previous_);
  }
  ~CaughtSignal() { sigaction(SIGUSR1, &previous_, nullptr); }
  CaughtSignal(const CaughtSignal &) = delete;
  CaughtSignal &operator=(const CaughtSignal &) = delete;

 private:
  struct sigaction previous_ {};
};

// Sends SIGUSR1 to the calling thread after a pause, from a thread of its own.
class LateSignal {
 public:
  explicit LateSignal(std::chrono::milliseconds pause) : target_(pthread_self()) {
    thread_ = std::thread([this, pause] {
      std::this_thread::sleep_for(pause);
      sent_at_ = Clock::now();
      sent_ = true;
      pthread_kill(target_, SIGUSR1);
    });
  }
  ~LateSignal() { thread_.join(); }
  LateSignal(const LateSignal &) = delete;
  LateSignal &operator=(const LateSignal &) = delete;

  // Time since the signal went out; joins the sender first.
  std::chrono::milliseconds since_sent() {
    thread_.join();
    thread_ = std::thread([] {});
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent_at_);
  }
  bool sent() const { return sent_; }

 private:
  pthread_t target_;
  std::thread thread_;
  Clock::time_point sent_at_;
  std::atomic<bool> sent_{false};
};

struct SocketPair {
  SocketPair() { EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0); }
  ~SocketPair() { close(ends[1]); }  // ends[0] belongs to the handle
  SocketPair(const SocketPair &) = delete;
  SocketPair &operator=(const SocketPair &) = delete;
  int ends[2] = {-1, -1};
};

TEST(Interruptible, ASignalEndsATenSecondWaitAtOnce) {
  const CaughtSignal caught;
  SocketPair link;
  RobotHandle robot = handle_on(link.ends[0]);
  ASSERT_EQ(quomc_set_timeout(robot.get(), 10), QUOMC_OK);
  ASSERT_EQ(quomc_set_interruptible(robot.get(), 1), QUOMC_OK);
  LateSignal signal(std::chrono::milliseconds(200));
  EXPECT_EQ(quomc_beep(robot.get(), 0.01, 440), QUOMC_ERR_INTERRUPTED);
  // A bound far below the 10 s the wait had left, and generous for a loaded machine.
  EXPECT_LT(signal.since_sent().count(), 1000);
  EXPECT_STREQ(quomc_last_error(), "Error in receiving from the robot: interrupted by a signal");

  // Cut off half-way: out of step from now on, and nothing more is sent.
  std::uint8_t sent[16];
  EXPECT_EQ(recv(link.ends[1], sent, sizeof sent, MSG_DONTWAIT), 9);
  EXPECT_EQ(quomc_stop(robot.get()), QUOMC_ERR_INTERRUPTED);
  EXPECT_EQ(recv(link.ends[1], sent, sizeof sent, MSG_DONTWAIT), -1);
}

TEST(Interruptible, WithoutItTheWaitIsResumed) {
  const CaughtSignal caught;
  PeerWithHandle link;
  LateSignal signal(std::chrono::milliseconds(50));
  // The signal comes during the motion's 0.3 s: the motion goes on to its end and its stop.
  EXPECT_EQ(quomc_forward(link.get(), 0.5, 0.3), QUOMC_OK) << quomc_last_error();
  EXPECT_TRUE(signal.sent());
  EXPECT_EQ(link.peer.packets().size(), 2u);
}

TEST(Interruptible, ATimedMotionCutShortStillStopsAndStaysUsable) {
  const CaughtSignal caught;
  PeerWithHandle link;
  ASSERT_EQ(quomc_set_interruptible(link.get(), 1), QUOMC_OK);
  LateSignal signal(std::chrono::milliseconds(200));
  EXPECT_EQ(quomc_forward(link.get(), 0.5, 10), QUOMC_ERR_INTERRUPTED);
  EXPECT_LT(signal.since_sent().count(), 1000);
  const std::vector<Bytes> motion = {{0x6D, 150, 150, 0xFF, 0, 0, 0, 0, 0},
                                     {0x6D, 100, 100, 0xFF, 0, 0, 0, 0, 0}};
  EXPECT_EQ(link.peer.packets(), motion);
  double battery = 0;
  EXPECT_EQ(quomc_get_battery(link.get(), &battery), QUOMC_OK) << quomc_last_error();
}

// Reads the camera command, sends part of the image, and closes.
void dies_mid_picture(int robot_end) {
  std::uint8_t command = 0;
  if (read(robot_end, &command, 1) != 1) {
    return;
  }
  const std::vector<std::uint8_t> part(20000, 0x80);
  static_cast<void>(send(robot_end, part.data(), part.size(), MSG_NOSIGNAL));
  close(robot_end);
}

TEST(PeerGone, MidPictureGivesTheGoneCodeAndANewHandleWorks) {
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
  RobotHandle robot = handle_on(ends[0]);
  std::thread board([&] { dies_mid_picture(ends[1]); });
  static Picture picture;
  picture.width = 7;  // untouched by the failed call
  EXPECT_EQ(quomc_take_picture(robot.get(), &picture), QUOMC_ERR_GONE);
  board.join();
  EXPECT_STREQ(quomc_last_error(), "Error in receiving from the robot: the link was closed");
  EXPECT_EQ(picture.width, 7);
  EXPECT_EQ(quomc_beep(robot.get(), 0.01, 440), QUOMC_ERR_GONE);
  robot.reset();

  PeerWithHandle next;
  EXPECT_EQ(quomc_take_picture(next.get(), &picture), QUOMC_OK) << quomc_last_error();
  EXPECT_EQ(picture.width, 256);
}

}  // namespace
}  // namespace quomc_test
