// The camera's floor map of the heaviest world a file may describe (a frame's rendering is in
// sim_arena_bench.cpp).
#include <benchmark/benchmark.h>

#include "world/camera_view.h"
#include "world/world_file.h"

namespace {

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
