// rTakePicture from the virtual robot paced like a serial line of 115200 baud, against the time
// its 49152 bytes need on that wire (10 bits a byte), with the client's CPU time beside it: a
// client that waits on the link without spinning uses next to none.
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <new>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include "QuomC.h"
#include "side_by_side.h"
#include "virtual_robot.h"

namespace quomc_bench {
namespace {

using quomc_test::VirtualRobot;

constexpr long kBaud = 115200;
constexpr double kWireSeconds = 49152.0 * 10 / kBaud;

double cpu_seconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

struct PictureStore {
  alignas(Picture) unsigned char bytes[sizeof(Picture)];
};

void BM_PacedPictureBesideWire(benchmark::State &state) {
  const VirtualRobot robot({"--baud", std::to_string(kBaud)});
  const int fd = open(robot.device_path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    state.SkipWithError("cannot open the virtual robot's device");
    return;
  }
  rSetConnection(fd);
  const auto store = std::make_unique<PictureStore>();
  Rounds wall;
  Rounds cpu;
  for (auto _ : state) {
    const double cpu_before = cpu_seconds();
    const double seconds = seconds_of([&] {
      const Picture *taken = ::new (store->bytes) Picture(rTakePicture());
      benchmark::DoNotOptimize(taken->pixels[0][0]);
    });
    cpu.add(cpu_seconds() - cpu_before, kWireSeconds);
    wall.add(seconds, kWireSeconds);
    state.SetIterationTime(seconds);
  }
  close(fd);
  state.counters["cpu_share"] = cpu.ratio();
  report(state, "paced rTakePicture, 115200 Bd", wall);
  report(state, "  client CPU in it", cpu);
  state.counters["ratio"] = wall.ratio();
}
BENCHMARK(BM_PacedPictureBesideWire)->UseManualTime()->Iterations(5)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace quomc_bench
