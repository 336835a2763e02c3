// rConnect with a device path, over a real pseudo-terminal: the board plays on the far end of a
// relay between the terminal's master side and a scripted peer.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <csignal>
#include <cstdio>
#include <sys/wait.h>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <poll.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "QuomC.h"
#include "quomc/robot.h"
#include "capture.h"
#include "case_name.h"
#include "run_to_exit.h"
#include "scripted_peer.h"

namespace quomc_test {
namespace {

// A raw pseudo-terminal whose slave stays open here, as a serial device set up beforehand would
// be, and whose master side is relayed to a scripted board.
class RelayedTerminal {
 public:
  // The order matters: the slave can be opened by name once grantpt and unlockpt have run on the
  // master, and the line is made raw before the relay starts, so no byte is echoed or translated
  // on its way. The thread comes last because it uses master_ and board_ at once.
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
    // The flag is raised and the thread joined before either descriptor is closed, as the relay
    // polls and reads master_ until it stops. It sees the flag after at most one idle poll of 10
    // ms.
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
    // The deadline bounds the wait, not the result: after 10 seconds whatever has arrived is
    // returned, so a missing packet shows up as a wrong size in the caller instead of a hang. More
    // than count packets may come back, which lets a caller notice extra ones.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::vector<Bytes> packets = board_.packets();
    while (packets.size() < count && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      packets = board_.packets();
    }
    return packets;
  }

 private:
  // One thread serves both directions, terminal to board and board to terminal, in turn.
  void relay() {
    const int board = board_.client_descriptor();
    while (!stopping_) {
      pollfd ends[2] = {{master_, POLLIN, 0}, {board, POLLIN, 0}};
      // A timeout (0) and a failed or interrupted poll (-1) both go back to the loop condition,
      // which is where stopping_ is noticed while the line is quiet.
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
    // At most 256 bytes are moved in one call. Anything beyond stays readable, so the next poll
    // returns at once and the rest follows in order.
    char bytes[256];
    const ssize_t n = read(from.fd, bytes, sizeof bytes);
    // A write may take less than it was offered: with 256 bytes read and 200 taken, the next round
    // offers the remaining 56. When read gave 0 or -1 the loop body is not entered.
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
  // Atomic because the destructor sets it in the test's thread while relay() reads it in its own.
  std::atomic<bool> stopping_{false};
  std::thread relay_;
};

// Compares field by field, not the raw memory of the structs, which may hold padding. The control
// characters count too, since VMIN and VTIME among them decide how a raw read returns.
bool same_settings(const termios &a, const termios &b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && cfgetispeed(&a) == cfgetispeed(&b) &&
         cfgetospeed(&a) == cfgetospeed(&b) &&
         std::equal(std::begin(a.c_cc), std::end(a.c_cc), std::begin(b.c_cc));
}

TEST(DevicePath, OpensTheDeviceAsItIsAndGreetsTheRobot) {
  RelayedTerminal terminal;
  // Replies are scripted before rConnect runs, because it asks for them during the call. These
  // eight letters are the name in the greeting expected below.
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
  // 5 + 2 + 1 = 8 packets. The wait in packets_once is needed because rConnect can return before
  // its last packets have crossed the relay.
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
  // EXPECT_EXIT runs the block in a child process, so setsid() leaves the test's own session
  // alone. tcgetsid fails for a terminal that is not the caller's controlling one, hence status 0
  // for success, 1 if the device was taken as controlling terminal and 3 if no session could be
  // made. _Exit leaves without running destructors.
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

// A pseudo-terminal whose master side nobody reads: what the library writes stays there.
class IdleTerminal {
 public:
  // The line keeps the settings the system gives a new terminal until make_raw() or set() changes
  // them. No thread is started here, so tests can fork while holding one, and the slave kept open
  // lets them inspect the line after rConnect has ended.
  IdleTerminal() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    grantpt(master_);
    unlockpt(master_);
    path_ = ptsname(master_);
    slave_ = open(path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  }
  ~IdleTerminal() {
    close(slave_);
    close(master_);
  }
  const std::string &path() const { return path_; }
  int slave() const { return slave_; }
  termios settings() const {
    termios line{};
    tcgetattr(slave_, &line);
    return line;
  }
  void set(const termios &line) { tcsetattr(slave_, TCSANOW, &line); }
  void make_raw() {
    // Starts from the current settings, so that what cfmakeraw does not touch, such as the line
    // speed, stays as it is.
    termios line = settings();
    cfmakeraw(&line);
    set(line);
  }
  // Bytes the library wrote, without waiting.
  std::string written() {
    std::string bytes;
    pollfd entry{master_, POLLIN, 0};
    char chunk[256];
    // Reading ends after 50 ms without a new byte, so even an empty result takes that long. Each
    // arriving chunk starts a new 50 ms.
    while (poll(&entry, 1, 50) == 1) {
      const ssize_t got = read(master_, chunk, sizeof chunk);
      // Leaves the loop on end of file or an error; poll would otherwise keep reporting the
      // descriptor and the loop would not end.
      if (got <= 0) {
        break;
      }
      bytes.append(chunk, static_cast<std::size_t>(got));
    }
    return bytes;
  }

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string path_;
};

// The contents of a regular file; "" for anything else, which could block a reader.
std::string file_contents(const std::string &path) {
  std::string text;
  struct stat status {};
  // The type is checked before opening because fopen on a pipe without a writer would wait. A
  // missing file also gives "", so a before-and-after comparison holds for entries that were never
  // created.
  if (stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
    return text;
  }
  std::FILE *file = std::fopen(path.c_str(), "rb");
  // c is an int so that a byte of 0xFF stays distinct from EOF.
  for (int c; file != nullptr && (c = std::fgetc(file)) != EOF;) {
    text.push_back(static_cast<char>(c));
  }
  if (file != nullptr) {
    std::fclose(file);
  }
  return text;
}

// A scratch folder with a student's file, a named pipe and a folder in it.
class Scratch {
 public:
  Scratch() {
    // mkdtemp writes the chosen name over the six X's, so the pattern has to be a writable array
    // and not a string literal.
    char pattern[] = "/tmp/quomc-device-XXXXXX";
    path_ = mkdtemp(pattern);
  }
  ~Scratch() {
    // Tries each name a test may have created: unlink removes files and pipes, rmdir takes over
    // for the folder, and both simply fail for names not in use. A new entry name must be added
    // here, or the folder is not empty and the last rmdir leaves it behind.
    for (const char *name : {"notes.txt", "pipe", "folder", "secret"}) {
      const std::string entry = file(name);
      if (unlink(entry.c_str()) != 0) {
        rmdir(entry.c_str());
      }
    }
    rmdir(path_.c_str());
  }
  std::string file(const std::string &name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// make puts the entry at the path it is given, before rConnect sees it; for the missing one it
// does nothing.
struct NotALinkCase {
  const char *what;
  const char *name;
  std::function<void(const std::string &)> make;
  std::string reason;  // after the path
};

class NotALink : public testing::TestWithParam<NotALinkCase> {};

// rConnect ends the process on refusal, so it runs in run_to_exit and is judged by status and
// output. The path appears twice in the error: closing the first line, and opening the second,
// where the reason follows it directly. That is why the reasons begin with a space or a colon.
TEST_P(NotALink, IsRefusedBeforeAnythingIsWritten) {
  const NotALinkCase &c = GetParam();
  Scratch scratch;
  const std::string path = scratch.file(c.name);
  c.make(path);
  const std::string before = file_contents(path);
  const Ended ended = run_to_exit([&] { rConnect(path.c_str()); });
  EXPECT_EQ(ended.status, 1);
  EXPECT_EQ(ended.out, "");
  EXPECT_EQ(ended.err,
            "error opening communication channel " + path + "\n" + path + c.reason + "\n");
  EXPECT_EQ(file_contents(path), before) << "the file is unchanged";
}

// Two reasons are worded for serial devices; the folder and the missing entry give the system's
// own error text, which follows a colon.
INSTANTIATE_TEST_SUITE_P(
    DevicePath, NotALink,
    testing::Values(NotALinkCase{"regular file", "notes.txt",
                                 [](const std::string &path) {
                                   std::FILE *file = std::fopen(path.c_str(), "w");
                                   std::fputs("my notes\n", file);
                                   std::fclose(file);
                                 },
                                 " is a regular file, not a serial device"},
                    NotALinkCase{"named pipe", "pipe",
                                 [](const std::string &path) { mkfifo(path.c_str(), 0600); },
                                 " is a named pipe, not a serial device"},
                    NotALinkCase{"folder", "folder",
                                 [](const std::string &path) { mkdir(path.c_str(), 0700); },
                                 ": Is a directory"},
                    NotALinkCase{"missing", "nothing", [](const std::string &) {},
                                 ": No such file or directory"}),
    CaseName());

// The first block device of the machine: opening it is harmless as long as nothing is written.
std::string some_block_device() {
  DIR *devices = opendir("/dev");
  std::string found;
  // If /dev cannot be opened, the condition is null at once and "" is returned, which the test
  // takes as a reason to skip. stat follows links, so a link to a block device counts as well.
  while (const dirent *entry = devices != nullptr ? readdir(devices) : nullptr) {
    struct stat status {};
    const std::string path = std::string("/dev/") + entry->d_name;
    if (stat(path.c_str(), &status) == 0 && S_ISBLK(status.st_mode)) {
      found = path;
      break;
    }
  }
  if (devices != nullptr) {
    closedir(devices);
  }
  return found;
}

TEST(DevicePath, ABlockDeviceIsRefused) {
  const std::string device = some_block_device();
  if (device.empty()) {
    GTEST_SKIP() << "this machine has no block device";
  }
  const Ended ended = run_to_exit([&] { rConnect(device.c_str()); });
  EXPECT_EQ(ended.status, 1);
  // Opening for writing may already be refused; then the reason is the system's.
  EXPECT_TRUE(
      ended.err.starts_with("error opening communication channel " + device + "\n" + device))
      << ended.err;
  EXPECT_EQ(ended.out, "");
}

TEST(DevicePath, PermissionDeniedHintsAtTheDialoutGroup) {
  Scratch scratch;
  const std::string path = scratch.file("secret");
  std::fclose(std::fopen(path.c_str(), "w"));
  chmod(path.c_str(), 0);
  const Ended ended = run_to_exit([&] {
    // Root may open a file whatever its mode, so the child gives up its rights first; the test
    // process keeps its own and can still clear the folder. Status 3 tells a failed setuid from
    // the refusal, which has status 1.
    if (geteuid() == 0 && setuid(65534) != 0) {
      _exit(3);
    }
    rConnect(path.c_str());
  });
  EXPECT_EQ(ended.status, 1);
  EXPECT_EQ(ended.err, "error opening communication channel " + path + "\n" + path +
                           ": Permission denied\nserial devices belong to the dialout group: "
                           "sudo usermod -aG dialout $USER, then log in again\n");
}

// named lists the settings in the order the message prints them, since the whole text is compared.
struct CookedCase {
  const char *what;
  std::function<void(termios &)> change;  // applied to a raw line
  const char *named;
};

class CookedTerminal : public testing::TestWithParam<CookedCase> {};

TEST_P(CookedTerminal, IsRefusedWithTheSttyHintAndLeftAsItWas) {
  IdleTerminal terminal;
  terminal.make_raw();
  termios line = terminal.settings();
  GetParam().change(line);
  terminal.set(line);
  // Read back from the terminal instead of reusing line, so the later comparison starts from what
  // the system really stored.
  const termios before = terminal.settings();
  const Ended ended = run_to_exit([&] { rConnect(terminal.path().c_str()); });
  EXPECT_EQ(ended.status, 1);
  const std::string &path = terminal.path();
  EXPECT_EQ(ended.err, "error opening communication channel " + path + "\n" + path +
                           " changes the bytes that pass through it (" + GetParam().named +
                           "): set it raw first: stty -F " + path + " raw -echo\n");
  EXPECT_EQ(terminal.written(), "") << "nothing was sent";
  EXPECT_TRUE(same_settings(before, terminal.settings()));
}

INSTANTIATE_TEST_SUITE_P(
    DevicePath, CookedTerminal,
    testing::Values(
        CookedCase{"canonical", [](termios &t) { t.c_lflag |= ICANON | IEXTEN; }, "icanon iexten"},
        CookedCase{"echo", [](termios &t) { t.c_lflag |= ECHO; }, "echo"},
        CookedCase{"signals", [](termios &t) { t.c_lflag |= ISIG; }, "isig"},
        CookedCase{"carriage return to newline", [](termios &t) { t.c_iflag |= ICRNL; }, "icrnl"},
        CookedCase{"newline to carriage return", [](termios &t) { t.c_iflag |= INLCR; }, "inlcr"},
        CookedCase{"carriage return ignored", [](termios &t) { t.c_iflag |= IGNCR; }, "igncr"},
        CookedCase{"eighth bit stripped", [](termios &t) { t.c_iflag |= ISTRIP; }, "istrip"},
        CookedCase{"flow control", [](termios &t) { t.c_iflag |= IXON; }, "ixon"},
        CookedCase{"output processing", [](termios &t) { t.c_oflag |= OPOST; }, "opost"},
        CookedCase{"a new terminal as it comes",
                   [](termios &t) {
                     // iexten is set with the other local flags but comes last in the expected
                     // text: the order is the message's, not that of the assignments.
                     t.c_lflag |= ICANON | ECHO | ISIG | IEXTEN;
                     t.c_iflag |= ICRNL | IXON;
                     t.c_oflag |= OPOST;
                   },
                   "icanon echo isig icrnl ixon opost iexten"}),
    CaseName());

// What "stty raw -echo" leaves: extended input processing stays on, but without canonical
// mode it changes no byte.
TEST(DevicePath, ALineSetWithSttyRawIsTaken) {
  // RelayedTerminal sets its line with cfmakeraw, which clears IEXTEN, so it is switched back on
  // here. The canonical case above has the same flag refused because ICANON is on beside it.
  RelayedTerminal terminal;
  termios line{};
  tcgetattr(terminal.slave(), &line);
  line.c_lflag |= IEXTEN;
  tcsetattr(terminal.slave(), TCSANOW, &line);
  const Printed printed = capture_output([&] { rConnect(terminal.path().c_str()); });
  EXPECT_EQ(printed.err, "");
  EXPECT_TRUE(printed.out.starts_with("Hello, I'm ")) << printed.out;
  rDisconnect();
}

TEST(DevicePath, IsOpenedNonBlockingSoThatTheRobotCanTimeOut) {
  RelayedTerminal terminal;
  capture_output([&] { rConnect(terminal.path().c_str()); });
  EXPECT_NE(fcntl(socket_num, F_GETFL) & O_NONBLOCK, 0);
  rDisconnect();
}

// True once another process holds a record lock on the device.
bool locked_by_another(int fd) {
  // F_GETLK takes no lock; it asks whether a write lock could be placed. The zeroed start and
  // length cover the whole file, and l_type comes back as F_UNLCK when nothing stands in the way.
  struct flock probe {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  return fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
}

// Both programs are plain child processes: the test runs no thread meanwhile.
TEST(DevicePath, ASecondProgramOnTheSameDeviceIsRefused) {
  IdleTerminal terminal;
  terminal.make_raw();
  // Flushed before the fork, or output still buffered here would be copied into the child and
  // could be printed twice.
  std::fflush(nullptr);
  const pid_t first = fork();
  if (first == 0) {
    std::freopen("/dev/null", "w", stderr);
    rConnect(terminal.path().c_str());  // waits for an echo that never comes
    _exit(0);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Waits for the lock itself instead of a fixed time, so that the second program cannot get to
  // the device before the first.
  while (!locked_by_another(terminal.slave()) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const Ended second = run_to_exit([&] { rConnect(terminal.path().c_str()); });
  // The first program is killed only after the second has ended, so the device stays held
  // throughout the attempt; waitpid then reaps it.
  kill(first, SIGKILL);
  waitpid(first, nullptr, 0);
  EXPECT_EQ(second.status, 1);
  EXPECT_EQ(second.out, "");
  EXPECT_EQ(second.err, "error opening communication channel " + terminal.path() + "\n" +
                            terminal.path() + " is in use by another program\n");
}

// quomc_open in a child process: what another program would get for the device.
int opened_by_another_program(const std::string &path) {
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    quomc_robot *robot = nullptr;
    // An exit status holds 0 to 255, so the negative error code is negated here and turned back by
    // the parent: a result of -5 leaves as 5 and is returned as -5. A child ended by a signal
    // gives 1, which is no negative code.
    _exit(-quomc_open(path.c_str(), &robot));
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? -WEXITSTATUS(status) : 1;
}

TEST(DevicePath, ASecondHandleOnTheSameDeviceIsRefusedAndClosingItUnlocksNothing) {
  IdleTerminal terminal;
  terminal.make_raw();
  quomc_robot *first = nullptr;
  ASSERT_EQ(quomc_open(terminal.path().c_str(), &first), QUOMC_OK);
  quomc_robot *second = nullptr;
  EXPECT_EQ(quomc_open(terminal.path().c_str(), &second), QUOMC_ERR_IN_USE);
  EXPECT_EQ(second, nullptr);
  EXPECT_NE(std::string(quomc_last_error()).find(" is in use by another program"),
            std::string::npos);
  // A descriptor of the same device opened and closed beside the handle.
  quomc_robot *beside = nullptr;
  // Classic record locks of a process are all dropped when it closes any descriptor of the file.
  // Opening and closing this one shows that the first handle's hold does not end that way, which
  // has to be asked from another process.
  ASSERT_EQ(quomc_open_fd(open(terminal.path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC), &beside),
            QUOMC_OK);
  quomc_close(beside);
  EXPECT_EQ(opened_by_another_program(terminal.path()), QUOMC_ERR_IN_USE)
      << "the first handle still holds the device";
  quomc_close(first);
  EXPECT_EQ(opened_by_another_program(terminal.path()), QUOMC_OK) << "let go with its handle";
}

// open() gives the lowest free number, so with 0, 1 and 2 closed the device could become standard
// output and printed text would go to the robot. The fork copies only the calling thread: the
// relay goes on in the parent and serves the child's link too.
TEST(DevicePath, WithTheStandardDescriptorsClosedTheLinkTakesNoneOfThem) {
  RelayedTerminal terminal;
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    close(0);
    close(1);
    close(2);
    rConnect(terminal.path().c_str());
    _exit(socket_num > 2 ? 0 : 3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(DevicePath, TheSameProgramMayConnectToItTwice) {
  RelayedTerminal terminal;
  capture_output([&] { rConnect(terminal.path().c_str()); });
  // Kept because the second rConnect replaces socket_num, and rDisconnect below closes just the
  // newer link; the first is then closed by hand.
  const int first = socket_num;
  const Printed again = capture_output([&] { rConnect(terminal.path().c_str()); });
  EXPECT_EQ(again.err, "");
  EXPECT_TRUE(again.out.starts_with("Hello, I'm ")) << again.out;
  EXPECT_NE(socket_num, first) << "a second link";
  quomc_robot *handle = nullptr;
  EXPECT_EQ(quomc_open(terminal.path().c_str(), &handle), QUOMC_ERR_IN_USE);
  rDisconnect();
  EXPECT_EQ(quomc_open(terminal.path().c_str(), &handle), QUOMC_ERR_IN_USE)
      << "the first link still holds the device";
  close(first);
  EXPECT_EQ(quomc_open(terminal.path().c_str(), &handle), QUOMC_OK) << "let go with both links";
  quomc_close(handle);
}

using DevicePathDeathTest = testing::Test;

// The timeout is set inside the child, so other tests keep theirs. The pattern is anchored at both
// ends: this line must be all that standard error holds. GoogleTest runs suites whose names end in
// DeathTest ahead of the others.
TEST_F(DevicePathDeathTest, ARobotThatNeverAnswersEndsTheProcessAfterTheTimeout) {
  EXPECT_EXIT(
      {
        setenv("QUOMC_TIMEOUT", "0.5", 1);
        IdleTerminal terminal;
        terminal.make_raw();
        rConnect(terminal.path().c_str());
      },
      testing::ExitedWithCode(1), "^Error in receiving from the robot: no answer for 0.5 s\n$");
}

}  // namespace
}  // namespace quomc_test
