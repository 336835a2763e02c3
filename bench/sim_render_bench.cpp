// The virtual robot's camera: rendering one 256 x 192 view of the world built in and
// encoding it in the board's raw layout. Goal: at most 5 ms a frame, so that the camera's
// time on the wire stays the only cost a user sees.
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

}  // namespace
