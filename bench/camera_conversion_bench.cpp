// The raw camera image to RGB, once per pixel.
#include <array>
#include <memory>
#include <random>

#include <benchmark/benchmark.h>

#include "camera_conversion.h"

namespace {

void BM_ConvertCameraImage(benchmark::State &state) {
  std::array<std::uint8_t, quomc::kCameraImageBytes> raw;
  // The fixed seed gives the same bytes in each run, so timings of different builds compare on
  // equal input.
  std::mt19937 random(1);
  for (auto &byte : raw) {
    byte = static_cast<std::uint8_t>(random());
  }
  auto picture = std::make_unique<Picture>();
  for (auto _ : state) {
    quomc::convert_camera_image(raw, *picture);
    benchmark::DoNotOptimize(picture->pixels[0][0]);
    // DoNotOptimize names one pixel only; the clobber makes the whole picture count as read, so
    // the compiler must finish the stores in each round.
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * quomc::kCameraImageBytes);
  state.SetItemsProcessed(state.iterations() * quomc::kPictureRows * quomc::kPictureColumns);
}
BENCHMARK(BM_ConvertCameraImage);

}  // namespace
