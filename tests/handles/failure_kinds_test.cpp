// Each kind of failure of the robot handles, against its code and its message: the same words
// as the functions of QuomC.h print, and for a refusal what is accepted. Nothing is printed, and
// the process goes on.
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <ostream>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <utility>
#include <unistd.h>

#include <gtest/gtest.h>

#include "capture.h"
#include "case_name.h"
#include "quomc/robot.h"
#include "robot_handle.h"
#include "scripted_peer.h"

namespace quomc_test {
namespace {

// Provokes failures of the robot handles and checks what the caller gets to see: the status, the
// last error text, the saved errno and an empty output. Most kinds are rows of one table, whose
// callables set up a peer, a socket, a terminal or a file, make one failing call and return its
// status; the text is read afterwards, so cleaning up must not replace it. The tests after the
// table cover what a row cannot: a path that changes, leaked descriptors, errors per thread,
// handles out of step, differing echoes and the deadline of a whole exchange.
constexpr std::uint8_t kBeep = 0x71;

// The errno defaults to 0, and that is checked too: a row without a failed system call also shows
// that no errno from an earlier failure is still reported.
struct FailureCase {
  FailureCase(const char *name, std::function<int()> failing_call, int status, std::string text,
              int system_error = 0)
      : what(name),
        call(std::move(failing_call)),
        code(status),
        message(std::move(text)),
        error(system_error) {}

  const char *what;
  std::function<int()> call;  // makes the failure and returns what the call returned
  int code;
  // Compared as a whole, with its line breaks and the system's own wording of the errno.
  std::string message;
  int error;  // quomc_last_errno(), where a system call failed
};

void PrintTo(const FailureCase &c, std::ostream *os) { *os << c.what; }

class FailureKind : public testing::TestWithParam<FailureCase> {};

TEST_P(FailureKind, HasItsCodeAndMessageAndPrintsNothing) {
  const FailureCase &c = GetParam();
  int status = 0;
  // The status leaves the lambda by reference, so that the comparisons can run after the capture
  // has ended.
  const Printed printed = capture_output([&] { status = c.call(); });
  EXPECT_EQ(status, c.code) << quomc_status_name(status) << ": " << quomc_last_error();
  EXPECT_EQ(quomc_last_error(), c.message);
  EXPECT_EQ(quomc_last_errno(), c.error);
  EXPECT_EQ(printed.out, "");
  EXPECT_EQ(printed.err, "");
}

// A refused call on a scripted peer sends nothing.
int refused_on_peer(const std::function<int(quomc_robot *)> &call) {
  // The handle is closed when this returns, before the test reads the error text, so closing must
  // leave the thread's last error alone.
  PeerWithHandle link;
  const int status = call(link.get());
  EXPECT_TRUE(link.peer.packets().empty());
  return status;
}

// A short operation that both writes a packet and waits for its echo, so it can meet failures in
// either direction. A null handle is allowed, as one row needs it.
int beep_on(quomc_robot *robot) { return quomc_beep(robot, 0.01, 440); }

// A handle on a socketpair whose far end never answers, waiting timeout seconds.
int silent_robot(double timeout) {
  int ends[2];
  EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
  // The handle takes over ends[0] and closes it; only ends[1] is left to close here.
  RobotHandle robot = handle_on(ends[0]);
  EXPECT_EQ(quomc_set_timeout(robot.get(), timeout), QUOMC_OK);
  const int status = beep_on(robot.get());
  // Has to stay open until the beep has returned: closed earlier, it would give the gone code and
  // not the timeout.
  close(ends[1]);
  return status;
}

// A path in a fresh folder of its own, removed with the folder at the end of the test run.
std::string scratch_path(const std::string &name) {
  // Made once, on the first call. The named-pipe row calls this both to create the pipe and to
  // build its expected message, so the calls have to agree on the folder.
  static const std::string folder = [] {
    // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/quomc-failure-kinds-XXXXXX";
    return std::string(mkdtemp(pattern));
  }();
  return folder + "/" + name;
}

// For opens that are expected to fail: the handle has to remain null. Should one succeed, the
// check fails and the close still releases it.
int opened_at(const std::string &path) {
  quomc_robot *robot = nullptr;
  const int status = quomc_open(path.c_str(), &robot);
  EXPECT_EQ(robot, nullptr);
  quomc_close(robot);
  return status;
}

// A raw pseudo-terminal that another process holds through a record lock, as a second program
// using the library does.
int opened_while_locked_elsewhere() {
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  // The slave side cannot be opened until it has been unlocked, and its path is valid only while
  // the master stays open.
  grantpt(master);
  unlockpt(master);
  // ptsname returns a buffer that its next call overwrites, hence the copy.
  const std::string path = ptsname(master);
  const int slave = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  termios raw{};
  tcgetattr(slave, &raw);
  cfmakeraw(&raw);
  tcsetattr(slave, TCSANOW, &raw);
  // Carries one byte from the child once it has tried for the lock. Without the wait, the open
  // below could run before the lock exists.
  int ready[2];
  EXPECT_EQ(pipe2(ready, O_CLOEXEC), 0);
  // Record locks belong to a process and do not conflict within it, so a thread or a second
  // descriptor here could not stand in for another program. A child does not inherit them either,
  // so it takes the lock itself.
  const pid_t holder = fork();
  if (holder == 0) {
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY);
    // Start and length stay 0, which with SEEK_SET means the whole file, however long.
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    // F_SETLK fails at once where F_SETLKW would wait, so the parent gets an answer in both cases.
    const char done = fcntl(fd, F_SETLK, &whole) == 0 ? 'y' : 'n';
    static_cast<void>(write(ready[1], &done, 1));
    // Holds the lock until the parent's SIGKILL. Should a signal handler return first, _exit
    // leaves without running the exit handlers copied from the test program.
    pause();
    _exit(0);
  }
  // With the parent's write end closed, a child that dies early makes the read return 0; otherwise
  // it would block for good.
  close(ready[1]);
  char done = 0;
  EXPECT_EQ(read(ready[0], &done, 1), 1);
  EXPECT_EQ(done, 'y');
  close(ready[0]);
  const int status = opened_at(path);
  // Only after the open attempt, because the lock ends with its process. The waitpid then collects
  // the child.
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  close(slave);
  close(master);
  return status;
}

int shown_without_a_viewer() {
  // Copied, because the setenv below may invalidate the pointer that getenv returns.
  const std::string path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
  // No program can be found along this path, so starting the viewer fails even on a machine that
  // has one.
  setenv("PATH", "/nonexistent-folder", 1);
  static Picture picture{};
  const int status = quomc_show_picture(&picture, 0, "no viewer");
  // The environment is shared by the whole process, so later tests need the old path back.
  setenv("PATH", path.c_str(), 1);
  return status;
}

// The folder itself is missing, so the open fails with ENOENT whatever devices the machine has.
const std::string kUnknownPath = "/nonexistent/ttyQUOMC";

// The refused arguments come first and go through refused_on_peer where a handle is given; the
// failures of links, devices and pictures follow. A changed message in the library needs the same
// change here, letter for letter.
INSTANTIATE_TEST_SUITE_P(
    Handles, FailureKind,
    testing::Values(
        FailureCase{"unknown_sensor",
                    [] {
                      return refused_on_peer([](quomc_robot *r) {
                        int value = 0;
                        return quomc_get_light_txt(r, "centre", 1, &value);
                      });
                    },
                    QUOMC_ERR_ARGUMENT,
                    "unknown light sensor \"centre\": give left, center, middle or right"},
        FailureCase{"unknown_brightness",
                    [] {
                      // The light sensors accept "middle" and the brightness sensors do not, so
                      // this word shows that the two lists are kept apart.
                      return refused_on_peer([](quomc_robot *r) {
                        int value = 0;
                        return quomc_get_bright_txt(r, "middle", 1, &value);
                      });
                    },
                    QUOMC_ERR_ARGUMENT,
                    "unknown brightness sensor \"middle\": give left, center or right"},
        FailureCase{"sample_count_below_one",
                    [] {
                      // The largest count that is refused, next to the accepted 1.
                      return refused_on_peer([](quomc_robot *r) {
                        int values[2] = {};
                        return quomc_get_ir_all(r, 0, values);
                      });
                    },
                    QUOMC_ERR_ARGUMENT, "the sample count must be at least 1, not 0"},
        FailureCase{"unknown_turn",
                    [] {
                      return refused_on_peer(
                          [](quomc_robot *r) { return quomc_turn_speed(r, "up", 0.5, 1); });
                    },
                    QUOMC_ERR_ARGUMENT, "unknown direction \"up\": give left or right"},
        FailureCase{"unknown_forwardness",
                    [] {
                      return refused_on_peer(
                          [](quomc_robot *r) { return quomc_set_forwardness(r, "backward"); });
                    },
                    QUOMC_ERR_ARGUMENT,
                    "unknown forwardness \"backward\": give scribbler-forward or vimbo-forward"},
        FailureCase{"null_output",
                    [] {
                      // With no packet sent, the null is known to be caught before the query and
                      // not when the reply is stored, which would leave that reply's exchange half
                      // done.
                      return refused_on_peer(
                          [](quomc_robot *r) { return quomc_get_battery(r, nullptr); });
                    },
                    QUOMC_ERR_ARGUMENT, "no place given for the result"},
        FailureCase{"null_handle", [] { return beep_on(nullptr); }, QUOMC_ERR_ARGUMENT,
                    "no robot handle given"},
        FailureCase{"name_in_no_form", [] { return opened_at("12345"); }, QUOMC_ERR_ARGUMENT,
                    "cannot find Bluetooth channel for 12345"},
        FailureCase{"descriptor_not_open",
                    [] {
                      // Relies on the test process having no descriptor with this number open.
                      quomc_robot *robot = nullptr;
                      return quomc_open_fd(1000, &robot);
                    },
                    QUOMC_ERR_NO_LINK, "descriptor 1000: Bad file descriptor", EBADF},
        FailureCase{"failed_write",
                    [] {
                      // On Linux a write to /dev/full fails with ENOSPC, which is reported as an
                      // I/O error and not as a robot that has gone.
                      RobotHandle robot = handle_on(open("/dev/full", O_RDWR | O_CLOEXEC));
                      return beep_on(robot.get());
                    },
                    QUOMC_ERR_IO,
                    "Error in sending command over Bluetooth\n: No space left on device", ENOSPC},
        FailureCase{"robot_gone_before_the_write",
                    [] {
                      PeerWithHandle link;
                      // Writing to a socket whose far end has closed gives EPIPE, and by default a
                      // SIGPIPE that ends the process, so reaching the checks also shows that the
                      // signal did no harm.
                      link.peer.close_now();
                      return beep_on(link.get());
                    },
                    QUOMC_ERR_GONE, "Error in sending command over Bluetooth\n: Broken pipe",
                    EPIPE},
        // A pseudo-terminal whose other end has closed (the virtual robot ended) fails with EIO.
        FailureCase{
            "terminal_hung_up_before_the_write",
            [] {
              const int master = posix_openpt(O_RDWR | O_NOCTTY);
              if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
                // A failed setup returns a code other than the expected one, so the row fails. The
                // int{} gives both returns the same type, which the deduced return type of a
                // lambda requires.
                return int{QUOMC_ERR_INTERNAL};
              }
              RobotHandle robot = handle_on(open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC));
              // Closing the only master hangs up the slave that the handle holds. The errno
              // decides the code: EIO here and EPIPE above mean gone, ENOSPC means an I/O error.
              close(master);
              return beep_on(robot.get());
            },
            QUOMC_ERR_GONE, "Error in sending command over Bluetooth\n: Input/output error", EIO},
        FailureCase{"robot_gone_during_the_echo",
                    [] {
                      PeerWithHandle link;
                      // The peer closes on receiving the beep, so the write succeeds and the read
                      // meets the end of the stream; no system call fails and the errno stays 0.
                      link.peer.close_on(kBeep);
                      return beep_on(link.get());
                    },
                    QUOMC_ERR_GONE, "Error in receiving from the robot: the link was closed"},
        FailureCase{"no_answer", [] { return silent_robot(0.2); }, QUOMC_ERR_TIMEOUT,
                    "Error in receiving from the robot: no answer for 0.2 s"},
        FailureCase{"cannot_open", [] { return opened_at(kUnknownPath); }, QUOMC_ERR_OPEN,
                    "error opening communication channel " + kUnknownPath + "\n" + kUnknownPath +
                        ": No such file or directory",
                    ENOENT},
        FailureCase{"named_pipe",
                    [] {
                      // The pipe has to exist, or the open would fail with the code for a missing
                      // path.
                      mkfifo(scratch_path("fifo").c_str(), 0600);
                      return opened_at(scratch_path("fifo"));
                    },
                    QUOMC_ERR_NOT_A_DEVICE,
                    "error opening communication channel " + scratch_path("fifo") + "\n" +
                        scratch_path("fifo") + " is a named pipe, not a serial device"},
        FailureCase{"picture_not_there",
                    [] {
                      // The errno expected here is 0, whereas the row for saving expects ENOENT.
                      static Picture picture;
                      return quomc_load_picture("/nonexistent.jpg", &picture);
                    },
                    QUOMC_ERR_PICTURE_FILE, "can't open /nonexistent.jpg"},
        FailureCase{"picture_not_saved",
                    [] {
                      static Picture picture{};
                      return quomc_save_picture(&picture, "/nonexistent/picture.jpg");
                    },
                    QUOMC_ERR_PICTURE_FILE, "can't open /nonexistent/picture.jpg", ENOENT},
        FailureCase{"no_viewer", shown_without_a_viewer, QUOMC_ERR_VIEWER,
                    "rDisplayPicture: cannot start \"display\": No such file or directory"}),
    CaseName());

// Shares its suite name with the table without a clash, because the table's tests carry the prefix
// Handles/.
TEST(FailureKind, TheDeviceInUseIsNamed) {
  // Not a row of the table: the path is a new pseudo-terminal each time.
  capture_output([] { EXPECT_EQ(opened_while_locked_elsewhere(), QUOMC_ERR_IN_USE); });
  const std::string message = quomc_last_error();
  // A search backwards from position 0 can only match at the start, so this tests the prefix; the
  // number of the terminal after it varies.
  EXPECT_EQ(message.rfind("error opening communication channel /dev/pts/", 0), 0u) << message;
  EXPECT_NE(message.find(" is in use by another program"), std::string::npos) << message;
}

// Counts the entries ".", ".." and the descriptor of opendir itself as well, so 3 open descriptors
// give 6. Only the difference between two calls has a meaning. Without /proc the result is 0.
int open_descriptor_count() {
  int count = 0;
  if (DIR *folder = opendir("/proc/self/fd")) {
    while (readdir(folder) != nullptr) {
      ++count;
    }
    closedir(folder);
  }
  return count;
}

TEST(RefusedDevice, LeavesNoDescriptorBehind) {
  // A program that goes on after a refused open must not collect the descriptors of what was
  // refused.
  const std::string path = scratch_path("not-a-device");
  // Creates an empty regular file and closes it again before the first count, so that its own
  // descriptor is not included.
  std::fclose(std::fopen(path.c_str(), "w"));
  const int before = open_descriptor_count();
  // A leak of one descriptor per refusal would show as 3 more.
  for (int attempt = 0; attempt < 3; ++attempt) {
    EXPECT_EQ(opened_at(path), QUOMC_ERR_NOT_A_DEVICE);
  }
  EXPECT_EQ(open_descriptor_count(), before);
}

TEST(StatusName, NamesEveryCodeAndOnlyThose) {
  EXPECT_STREQ(quomc_status_name(QUOMC_OK), "QUOMC_OK");
  EXPECT_STREQ(quomc_status_name(QUOMC_ERR_TOO_SLOW), "QUOMC_ERR_TOO_SLOW");
  // Relies on the codes filling the range from QUOMC_ERR_INTERNAL up to just below QUOMC_OK
  // without a gap. A named code added below QUOMC_ERR_INTERNAL makes the check after the loop
  // fail, as a reminder to move the lower end.
  for (int code = QUOMC_ERR_INTERNAL; code < QUOMC_OK; ++code) {
    EXPECT_EQ(std::string(quomc_status_name(code)).rfind("QUOMC_ERR_", 0), 0u) << code;
  }
  EXPECT_STREQ(quomc_status_name(QUOMC_ERR_INTERNAL - 1), "unknown status");
  EXPECT_STREQ(quomc_status_name(1), "unknown status");
}

TEST(LastError, BelongsToTheCallingThread) {
  capture_output([] { EXPECT_EQ(beep_on(nullptr), QUOMC_ERR_ARGUMENT); });
  // A starting value that differs from the expected empty text, so that a thread which stored
  // nothing would be noticed.
  std::string seen_elsewhere = "unset";
  std::thread other([&] { seen_elsewhere = quomc_last_error(); });
  // The string may be read only after the join; before it, the two threads would race.
  other.join();
  EXPECT_EQ(seen_elsewhere, "");
  EXPECT_STREQ(quomc_last_error(), "no robot handle given");
}

// ---- Out of step ------------------------------------------------------------------------

TEST(OutOfStep, AHandleThatTimedOutHalfWayAnswersEveryLaterCallWithTheSameFailure) {
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
  RobotHandle robot = handle_on(ends[0]);
  ASSERT_EQ(quomc_set_timeout(robot.get(), 0.2), QUOMC_OK);
  // The first four of the nine bytes of beep_on's packet: the command, 0.01 s as 0, 10 (10 ms),
  // and the high byte of 440 = 1 * 256 + 184. They match what was sent, so the failure comes from
  // the five missing bytes alone.
  const std::uint8_t half_echo[4] = {kBeep, 0, 10, 1};
  ASSERT_EQ(send(ends[1], half_echo, sizeof half_echo, 0), 4);
  EXPECT_EQ(beep_on(robot.get()), QUOMC_ERR_TIMEOUT);
  // Copied, since the later call sets the last error again.
  const std::string first = quomc_last_error();

  std::uint8_t sent[64];
  // Takes the beep's packet out of the socket, so that anything found there later must come from
  // the next call.
  const ssize_t beep_bytes = recv(ends[1], sent, sizeof sent, MSG_DONTWAIT);
  EXPECT_EQ(beep_bytes, 9);
  int value = 0;
  // The rest of the beep's echo could still arrive and be taken for this call's answer, so the
  // handle refuses without sending.
  EXPECT_EQ(quomc_get_stall(robot.get(), 1, &value), QUOMC_ERR_TIMEOUT);
  EXPECT_EQ(quomc_last_error(), first);
  // With the far end still open and nothing waiting, recv gives -1; a sent query would give a
  // positive count.
  EXPECT_EQ(recv(ends[1], sent, sizeof sent, MSG_DONTWAIT), -1) << "sent after the failure";
  close(ends[1]);
}

// An echo that differs is counted, its lines kept, and the call succeeds, printing nothing.
struct EchoReport {
  // Not a possible count, so a call that stores nothing shows up.
  long long count = -1;
  std::string last;
};

// Copies the text, so a report stays as it was when later calls change the handle's. A null
// pointer becomes a visible word, because a std::string must not be built from null.
EchoReport echo_report(quomc_robot *robot) {
  EchoReport report;
  const char *last = nullptr;
  EXPECT_EQ(quomc_get_echo_differences(robot, &report.count), QUOMC_OK);
  EXPECT_EQ(quomc_get_last_echo_difference(robot, &last), QUOMC_OK);
  report.last = last != nullptr ? last : "(null)";
  return report;
}

TEST(EchoDifference, IsCountedAndTheHandleStaysUsable) {
  PeerWithHandle link;
  EXPECT_EQ(echo_report(link.get()).count, 0);
  EXPECT_EQ(echo_report(link.get()).last, "");
  // The message gives the command in decimal: 0x71 is 7 * 16 + 1 = 113.
  link.peer.corrupt_echo(kBeep, 2);
  const Printed printed = capture_output([&] { EXPECT_EQ(beep_on(link.get()), QUOMC_OK); });
  EXPECT_EQ(printed.out + printed.err, "");
  EXPECT_EQ(echo_report(link.get()).count, 1);
  EXPECT_EQ(echo_report(link.get()).last,
            "Bluetooth communication error of byte 2 for command 113");
  // 0x01, 0x00 reads as 256, which is right only if the damaged echo was consumed to its full
  // length.
  link.peer.reply(0x59, {0x01, 0x00});
  double battery = 0;
  EXPECT_EQ(quomc_get_battery(link.get(), &battery), QUOMC_OK);
  EXPECT_DOUBLE_EQ(battery, 256 / 20.9813 * 100);
  EXPECT_EQ(echo_report(link.get()).count, 1) << "a right echo counts nothing";
}

TEST(EchoDifference, StoresTheReadingAndKeepsTheLastOnesLines) {
  PeerWithHandle link;
  // The damage is in the echo, not in the reading that follows it: 0x01, 0x23 still arrives as 1 *
  // 256 + 35 = 291. Command 0x43 is 67 in the message.
  link.peer.corrupt_echo(0x43, 3);
  link.peer.reply(0x43, {0x01, 0x23});
  int light = -1;
  EXPECT_EQ(quomc_get_light_txt(link.get(), "left", 1, &light), QUOMC_OK) << quomc_last_error();
  EXPECT_EQ(light, 0x0123);
  EXPECT_EQ(echo_report(link.get()).last, "Bluetooth communication error of byte 3 for command 67");
  // A second difference raises the count to 2 and replaces the text of the first.
  link.peer.corrupt_echo(kBeep, 7);
  EXPECT_EQ(beep_on(link.get()), QUOMC_OK);
  EXPECT_EQ(echo_report(link.get()).count, 2);
  EXPECT_EQ(echo_report(link.get()).last,
            "Bluetooth communication error of byte 7 for command 113");
}

TEST(OutOfStep, AFailedOpenOfAnotherHandleLeavesThisOneWorking) {
  PeerWithHandle link;
  // Sets this thread's last error but must not mark the open handle as failed.
  EXPECT_EQ(opened_at(kUnknownPath), QUOMC_ERR_OPEN);
  EXPECT_EQ(beep_on(link.get()), QUOMC_OK);
}

// ---- The whole exchange's deadline ---------------------------------------------------------

// Answers the board's information query one byte every pause, each well inside the timeout.
void drip_info(int robot_end, std::chrono::milliseconds pause) {
  std::uint8_t query = 0;
  // Also ends the thread when the handle is closed without having sent a query.
  if (read(robot_end, &query, 1) != 1) {
    return;
  }
  for (int k = 0; k < QUOMC_INFO_LENGTH; ++k) {
    std::this_thread::sleep_for(pause);
    const char byte = 'a';
    // After a deadline the test closes the handle while bytes are still due. MSG_NOSIGNAL turns
    // that into a failed send, which ends the loop, where SIGPIPE would end the process.
    if (send(robot_end, &byte, 1, MSG_NOSIGNAL) != 1) {
      return;
    }
  }
}

// One timeout for the same slow reply and the status that it has to lead to.
struct DripCase {
  const char *what;
  double timeout;
  int code;
};

void PrintTo(const DripCase &c, std::ostream *os) { *os << c.what; }

class SlowRobot : public testing::TestWithParam<DripCase> {};

TEST_P(SlowRobot, AnExchangeHasADeadlineUnlessTheTimeoutIsZero) {
  // 60 bytes 25 ms apart take 1.5 s; a timeout of 0.1 s gives the query and its reply 0.1 s plus
  // 61 bytes at 1200 baud (0.51 s).
  const DripCase &c = GetParam();
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
  RobotHandle robot = handle_on(ends[0]);
  ASSERT_EQ(quomc_set_timeout(robot.get(), c.timeout), QUOMC_OK);
  // Needs a thread of its own, because quomc_get_info blocks while the bytes come. At ten bits a
  // byte, 61 bytes take 610 / 1200 = 0.508 s, so the limit of about 0.61 s falls after some 24 of
  // the 60 bytes.
  std::thread board([&] { drip_info(ends[1], std::chrono::milliseconds(25)); });
  char info[QUOMC_INFO_LENGTH + 1];
  EXPECT_EQ(quomc_get_info(robot.get(), info), c.code) << quomc_last_error();
  if (c.code == QUOMC_ERR_TOO_SLOW) {
    EXPECT_STREQ(quomc_last_error(),
                 "Error in receiving from the robot: the robot answers too slowly");
  }
  // Closed before the join: this wakes a board still waiting for its query and stops one still
  // sending, so the join cannot hang.
  robot.reset();
  board.join();
  close(ends[1]);
}

// The second row takes the full 1.5 s and succeeds, which shows that the first fails by its
// deadline and not by the content of the reply.
INSTANTIATE_TEST_SUITE_P(Handles, SlowRobot,
                         testing::Values(DripCase{"with_a_timeout", 0.1, QUOMC_ERR_TOO_SLOW},
                                         DripCase{"waiting_forever", 0, QUOMC_OK}),
                         CaseName());

}  // namespace
}  // namespace quomc_test
