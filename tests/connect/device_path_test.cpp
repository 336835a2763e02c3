// rConnect with a device path, over a real pseudo-terminal: the board plays on the far end of a
// relay between the terminal's master side and a scripted peer.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "QuomC.h"
#include "capture.h"
#include "scripted_peer.h"

namespace quomc_test {
namespace {

// A raw pseudo-terminal whose slave stays open here, as a serial device set up beforehand would
// be, and whose master side is relayed to a scripted board.
class RelayedTerminal {
 public:
  RelayedTerminal() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    EXPECT_GE(master_, 0);
    EXPECT_EQ(grantpt(master_), 0);
    EXPECT_EQ(unlockpt(master_), 0);
    path_ = ptsname(master_);
    slave_ = open(path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    EXPECT_GE(slave_, 0);
    termios raw{};
    tcgetattr(slave_, &raw);
    cfmakeraw(&raw);
    tcsetattr(slave_, TCSANOW, &raw);
    rSetConnection(-1);  // only what rConnect stores can reach the board
    relay_ = std::thread([this] { relay(); });
  }
  ~RelayedTerminal() {
    stopping_ = true;
    relay_.join();
    close(slave_);
    close(master_);
  }

  const std::string &path() const { return path_; }
  int slave() const { return slave_; }
  ScriptedPeer &board() { return board_; }

  // What the board received, once count packets are through the terminal and the relay (the last
  // ones, which have no reply, may still be on their way when the library returns).
  std::vector<Bytes> packets_once(std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::vector<Bytes> packets = board_.packets();
    while (packets.size() < count && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      packets = board_.packets();
    }
    return packets;
  }

 private:
  void relay() {
    const int board = board_.client_descriptor();
    while (!stopping_) {
      pollfd ends[2] = {{master_, POLLIN, 0}, {board, POLLIN, 0}};
      if (poll(ends, 2, 10) <= 0) {
        continue;
      }
      copy_if_ready(ends[0], board);
      copy_if_ready(ends[1], master_);
    }
  }
  static void copy_if_ready(const pollfd &from, int to) {
    if ((from.revents & POLLIN) == 0) {
      return;
    }
    char bytes[256];
    const ssize_t n = read(from.fd, bytes, sizeof bytes);
    for (ssize_t sent = 0; n > 0 && sent < n;) {
      const ssize_t w = write(to, bytes + sent, n - sent);
      if (w <= 0) {
        return;
      }
      sent += w;
    }
  }

  ScriptedPeer board_;
  int master_ = -1;
  int slave_ = -1;
  std::string path_;
  std::atomic<bool> stopping_{false};
  std::thread relay_;
};

bool same_settings(const termios &a, const termios &b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && cfgetispeed(&a) == cfgetispeed(&b) &&
         cfgetospeed(&a) == cfgetospeed(&b) &&
         std::equal(std::begin(a.c_cc), std::end(a.c_cc), std::begin(b.c_cc));
}

TEST(DevicePath, OpensTheDeviceAsItIsAndGreetsTheRobot) {
  RelayedTerminal terminal;
  terminal.board().reply(0x4E, {'T', 'e', 'r', 'm', 'i', 'n', 'a', 'l'});
  terminal.board().reply(0x40, {0, 0, 0, 0, 0, 0, 0, 0});
  termios before{};
  tcgetattr(terminal.slave(), &before);

  int link = -1;
  const Printed printed = capture_output([&] { link = rConnect(terminal.path().c_str()); });

  EXPECT_EQ(printed.out, "Hello, I'm Terminal\n     Connection established to " + terminal.path() +
                             "\nsetting scribbler forward\n");
  EXPECT_EQ(printed.err, "");
  EXPECT_EQ(link, socket_num);
  EXPECT_EQ(terminal.packets_once(8).size(), 8u) << "five beeps, two name queries, forwardness";
  EXPECT_NE(fcntl(link, F_GETFD) & FD_CLOEXEC, 0) << "a program the client starts never holds it";
  termios after{};
  tcgetattr(terminal.slave(), &after);
  EXPECT_TRUE(same_settings(before, after)) << "no terminal settings are changed";
  rDisconnect();
}

// A program that leads its own session without a terminal (a daemon, a program started from a
// desktop menu) must not get the robot's device as its controlling terminal: a hang-up on the
// line would then kill it.
TEST(DevicePath, DoesNotBecomeTheControllingTerminal) {
  EXPECT_EXIT(
      {
        if (setsid() < 0) {
          std::_Exit(3);
        }
        RelayedTerminal terminal;
        capture_output([&] { rConnect(terminal.path().c_str()); });
        std::_Exit(tcgetsid(socket_num) < 0 ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace quomc_test
