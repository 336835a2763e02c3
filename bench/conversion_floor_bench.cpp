// The raw-to-Picture conversion per frame, on the virtual robot's rendered frame and on random
// bytes, and libyuv's UYVYToARGB on the same 49152 bytes read as a 128 x 192 frame, each set
// against the floor of taking the picture (one write and 49152 one-byte reads).
#include <memory>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>
#include <libyuv/convert_argb.h>

#include "QuomC.h"
#include "camera_conversion.h"
#include "link_calls.h"
#include "side_by_side.h"
#include "socket_link.h"
#include "camera_frame.h"

namespace quomc_bench {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr int kFramesPerBatch = 20;
constexpr int kUyvyWidth = 128;  // two bytes a pixel: a 256-byte row is 128 pixels
constexpr int kUyvyHeight = 192;
constexpr std::uint8_t kCameraCommand = 0x53;

Bytes random_frame() {
  Bytes frame(quomc::kCameraImageBytes);
  std::mt19937 random(7);
  for (auto &byte : frame) {
    byte = static_cast<std::uint8_t>(random());
  }
  return frame;
}

// Seconds for one bare picture exchange over a pre-filled socketpair.
class PictureFloor {
 public:
  PictureFloor() : frame_(rendered_camera_frame()), sink_(frame_.size()) {}

  double operator()() {
    link_.prefill(frame_);
    const double seconds = seconds_of([this] {
      floor_write(link_.library_end(), &kCameraCommand, 1);
      for (std::uint8_t &byte : sink_) {
        byte = floor_read_byte(link_.library_end());
      }
    });
    link_.drain();
    return seconds;
  }

 private:
  SocketLink link_;
  const Bytes &frame_;
  Bytes sink_;
};

template <typename Convert>
double seconds_per_frame(Convert convert) {
  return seconds_of([&] {
           for (int k = 0; k < kFramesPerBatch; ++k) {
             convert();
             benchmark::ClobberMemory();
           }
         }) /
         kFramesPerBatch;
}

double library_conversion(const Bytes &frame, Picture &picture) {
  const std::span<const std::uint8_t, quomc::kCameraImageBytes> raw(frame.data(),
                                                                    quomc::kCameraImageBytes);
  return seconds_per_frame([&] { quomc::convert_camera_image(raw, picture); });
}

double libyuv_conversion(const Bytes &frame, std::vector<std::uint8_t> &argb) {
  return seconds_per_frame([&] {
    libyuv::UYVYToARGB(frame.data(), kUyvyWidth * 2, argb.data(), kUyvyWidth * 4, kUyvyWidth,
                       kUyvyHeight);
  });
}

// The conversion against the picture floor, the two alternating.
void conversion_beside_picture_floor(benchmark::State &state, const std::string &row,
                                     const std::function<double()> &conversion) {
  PictureFloor picture_floor;
  report(state, row, alternate(state, conversion, [&] { return picture_floor(); }));
}

void BM_ConversionOfRenderedFrame(benchmark::State &state) {
  auto picture = std::make_unique<Picture>();
  conversion_beside_picture_floor(state, "conversion, rendered frame", [&] {
    return library_conversion(rendered_camera_frame(), *picture);
  });
}
BENCHMARK(BM_ConversionOfRenderedFrame)
    ->UseManualTime()
    ->Iterations(61)
    ->Unit(benchmark::kMicrosecond);

void BM_ConversionOfRandomBytes(benchmark::State &state) {
  const Bytes frame = random_frame();
  auto picture = std::make_unique<Picture>();
  conversion_beside_picture_floor(state, "conversion, random bytes",
                                  [&] { return library_conversion(frame, *picture); });
}
BENCHMARK(BM_ConversionOfRandomBytes)
    ->UseManualTime()
    ->Iterations(61)
    ->Unit(benchmark::kMicrosecond);

void BM_LibyuvOfRenderedFrame(benchmark::State &state) {
  std::vector<std::uint8_t> argb(std::size_t{kUyvyWidth} * kUyvyHeight * 4);
  conversion_beside_picture_floor(state, "libyuv UYVYToARGB 128x192",
                                  [&] { return libyuv_conversion(rendered_camera_frame(), argb); });
}
BENCHMARK(BM_LibyuvOfRenderedFrame)->UseManualTime()->Iterations(61)->Unit(benchmark::kMicrosecond);

// The library's conversion and libyuv's, alternating on the same rendered frame.
void BM_ConversionBesideLibyuv(benchmark::State &state) {
  auto picture = std::make_unique<Picture>();
  std::vector<std::uint8_t> argb(std::size_t{kUyvyWidth} * kUyvyHeight * 4);
  const Bytes &frame = rendered_camera_frame();
  report(state, "conversion / libyuv, rendered",
         alternate(
             state, [&] { return library_conversion(frame, *picture); },
             [&] { return libyuv_conversion(frame, argb); }));
}
BENCHMARK(BM_ConversionBesideLibyuv)
    ->UseManualTime()
    ->Iterations(101)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quomc_bench
