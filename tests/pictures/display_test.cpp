// rDisplayPicture with a fake "display" on PATH that records what it is given: the command
// line, the JPEG stream, the timer that ends the viewer, and a caller that outlives its viewer.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <linux/close_range.h>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <poll.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "QuomC.h"
#include "capture.h"
#include "case_name.h"
#include "picture_tools.h"
#include "processes.h"

using namespace std::chrono_literals;
using quomc_test::capture_output;
using quomc_test::child_processes;
using quomc_test::ScratchDir;
using quomc_test::seconds_since;

// The library's hook (src/pictures/display.cpp): the milliseconds that a call which does not
// wait gives its viewer to read the picture, in place of 10 s; 0 leaves the 10 s.
extern "C" {
extern long long quomc_internal_unwaited_viewer_milliseconds;
long long quomc_internal_unwaited_viewer_milliseconds = 0;
}

namespace {

// Sets up a private record directory and a test picture for each test. The library starts its
// viewer by name, so the tests steer it through PATH, and the fake viewer is told where to record
// and how to behave through the environment it inherits.
class DisplayTest : public testing::Test {
 protected:
  void SetUp() override {
    old_path_ = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "/usr/bin:/bin";
    // The fake's directory goes in front of the old path, so its "display" is found first while
    // other programs can still be found.
    setenv("PATH", (std::string(QUOMC_FAKE_VIEWER_DIR) + ":" + old_path_).c_str(), 1);
    setenv("FAKE_VIEWER_RECORD", record_.path().c_str(), 1);
    // TearDown leaves the mode as a test set it, so it is cleared here before the next test relies
    // on the default behaviour.
    unsetenv("FAKE_VIEWER_MODE");
  }

  void TearDown() override {
    // Children left over would show up in child_processes() of a later test in the same process,
    // and several tests compare that list exactly.
    quomc_test::end_child_processes();
    setenv("PATH", old_path_.c_str(), 1);
  }

  std::string recorded(const std::string &name) const { return record_.file(name); }

  // The viewer's pid once it has read the whole picture.
  pid_t viewer_with_picture() const {
    // ASSERT_TRUE returns void and cannot stand in a function that returns a pid, so a timeout is
    // recorded as a failure and the function carries on.
    EXPECT_TRUE(quomc_test::wait_for_file(recorded("input-complete"), 10s));
    return quomc_test::read_pid(recorded("pid"));
  }

  std::string arguments() const {
    // The record holds a NUL after each argument. Building the string from the byte range keeps
    // them, where a C string would end at the first.
    const auto bytes = quomc_test::read_file(recorded("arguments"));
    return std::string(bytes.begin(), bytes.end());
  }

  ScratchDir record_;
  std::string old_path_;
  std::unique_ptr<Picture> picture_ = quomc_test::smooth_picture();
};

struct TitleCase {
  const char *what;
  const char *title;
  std::string shown;
};

// WithParamInterface adds the parameter alone. TestWithParam would bring in a second testing::Test
// next to the one from DisplayTest.
class DisplayTitle : public DisplayTest, public testing::WithParamInterface<TitleCase> {};

TEST_P(DisplayTitle, ReachesTheViewerWithWhiteSpaceAsUnderscores) {
  rDisplayPicture(*picture_, 0, GetParam().title);
  // Waiting for the picture to be read first makes sure that the viewer has started before its
  // arguments are looked up.
  viewer_with_picture();
  // The length 7 counts the NUL after "-title"; without it the literal would be cut there. An
  // empty title must still arrive as an argument of its own, seen as two NULs in a row.
  EXPECT_EQ(arguments(), std::string("-title\0", 7) + GetParam().shown + std::string(1, '\0'));
}

INSTANTIATE_TEST_SUITE_P(
    Display, DisplayTitle,
    testing::Values(TitleCase{"blanks", "my robot picture", "my_robot_picture"},
                    TitleCase{"tab newline and others", "a\tb\nc\vd\fe\rf  g", "a_b_c_d_e_f__g"},
                    TitleCase{"no white space", "Scribbler's_view!", "Scribbler's_view!"},
                    TitleCase{"empty", "", ""}),
    quomc_test::CaseName());

TEST_F(DisplayTest, ViewerReadsThePictureAsAFullSizeJpeg) {
  rDisplayPicture(*picture_, 0, "picture");
  viewer_with_picture();
  const auto input = quomc_test::read_file(recorded("input.jpg"));
  // Fatal, because with fewer than two bytes the unsigned size() - 2 below would wrap round to a
  // huge index.
  ASSERT_GE(input.size(), 4u);
  EXPECT_EQ(input[0], 0xFF);
  EXPECT_EQ(input[1], 0xD8);
  EXPECT_EQ(input[input.size() - 2], 0xFF) << "the stream ends with the end-of-image marker";
  EXPECT_EQ(input[input.size() - 1], 0xD9);
  const quomc_test::RgbImage decoded = quomc_test::decode_with_imagemagick(recorded("input.jpg"));
  EXPECT_EQ(decoded.width, 256);
  EXPECT_EQ(decoded.height, 192);
  // JPEG is lossy, so the decoded picture is compared within a tolerance. The smooth picture keeps
  // the loss small.
  EXPECT_LE(quomc_test::max_difference(*picture_, decoded), 6);
}

// What is left of the viewer and the timer once the call has returned.
enum class LeftOnReturn {
  OpenViewer,      // the viewer, and no timer
  ViewerAndTimer,  // both still running
  Nothing,         // the viewer was killed and reaped, the timer is gone
};

struct DurationCase {
  const char *what;
  double duration;
  double returns_after;  // seconds at least
  double returns_before;
  LeftOnReturn left;
  double killed_after;  // seconds after the call, for ViewerAndTimer
};

class DisplayDuration : public DisplayTest, public testing::WithParamInterface<DurationCase> {};

// Checks the call from both sides: how long it took, and which child processes it left behind.
TEST_P(DisplayDuration, DecidesWhenTheViewerIsKilledAndWhenTheCallReturns) {
  const DurationCase &c = GetParam();
  const auto start = std::chrono::steady_clock::now();
  rDisplayPicture(*picture_, c.duration, "timed");
  const double returned = seconds_since(start);
  EXPECT_GE(returned, c.returns_after);
  EXPECT_LT(returned, c.returns_before);

  // The children are listed before anything here waits for them, so the list shows what the call
  // itself left.
  const std::vector<pid_t> children = child_processes();
  switch (c.left) {
    case LeftOnReturn::OpenViewer: {
      const pid_t viewer = viewer_with_picture();
      EXPECT_EQ(children, std::vector<pid_t>{viewer}) << "no timer process";
      // With WNOHANG, 0 means that the child exists and has not ended; an ended one would give its
      // pid, and one already reaped -1.
      EXPECT_EQ(waitpid(viewer, nullptr, WNOHANG), 0) << "the viewer is still open";
      break;
    }
    case LeftOnReturn::Nothing:
      EXPECT_EQ(children, std::vector<pid_t>{}) << "the viewer was killed and reaped";
      break;
    case LeftOnReturn::ViewerAndTimer: {
      // The viewer is the child that SIGKILL ends, the timer the one that exits with 0.
      ASSERT_EQ(children.size(), 2u);
      int killed = 0;
      int exited = 0;
      // The two may end in either order, above all when the timer kills at once, so each is told
      // apart by how it ended and not by its position.
      for (int i = 0; i < 2; ++i) {
        int status = 0;
        ASSERT_GT(waitpid(-1, &status, 0), 0);
        if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) {
          ++killed;
          // For -3.2 the fraction is dropped and the kill must not come before 3 s. The 5 s on top
          // leave room for a slow machine.
          EXPECT_GE(seconds_since(start), c.killed_after);
          EXPECT_LT(seconds_since(start), c.killed_after + 5);
        } else if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
          ++exited;
        }
      }
      EXPECT_EQ(killed, 1);
      EXPECT_EQ(exited, 1);
      break;
    }
  }
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();

INSTANTIATE_TEST_SUITE_P(
    Display, DisplayDuration,
    testing::Values(
        DurationCase{"0 leaves the viewer open", 0, 0, 2, LeftOnReturn::OpenViewer, 0},
        DurationCase{"NaN counts as 0", kNaN, 0, 2, LeftOnReturn::OpenViewer, 0},
        DurationCase{"2_7 waits two whole seconds", 2.7, 2, 8, LeftOnReturn::Nothing, 0},
        // Returning before 1.9 s shows that the fraction is dropped, with time to spare.
        DurationCase{"1_95 waits one whole second", 1.95, 1, 1.9, LeftOnReturn::Nothing, 0},
        DurationCase{"0_5 kills at once and waits", 0.5, 0, 2, LeftOnReturn::Nothing, 0},
        DurationCase{"minus 3_2 returns at once and kills three seconds later", -3.2, 0, 2,
                     LeftOnReturn::ViewerAndTimer, 3},
        DurationCase{"minus 0_9 kills at once without waiting", -0.9, 0, 2,
                     LeftOnReturn::ViewerAndTimer, 0}),
    quomc_test::CaseName());

TEST_F(DisplayTest, WithoutAViewerOnPathTheCallerCarriesOn) {
  ScratchDir empty;
  // With an empty directory as the whole PATH, the lookup of "display" fails. TearDown puts the
  // old path back.
  setenv("PATH", empty.path().c_str(), 1);
  const auto start = std::chrono::steady_clock::now();
  const auto printed = capture_output([&] { rDisplayPicture(*picture_, 2.7, "nobody"); });
  // A viewer that did start would be shown for two whole seconds with 2.7, so returning sooner
  // proves that the wait was skipped.
  EXPECT_LT(seconds_since(start), 2) << "no timer for a viewer that never started";
  EXPECT_EQ(printed.err, "rDisplayPicture: cannot start \"display\": No such file or directory\n");
  EXPECT_EQ(child_processes(), std::vector<pid_t>{}) << "the failed viewer was reaped";
}

class DisplayEarlyQuit : public DisplayTest, public testing::WithParamInterface<const char *> {};

// Writing to a pipe that nobody reads raises SIGPIPE, which by default ends the process. The call
// has to turn that into a message and leave no trace in the signal state of the calling thread.
TEST_P(DisplayEarlyQuit, CallerSurvivesAViewerThatStopsReading) {
  setenv("FAKE_VIEWER_MODE", GetParam(), 1);
  const auto noise = quomc_test::noise_picture(7);  // its JPEG does not fit into the pipe
  sigset_t mask_before;
  // With a null set the first argument is ignored and the call just reports the current mask.
  pthread_sigmask(SIG_SETMASK, nullptr, &mask_before);

  const auto printed = capture_output([&] { rDisplayPicture(*noise, 2.7, "closed early"); });
  EXPECT_EQ(printed.err,
            "rDisplayPicture: \"display\" stopped reading before it had the whole picture\n");
  sigset_t mask_after;
  sigset_t pending;
  pthread_sigmask(SIG_SETMASK, nullptr, &mask_after);
  sigpending(&pending);
  // A mask left changed would alter how the client meets its own broken pipes, and a SIGPIPE left
  // pending would strike as soon as the client unblocked it.
  EXPECT_EQ(sigismember(&mask_after, SIGPIPE), sigismember(&mask_before, SIGPIPE));
  EXPECT_FALSE(sigismember(&pending, SIGPIPE));
}

INSTANTIATE_TEST_SUITE_P(Display, DisplayEarlyQuit, testing::Values("quit", "read-some"));

TEST_F(DisplayTest, ViewerInheritsNoDescriptorOfTheLibrary) {
  int link[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, link), 0);  // inheritable, as a client may make it
  // Hands the socket to the library as its robot link, so that there is a library descriptor the
  // viewer could inherit.
  rSetConnection(link[0]);
  rDisplayPicture(*picture_, 0, "descriptors");
  const pid_t viewer = viewer_with_picture();
  // The fake ends up running as "sleep". Its descriptors are read after that change of program,
  // when those marked close-on-exec are gone.
  ASSERT_TRUE(
      quomc_test::eventually([&] { return quomc_test::program_name(viewer) == "sleep"; }, 10s));

  const auto ours = quomc_test::open_descriptors(getpid());
  const auto theirs = quomc_test::open_descriptors(viewer);
  EXPECT_EQ(theirs.at(0).rfind("pipe:", 0), 0u) << "standard input is the picture pipe";
  // Above standard error, a descriptor may be open in the viewer only if the client has the same
  // number open on the same target, as with one the test itself was started with.
  for (const auto &[fd, target] : theirs) {
    if (fd <= 2) {
      continue;
    }
    EXPECT_NE(target, ours.at(link[0])) << "the robot link is open as " << fd;
    EXPECT_NE(target, theirs.at(0)) << "the picture pipe is open again as " << fd;
    EXPECT_TRUE(ours.count(fd) == 1 && ours.at(fd) == target)
        << fd << " -> " << target << " is not a descriptor of the client";
  }
  close(link[0]);
  close(link[1]);
}

TEST_F(DisplayTest, ChildProcessesNeverFlushTheCallersOutputAgain) {
  ScratchDir out;
  const std::string path = out.file("stdout");
  ScratchDir empty;
  // The scenario runs in a process of its own, so that redirecting stdout and leaving through exit
  // do not touch the test program.
  const pid_t client = fork();
  ASSERT_GE(client, 0);
  if (client == 0) {
    if (std::freopen(path.c_str(), "w", stdout) == nullptr) {
      // _exit skips the flush of stdio buffers, which were copied from the test program by fork
      // and would be written a second time.
      _exit(2);
    }
    std::printf("written once\n");             // stays in the buffer: stdout is a file
    rDisplayPicture(*picture_, 0.5, "timer");  // a viewer and a timer process
    setenv("PATH", empty.path().c_str(), 1);
    std::freopen("/dev/null", "w", stderr);
    rDisplayPicture(*picture_, 0, "no viewer");  // a viewer process that cannot start
    // exit writes the buffered line, which should be its one appearance in the file. Each child
    // forked by the library held a copy of the same buffer and would have added the line again by
    // flushing it. exit also runs no destructors for locals, so the scratch directories remain the
    // parent's to clean up.
    std::exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(client, &status, 0), client);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const auto bytes = quomc_test::read_file(path);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "written once\n");
}

// Not a DisplayTest: the process ends inside the call, so nothing made for the test could be
// removed again.
using DisplayDeathTest = testing::Test;

// EXPECT_EXIT runs the statement in a child process, so neither the lowered limit nor the used-up
// descriptors reach the other tests.
TEST_F(DisplayDeathTest, NoDescriptorForThePipeEndsTheProcess) {
  const auto picture = quomc_test::smooth_picture();
  // Every descriptor is taken, and given back at exit for the sanitizers' checks.
  const auto display_without_descriptors = [&] {
    // A limit of 64 keeps the loop below short.
    const rlimit few{64, 64};
    setrlimit(RLIMIT_NOFILE, &few);
    std::atexit([] { close_range(3, ~0U, 0); });
    // Each descriptor is kept open on purpose; the loop ends when open fails for want of another,
    // and the library's request for a pipe then fails in the same way.
    while (open("/dev/null", O_RDONLY) >= 0) {
    }
    rDisplayPicture(*picture, 0, "no pipe");
  };
  EXPECT_EXIT(display_without_descriptors(), testing::ExitedWithCode(1),
              "^pipe error: Too many open files\n$");
}

// ---- Viewers that misbehave ------------------------------------------------------------------

struct StuckViewerCase {
  const char *what;
  const char *mode;
  double duration;
  double returns_before;  // seconds
  const char *message;
  long long unwaited_milliseconds = 0;  // through the hook; 0 leaves the library's 10 s
};

class StuckViewer : public DisplayTest, public testing::WithParamInterface<StuckViewerCase> {};

// The noise picture is too large for the pipe, so the library blocks in writing unless the viewer
// reads. The upper time bound shows that it gives up by itself.
TEST_P(StuckViewer, IsKilledAndReapedAndTheCallReturns) {
  const StuckViewerCase &c = GetParam();
  setenv("FAKE_VIEWER_MODE", c.mode, 1);
  const auto noise = quomc_test::noise_picture(3);  // its JPEG does not fit into the pipe
  quomc_internal_unwaited_viewer_milliseconds = c.unwaited_milliseconds;
  const auto start = std::chrono::steady_clock::now();
  const auto printed = capture_output([&] { rDisplayPicture(*noise, c.duration, "stuck"); });
  const double took = seconds_since(start);
  // Reset straight after the call, ahead of the checks, so that later tests get the library's own
  // 10 s again.
  quomc_internal_unwaited_viewer_milliseconds = 0;
  EXPECT_LT(took, c.returns_before);
  // Only the case that uses the hook makes this a real bound, 1500 / 1000 = 1.5 s; for the others
  // it is 0.
  EXPECT_GE(took, c.unwaited_milliseconds / 1000.0) << "the viewer had the hook's time";
  EXPECT_EQ(printed.err, c.message);
  EXPECT_EQ(child_processes(), std::vector<pid_t>{}) << "no viewer, no zombie";
}

const char *const kStoppedReading =
    "rDisplayPicture: \"display\" stopped reading before it had the whole picture\n";
const char *const kTooSlow = "rDisplayPicture: \"display\" did not read the picture in time\n";

// The first bounds are the viewer's time plus 1.5 s of slack: 2.7 gives 2 s, and 0.5 gives 1 s
// since 0 whole seconds are raised to the minimum. A viewer that quits or closes its input is
// noticed by the failed write, so those cases end well before a deadline and with the other
// message.
INSTANTIATE_TEST_SUITE_P(
    Display, StuckViewer,
    testing::Values(
        // A positive duration gives the viewer the shown seconds, at least 1 s.
        StuckViewerCase{"never reads for 2_7 s", "never-read", 2.7, 2 + 1.5, kTooSlow},
        StuckViewerCase{"never reads for 0_5 s", "never-read", 0.5, 1 + 1.5, kTooSlow},
        // Without a wait it gets 10 s, here shortened to 1.5 s through the library's hook.
        StuckViewerCase{"never reads while left open", "never-read", 0, 1.5 + 5, kTooSlow, 1500},
        StuckViewerCase{"closes its input and stays", "close-input", 2.7, 2 + 1.5, kStoppedReading},
        StuckViewerCase{"quits at once", "quit", 0, 10, kStoppedReading},
        StuckViewerCase{"quits after a little", "read-some", -2, 10, kStoppedReading}),
    quomc_test::CaseName());

// In /proc/<pid>/stat the state letter follows the program name in parentheses. The name may
// itself hold a parenthesis or a blank, so the search is for the last one: "41 (a) b) Z 1" is a
// zombie. Text without a parenthesis counts as no zombie.
bool is_zombie(pid_t pid) {
  const auto stat = quomc_test::read_file("/proc/" + std::to_string(pid) + "/stat");
  const std::string text(stat.begin(), stat.end());
  const auto name_end = text.rfind(')');
  return name_end != std::string::npos && text.compare(name_end, 3, ") Z") == 0;
}

TEST_F(DisplayTest, ViewersThatEndedAreReapedButTheClientsOwnChildrenAreNot) {
  rDisplayPicture(*picture_, 0, "first");
  const pid_t first = viewer_with_picture();
  kill(first, SIGKILL);  // the user closes the window
  const pid_t own = fork();
  if (own == 0) {
    // Ends at once and stays a zombie until the test waits for it, which makes it a child that a
    // careless wait for any process would take.
    _exit(0);
  }
  // Both must have ended before the second call, or a child missed by the reaping might just have
  // been still running.
  ASSERT_TRUE(quomc_test::eventually([&] { return is_zombie(first) && is_zombie(own); }, 10s));

  // The first viewer's marker has to go, otherwise viewer_with_picture would return at once
  // without waiting for the second.
  std::remove(recorded("input-complete").c_str());
  rDisplayPicture(*picture_, 0, "second");
  viewer_with_picture();
  const auto children = child_processes();
  EXPECT_EQ(std::count(children.begin(), children.end(), first), 0) << "the first was reaped";
  // Getting the pid back proves that the exit status was still there to collect; had the library
  // taken it, waitpid would give -1.
  EXPECT_EQ(waitpid(own, nullptr, WNOHANG), own) << "the client's own child was left alone";
}

TEST_F(DisplayTest, TheViewersOutputDoesNotHoldTheCallersOwn) {
  rDisplayPicture(*picture_, 0, "output");
  const pid_t viewer = viewer_with_picture();
  ASSERT_TRUE(
      quomc_test::eventually([&] { return quomc_test::program_name(viewer) == "sleep"; }, 10s));
  // If the viewer kept the caller's standard output, someone reading that output through a pipe
  // would see no end until the window was closed.
  EXPECT_EQ(quomc_test::open_descriptors(viewer).at(1), "/dev/null");
}

// An empty handler is needed: an ignored signal would not interrupt a write, and the default
// action of SIGALRM would end the process.
void on_alarm(int) {}

TEST_F(DisplayTest, SignalsDuringTheWritingDoNotCutItShort) {
  struct sigaction action {};
  action.sa_handler = on_alarm;  // no SA_RESTART: every blocked write sees EINTR
  struct sigaction previous {};
  sigaction(SIGALRM, &action, &previous);
  // 1000 microseconds for both the first alarm and the interval, so one signal per millisecond
  // while the large picture is being written.
  itimerval every_ms{{0, 1000}, {0, 1000}};
  setitimer(ITIMER_REAL, &every_ms, nullptr);
  const auto noise = quomc_test::noise_picture(5);
  const auto printed = capture_output([&] { rDisplayPicture(*noise, 0, "interrupted"); });
  itimerval off{};
  // The timer stops before the old action returns, since an alarm arriving after that could end
  // the test program.
  setitimer(ITIMER_REAL, &off, nullptr);
  sigaction(SIGALRM, &previous, nullptr);
  EXPECT_EQ(printed.err, "");
  EXPECT_TRUE(quomc_test::wait_for_file(recorded("input-complete"), 10s));
}

// ---- The children that outlive the call ----------------------------------------------------

// Every child that is not one of known.
std::vector<pid_t> children_besides(const std::vector<pid_t> &known) {
  std::vector<pid_t> others;
  for (pid_t child : child_processes()) {
    if (std::find(known.begin(), known.end(), child) == known.end()) {
      others.push_back(child);
    }
  }
  return others;
}

TEST_F(DisplayTest, EveryViewerThatEndedIsReapedHoweverManyWereLeftOpen) {
  constexpr std::size_t kViewers = 400;
  for (std::size_t i = 0; i < kViewers; ++i) {
    rDisplayPicture(*picture_, 0, "many");
  }
  const std::vector<pid_t> viewers = child_processes();
  // All 400 are still there, so none was reaped or lost while it was open.
  ASSERT_EQ(viewers.size(), kViewers);
  for (pid_t viewer : viewers) {
    kill(viewer, SIGKILL);  // the user closes every window
  }
  ASSERT_TRUE(quomc_test::eventually(
      [&] { return std::all_of(viewers.begin(), viewers.end(), is_zombie); }, 30s));
  // Ended viewers are collected by a later rDisplayPicture call, so one more call is what clears
  // the 400 zombies.
  rDisplayPicture(*picture_, 0, "one more");
  EXPECT_EQ(children_besides({}).size(), 1u) << "only the last viewer is left, and no zombie";
}

// Eight threads each leave 20 viewers open at the same time, 160 in all, which makes them compete
// for the library's record of open viewers. A pid dropped there would never be waited for and
// would remain as a zombie beside the last viewer.
TEST_F(DisplayTest, ViewersLeftOpenFromSeveralThreadsAreAllReaped) {
  constexpr std::size_t kThreads = 8;
  constexpr std::size_t kViewersEach = 20;
  std::vector<std::thread> threads;
  threads.reserve(kThreads);
  for (std::size_t t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (std::size_t i = 0; i < kViewersEach; ++i) {
        rDisplayPicture(*picture_, 0, "threads");
      }
    });
  }
  for (std::thread &thread : threads) {
    thread.join();
  }
  const std::vector<pid_t> viewers = child_processes();
  ASSERT_EQ(viewers.size(), kThreads * kViewersEach);
  for (pid_t viewer : viewers) {
    kill(viewer, SIGKILL);
  }
  ASSERT_TRUE(quomc_test::eventually(
      [&] { return std::all_of(viewers.begin(), viewers.end(), is_zombie); }, 30s));
  rDisplayPicture(*picture_, 0, "one more");
  EXPECT_EQ(child_processes().size(), 1u) << "no viewer was lost from the record";
}

// The timer signals a pid. As long as the ended viewer is left as a zombie, the kernel cannot give
// that pid to another process, so the viewer may be reaped only once its timer has ended.
TEST_F(DisplayTest, AViewerIsNotReapedWhileItsTimerMayStillSignalIt) {
  rDisplayPicture(*picture_, -3, "timed");
  const pid_t viewer = viewer_with_picture();
  const std::vector<pid_t> timer = children_besides({viewer});
  ASSERT_EQ(timer.size(), 1u);
  kill(viewer, SIGKILL);  // the user closes the window before the timer does
  ASSERT_TRUE(quomc_test::eventually([&] { return is_zombie(viewer); }, 10s));

  std::remove(recorded("input-complete").c_str());
  // This call has to fall within the 3 seconds of the first timer, as it checks that reaping
  // passes over a viewer whose timer still runs.
  rDisplayPicture(*picture_, 0, "meanwhile");
  const pid_t second = viewer_with_picture();
  EXPECT_TRUE(is_zombie(viewer)) << "its pid cannot go to another process while the timer waits";

  ASSERT_TRUE(quomc_test::eventually([&] { return is_zombie(timer[0]); }, 10s));
  // With the timer ended, the next call is free to collect both of them, while the second viewer,
  // still open, must stay.
  rDisplayPicture(*picture_, 0, "later");
  const auto children = child_processes();
  EXPECT_EQ(std::count(children.begin(), children.end(), viewer), 0) << "reaped after its timer";
  EXPECT_EQ(std::count(children.begin(), children.end(), timer[0]), 0);
  EXPECT_EQ(std::count(children.begin(), children.end(), second), 1);
}

TEST_F(DisplayTest, TheTimerHoldsNoneOfTheCallersDescriptors) {
  int output[2];
  // Closed on exec, as the library's own pipes and those of another thread are: the viewer
  // does not keep it, and the timer, which runs no program, must not either.
  ASSERT_EQ(pipe2(output, O_CLOEXEC), 0);
  rDisplayPicture(*picture_, -5, "timed");
  viewer_with_picture();
  // After this the test holds no write end, so the reader sees the end of the pipe unless a child
  // still has a copy.
  close(output[1]);
  pollfd reader{output[0], POLLIN, 0};
  // The 2 s are shorter than the timer's 5 s, so a timer that held the write end would make poll
  // time out. Polling first also keeps the read below from blocking in that case.
  ASSERT_EQ(poll(&reader, 1, 2000), 1) << "the reader sees the end before the timer is done";
  char byte;
  EXPECT_EQ(read(output[0], &byte, 1), 0);
  close(output[0]);
}

// A child of the test that gets pid, through the kernel's record of the last pid handed out;
// -1 when another process took it first every time.
pid_t child_with_pid(pid_t pid) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const int last = open("/proc/sys/kernel/ns_last_pid", O_WRONLY | O_CLOEXEC);
    if (last < 0) {
      return -1;
    }
    // The kernel goes on from the last pid handed out, so to get 4321 the record is set to 4320
    // right before the fork.
    const std::string before = std::to_string(pid - 1);
    const bool set = write(last, before.data(), before.size()) > 0;
    close(last);
    const pid_t child = set ? fork() : -1;
    if (child == 0) {
      // Keeps the process and its pid in place until a signal ends it.
      pause();
      _exit(0);
    }
    if (child == pid) {
      return child;
    }
    // A child with another pid is ended and reaped straight away, so up to 100 attempts leave
    // nothing behind.
    if (child > 0) {
      kill(child, SIGKILL);
      waitpid(child, nullptr, 0);
    }
  }
  return -1;
}

TEST_F(DisplayTest, TheTimerNeverKillsAProcessThatGotTheReapedViewersPid) {
  if (access("/proc/sys/kernel/ns_last_pid", W_OK) != 0) {
    GTEST_SKIP() << "handing a chosen pid to a new process needs root";
  }
  // Leaves two seconds in which the viewer has to be reaped and its pid given to a new process
  // before the timer acts.
  rDisplayPicture(*picture_, -2, "timed");
  const pid_t viewer = viewer_with_picture();
  const std::vector<pid_t> timer = children_besides({viewer});
  ASSERT_EQ(timer.size(), 1u);
  kill(viewer, SIGKILL);
  // Reaping here, behind the library's back, frees the pid for reuse, which the library's own
  // reaping avoids while a timer runs.
  ASSERT_EQ(waitpid(viewer, nullptr, 0), viewer);  // a client that reaps its children itself
  const pid_t successor = child_with_pid(viewer);
  if (successor < 0) {
    GTEST_SKIP() << "other processes kept taking pid " << viewer;
  }
  int timer_status = 0;
  // The verdict on the successor has to wait until the timer is done, as before that it might
  // still be killed.
  ASSERT_EQ(waitpid(timer[0], &timer_status, 0), timer[0]);
  EXPECT_TRUE(WIFEXITED(timer_status) && WEXITSTATUS(timer_status) == 0);
  EXPECT_EQ(waitpid(successor, nullptr, WNOHANG), 0) << "the process with the old pid lives on";
}

// ---- A viewer that cannot show the picture ---------------------------------------------------

struct NoDisplayCase {
  const char *what;
  double duration;
  double returns_after;  // seconds at least
  double returns_before;
};

class NoDisplay : public DisplayTest, public testing::WithParamInterface<NoDisplayCase> {};

// ImageMagick's own viewer, started where there is no X server to open a window on.
TEST_P(NoDisplay, TheViewersFailureIsReportedWithItsStatusAndTheCallKeepsItsTiming) {
  const NoDisplayCase &c = GetParam();
  // Takes the fake's directory off the PATH again, so that "display" is now the installed program.
  setenv("PATH", old_path_.c_str(), 1);
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  const auto start = std::chrono::steady_clock::now();
  const auto printed = capture_output([&] { rDisplayPicture(*picture_, c.duration, "nowhere"); });
  const double returned = seconds_since(start);
  EXPECT_GE(returned, c.returns_after);
  EXPECT_LT(returned, c.returns_before);
  // The viewer's standard error goes to the caller's, so its own complaint comes first and the
  // library's line, with the exit status, last.
  EXPECT_TRUE(printed.err.starts_with("display")) << "the viewer's own message:\n" << printed.err;
  EXPECT_TRUE(printed.err.ends_with(
      "\nrDisplayPicture: \"display\" could not show the picture: it ended with exit status 1 "
      "(is there a display to show it on?)\n"))
      << printed.err;
  // This holds for -3.2 too, where a working viewer would have left a timer: for one that has
  // already failed there is nothing to kill.
  EXPECT_EQ(child_processes(), std::vector<pid_t>{}) << "the viewer was reaped, no timer runs";
}

// A failed viewer does not shorten a positive duration: 2.7 still takes its 2 whole seconds,
// whereas 0 and -3.2 are bounded by 5 s alone.
INSTANTIATE_TEST_SUITE_P(Display, NoDisplay,
                         testing::Values(NoDisplayCase{"left open", 0, 0, 5},
                                         NoDisplayCase{"2_7 still takes two seconds", 2.7, 2, 6},
                                         NoDisplayCase{"minus 3_2 returns at once", -3.2, 0, 5}),
                         quomc_test::CaseName());

}  // namespace
