// The virtual robot's web view (--web). A viewer that has stalled (connected, never reading)
// must not slow the robot: a polling client's command latency with one, for 10 s and more,
// against the same client on a sim without it (goal: at most 1.10), and the sim's memory
// across that time (goal: it grows by less than 1 MB). An idle page open costs the sim less
// than 2 % of a core; a plain client that reads every frame, as the page does, stands in
// for it. Goals cost little: with twenty goals, judged again and again while the robot
// drives, the sim with a page open spends less than 2 % of a core, and its frames are at most
// 1.05 times as long as without goals, as how the goals stand is sent only when that changes.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <stdexcept>
#include <unistd.h>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "process_usage.h"
#include "side_by_side.h"
#include "virtual_robot.h"
#include "web_client.h"

namespace quomc_bench {
namespace {

using quomc_test::cpu_seconds_of;
using quomc_test::RawLine;
using quomc_test::resident_kilobytes;
using quomc_test::StreamViewer;
using quomc_test::VirtualRobot;
using Clock = std::chrono::steady_clock;

constexpr auto kSideTime = std::chrono::milliseconds(125);  // of polling, per side and round

struct WebSim {
  WebSim() : robot({"--web", "0"}), where(quomc_test::endpoint_of(robot.read_line())) {}
  VirtualRobot robot;
  quomc_test::WebEndpoint where;
};

// Seconds a stall query takes there, on average over kSideTime.
double seconds_per_query(RawLine &line) {
  const auto start = Clock::now();
  int queries = 0;
  while (Clock::now() - start < kSideTime) {
    line.exchange({0x4F, 0, 0, 0, 0, 0, 0, 0, 0}, 10);
    ++queries;
  }
  return std::chrono::duration<double>(Clock::now() - start).count() / queries;
}

void drive_in_circles(RawLine &line) { line.exchange({0x6D, 200, 160, 0, 0, 0, 0, 0, 0}, 20); }

void BM_WebStalledViewerBesideNone(benchmark::State &state) {
  WebSim watched;
  WebSim alone;
  RawLine watched_line(watched.robot.device_path());
  RawLine alone_line(alone.robot.device_path());
  drive_in_circles(watched_line);  // frames change and the path grows
  drive_in_circles(alone_line);
  const StreamViewer stalled(watched.where, "", 4096);
  if (!stalled.open()) {
    state.SkipWithError("the stalled viewer could not connect");
    return;
  }
  const auto start = Clock::now();
  const long memory_before = resident_kilobytes(watched.robot.pid());
  const Rounds rounds = alternate(
      state, [&] { return seconds_per_query(watched_line); },
      [&] { return seconds_per_query(alone_line); });
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  const long growth = resident_kilobytes(watched.robot.pid()) - memory_before;
  report(state, "command, web viewer stalled", rounds);
  state.counters["memory_growth_kB"] = static_cast<double>(growth);
  char label[96];
  std::snprintf(label, sizeof label, "stalled %.0f s; sim memory %+ld kB (goal: under 1024)",
                seconds, growth);
  state.SetLabel(label);
}
BENCHMARK(BM_WebStalledViewerBesideNone)
    ->UseManualTime()
    ->Iterations(40)
    ->Unit(benchmark::kMicrosecond);

void BM_WebIdlePageCpu(benchmark::State &state) {
  WebSim sim;
  StreamViewer page(sim.where, "");
  std::atomic<bool> reading{true};
  std::atomic<long> frames{0};
  std::thread reader([&] {
    while (reading) {
      frames += page.next(std::chrono::seconds(1)).empty() ? 0 : 1;
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // connected and settled
  Rounds rounds;
  const long frames_before = frames;
  for (auto _ : state) {
    const double cpu_before = cpu_seconds_of(sim.robot.pid());
    const auto start = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    rounds.add(cpu_seconds_of(sim.robot.pid()) - cpu_before, wall);
    state.SetIterationTime(wall);
  }
  const long frames_seen = frames - frames_before;
  reading = false;
  reader.join();
  report(state, "sim CPU, one idle page open", rounds);
  state.counters["frames_per_second"] = static_cast<double>(frames_seen) / (3.0 * 3);
}
BENCHMARK(BM_WebIdlePageCpu)->UseManualTime()->Iterations(3)->Unit(benchmark::kSecond);

// Two world files in a folder of their own: the same arena with twenty goals of every kind
// that is judged while the run goes on, and without goals.
class GoalWorlds {
 public:
  GoalWorlds() {
    char folder[] = "/tmp/quomc-bench-goals-XXXXXX";
    if (mkdtemp(folder) == nullptr) {
      throw std::runtime_error("mkdtemp failed");
    }
    folder_ = folder;
    nlohmann::json world = {{"arena", {{"width", 3.0}, {"depth", 2.0}}},
                            {"robot", {{"x", 1.5}, {"y", 1.0}, {"heading", 0}}}};
    write("bare.json", world);
    nlohmann::json &goals = world["goals"] = nlohmann::json::array();
    for (int i = 0; i < 5; ++i) {
      const double x = 0.3 + 0.5 * i;
      const std::string number = std::to_string(i);
      goals.push_back(
          {{"name", "reach " + number}, {"reach", {{"x", x}, {"y", 1.8}, {"radius", 0.1}}}});
      goals.push_back({{"name", "visit " + number},
                       {"visit",
                        {{{"x", x}, {"y", 0.2}, {"radius", 0.1}},
                         {{"x", x}, {"y", 1.2}, {"width", 0.2}, {"depth", 0.2}}}}});
      goals.push_back({{"name", "picture " + number}, {"picture", {{"x", x}, {"y", 1.95}}}});
      goals.push_back(
          {{"name", "stay " + number}, {"stay", {{"x", 1.5}, {"y", 1.0}, {"radius", 1.5}}}});
    }
    write("goals.json", world);
  }
  ~GoalWorlds() {
    std::remove(goals().c_str());
    std::remove(bare().c_str());
    rmdir(folder_.c_str());
  }
  GoalWorlds(const GoalWorlds &) = delete;
  GoalWorlds &operator=(const GoalWorlds &) = delete;

  std::string goals() const { return folder_ + "/goals.json"; }
  std::string bare() const { return folder_ + "/bare.json"; }

 private:
  void write(const std::string &name, const nlohmann::json &world) const {
    std::ofstream(folder_ + "/" + name) << world.dump();
  }
  std::string folder_;
};

// A sim of a world with a viewer that reads every frame, counting them and their bytes.
class WatchedWorld {
 public:
  explicit WatchedWorld(const std::string &world)
      : robot_({"--world", world, "--web", "0"}),
        line_(robot_.device_path()),
        viewer_(quomc_test::endpoint_of(robot_.read_line()), "") {
    drive_in_circles(line_);
    reader_ = std::thread([this] {
      while (reading_) {
        const std::string message = viewer_.next(std::chrono::seconds(1));
        frames_ += message.empty() ? 0 : 1;
        bytes_ += static_cast<long>(message.size());
      }
    });
  }
  ~WatchedWorld() {
    reading_ = false;
    reader_.join();
  }
  WatchedWorld(const WatchedWorld &) = delete;
  WatchedWorld &operator=(const WatchedWorld &) = delete;

  double cpu_seconds() const { return cpu_seconds_of(robot_.pid()); }
  long frames() const { return frames_; }
  long bytes() const { return bytes_; }

 private:
  VirtualRobot robot_;
  RawLine line_;
  StreamViewer viewer_;
  std::atomic<bool> reading_{true};
  std::atomic<long> frames_{0};
  std::atomic<long> bytes_{0};
  std::thread reader_;
};

void BM_WebGoalsBesideNone(benchmark::State &state) {
  const GoalWorlds worlds;
  WatchedWorld with_goals(worlds.goals());
  WatchedWorld without(worlds.bare());
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // connected and settled
  Rounds cpu_with, cpu_without, frame_bytes;
  for (auto _ : state) {
    const double cpu_goals = with_goals.cpu_seconds(), cpu_bare = without.cpu_seconds();
    const long frames_with = with_goals.frames(), frames_without = without.frames();
    const long bytes_with = with_goals.bytes(), bytes_without = without.bytes();
    const auto start = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(6));  // CPU time counts in 10 ms ticks
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(wall);
    cpu_with.add(with_goals.cpu_seconds() - cpu_goals, wall);
    cpu_without.add(without.cpu_seconds() - cpu_bare, wall);
    frame_bytes.add(static_cast<double>(with_goals.bytes() - bytes_with) /
                        static_cast<double>(std::max(1L, with_goals.frames() - frames_with)),
                    static_cast<double>(without.bytes() - bytes_without) /
                        static_cast<double>(std::max(1L, without.frames() - frames_without)));
  }
  report(state, "sim CPU, web view, 20 goals", cpu_with);
  report(state, "sim CPU, web view, no goals", cpu_without);
  report(state, "web frame length, 20 goals", frame_bytes);
}
BENCHMARK(BM_WebGoalsBesideNone)->UseManualTime()->Iterations(5)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace quomc_bench
