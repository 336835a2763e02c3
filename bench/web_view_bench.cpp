// The virtual robot's web view (--web). A viewer that has stalled (connected, never reading)
// must not slow the robot: a polling client's command latency with one, for 10 s and more,
// against the same client on a sim without it (goal: at most 1.10), and the sim's memory
// across that time (goal: it grows by less than 1 MB). An idle page open costs the sim less
// than 2 % of a core; a plain client that reads every frame, as the page does, stands in
// for it.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <unistd.h>

#include <benchmark/benchmark.h>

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

}  // namespace
}  // namespace quomc_bench
