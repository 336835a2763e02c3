// The virtual robot's camera: rendering one 256 x 192 view of the world built in and
// encoding it in the board's raw layout. Goal: at most 5 ms a frame, so that the camera's
// time on the wire stays the only cost a user sees. And the camera's floor map of the
// heaviest world a file may describe.
#include <benchmark/benchmark.h>

#include "wire/camera.h"
#include "world/camera_view.h"
#include "world/world_file.h"

namespace {

void BM_SimRenderCameraFrame(benchmark::State &state) {
  const sim::world::World world(sim::world::default_world());
  const sim::world::Camera camera(world);
  sim::world::Pose pose = world.pose();
  for (auto _ : state) {
    pose.heading += 0.01;  // a new view every time
    benchmark::DoNotOptimize(sim::camera_bytes(camera.render(pose)));
  }
  state.SetLabel("goal: at most 5 ms a frame");
}
BENCHMARK(BM_SimRenderCameraFrame)->Unit(benchmark::kMillisecond);

// The floor map of the heaviest world a file may describe: 100,000 points on 1,000 lines
// zigzagging across a 14 m x 14 m arena. Goal: at most 1 s, so that the device is offered at
// once whatever the world.
void BM_SimFloorMapOfTheHeaviestWorld(benchmark::State &state) {
  sim::world::Arena arena = sim::world::default_world();
  arena.width = arena.depth = 14;
  arena.lines.clear();
  for (int line = 0; line < 1000; ++line) {
    sim::world::FloorLine zigzag{{{}, false, 0.02}, {30, 30, 30}};
    for (int point = 0; point < 100; ++point) {
      zigzag.line.points.push_back({14.0 * (point % 2), 14.0 * ((line * 100 + point) % 997) / 997});
    }
    arena.lines.push_back(std::move(zigzag));
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(sim::world::FloorMap(arena));
  }
  state.SetLabel("goal: at most 1 s");
}
BENCHMARK(BM_SimFloorMapOfTheHeaviestWorld)->Unit(benchmark::kMillisecond);

}  // namespace
