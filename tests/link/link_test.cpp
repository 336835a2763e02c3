// The command link: framing, echo check, state block, and the paths that end the process.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <pthread.h>
#include <tuple>
#include <string>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "QuomC.h"
#include "capture.h"
#include "run_to_exit.h"
#include "case_name.h"
#include "scripted_peer.h"

using quomc_test::Bytes;
using quomc_test::capture_output;
using quomc_test::ScriptedPeer;

namespace {

// A socketpair whose near end the library gets with rSetConnection and whose far end the test
// plays the robot on. The far end is closed at the end of the scope; the near end belongs to
// the library once handed in, and rDisconnect closes it then (a second time does nothing).
class HandPlayedLink {
 public:
  // The flags are ORed into the socket type and so apply to both ends: SOCK_NONBLOCK makes the
  // robot's end non-blocking as well as the library's. A constructor cannot use ASSERT_EQ, which
  // returns from the function, so a failed socketpair is recorded and the test runs on.
  explicit HandPlayedLink(int flags = 0) {
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | flags, 0, ends_), 0) << std::strerror(errno);
  }
  // The near end is closed by its current owner. After hand_in() that is the library, and closing
  // the number here as well could hit a file that has since been given the same number.
  // rDisconnect() takes no descriptor, so keep one handed-in link at a time.
  ~HandPlayedLink() {
    close_robot_end();
    if (handed_in_) {
      rDisconnect();
    } else {
      close(ends_[0]);
    }
  }
  // A copy would hold the same two numbers and close them a second time.
  HandPlayedLink(const HandPlayedLink &) = delete;
  HandPlayedLink &operator=(const HandPlayedLink &) = delete;

  int library_end() const { return ends_[0]; }
  int robot_end() const { return ends_[1]; }
  // Kept apart from the constructor so that a test can first prepare the ends: set a flag, fill
  // the send buffer or close the robot's side.
  void hand_in() {
    rSetConnection(ends_[0]);
    handed_in_ = true;
  }
  // The robot is gone: the library's next read sees the end of the stream.
  void close_robot_end() {
    // Storing -1 makes a second call harmless; the destructor calls this again after a test has
    // already closed the end.
    if (ends_[1] >= 0) {
      close(ends_[1]);
      ends_[1] = -1;
    }
  }

 private:
  int ends_[2] = {-1, -1};
  bool handed_in_ = false;
};

struct EchoCase {
  // Serves as the name of the generated test.
  const char *what;
  Bytes packet;
  // Passed to rSend as its fourth argument: whether the 11-byte state block is read off after the
  // echo.
  bool drain;
  int corrupted;  // position of the inverted echo byte
  // Everything expected on standard error; empty when the difference must go unreported.
  std::string message;
};

class EchoCheck : public testing::TestWithParam<EchoCase> {};

// A wrong echo byte must not stop the exchange: the packet still arrives whole, the message
// depends on the byte's position, and a second exchange shows that no byte was left over or taken
// too many. The state block is filled with 0xA5 so that undrained bytes could not pass for the
// 0x07 read at the end.
TEST_P(EchoCheck, ReportsOnlyCheckedDifferencesAndCompletes) {
  const EchoCase &c = GetParam();
  ScriptedPeer peer;
  peer.corrupt_echo(c.packet[0], c.corrupted);
  peer.set_state_block(Bytes(11, 0xA5));
  const auto printed = capture_output(
      [&] { rSend(c.packet.data(), static_cast<int>(c.packet.size()), 1, c.drain); });
  EXPECT_EQ(printed.err, c.message);
  EXPECT_EQ(printed.out, "");
  EXPECT_EQ(peer.received(), c.packet);
  // The command's own reply, if it has one, must be read off first, or its bytes would be taken
  // for the echo of the next packet. The lookup result is used unchecked, so a case's first byte
  // has to be a command the peer knows.
  Bytes reply(quomc_test::find_peer_command(c.packet[0])->reply_bytes);
  rReceive(reply.data(), static_cast<int>(reply.size()));

  // The link is still in step: the next exchange reads its own reply.
  peer.reply(0x4F, {0x07});
  const Bytes stall{0x4F, 0, 0, 0, 0, 0, 0, 0, 0};
  // Starts at a value other than 0x07, so a receive that stores nothing fails the test.
  std::uint8_t stalled = 0;
  rSend(stall.data(), 9, 1, 0);
  rReceive(&stalled, 1);
  EXPECT_EQ(stalled, 0x07);
}

// The messages give the command in decimal: 0x6D is 109, 0x71 is 113 and 0x43 is 67. Motor bytes 1
// and 2 may differ silently, while bytes 0 and 3 of the same packet are reported. The beep packet
// is the one for 0.5 s at 880: 500 is 0x01F4 and 880 is 0x0370, high byte first.
INSTANTIATE_TEST_SUITE_P(
    Link, EchoCheck,
    testing::Values(
        EchoCase{"motor wheel byte 1", {0x6D, 150, 50, 0xFF, 0, 0, 0, 0, 0}, true, 1, ""},
        EchoCase{"motor wheel byte 2", {0x6D, 150, 50, 0xFF, 0, 0, 0, 0, 0}, true, 2, ""},
        EchoCase{"motor command byte",
                 {0x6D, 150, 50, 0xFF, 0, 0, 0, 0, 0},
                 true,
                 0,
                 "Bluetooth communication error of byte 0 for command 109\n"},
        EchoCase{"motor byte 3",
                 {0x6D, 150, 50, 0xFF, 0, 0, 0, 0, 0},
                 true,
                 3,
                 "Bluetooth communication error of byte 3 for command 109\n"},
        EchoCase{"beep byte 5",
                 {0x71, 0x01, 0xF4, 0x03, 0x70, 0xFF, 0, 0, 0},
                 true,
                 5,
                 "Bluetooth communication error of byte 5 for command 113\n"},
        EchoCase{"beep byte 1 (the wheel exemption is for motors only)",
                 {0x71, 0x01, 0xF4, 0x03, 0x70, 0xFF, 0, 0, 0},
                 true,
                 1,
                 "Bluetooth communication error of byte 1 for command 113\n"},
        EchoCase{"light query byte 8",
                 {0x43, 0, 0, 0, 0, 0, 0, 0, 0},
                 false,
                 8,
                 "Bluetooth communication error of byte 8 for command 67\n"}),
    quomc_test::CaseName());

// 0x80 is 128 unsigned but -128 as a signed 8-bit value, and the message shows the signed form.
// Command bytes up to 0x7F print the same either way.
TEST(Link, CommandByteAboveSevenBitsIsPrintedSigned) {
  HandPlayedLink link;
  link.hand_in();
  const std::uint8_t packet[2] = {0x80, 0x00};
  // Queued before rSend runs, so the test needs no second thread to play the robot. The command
  // byte matches and byte 1 differs, which gives one message.
  const std::uint8_t wrong_echo[2] = {0x80, 0x01};
  ASSERT_EQ(write(link.robot_end(), wrong_echo, 2), 2);
  const auto printed = capture_output([&] { rSend(packet, 2, 1, 0); });
  EXPECT_EQ(printed.err, "Bluetooth communication error of byte 1 for command -128\n");
}

// The robot's end must be non-blocking here: the check that nothing was written reads from an
// empty link, and a blocking read would hang.
TEST(Link, LengthZeroWritesNothingAndDrainsOnlyWhenAsked) {
  HandPlayedLink link(SOCK_NONBLOCK);
  link.hand_in();
  const std::uint8_t byte = 0x71;
  // Runs while the link is still empty, so a drain that was not asked for would find no bytes to
  // take.
  rSend(&byte, 0, 1, 0);
  Bytes state(11, 0x33);
  // A marker behind the 11 state bytes. Draining 10 would leave 0x33 to be read next; draining 12
  // would swallow the marker and leave nothing.
  state.push_back(0x99);
  ASSERT_EQ(write(link.robot_end(), state.data(), state.size()), 12);
  rSend(&byte, 0, 1, 1);

  std::uint8_t left[16];
  // With the other end still open, -1 means there is no data; a closed stream would give 0
  // instead.
  EXPECT_EQ(read(link.robot_end(), left, sizeof left), -1) << "nothing was written";
  std::uint8_t next = 0;
  rReceive(&next, 1);
  EXPECT_EQ(next, 0x99) << "exactly 11 state bytes were drained";
}

TEST(Link, SetConnectionSendsNothingAndRedirectsLaterCommands) {
  ScriptedPeer first;
  ScriptedPeer second;  // the later rSetConnection wins
  rBeep(0.1, 440);
  EXPECT_TRUE(first.received().empty());
  // 0.1 s travels as 100 (0x0064) and the frequency 440 as 0x01B8, each high byte first.
  EXPECT_EQ(second.received(), (Bytes{0x71, 0x00, 0x64, 0x01, 0xB8, 0xFF, 0, 0, 0}));
}

TEST(Link, DisconnectClosesTheDescriptorAndKeepsTheNumber) {
  HandPlayedLink link;
  link.hand_in();
  rDisconnect();
  EXPECT_EQ(socket_num, link.library_end());
  // F_GETFD changes nothing and fails with EBADF on a number that is not open. The errno check has
  // to follow directly, before another call can overwrite it.
  EXPECT_EQ(fcntl(link.library_end(), F_GETFD), -1);
  EXPECT_EQ(errno, EBADF);
}

// The bytes come 30 ms apart, so the library finds the descriptor empty between them and must wait
// for more instead of treating EAGAIN as a failure.
TEST(Link, ReceiveWaitsForSlowBytesOnANonBlockingDescriptor) {
  HandPlayedLink link;
  fcntl(link.library_end(), F_SETFL, O_NONBLOCK);
  link.hand_in();
  std::thread trickle([&] {
    for (std::uint8_t b : {1, 2, 3}) {
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      ASSERT_EQ(write(link.robot_end(), &b, 1), 1);
    }
  });
  std::uint8_t got[3] = {};
  rReceive(got, 3);
  // Joined before the link goes out of scope, since the thread writes to the robot's end through a
  // reference to it.
  trickle.join();
  EXPECT_EQ(Bytes(got, got + 3), (Bytes{1, 2, 3}));
}

// Does nothing, but has to exist: an ignored SIGALRM would interrupt no call, and the default
// action would end the process.
void on_alarm(int) {}

// A signal every millisecond hits a long run of one-byte reads. Each name takes two exchanges of 9
// echo and 8 reply bytes, 34 in all, so 21 names make 714 reads that may be interrupted. A lost or
// repeated byte would garble a name.
TEST(Link, ReadsInterruptedBySignalsAreResumed) {
  struct sigaction action {};
  action.sa_handler = on_alarm;  // no SA_RESTART: every read sees EINTR
  struct sigaction previous {};
  sigaction(SIGALRM, &action, &previous);
  // Both values are in microseconds: first the repeat interval, then the time to the first signal.
  itimerval every_ms{{0, 1000}, {0, 1000}};
  setitimer(ITIMER_REAL, &every_ms, nullptr);

  ScriptedPeer peer;
  for (int i = 0; i < 21; ++i) {
    // A name comes in two 8-byte halves, 0x4E for the first and 0x40 for the second; the zeros
    // after "ted" end the string.
    peer.reply(0x4E, {'I', 'n', 't', 'e', 'r', 'r', 'u', 'p'});
    peer.reply(0x40, {'t', 'e', 'd', 0, 0, 0, 0, 0});
  }
  for (int i = 0; i < 21; ++i) {
    char *name = rGetName();
    EXPECT_STREQ(name, "Interrupted");
    // The caller owns the returned string.
    free(name);
  }
  itimerval off{};
  // The timer stops before the old handler returns; in the other order a late SIGALRM could meet
  // the default action and kill the test process.
  setitimer(ITIMER_REAL, &off, nullptr);
  sigaction(SIGALRM, &previous, nullptr);
}

using LinkDeathTest = testing::Test;

// The pattern is anchored at both ends, so the message must be the whole of standard error. It is
// the receiving message, because the packet has gone out and the echo is what is missing.
TEST_F(LinkDeathTest, EndOfStreamDuringEchoEndsTheProcess) {
  EXPECT_EXIT(
      {
        ScriptedPeer peer;
        peer.close_on(0x71);
        rBeep(0.1, 440);
      },
      testing::ExitedWithCode(1), "^Error in receiving from the robot: the link was closed\n$");
}

// No command is sent, so the first thing the library meets is a read that returns 0.
TEST_F(LinkDeathTest, EndOfStreamDuringReplyEndsTheProcess) {
  EXPECT_EXIT(
      {
        HandPlayedLink link;
        link.hand_in();
        link.close_robot_end();
        std::uint8_t reply[2];
        rReceive(reply, 2);
      },
      testing::ExitedWithCode(1), "^Error in receiving from the robot: the link was closed\n$");
}

// A descriptor that is open but write-only: read() refuses it with EBADF, which tests the error
// path apart from the end of the stream.
TEST_F(LinkDeathTest, ReadErrorEndsTheProcess) {
  EXPECT_EXIT(
      {
        rSetConnection(open("/dev/null", O_WRONLY));
        std::uint8_t reply[1];
        rReceive(reply, 1);
      },
      testing::ExitedWithCode(1), "^Error in receiving from the robot: Bad file descriptor\n$");
}

// A write to a socket without a peer raises SIGPIPE unless it is held back. Death by signal would
// not satisfy ExitedWithCode(1), so the status checks that too.
TEST_F(LinkDeathTest, PeerGoneBeforeWriteEndsWithStatusOneNotSigpipe) {
  EXPECT_EXIT(
      {
        ScriptedPeer peer;
        peer.close_now();
        rBeep(0.1, 440);
      },
      testing::ExitedWithCode(1), "^Error in sending command over Bluetooth\n: Broken pipe\n$");
}

TEST_F(LinkDeathTest, WriteOnAClosedLinkEndsTheProcess) {
  EXPECT_EXIT(
      {
        ScriptedPeer peer;
        rDisconnect();
        rBeep(0.1, 440);
      },
      testing::ExitedWithCode(1),
      "^Error in sending command over Bluetooth\n: Bad file descriptor\n$");
}

TEST(Link, FailedWriteLeavesTheClientsSignalStateAsItWas) {
  // The failed write happens in a child so that this process survives to look at it.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  // The library ends the process through exit(), which runs the handler registered below. Its
  // _exit() replaces status 1 with 42 if SIGPIPE is neither pending nor blocked and still has its
  // default action, else with 43. A beep that returned would give 0.
  if (child == 0) {
    HandPlayedLink link;
    link.close_robot_end();
    link.hand_in();
    std::atexit([] {
      sigset_t pending;
      sigset_t mask;
      sigpending(&pending);
      // With a null set the mask is only read, and the first argument is ignored.
      pthread_sigmask(SIG_SETMASK, nullptr, &mask);
      struct sigaction action {};
      sigaction(SIGPIPE, nullptr, &action);
      const bool untouched = !sigismember(&pending, SIGPIPE) && !sigismember(&mask, SIGPIPE) &&
                             action.sa_handler == SIG_DFL;
      _exit(untouched ? 42 : 43);
    });
    // Keeps the library's expected error message out of the test's own output.
    freopen("/dev/null", "w", stderr);
    rBeep(0.1, 440);
    // Keeps a child whose beep returned from running the remaining tests a second time.
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 42);
}

// ---- A peer that is gone: every kind of link ends the process the same way -------------

// The far end of a link, closed before the library writes. What the write then fails with
// depends on the kind: a pipe or socket gives EPIPE, a terminal whose master is gone gives EIO.
struct GoneLink {
  const char *what;
  int (*make)();  // the library's end, with the other end already closed; -1 on failure
  // The system's text for the expected errno, placed into the pattern that the message must match.
  const char *reason;
};

int socket_with_peer_gone() {
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) {
    return -1;
  }
  close(ends[1]);
  return ends[0];
}

int pipe_with_reader_gone() {
  int ends[2];
  if (pipe(ends) != 0) {
    return -1;
  }
  close(ends[0]);
  return ends[1];
}

// The terminal is opened while its master still exists, and closing the master then hangs it up.
// O_NOCTTY keeps it from becoming the controlling terminal, whose hang-up could send SIGHUP to the
// process. A failed open returns -1, as the callers expect.
int terminal_with_master_gone() {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    return -1;
  }
  const int terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
  close(master);
  return terminal;
}

// How the client has set up SIGPIPE before the failing write; the library must leave all of
// it as it was.
enum class ClientSigpipe { Default, Handled, BlockedAndPending };

struct SigpipeCase {
  const char *what;
  ClientSigpipe setup;
};

// Written from a signal handler, hence the type. It must stay 0 in every setup, as the library's
// SIGPIPE must not reach the client's handler.
volatile sig_atomic_t client_handler_calls = 0;
// Global because a function given to atexit() takes no arguments.
ClientSigpipe checked_setup = ClientSigpipe::Default;

void count_client_sigpipe(int) { client_handler_calls = client_handler_calls + 1; }

void set_up_client_sigpipe(ClientSigpipe setup) {
  checked_setup = setup;
  struct sigaction action {};
  action.sa_handler = setup == ClientSigpipe::Handled ? count_client_sigpipe : SIG_DFL;
  sigaction(SIGPIPE, &action, nullptr);
  // Blocked before it is raised: the action is SIG_DFL here, so an unblocked SIGPIPE would kill
  // the process at once. Blocked, it stays pending, and the library must not consume it along with
  // its own.
  if (setup == ClientSigpipe::BlockedAndPending) {
    sigset_t pipe_only;
    sigemptyset(&pipe_only);
    sigaddset(&pipe_only, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_only, nullptr);
    raise(SIGPIPE);
  }
}

// Runs at exit, after the library's message: one more line saying whether SIGPIPE's
// disposition, mask bit and pending bit are what the client left them.
void report_client_sigpipe() {
  sigset_t pending;
  sigset_t mask;
  sigpending(&pending);
  pthread_sigmask(SIG_SETMASK, nullptr, &mask);
  struct sigaction action {};
  sigaction(SIGPIPE, nullptr, &action);
  // Both bits are expected set in this setup and clear in the other two. If the library took the
  // client's pending signal, the first comparison becomes false == true and the line printed is
  // "SIGPIPE changed".
  const bool blocked_and_pending = checked_setup == ClientSigpipe::BlockedAndPending;
  const bool as_before =
      (sigismember(&pending, SIGPIPE) == 1) == blocked_and_pending &&
      (sigismember(&mask, SIGPIPE) == 1) == blocked_and_pending &&
      action.sa_handler ==
          (checked_setup == ClientSigpipe::Handled ? count_client_sigpipe : SIG_DFL) &&
      client_handler_calls == 0;
  std::fputs(as_before ? "SIGPIPE as the client left it\n" : "SIGPIPE changed\n", stderr);
}

class PeerGone : public testing::TestWithParam<std::tuple<GoneLink, SigpipeCase>> {};

// The report is printed from an exit handler, so the second line of the pattern also shows that
// the process ended through exit(). Status 3 marks a link that could not be made and fails the
// test instead of passing for the library's status 1.
TEST_P(PeerGone, EndsWithTheSendingMessageAndStatusOneLeavingSigpipeAlone) {
  const auto &[link, client] = GetParam();
  EXPECT_EXIT(
      {
        const int fd = link.make();
        if (fd < 0) {
          std::_Exit(3);
        }
        rSetConnection(fd);
        set_up_client_sigpipe(client.setup);
        std::atexit(report_client_sigpipe);
        rBeep(0.1, 440);
      },
      testing::ExitedWithCode(1),
      std::string("^Error in sending command over Bluetooth\n: ") + link.reason +
          "\nSIGPIPE as the client left it\n$");
}

// Three kinds of link times three SIGPIPE setups give nine tests, with names such as
// pty_blocked_and_pending. Test names take letters, digits and underscores, so keep blanks out of
// both name fields.
INSTANTIATE_TEST_SUITE_P(
    Link, PeerGone,
    testing::Combine(
        testing::Values(GoneLink{"socket", socket_with_peer_gone, "Broken pipe"},
                        GoneLink{"pipe", pipe_with_reader_gone, "Broken pipe"},
                        GoneLink{"pty", terminal_with_master_gone, "Input/output error"}),
        testing::Values(SigpipeCase{"default", ClientSigpipe::Default},
                        SigpipeCase{"handled", ClientSigpipe::Handled},
                        SigpipeCase{"blocked_and_pending", ClientSigpipe::BlockedAndPending})),
    [](const auto &info) {
      return std::string(std::get<0>(info.param).what) + "_" + std::get<1>(info.param).what;
    });

// What the library learnt about one descriptor is not taken for another number that the client
// stores in socket_num: a pipe stored after a terminal still gets SIGPIPE held back.
TEST_F(LinkDeathTest, ADescriptorStoredAfterTheLinkWasMadeIsJudgedByItsOwnKind) {
  // The reason tells which descriptor was written to: the terminal would give "Input/output
  // error", the pipe gives "Broken pipe". If the pipe were treated as a terminal, SIGPIPE would
  // kill the child and the exit status would not match.
  EXPECT_EXIT(
      {
        const int terminal = terminal_with_master_gone();
        const int pipe_end = pipe_with_reader_gone();
        if (terminal < 0 || pipe_end < 0) {
          std::_Exit(3);
        }
        rSetConnection(terminal);
        socket_num = pipe_end;
        rBeep(0.1, 440);
      },
      testing::ExitedWithCode(1), "^Error in sending command over Bluetooth\n: Broken pipe\n$");
}

// ---- A link that is closed, or was never made ----------------------------------------------

// A scratch file that is removed again; the name is fixed per process so that a death test's
// child finds the same one.
class ScratchFile {
 public:
  // Only forms the path; the tests create the file themselves, in the child, when they open it.
  ScratchFile() : path_("/tmp/quomc-link-test-" + std::to_string(getpid())) {}
  ~ScratchFile() { unlink(path_.c_str()); }
  const std::string &path() const { return path_; }
  // Gives an empty string for an empty file and also for one that cannot be opened.
  std::string contents() const {
    std::string text;
    const int fd = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    char chunk[256];
    // The descriptor is tested first, so nothing is read after a failed open; the loop ends at the
    // end of the file or on an error.
    for (ssize_t got; fd >= 0 && (got = read(fd, chunk, sizeof chunk)) > 0;) {
      text.append(chunk, static_cast<std::size_t>(got));
    }
    if (fd >= 0) {
      close(fd);
    }
    return text;
  }

 private:
  std::string path_;
};

TEST(ClosedLink, ACommandAfterDisconnectLeavesTheFileThatTookTheNumberAlone) {
  ScratchFile file;
  const quomc_test::Ended ended = quomc_test::run_to_exit([&] {
    HandPlayedLink link;
    link.hand_in();
    rDisconnect();
    // open() returns the lowest free number, which should be the one rDisconnect() has just
    // released. The test depends on that, so it is checked next.
    const int reused = open(file.path().c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    if (reused != link.library_end()) {
      _exit(3);  // the test needs the file under the link's old number
    }
    rBeep(0.1, 440);
  });
  EXPECT_EQ(ended.status, 1);
  // The same text a write to a closed descriptor would give, although the number is open again,
  // now as a file.
  EXPECT_EQ(ended.err, "Error in sending command over Bluetooth\n: Bad file descriptor\n");
  EXPECT_EQ(file.contents(), "") << "nothing was written into the file";
}

TEST(ClosedLink, ASecondDisconnectDoesNotCloseTheFileThatTookTheNumber) {
  ScratchFile file;
  const quomc_test::Ended ended = quomc_test::run_to_exit([&] {
    HandPlayedLink link;
    link.hand_in();
    rDisconnect();
    const int reused = open(file.path().c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    if (reused != link.library_end()) {
      _exit(3);
    }
    rDisconnect();
    // Status 0 means the file is still open, 4 that it was closed, and 3 above that the number was
    // not reused. _exit() skips the link's destructor, which would disconnect once more.
    _exit(fcntl(reused, F_GETFD) >= 0 ? 0 : 4);
  });
  EXPECT_EQ(ended.status, 0);
}

// The closed state must not outlast a new connection, even when both links have the same
// descriptor number.
TEST(ClosedLink, ANewConnectionAfterDisconnectIsUsed) {
  ScriptedPeer first;
  rDisconnect();
  ScriptedPeer second;  // rSetConnection, maybe with the very number just closed
  rBeep(0.1, 440);
  EXPECT_EQ(second.packets().size(), 1u);
}

using NotConnectedDeathTest = testing::Test;

// Each death test runs in a new process, in which no link was made yet.
TEST_F(NotConnectedDeathTest, ACommandEndsTheProcessWithoutTouchingStandardInput) {
  // Descriptor 0 is made readable and writable first, so a command sent there by mistake would be
  // written without an error and the expected message would not appear.
  EXPECT_EXIT(
      {
        const int input = open("/dev/null", O_RDWR);
        dup2(input, STDIN_FILENO);
        rBeep(0.1, 440);
      },
      testing::ExitedWithCode(1),
      "^Error in sending command over Bluetooth\n: not connected: call rConnect first\n$");
}

TEST_F(NotConnectedDeathTest, AReceiveEndsTheProcessToo) {
  EXPECT_EXIT(
      {
        std::uint8_t reply[2];
        rReceive(reply, 2);
      },
      testing::ExitedWithCode(1),
      "^Error in receiving from the robot: not connected: call rConnect first\n$");
}

TEST_F(NotConnectedDeathTest, DisconnectLeavesStandardInputOpen) {
  // Status 7 stands for success here because it cannot be confused with a plain exit of 0 or the
  // library's 1. The empty pattern accepts whatever is on standard error.
  EXPECT_EXIT(
      {
        rDisconnect();
        std::_Exit(fcntl(STDIN_FILENO, F_GETFD) >= 0 ? 7 : 8);
      },
      testing::ExitedWithCode(7), "");
}

TEST_F(NotConnectedDeathTest, DescriptorZeroHandedInIsALink) {
  // dup2() makes 0 a second name for the peer's client end. The packet's arrival shows that 0
  // counts as a link once it is handed in.
  EXPECT_EXIT(
      {
        ScriptedPeer peer;
        dup2(peer.client_descriptor(), STDIN_FILENO);
        rSetConnection(0);
        rBeep(0.1, 440);
        std::_Exit(peer.packets().size() == 1 ? 7 : 8);
      },
      testing::ExitedWithCode(7), "");
}

TEST_F(NotConnectedDeathTest, ADescriptorStoredInSocketNumIsALink) {
  // Connecting a duplicate and disconnecting it puts the library in the closed state while the
  // peer's own descriptor stays open. Storing that other number in socket_num must be enough to
  // make commands work again.
  EXPECT_EXIT(
      {
        ScriptedPeer peer;
        rSetConnection(dup(peer.client_descriptor()));
        rDisconnect();
        socket_num = peer.client_descriptor();
        rBeep(0.1, 440);
        std::_Exit(peer.packets().size() == 1 ? 7 : 8);
      },
      testing::ExitedWithCode(7), "");
}

// ---- The robot that stops answering -------------------------------------------------------

// The timeout is read from the environment once per process: each case runs in its own.
using TimeoutDeathTest = testing::Test;

TEST_F(TimeoutDeathTest, ASilentRobotEndsTheProcessAfterTheTimeout) {
  // The robot's end stays open and silent, so the read gets neither a byte nor the end of the
  // stream and only the timeout can end it. The variable is set before the library's first wait,
  // since it is read once per process.
  EXPECT_EXIT(
      {
        setenv("QUOMC_TIMEOUT", "0.3", 1);
        HandPlayedLink link;
        link.hand_in();
        std::uint8_t reply[1];
        rReceive(reply, 1);
      },
      testing::ExitedWithCode(1), "^Error in receiving from the robot: no answer for 0.3 s\n$");
}

TEST_F(TimeoutDeathTest, ABlockingSocketGetsTheTimeoutToo) {
  // The link is left blocking, where a plain read would wait forever. The beep lasts 0 s, so its
  // duration adds nothing to the 0.3 s.
  EXPECT_EXIT(
      {
        setenv("QUOMC_TIMEOUT", "0.3", 1);
        HandPlayedLink link;
        link.hand_in();
        rBeep(0, 440);  // the echo never comes
      },
      testing::ExitedWithCode(1), "^Error in receiving from the robot: no answer for 0.3 s\n$");
}

TEST_F(TimeoutDeathTest, AWriteThatCannotGoOnEndsTheProcess) {
  // Nobody reads the robot's end, and MSG_DONTWAIT makes send() fail instead of block once the
  // buffer is full. The beep then finds no room, so the timeout is reported with the sending
  // message.
  EXPECT_EXIT(
      {
        setenv("QUOMC_TIMEOUT", "0.3", 1);
        HandPlayedLink link;
        const std::uint8_t filler[4096] = {};
        while (::send(link.library_end(), filler, sizeof filler, MSG_DONTWAIT) > 0) {
        }
        link.hand_in();
        rBeep(0, 440);
      },
      testing::ExitedWithCode(1),
      "^Error in sending command over Bluetooth\n: no answer for 0.3 s\n$");
}

TEST_F(TimeoutDeathTest, ABeepMayTakeItsDurationBeforeTheRobotAnswers) {
  // The answer comes after 1.2 s, four times the 0.3 s timeout but within the 1.5 s the beep
  // lasts. Without an allowance for the duration the process would end with status 1 instead of 7.
  EXPECT_EXIT(
      {
        setenv("QUOMC_TIMEOUT", "0.3", 1);
        HandPlayedLink link;
        link.hand_in();
        std::thread robot([&] {
          std::uint8_t packet[9];
          // A stream may hand over the packet in pieces, so the reads go on until all 9 bytes are
          // there.
          for (int got = 0; got < 9;) {
            got += static_cast<int>(::read(link.robot_end(), packet + got, 9 - got));
          }
          std::this_thread::sleep_for(std::chrono::milliseconds(1200));  // plays the beep
          // 9 bytes of echo, copied from the packet, followed by a state block of 11 zeros.
          std::uint8_t answer[20] = {};
          std::copy(packet, packet + 9, answer);
          ::write(link.robot_end(), answer, sizeof answer);
        });
        rBeep(1.5, 440);
        robot.join();
        std::_Exit(7);
      },
      testing::ExitedWithCode(7), "^$");
}

TEST_F(TimeoutDeathTest, ARobotThatDripsItsAnswerEndsTheProcessAtTheExchangesDeadline) {
  // One byte every 0.2 s, each inside the 0.3 s timeout: the 60 bytes of the information text
  // would take 12 s, past the 0.3 s plus 61 bytes at 1200 baud that the exchange may take.
  EXPECT_EXIT(
      {
        setenv("QUOMC_TIMEOUT", "0.3", 1);
        HandPlayedLink link;
        link.hand_in();
        std::thread robot([&] {
          std::uint8_t query = 0;
          if (::read(link.robot_end(), &query, 1) != 1) {
            return;
          }
          for (int k = 0; k < 60; ++k) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            const char byte = 'a';
            // The process may be ending while this thread still sends; MSG_NOSIGNAL turns a closed
            // link into an error return, so that SIGPIPE cannot replace the exit status under
            // test.
            if (::send(link.robot_end(), &byte, 1, MSG_NOSIGNAL) != 1) {
              return;
            }
          }
        });
        robot.detach();
        char info[60];
        rGetInfo(info);
        std::_Exit(7);
      },
      testing::ExitedWithCode(1),
      "^Error in receiving from the robot: the robot answers too slowly\n$");
}

struct SettingCase {
  const char *what;
  const char *value;
  // Whether the value is refused, with the warning printed and 10 s used in its place.
  bool warned;
};

class TimeoutSetting : public testing::TestWithParam<SettingCase> {};

// Two beeps in one process with an anchored pattern: a warning printed twice would not match. The
// value goes into the pattern as it stands, so a refused value must not contain characters special
// to regular expressions.
TEST_P(TimeoutSetting, ANumberOfSecondsIsTakenAnythingElseWarnsOnce) {
  const SettingCase &c = GetParam();
  const std::string warning = std::string("QUOMC_TIMEOUT=") + c.value +
                              " is not a number of seconds of 0 or more: waiting 10 s for the "
                              "robot\n";
  EXPECT_EXIT(
      {
        setenv("QUOMC_TIMEOUT", c.value, 1);
        ScriptedPeer peer;
        rBeep(0.01, 440);
        rBeep(0.01, 440);
        std::_Exit(7);
      },
      testing::ExitedWithCode(7), c.warned ? "^" + warning + "$" : std::string("^$"));
}

// Several refused values would pass a bare strtod(): it skips the blank in " 5", stops before the
// unit in "5s" and accepts "inf" and "-1". These cases hold the library to the stricter rule.
INSTANTIATE_TEST_SUITE_P(Link, TimeoutSetting,
                         testing::Values(SettingCase{"whole seconds", "10", false},
                                         SettingCase{"fraction", "2.5", false},
                                         SettingCase{"zero waits forever", "0", false},
                                         SettingCase{"not a number", "soon", true},
                                         SettingCase{"negative", "-1", true},
                                         SettingCase{"with a unit", "5s", true},
                                         SettingCase{"not a finite number", "inf", true},
                                         SettingCase{"leading blank", " 5", true}),
                         quomc_test::CaseName());

}  // namespace
