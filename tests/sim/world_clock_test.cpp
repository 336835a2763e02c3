// The programs' side of world time: what a program started under the world's clock sees of
// time, however it reads or waits on it, driven by the small owner of tests/support.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

#include "world_clock_owner.h"

namespace {

using quomc_test::run_on_world_clock;
using quomc_test::WorldClockResult;
using quomc_test::WorldClockRun;

// Runs small programs under the world's clock and holds the world times they print to the sleeps
// and timeouts they went through. A test fills in a WorldClockRun, hands it to run_on_world_clock,
// often by way of probe, and gets back a WorldClockResult with the output, the exit status and the
// real time spent. values_of turns the output into numbers by name, and expect_world_times checks
// them against a narrow band above the expected value. The tests share no state: each starts its
// own program.
constexpr long long kMillisecond = 1000000;
// World times are in nanoseconds. They need long long: 8750 * kMillisecond is 8750000000, beyond a
// 32-bit int.
constexpr long long kSecond = 1000 * kMillisecond;
// Every reading of a clock costs a microsecond of world time; a few readings lie between the
// two ends of each measurement.
constexpr long long kReadings = 100000;

// Expects nothing but pairs of a name and a whole number. Reading stops at the first pair that
// does not parse, so a stray line of text hides all that follows it, and a name printed twice
// keeps its last value.
std::map<std::string, long long> values_of(const std::string &output) {
  std::map<std::string, long long> values;
  std::istringstream lines(output);
  std::string name;
  long long value = 0;
  while (lines >> name >> value) {
    values[name] = value;
  }
  return values;
}

// Overwrites run.command, so a caller sets only the other fields, such as input or robots. A test
// that needs another program calls run_on_world_clock itself.
WorldClockResult probe(std::vector<std::string> arguments, WorldClockRun run = {}) {
  run.command = {CLOCK_PROBE};
  run.command.insert(run.command.end(), arguments.begin(), arguments.end());
  return run_on_world_clock(run);
}

// name, expected world ns
using Expectations = std::vector<std::pair<std::string, long long>>;

// The lower bound is exact, since waking early is wrong by any amount; the upper one leaves 100
// microseconds for readings. An expected 1500 ms thus passes from 1500000000 to 1500100000.
void expect_world_times(const WorldClockResult &result, const Expectations &expected) {
  EXPECT_EQ(result.status, 0) << result.output;
  auto values = values_of(result.output);
  for (const auto &[name, value] : expected) {
    // Without this stop a missing name would make at() throw. The ASSERT leaves only this
    // function: the calling test goes on to its later checks.
    ASSERT_TRUE(values.count(name)) << name << " missing in:\n" << result.output;
    EXPECT_GE(values.at(name), value) << name;
    EXPECT_LE(values.at(name), value + kReadings) << name;
  }
}

TEST(WorldClock, SleepsAndClockReadingsFollowWorldTime) {
  const WorldClockResult result = probe({"sleeps"});
  expect_world_times(result, {{"nanosleep", 1500 * kMillisecond},
                              {"realtime", 1500 * kMillisecond},
                              {"boottime", 1500 * kMillisecond},
                              {"clock_nanosleep_absolute", 2 * kSecond},
                              {"usleep", 250 * kMillisecond},
                              {"sleep", 3 * kSecond},
                              {"coarse", 5 * kSecond}});
  // These two count in microseconds and whole seconds, so the nanosecond band cannot serve.
  // 2000000 to 2000100 is the same 100 microseconds in the other unit.
  auto values = values_of(result.output);
  EXPECT_GE(values["gettimeofday_us"], 2000000);
  EXPECT_LE(values["gettimeofday_us"], 2000100);
  EXPECT_EQ(values["time"], 2);
  // 8.75 s of sleeping, far quicker than the wall clock.
  EXPECT_LT(result.wall_seconds, 5.0);
  // Bounded from below only, as the clock readings add their own cost to the 8.75 s.
  EXPECT_GE(result.world_end, 8750 * kMillisecond);
}

TEST(WorldClock, TimeoutsOfDescriptorWaitsAreWorldTime) {
  const WorldClockResult result = probe({"waits"});
  expect_world_times(result, {{"poll", 300 * kMillisecond},
                              {"select", 400 * kMillisecond},
                              {"pselect", 450 * kMillisecond},
                              {"ppoll", 450 * kMillisecond},
                              {"epoll_wait", 500 * kMillisecond},
                              {"epoll_pwait", 600 * kMillisecond},
                              {"pipe_poll", 700 * kMillisecond}});
  auto values = values_of(result.output);
  // Linux's select writes the time left back into its timeout; once the whole timeout has passed,
  // that is zero.
  EXPECT_EQ(values["select_left_us"], 0);
  EXPECT_EQ(values["pipe_poll_ready"], 0);
  EXPECT_LT(result.wall_seconds, 5.0);
}

TEST(WorldClock, ABusyWaitOnTheClockEnds) {
  // The probe waits by reading the clock over and over, so the world has to move by the cost of
  // the readings. Were they free, this loop would see one and the same time for ever.
  const WorldClockResult result = probe({"busy", "2"});
  EXPECT_EQ(result.status, 0);
  // One microsecond a reading: two seconds are two million readings (but the first), whatever
  // the machine.
  EXPECT_EQ(values_of(result.output)["reads"], 1999999);
  EXPECT_GE(result.world_end, 2 * kSecond);
}

TEST(WorldClock, AlarmsAndTimersRaiseTheirSignalsInWorldTime) {
  const WorldClockResult result = probe({"timers"});
  expect_world_times(result, {{"alarm", 2 * kSecond},
                              {"setitimer_four", 1000 * kMillisecond},
                              {"timer_at", 750 * kMillisecond},
                              {"timerfd_first", 500 * kMillisecond}});
  auto values = values_of(result.output);
  EXPECT_EQ(values["timer_interrupts"], 1);
  // This is time remaining, which readings make smaller where they make an elapsed time larger, so
  // the band reaches to both sides: 4249900000 to 4250100000.
  EXPECT_GE(values["timer_left"], 4250 * kMillisecond - kReadings);
  EXPECT_LE(values["timer_left"], 4250 * kMillisecond + kReadings);
  // Reading a timerfd gives the expirations since the last read: one for 0.5 s, then two for 1.0
  // and 1.5 s together.
  EXPECT_EQ(values["timerfd_first_count"], 1);
  EXPECT_EQ(values["timerfd_later_count"], 2);
  EXPECT_EQ(values["timerfd_poll"], 1);
  // The timer expired at 0.5, 1.0 and 1.5 s; polled at 1.7 s, it is due again at 2.0 s.
  EXPECT_GE(values["timerfd_poll_at"], 300 * kMillisecond - kReadings);
  // 2.0 less 1.7 s is 0.3 s, and no more: the due time is fixed by the timer's period, so readings
  // made before the poll only shorten the wait.
  EXPECT_LE(values["timerfd_poll_at"], 300 * kMillisecond);
  EXPECT_LT(result.wall_seconds, 5.0);
}

TEST(WorldClock, ThreadsWaitOnEachOtherAndOnTimeInWorldTime) {
  const WorldClockResult result = probe({"threads"});
  expect_world_times(result, {{"joined", 400 * kMillisecond},
                              {"cond_timedwait", 300 * kMillisecond},
                              {"cond_clockwait", 1 * kSecond},
                              {"timedlock", 200 * kMillisecond},
                              {"lock_after_holder", 999 * kMillisecond},
                              {"sem_timedwait", 2 * kSecond},
                              {"sem_clockwait", 1 * kSecond},
                              {"sigtimedwait", 800 * kMillisecond}});
  auto values = values_of(result.output);
  // The pthread calls return the error number itself, while the semaphore and signal waits return
  // -1 and leave it in errno.
  EXPECT_EQ(values["cond_timedwait_result"], ETIMEDOUT);
  EXPECT_EQ(values["cond_clockwait_result"], ETIMEDOUT);
  EXPECT_EQ(values["timedlock_result"], ETIMEDOUT);
  EXPECT_EQ(values["sem_timedwait_result"], ETIMEDOUT);
  EXPECT_EQ(values["sem_clockwait_result"], ETIMEDOUT);
  // A sigtimedwait that runs out of time reports EAGAIN, not ETIMEDOUT as the others do.
  EXPECT_EQ(values["sigtimedwait_result"], EAGAIN);
  EXPECT_GE(result.most_threads, 5U);
  EXPECT_LT(result.wall_seconds, 10.0);
}

TEST(WorldClock, AThreadThatReleasesAnotherWakesItBeforeTheWorldMovesOn) {
  // A producer sleeps 10 ms thirty times and hands each item on by a semaphore, a condition
  // and a lock: the consumer takes each at once in world time, the same in every run.
  const WorldClockResult first = probe({"handoff"});
  // Thirty sleeps of 10 ms make 300 ms, which leaves 100 microseconds of world time for all thirty
  // handoffs together.
  expect_world_times(first, {{"handoff_last", 300 * kMillisecond}});
  for (int run = 0; run < 3; ++run) {
    // The text is compared whole, so every printed time must repeat to the nanosecond. A band
    // would let differences in the threads' order slip through.
    EXPECT_EQ(probe({"handoff"}).output, first.output);
  }
}

TEST(WorldClock, AWaitOnStandardInputHoldsTheWorldStill) {
  WorldClockRun run;
  run.input = "go\n";
  run.input_after = std::chrono::milliseconds(300);
  const WorldClockResult result = probe({"input"}, run);
  // The read may take at most 100 microseconds of world time although 0.3 s really pass. The sleep
  // after it shows that the clock runs on once the input is there.
  expect_world_times(result, {{"read_input", 0}, {"sleep_after_input", 1 * kSecond}});
  // The read lasted at least the 0.3 s of real time before the input came.
  EXPECT_GE(result.wall_seconds, 0.3);
}

TEST(WorldClock, WaitsOnTheRobotEndWhenItAnswersInWorldTime) {
  WorldClockRun run;
  run.robots = 1;
  run.answer_after = 250 * kMillisecond;
  const WorldClockResult result = probe({"robot", "{0}"}, run);
  expect_world_times(result, {{"answered_after", 250 * kMillisecond},
                              {"blocking_after", 250 * kMillisecond},
                              {"short_poll", 100 * kMillisecond}});
  auto values = values_of(result.output);
  EXPECT_EQ(values["poll_ready"], 1);
  // The answers 42, 43 and 44 all differ, so a byte left over from an earlier exchange cannot pass
  // for the next one.
  EXPECT_EQ(values["answer"], 42);
  EXPECT_EQ(values["blocking_answer"], 43);
  // This poll gives up after 100 ms, before the answer due at 250 ms, so it finds nothing.
  EXPECT_EQ(values["short_poll_ready"], 0);
  // The byte written after a busy wait of 1 s arrived at the program's own time: its answer
  // (to the byte before it, 0.15 s late by then) is there at once.
  EXPECT_EQ(values["late_poll_ready"], 1);
  EXPECT_EQ(values["late_answer"], 44);
  EXPECT_GE(result.world_end, 1350 * kMillisecond);
}

TEST(WorldClock, ChildrenAndNewImagesFollowTheClock) {
  const WorldClockResult result = probe({"children"});
  expect_world_times(result, {{"fork_waited", 1 * kSecond},
                              {"exec_waited", 500 * kMillisecond},
                              {"system_waited", 2 * kSecond},
                              {"daemon_slept", 1 * kSecond}});
  auto values = values_of(result.output);
  // Seven cannot be mistaken for the zero of a plain success.
  EXPECT_EQ(values["fork_child_status"], 7);
  EXPECT_EQ(values["exec_child_status"], 0);
  EXPECT_EQ(values["system_status"], 0);
  EXPECT_LT(result.wall_seconds, 8.0);
}

TEST(WorldClock, AProgramBoundToOlderVersionsOfTheFunctionsFollowsToo) {
  WorldClockRun run;
  // glibc keeps older versions of some functions beside the current ones, and a program bound to
  // those must see world time as well.
  run.command = {CLOCK_OLD_VERSIONS};
  const WorldClockResult result = run_on_world_clock(run);
  expect_world_times(result,
                     {{"old_clock_gettime", 2 * kSecond}, {"old_sem_timedwait", 1 * kSecond}});
  EXPECT_EQ(values_of(result.output)["old_sem_timedwait_result"], ETIMEDOUT);
}

TEST(WorldClock, AProgramThatNeverJoinsIsNamedRatherThanWaitedFor) {
  WorldClockRun run;
  run.command = {CLOCK_PROBE_STATIC, "sleeps"};
  run.grace = std::chrono::milliseconds(1500);
  const WorldClockResult result = run_on_world_clock(run);
  // Stops here when the optional is empty, as the next line dereferences it.
  ASSERT_TRUE(result.never_joined.has_value());
  EXPECT_EQ(*result.never_joined, CLOCK_PROBE_STATIC);
  // The run must end because the program never joined, not because it used up its limit of real
  // time.
  EXPECT_FALSE(result.wall_limit);
  EXPECT_LT(result.wall_seconds, 10.0);
}

TEST(WorldClock, PythonsClocksSleepsThreadingTimeoutsAndChildrenFollow) {
  WorldClockRun run;
  // show prints whole nanoseconds after a name, the pairs values_of reads. The children's output
  // stays out of the way: sleep prints nothing and the pipeline's text is captured.
  run.command = {"python3", "-c", R"(
import asyncio, queue, subprocess, threading, time
def show(name, seconds):
    print(name, round(seconds * 1e9), flush=True)
start = time.monotonic()
time.sleep(5)
show("sleep", time.monotonic() - start)
start = time.monotonic()
threading.Event().wait(2)
show("event_wait", time.monotonic() - start)
lock = threading.Lock()
lock.acquire()
start = time.monotonic()
show("acquired", lock.acquire(timeout=1.5))
show("lock_timeout", time.monotonic() - start)
start = time.monotonic()
try:
    queue.Queue().get(timeout=0.5)
except queue.Empty:
    show("queue_timeout", time.monotonic() - start)
start = time.monotonic()
worker = threading.Thread(target=time.sleep, args=(3,))
worker.start()
worker.join()
show("thread_join", time.monotonic() - start)
start = time.time()
time.sleep(1)
show("wall_clock", time.time() - start)
start = time.monotonic()
subprocess.run(["sleep", "1"], check=True)
show("child", time.monotonic() - start)
start = time.monotonic()
captured = subprocess.run("sleep 0.5 | cat; echo done", shell=True, capture_output=True)
show("pipeline", time.monotonic() - start)
print("pipeline_done", int(captured.stdout == b"done\n"), flush=True)
start = time.monotonic()
asyncio.run(asyncio.sleep(2))
show("asyncio", time.monotonic() - start)
)"};
  const WorldClockResult result = run_on_world_clock(run);
  // Python rounds its clocks through doubles: a microsecond either way.
  auto values = values_of(result.output);
  EXPECT_EQ(result.status, 0) << result.output;
  const Expectations expected = {{"sleep", 5 * kSecond},
                                 {"event_wait", 2 * kSecond},
                                 {"lock_timeout", 1500 * kMillisecond},
                                 {"queue_timeout", 500 * kMillisecond},
                                 {"thread_join", 3 * kSecond},
                                 {"wall_clock", 1 * kSecond}};
  // Checked here rather than by expect_world_times, whose lower bound is exact and would fail a
  // value that rounding made a few nanoseconds short.
  for (const auto &[name, value] : expected) {
    ASSERT_TRUE(values.count(name)) << name << " missing in:\n" << result.output;
    EXPECT_GE(values.at(name), value - 1000) << name;
    EXPECT_LE(values.at(name), value + kReadings) << name;
  }
  // The result of acquire goes through show like a time: False prints as 0, while True would print
  // as 1000000000.
  EXPECT_EQ(values.at("acquired"), 0);
  // The captured text must be exactly "done" and a newline, so the shell went through the pipeline
  // and on to the echo after it.
  EXPECT_EQ(values.at("pipeline_done"), 1);
  EXPECT_LT(result.wall_seconds, 8.0);
}

}  // namespace
